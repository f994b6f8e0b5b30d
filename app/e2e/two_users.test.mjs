// Two people sharing a workspace, each with a program of their own, in
// headless Chromium (one browser context per person) against an
// ombrel-server started here: Alice creates a workspace on the server and an
// invitation link for one editor; Bertrand, whose name is markup, joins with
// it; Alice's sharing tables list him (as those characters) and the link as
// spent, both presence pills count two, Alice's members section promotes
// him and steps him down, makes him a reader (his page turns read-only) and
// withdraws his access: he is told so, with what he never sent, and deletes
// his copy. On Alice's local workspace, the first link opens this computer
// to the network, under its network address, and revoking it closes it.
// Usage: node two_users.test.mjs <ombrel-loopback executable> [screenshot folder] [ombrel-server executable]
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { storedText, waitUntil } from './loopback_page.mjs';
import {
  closeSettings,
  createLink,
  createOnServer,
  createPage,
  editorOf,
  layoutOf,
  networkAddress,
  openSettings,
  sidebar,
  startByJoining,
  startFresh,
  toast,
  waitEditable,
  withTwoPeople
} from './two_people.mjs';

const [program, shots, serverProgram = join(program, '../../server/ombrel-server')] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `two-users-${name}.png`) });
};
const pill = (page) => page.locator('.presence .pill');
const shownName = '<img src=x onerror=alert(1)>';

await withTwoPeople('two_users', { program, serverProgram }, async ({ person, startRemote }) => {
  const alice = await person('alice');
  const bertrand = await person('bertrand');
  const remote = await startRemote([alice.origin, bertrand.origin]);
  const a = alice.page;
  const b = bertrand.page;

  // ---- Alice's first start, a workspace on the server, a page in it.
  const localId = await startFresh(a, 'Alice');
  const atelier = await createOnServer(alice, remote, 'Atelier');
  const notes = await createPage(alice, 'Notes communes');

  // ---- "Équipe design", editor, for one person.
  let settings = await openSettings(a, 'Atelier');
  const link = await createLink(settings, 'Équipe design', 'Éditeur');
  assert.match(link, new RegExp(`^ombrel://${remote.address.replace(/\./g, '\\.')}/${atelier}\\?invite=`), link);
  await toast(a, "Lien d'invitation copié.").first().waitFor({ timeout: 10000 });
  const invitations = settings.locator('table.invitations');
  const design = invitations.locator('tr', { hasText: 'Équipe design' });
  await design.locator('.validity', { hasText: /^Jusqu'au / }).waitFor({ timeout: 10000 });
  assert.equal(await design.locator('.uses').textContent(), '0 / 1');
  await closeSettings(a, settings);

  // ---- Bertrand's first start joins with it.
  await startByJoining(b, shownName, link);
  await layoutOf(b, atelier).waitFor({ timeout: 30000 });
  await sidebar(b).getByText('Notes communes').waitFor({ timeout: 30000 });

  // ---- Alice's tables: Bertrand as his characters, the link spent.
  settings = await openSettings(a, 'Atelier');
  const accessRow = () => settings.locator('table.accesses tr', { has: a.locator('.person', { hasText: shownName }) });
  await accessRow().waitFor({ timeout: 15000 });
  assert.equal(await settings.locator('img').count(), 0, 'a name is text');
  assert.equal(await accessRow().getByLabel('Rôle').inputValue(), 'editor');
  await design.locator('.validity', { hasText: 'Épuisé' }).waitFor({ timeout: 10000 });
  assert.equal(await design.locator('.uses').textContent(), '1 / 1');
  // A second link, as a reader: both tables and the fresh link at once.
  const second = await createLink(settings, 'Client X', 'Lecteur');
  assert.notEqual(second, link);
  await invitations.locator('tr', { hasText: 'Client X' }).waitFor({ timeout: 10000 });
  await settings.locator('.sharing .fresh-link').scrollIntoViewIfNeeded();
  await shot(a, 'sharing-section');

  // ---- The members section: Bertrand promoted to Owner and back.
  const member = settings.locator('section.members .member-row', { has: a.locator('.member-name', { hasText: shownName }) });
  await member.waitFor({ timeout: 30000 });
  assert.equal(await member.locator('.role-badge').textContent(), 'Membre');
  await member.getByTitle('Promouvoir en Propriétaire').click();
  await member.locator('.role-badge', { hasText: 'Propriétaire' }).waitFor({ timeout: 10000 });
  await member.getByTitle('Rétrograder en Membre').click();
  await member.locator('.role-badge', { hasText: 'Membre' }).waitFor({ timeout: 10000 });
  await closeSettings(a, settings);

  // ---- Presence: two connected, on both sides, within one heartbeat.
  for (const page of [a, b]) await pill(page).locator('.count', { hasText: /^2$/ }).waitFor({ timeout: 20000 });
  assert.equal(await pill(a).getAttribute('aria-label'), '2 membres connectés');
  await pill(a).click();
  const popover = a.getByRole('dialog', { name: 'Membres connectés' });
  await popover.getByText(shownName).waitFor({ timeout: 10000 });
  assert.equal(await popover.locator('img').count(), 0);
  await shot(a, 'presence-popover');
  await a.keyboard.press('Escape');
  await popover.waitFor({ state: 'detached', timeout: 5000 });
  assert.equal(await pill(a).evaluate((el) => el === document.activeElement), true);

  // ---- Bertrand writes in the page, then Alice makes him a reader: his
  // page turns read-only.
  await sidebar(b).getByText('Notes communes').click();
  await editorOf(b).waitFor({ timeout: 20000 });
  await waitEditable(b, true);
  await editorOf(b).click();
  await b.keyboard.type('Relu par Bertrand.');
  await sidebar(a).getByText('Notes communes').click();
  await editorOf(a).getByText('Relu par Bertrand.').waitFor({ timeout: 20000 });
  // What his writing queued reaches the server before his role changes: a
  // change still waiting then is one a reader cannot send, which his page
  // shows in a dialog over the editor (a slow machine had one left).
  await waitUntil('his changes sent', async () => (await bertrand.call('count_unsent_changes', { workspaceId: atelier })) === 0, 30000);

  const setRole = async (role) => {
    settings = await openSettings(a, 'Atelier');
    await accessRow().getByLabel('Rôle').selectOption(role);
    await a.waitForFunction(() => !document.querySelector('.sharing .hint')?.textContent?.includes('Chargement'));
    await closeSettings(a, settings);
  };
  await setRole('viewer');
  await b.locator('.readonly-badge', { hasText: 'Lecture seule' }).waitFor({ timeout: 30000 });
  await waitEditable(b, false);
  await editorOf(b).click();
  await b.keyboard.type('refusé');
  assert.equal(await editorOf(b).getByText('refusé').count(), 0);

  // ---- Back to editor, one edit that never leaves his computer (his
  // page's rooms swallow what it sends), then the access withdrawn.
  // A reader become a writer again starts from an emptied cache, which his
  // page fills again in the background: that is waited for.
  const purged = b.waitForEvent('console', { predicate: (m) => m.text().includes('purgée(s) (all)'), timeout: 30000 });
  await setRole('editor');
  await b.locator('.readonly-badge').waitFor({ state: 'detached', timeout: 30000 });
  await purged;
  const cached = async () => (await bertrand.call('list_content_targets', { workspaceId: atelier })).some((row) => row.id === notes && row.synced_at !== null && !row.dirty);
  await waitUntil('the page is in his cache again', cached, 20000);
  await b.routeWebSocket(/\/sync\//, (ws) => ws.onMessage(() => {}));
  await b.reload();
  await layoutOf(b, atelier).waitFor({ timeout: 30000 });
  await editorOf(b).getByText('Relu par Bertrand.').waitFor({ timeout: 20000 });
  await waitEditable(b, true);
  await editorOf(b).click();
  await b.keyboard.press('End');
  await b.keyboard.type(' Jamais envoyé.');
  // His program holds the edit, as not yet sent.
  await waitUntil('the edit kept unsent', async () =>
    (await storedText(b, notes)).includes('Jamais envoyé.') &&
    (await bertrand.call('list_content_targets', { workspaceId: atelier })).some((row) => row.id === notes && row.dirty));

  settings = await openSettings(a, 'Atelier');
  await accessRow().getByRole('button', { name: "Retirer l'accès de cette personne" }).click();
  await accessRow().getByRole('button', { name: "Retirer l'accès ?" }).click();
  await accessRow().waitFor({ state: 'detached', timeout: 15000 });
  await closeSettings(a, settings);

  const revoked = b.getByRole('alertdialog', { name: 'Votre accès à ce workspace a été révoqué' });
  await revoked.waitFor({ timeout: 30000 });
  await revoked.getByText(/L'hôte a retiré votre accès à « Atelier »/).waitFor({ timeout: 5000 });
  await revoked.locator('.revoked-warning', { hasText: /jamais été envoyées? à l’hôte/ }).waitFor({ timeout: 10000 });
  await shot(b, 'revoked-dialog');
  await revoked.getByRole('button', { name: 'Compris et supprimer ce workspace' }).click();
  await revoked.waitFor({ state: 'detached', timeout: 20000 });
  await b.waitForFunction(async (id) => {
    const r = await fetch('/ipc/app_list_workspaces', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
    return !(await r.json()).some((w) => w.id === id);
  }, atelier, { timeout: 20000 });

  // ---- Alice's local workspace: the first link opens this computer to
  // the network under its address; revoking it closes it again.
  await a.locator('.selector .trigger').click();
  await a.locator('.selector .item-main', { hasText: 'Mon espace' }).click();
  await layoutOf(a, localId).waitFor({ timeout: 30000 });
  const [sharedStatus, sharedAnswer] = await alice.send('is_shared_on_network');
  assert.equal(`${sharedStatus} ${sharedAnswer}`, '200 false');
  settings = await openSettings(a, 'Mon espace');
  const hint = settings.locator('.sharing .hint.network');
  const closed = hint.getByText("Ce poste n'est pas joignable sur le réseau.", { exact: false });
  await closed.waitFor({ timeout: 10000 });
  const localLink = await createLink(settings, 'Voisin', 'Éditeur');
  assert.ok(!/localhost|127\.0\.0\.1/.test(localLink), localLink);
  if (networkAddress) assert.ok(localLink.startsWith(`ombrel://${networkAddress}:${alice.serverPort}/${localId}?`), localLink);
  await hint.getByText('Ce poste est joignable sur le réseau').waitFor({ timeout: 15000 });
  // Messages in quick succession stack up.
  for (let i = 0; i < 2; i++) await settings.locator('.sharing').getByRole('button', { name: 'Copier', exact: true }).click();
  await a.waitForFunction(() => document.querySelectorAll('.toast').length >= 3, null, { timeout: 5000 });
  await shot(a, 'stacked-toasts');
  const voisin = settings.locator('table.invitations tr', { hasText: 'Voisin' });
  await voisin.getByRole('button', { name: 'Révoquer ce lien' }).click();
  await voisin.getByRole('button', { name: 'Révoquer ?' }).click();
  await voisin.waitFor({ state: 'detached', timeout: 15000 });
  await closed.waitFor({ timeout: 15000 });
  await closeSettings(a, settings);

  // The shared workspace's section in the dark theme.
  if (shots) {
    await a.emulateMedia({ colorScheme: 'dark' });
    await a.waitForFunction(() => document.documentElement.dataset.theme === 'dark', null, { timeout: 10000 });
    await a.locator('.selector .trigger').click();
    await a.locator('.selector .item-main', { hasText: 'Atelier' }).click();
    await layoutOf(a, atelier).waitFor({ timeout: 30000 });
    settings = await openSettings(a, 'Atelier');
    await settings.locator('table.invitations tr', { hasText: 'Client X' }).waitFor({ timeout: 10000 });
    await settings.locator('table.invitations').scrollIntoViewIfNeeded();
    await shot(a, 'sharing-section-dark');
    await closeSettings(a, settings);
  }

  console.log('two_users: link, join, tables, presence, members, roles, withdrawal and the local network hint pass');
});
