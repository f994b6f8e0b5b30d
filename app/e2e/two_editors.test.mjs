// Two people on one document through an ombrel-server started here, each
// with a program of their own and a browser context of their own: typing
// converges, each undo takes back only its own typing, each sees the
// other's named caret; a template's text applied to a page both have open
// reaches the other through the server; a page the second person's computer never
// downloaded says it is offline while the server is away and becomes
// editable when it returns. Then the second person is made a reader: the
// editor refuses typing and a task tick but shows what the other types,
// the tree's and the types' menus offer nothing that changes the
// workspace; a second, empty workspace joined as a reader shows empty
// texts that point to no button, opening it sends the server little it
// refuses, and the withdrawal of his access there is acknowledged with
// Escape for good.
// Usage: node two_editors.test.mjs <ombrel-loopback executable> [screenshot folder] [ombrel-server executable]
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { nextFrames, storedText, waitUntil } from './loopback_page.mjs';
import {
  closeSettings,
  createLink,
  createOnServer,
  createPage,
  editorOf,
  layoutOf,
  openSettings,
  sheetOf,
  sidebar,
  startByJoining,
  startFresh,
  waitEditable,
  withTwoPeople
} from './two_people.mjs';

const [program, shots, serverProgram = join(program, '../../server/ombrel-server')] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `two-editors-${name}.png`) });
};
const OFFLINE_TEXT = "Hors ligne — ce contenu n'a pas encore été téléchargé sur cet appareil. Il s'affichera au retour de la connexion.";

await withTwoPeople('two_editors', { program, serverProgram, deadlineMs: 200000 }, async ({ person, startRemote }) => {
  const alice = await person('alice');
  const bertrand = await person('bertrand');
  const remote = await startRemote([alice.origin, bertrand.origin]);
  const a = alice.page;
  const b = bertrand.page;
  // The document as drawn, without the other people's caret labels nor the
  // hint an empty line shows where the cursor stands (on one side or the
  // other, as the undo left each cursor): its text, or its HTML, which an
  // undo that takes back an empty line changes too.
  const drawnOf = (page, what) =>
    editorOf(page).evaluate((el, what) => {
      const copy = el.cloneNode(true);
      for (const drawn of copy.querySelectorAll('.collaboration-cursor__caret, .empty-block-hint')) drawn.remove();
      return what === 'html' ? copy.innerHTML : copy.textContent;
    }, what);
  const textOf = (page) => drawnOf(page, 'text');

  await startFresh(a, 'Alice');
  const redaction = await createOnServer(alice, remote, 'Rédaction');
  const brouillon = await createPage(alice, 'Brouillon');
  let settings = await openSettings(a, 'Rédaction');
  const link = await createLink(settings, 'Bertrand', 'Éditeur');
  await closeSettings(a, settings);
  await startByJoining(b, 'Bertrand', link);
  await layoutOf(b, redaction).waitFor({ timeout: 30000 });

  // ---- Both in "Brouillon": the typing of each reaches the other.
  for (const page of [a, b]) {
    await sidebar(page).getByText('Brouillon').click();
    await editorOf(page).waitFor({ timeout: 20000 });
    await waitEditable(page, true);
  }
  await editorOf(a).click();
  await a.keyboard.type('Alice écrit ici.');
  await editorOf(b).getByText('Alice écrit ici.').waitFor({ timeout: 15000 });
  await editorOf(b).click();
  await b.keyboard.press('Enter');
  await b.keyboard.type('Bertrand répond.');
  await editorOf(a).getByText('Bertrand répond.').waitFor({ timeout: 15000 });
  assert.equal(await textOf(a), await textOf(b));

  // Each sees the other's caret, named, the name as text.
  const caretLabel = (page, name) => editorOf(page).locator('.collaboration-cursor__label', { hasText: name });
  await caretLabel(a, 'Bertrand').waitFor({ timeout: 15000 });
  await caretLabel(b, 'Alice').waitFor({ timeout: 15000 });
  await shot(a, 'caret-of-bertrand');
  await shot(b, 'caret-of-alice');

  // Each undo takes back its own typing only.
  const undoUntilGone = async (page, own) => {
    for (let i = 0; i < 6 && (await textOf(page)).includes(own); i++) {
      const was = await drawnOf(page, 'html');
      await page.keyboard.press('Control+z');
      await waitUntil(`undo ${i + 1} of ${own}`, async () => (await drawnOf(page, 'html')) !== was, 5000);
    }
    assert.ok(!(await textOf(page)).includes(own), `${own} défait`);
  };
  await undoUntilGone(b, 'Bertrand répond.');
  assert.ok((await textOf(b)).includes('Alice écrit ici.'), 'Alice stays after his undo');
  await a.waitForFunction(() => !document.querySelector('.kept-sheet-host .ProseMirror')?.textContent.includes('Bertrand répond.'), null, { timeout: 15000 });
  await b.keyboard.type('Bertrand reste.');
  await editorOf(a).getByText('Bertrand reste.').waitFor({ timeout: 15000 });
  await editorOf(a).click();
  await undoUntilGone(a, 'Alice écrit ici.');
  assert.ok((await textOf(a)).includes('Bertrand reste.'), 'Bertrand stays after her undo');
  await b.waitForFunction(() => !document.querySelector('.kept-sheet-host .ProseMirror')?.textContent.includes('Alice écrit ici.'), null, { timeout: 15000 });
  assert.equal(await textOf(a), await textOf(b));

  // ---- A template applied to a page both have open: its text goes through
  // the server to the other person, not only into this computer's copy.
  const kept = await textOf(a);
  await waitUntil('her program holds the text', async () => (await storedText(a, brouillon)).replaceAll('\n', '') === kept);
  await alice.call('save_object_as_template', { sourceObjectId: brouillon, name: 'Trame' });
  await createPage(alice, 'Compte rendu');
  for (const page of [a, b]) {
    await sidebar(page).getByText('Compte rendu').click();
    await waitEditable(page, true);
  }
  await a.locator('.surface-toolbar').getByRole('button', { name: "Plus d'options" }).click();
  await a.getByRole('menuitem', { name: 'Appliquer un modèle…' }).click();
  await a.getByRole('dialog', { name: 'Appliquer un modèle' }).getByRole('menuitem', { name: 'Trame' }).click();
  // As drawn, without the other's caret or the empty line's hint: either
  // may stand inside the text, which spans several lines.
  for (const [page, whose] of [[a, 'her'], [b, 'his']])
    await waitUntil(`the template's text in ${whose} editor`, async () => (await textOf(page)) === kept, 15000);
  await shot(b, 'template-text-from-the-server');
  await sidebar(a).getByText('Brouillon').click();
  await sidebar(b).getByText('Brouillon').click();
  await waitEditable(b, true);

  // ---- A page his computer never downloaded: his page's rooms for it are
  // closed until the server goes away; opened then, it says it is offline,
  // and it fills and becomes editable when the server returns.
  // (A websocket route stays for the page's life: a flag lifts it.)
  let closing = true;
  await b.routeWebSocket(/\/sync\//, (ws) => {
    if (!closing || ws.url().includes(brouillon)) ws.connectToServer();
    else ws.close();
  });
  const absente = await createPage(alice, 'Absente');
  await sidebar(a).getByText('Absente').click();
  await waitEditable(a, true);
  await editorOf(a).click();
  await a.keyboard.type('Écrit pendant son absence.');
  // Her program holds the line and has sent it to the server.
  await waitUntil('the line stored and sent', async () =>
    (await storedText(a, absente)).includes('Écrit pendant son absence.') &&
    (await alice.call('list_content_targets', { workspaceId: redaction })).some((row) => row.id === absente && row.synced_at !== null && !row.dirty), 30000);
  await sidebar(b).getByText('Absente').waitFor({ timeout: 30000 });
  await remote.halt();
  closing = false;
  await sidebar(b).getByText('Absente').click();
  const notice = sheetOf(b).locator('.offline-notice', { hasText: OFFLINE_TEXT });
  // The copy already knows the server is away: the notice comes without
  // the grace a page still downloading waits.
  await notice.waitFor({ timeout: 10000 });
  assert.equal(await editorOf(b).getByText('Écrit pendant son absence.').count(), 0);
  await shot(b, 'offline-notice');
  await remote.resume();
  await editorOf(b).getByText('Écrit pendant son absence.').waitFor({ timeout: 30000 });
  await notice.waitFor({ state: 'detached', timeout: 15000 });
  await waitEditable(b, true);
  await editorOf(b).click();
  await b.keyboard.press('End');
  await b.keyboard.type(' Lu au retour.');
  await editorOf(a).getByText('Lu au retour.').waitFor({ timeout: 20000 });
  void absente;

  // ---- Alice fills the workspace with a type and its object, makes
  // Bertrand a reader, then writes a task to tick in "Brouillon".
  const livre = await alice.call('create_object_type', { name: 'Livre' });
  await alice.call('create_object', { object: { object_type_id: livre.id, name: 'Dune' } });
  for (const page of [a, b]) {
    await sidebar(page).getByText('Brouillon').click();
    await waitEditable(page, true);
  }
  const accessId = (await alice.call('list_workspace_accesses', { workspaceId: redaction })).find((x) => x.display_name === 'Bertrand')?.id;
  assert.ok(accessId, 'his access is listed');
  // Made a reader with a change of his still waiting on his computer, he
  // would be told so by a dialog over the page, and the change refused:
  // what he did as an editor has all reached the server first. A peer's
  // text is a change for him too: an editor's page sends the references it
  // finds in it, two seconds after it came, so Alice's task comes once his
  // page knows him a reader.
  await waitUntil('his changes all sent', async () => (await bertrand.call('count_unsent_changes', { workspaceId: redaction })) === 0, 30000);
  await alice.call('set_workspace_access_role', { workspaceId: redaction, accessId, role: 'viewer' });
  const readerSince = bertrand.log.length;
  await b.locator('.readonly-badge', { hasText: 'Lecture seule' }).waitFor({ timeout: 30000 });
  await waitEditable(b, false);
  await editorOf(a).click();
  await a.keyboard.press('Control+End');
  await a.keyboard.press('Enter');
  await a.keyboard.type('[ ] Relire le chapitre');
  const task = (page) => editorOf(page).locator('ul[data-type="taskList"] > li');
  await task(b).filter({ hasText: 'Relire le chapitre' }).waitFor({ timeout: 15000 });
  const before = await textOf(b);
  await editorOf(b).click();
  await b.keyboard.type('Ajout refusé');
  await b.keyboard.press('Enter');
  const checkbox = task(b).locator('input[type="checkbox"]').first();
  await checkbox.click({ force: true });
  // Time-based: proves that nothing of it reaches Alice's page in half a second.
  await b.waitForTimeout(500);
  assert.equal(await textOf(b), before);
  assert.equal(await checkbox.isChecked(), false);
  assert.equal(await task(a).and(a.locator('[data-checked="true"]')).count(), 0);
  // What Alice types still reaches his page.
  await a.keyboard.type(' — urgent');
  await task(b).filter({ hasText: 'Relire le chapitre — urgent' }).waitFor({ timeout: 15000 });
  await shot(b, 'reader-sees-typing');
  // His page offers no block handle and no text bar over a selected word.
  const line = editorOf(b).locator('p').first();
  // A handle or a bar shows on the frame after the pointer or the selection that calls it.
  await line.hover();
  await nextFrames(b);
  assert.equal(await b.locator('.drag-handle-wrapper:visible').count(), 0, 'no block handle for a reader');
  await line.dblclick();
  await nextFrames(b);
  assert.equal(await b.locator('.bubble-menu.visible, .cell-style-bar.visible').count(), 0, 'no text bar for a reader');

  // ---- His sidebar: a row's menu and the type's row offer no change.
  const row = sidebar(b).locator('.row', { has: b.locator('.name', { hasText: 'Brouillon' }) }).first();
  await row.click({ button: 'right' });
  const menu = b.getByRole('menu');
  await menu.waitFor({ timeout: 10000 });
  assert.deepEqual((await menu.getByRole('menuitem').allTextContents()).map((t) => t.trim()), ['Ouvrir dans un nouvel onglet']);
  await b.keyboard.press('Escape');
  await menu.waitFor({ state: 'detached', timeout: 5000 });
  await row.hover();
  assert.equal(await row.getByRole('button', { name: /dedans/ }).count(), 0);
  const typeItem = sidebar(b).locator('.type-item', { has: b.locator('.type-name', { hasText: 'Livre' }) });
  await typeItem.waitFor({ timeout: 30000 });
  await typeItem.hover();
  assert.equal(await typeItem.getByRole('button', { name: /Options du Type|Nouvelle vue/ }).count(), 0);
  await typeItem.locator('.type-item-btn').click();
  await b.locator('.type-screen .object-name', { hasText: 'Dune' }).waitFor({ timeout: 15000 });
  assert.equal(await b.locator('.type-screen').getByRole('button', { name: /Nouve|Supprimer|Renommer/ }).count(), 0);
  await shot(b, 'reader-sidebar');

  // ---- An empty workspace joined as a reader: its empty texts point to no
  // button, and opening it queues nothing the server refuses.
  const videBefore = bertrand.log.length;
  const vide = await createOnServer(alice, remote, 'Vide');
  // The new workspace's welcome page goes: nothing is left in it.
  for (const entry of await alice.call('list_tree_entries')) await alice.call('move_tree_entry_to_trash', { entryId: entry.id, deletedBy: '' });
  await alice.call('empty_trash', { changedBy: null });
  await sidebar(a).getByText('Crée ton premier fichier avec +').waitFor({ timeout: 15000 });
  settings = await openSettings(a, 'Vide');
  const readerLink = await createLink(settings, 'Bertrand lecteur', 'Lecteur');
  await closeSettings(a, settings);
  await b.locator('.selector .trigger').click();
  await b.locator('.selector .dropdown').getByRole('button', { name: 'Ajouter un workspace' }).click();
  const flow = b.locator('main.add-workspace');
  await flow.getByRole('button', { name: /Rejoindre un workspace/ }).click();
  await flow.getByLabel("Lien d'invitation").fill(readerLink);
  await flow.getByRole('button', { name: 'Rejoindre', exact: true }).click();
  await flow.waitFor({ state: 'detached', timeout: 30000 });
  await layoutOf(b, vide).waitFor({ timeout: 30000 });
  await sidebar(b).getByText('Organiser').waitFor({ timeout: 15000 });
  await sidebar(b).getByText('Aucun fichier pour l’instant.').waitFor({ timeout: 30000 });
  await sidebar(b).getByText('Aucun Type pour l’instant.').waitFor({ timeout: 15000 });
  assert.equal(await sidebar(b).getByText(/Clique sur \+|avec \+/).count(), 0);
  assert.equal(await sidebar(b).locator('[title="Nouvelle page"], [title="Nouveau Type"], [title="Nouveau whiteboard"]').count(), 0);
  await shot(b, 'reader-empty-workspace');
  // A few metadata rounds later: what a reader's page did while Alice
  // typed was never sent (the server refuses a reader's changes).
  // Time-based: proves that nothing is sent over a few metadata rounds.
  await b.waitForTimeout(4000);
  const refusedIn = (id, since) => bertrand.log.slice(since).filter((line) => line.includes(`push de ${id} refusé (viewer)`));
  assert.deepEqual(refusedIn(redaction, readerSince), []);
  // Opening the empty one announces him as a member, which the program
  // itself queues for a reader too: one refused change, no more.
  assert.ok(refusedIn(vide, videBefore).length <= 1, refusedIn(vide, videBefore).join('\n'));

  // ---- His access to it withdrawn: the notice is an alert dialog, without
  // a warning (a reader has nothing unsent); Escape acknowledges it and it
  // does not come back after a reload.
  const readerAccess = (await alice.call('list_workspace_accesses', { workspaceId: vide })).find((x) => x.display_name === 'Bertrand')?.id;
  await alice.call('revoke_workspace_access', { workspaceId: vide, accessId: readerAccess });
  const revoked = b.getByRole('alertdialog', { name: 'Votre accès à ce workspace a été révoqué' });
  await revoked.waitFor({ timeout: 30000 });
  assert.equal(await revoked.locator('.revoked-warning').count(), 0);
  await b.keyboard.press('Escape');
  await revoked.waitFor({ state: 'detached', timeout: 10000 });
  await b.reload();
  await layoutOf(b, vide).waitFor({ timeout: 30000 });
  await b.locator('.readonly-badge').waitFor({ timeout: 30000 });
  // Time-based: proves that the notice does not come back over a few sync rounds.
  await b.waitForTimeout(3000);
  assert.equal(await revoked.count(), 0);

  console.log('two_editors: convergence, own undo, named carets, offline page, reader editor and sidebar, empty reader workspace pass');
});
