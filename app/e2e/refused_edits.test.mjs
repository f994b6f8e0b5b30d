// Edits a reader's copy refuses, in headless Chromium: Alice makes a Type
// "Livre" with an author and the book "Dune" in a workspace on an
// ombrel-server started here; Bertrand joins as a reader. His page then
// starts again with the role an earlier round left it (an editor's), the
// server away, so it offers the grid's fields: a value typed in a cell and a
// rename typed in the grid meet his copy's refusal in its own sentence, and
// each field comes back with what he typed. Nothing is written.
// His trash's "↩ Restaurer" and an image dropped on a board meet the same
// sentence, and the entry stays in his trash. A note placed on the board and
// text typed in a page are not taken either: his copy refuses them in that
// sentence, the board and the page turn read-only, and his copy holds
// neither.
// Usage: node refused_edits.test.mjs <ombrel-loopback executable> [screenshot folder] [ombrel-server executable]
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { dropOnBoard, twoColourPicture, waitUntil } from './loopback_page.mjs';
import { bookWithAuthor, createOnServer, createPage, editorOf, inviteAndJoin, sidebar, startFresh, toast, waitEditable, withTwoPeople } from './two_people.mjs';

const [program, shots, serverProgram = join(program, '../../server/ombrel-server')] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const READ_ONLY = 'Lecture seule : votre rôle ne permet pas de modifier ce workspace.';

await withTwoPeople('refused_edits', { program, serverProgram, deadlineMs: 200000 }, async ({ person, startRemote }) => {
  const alice = await person('alice');
  const bertrand = await person('bertrand');
  const remote = await startRemote([alice.origin, bertrand.origin]);
  const a = alice.page;
  const b = bertrand.page;

  await startFresh(a, 'Alice');
  const library = await createOnServer(alice, remote, 'Bibliothèque');
  const { author, book: dune } = await bookWithAuthor(alice, 'Dune', 'Herbert');
  const draft = await createPage(alice, 'Brouillon');
  await alice.call('move_tree_entry_to_trash', { entryId: draft, deletedBy: '' });
  const board = await alice.call('create_whiteboard', { name: 'Tableau', parentEntryId: null, createdBy: null });
  const notes = await createPage(alice, 'Notes');
  await waitUntil('the changes on the server', async () => (await alice.call('count_unsent_changes', { workspaceId: library })) === 0, 30000);
  await a.reload();
  await sidebar(a).locator('.type-item', { hasText: 'Livre' }).waitFor({ timeout: 30000 });
  await inviteAndJoin(alice, 'Bibliothèque', library, bertrand, 'Bertrand', 'Lecteur');
  await b.locator('.readonly-badge', { hasText: 'Lecture seule' }).waitFor({ timeout: 30000 });
  await sidebar(b).locator('.type-item', { hasText: 'Livre' }).waitFor({ timeout: 30000 });
  for (const end = Date.now() + 30000; Date.now() < end; await new Promise((resolve) => setTimeout(resolve, 200))) {
    const values = await bertrand.call('list_property_values', { objectId: dune.id }).catch(() => []);
    if (values.some((value) => value.property_definition_id === author.id)) break;
  }

  // His copy keeps the board and the page once he has seen them.
  const open = (name) => sidebar(b).locator('.row', { has: b.locator('.name', { hasText: name }) }).first().click();
  await open('Notes');
  await editorOf(b).waitFor({ timeout: 30000 });
  await open('Tableau');
  await b.locator('.wb-canvas').waitFor({ timeout: 30000 });
  const cachedState = (workspaceId, targetId) =>
    b.evaluate(async (args) => {
      const answer = await fetch('/ipc/read_cached_content', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
      return new Uint8Array(await answer.arrayBuffer())[0];
    }, { workspaceId, targetId });
  // The first byte of a held state is 1 (empty) or 2 (content).
  for (const target of [board.id, notes])
    await waitUntil('the board and the page kept on his copy', async () => [1, 2].includes(await cachedState(library, target)), 30000);

  // The server away, his page starts again holding an editor's role: no
  // round tells it otherwise, and only his copy knows he reads.
  await remote.halt();
  await b.evaluate((id) => localStorage.setItem(`ombrel.role.${id}`, 'editor'), library);
  await b.reload();
  await b.locator('.readonly-badge').waitFor({ state: 'detached', timeout: 30000 });
  await sidebar(b).locator('.type-item', { hasText: 'Livre' }).locator('.type-item-btn').first().click();
  const row = b.locator('.type-screen .object-grid .list-row', { hasText: 'Dune' });
  await row.waitFor({ timeout: 15000 });

  // A value typed in the grid's cell.
  const cell = row.locator('.object-value').first();
  await cell.click();
  const input = cell.locator('input');
  await input.waitFor({ timeout: 5000 });
  await input.fill('Frank Herbert');
  await input.press('Enter');
  await toast(b, READ_ONLY).waitFor({ timeout: 10000 });
  await b.waitForFunction(
    () => document.querySelector('.type-screen .list-row .object-value input')?.value === 'Frank Herbert',
    undefined,
    { timeout: 10000 }
  );
  if (shots) await b.screenshot({ path: join(shots, 'refused-value.png'), animations: 'disabled' });
  await b.keyboard.press('Escape');

  // A rename typed in the grid.
  await row.locator('.row-menu-button').click({ force: true });
  await b.getByRole('menuitem', { name: "Renommer l'objet" }).click();
  const name = b.locator('.type-screen input.object-name-input');
  await name.waitFor({ timeout: 5000 });
  await name.fill('Dune, tome 1');
  await name.press('Enter');
  await b.waitForFunction(
    (want) => document.querySelector('.type-screen input.object-name-input')?.value === want && document.querySelectorAll('.toast-message').length >= 1,
    'Dune, tome 1',
    { timeout: 10000 }
  );
  if (shots) await b.screenshot({ path: join(shots, 'refused-rename.png'), animations: 'disabled' });
  await b.keyboard.press('Escape');

  // Each step below waits for the sentence anew.
  const sentenceGone = () =>
    b.waitForFunction((text) => ![...document.querySelectorAll('.toast-message')].some((m) => m.textContent?.includes(text)), READ_ONLY, { timeout: 10000 });

  // "↩ Restaurer" in his trash.
  await sentenceGone();
  await sidebar(b).getByText('Corbeille', { exact: true }).click();
  const entry = b.locator('.trash-list .item', { hasText: 'Brouillon' });
  await entry.waitFor({ timeout: 30000 });
  await entry.hover();
  await entry.getByRole('button', { name: 'Restaurer' }).click();
  await toast(b, READ_ONLY).waitFor({ timeout: 10000 });
  assert.equal(await toast(b, 'restauré').count(), 0, 'no restoration told');
  await entry.waitFor({ timeout: 5000 });
  if (shots) await b.screenshot({ path: join(shots, 'refused-restore.png'), animations: 'disabled' });

  // An image dropped on a board: the file is refused before anything is drawn.
  await sentenceGone();
  await sidebar(b).locator('.row', { has: b.locator('.name', { hasText: 'Tableau' }) }).first().click();
  await b.getByRole('toolbar', { name: 'Outils whiteboard' }).waitFor({ timeout: 30000 });
  await dropOnBoard(b, { x: 640, y: 400 }, twoColourPicture);
  await toast(b, READ_ONLY).waitFor({ timeout: 15000 });
  assert.equal(await toast(b, 'pas pu être ajoutée').count(), 0, 'no generic failure in place of the sentence');
  if (shots) await b.screenshot({ path: join(shots, 'refused-image.png'), animations: 'disabled' });

  // A note placed on the board: the board turns read-only.
  await sentenceGone();
  const dock = b.getByRole('toolbar', { name: 'Outils whiteboard' });
  await dock.getByRole('button', { name: /^Note \(N\)/ }).click();
  const canvas = await b.locator('.wb-canvas').boundingBox();
  await b.mouse.click(canvas.x + 400, canvas.y + 300);
  await toast(b, READ_ONLY).waitFor({ timeout: 15000 });
  await dock.waitFor({ state: 'detached', timeout: 10000 });
  await b.getByRole('toolbar', { name: 'Whiteboard' }).locator('.wb-ro', { hasText: 'Lecture seule' }).waitFor({ timeout: 10000 });
  if (shots) await b.screenshot({ path: join(shots, 'refused-note.png'), animations: 'disabled' });

  // Text typed in a page, his page holding an editor's role once more: the
  // page turns read-only.
  await b.evaluate((id) => localStorage.setItem(`ombrel.role.${id}`, 'editor'), library);
  await b.reload();
  await b.locator('.readonly-badge').waitFor({ state: 'detached', timeout: 30000 });
  await open('Notes');
  await waitEditable(b, true);
  await editorOf(b).click();
  await b.keyboard.type('Texte du lecteur');
  await toast(b, READ_ONLY).waitFor({ timeout: 15000 });
  await waitEditable(b, false);
  await b.locator('.readonly-badge', { hasText: 'Lecture seule' }).waitFor({ timeout: 10000 });
  if (shots) await b.screenshot({ path: join(shots, 'refused-text.png'), animations: 'disabled' });
  const typed = await b.evaluate(async (args) => {
    const answer = await fetch('/ipc/read_cached_content', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
    return new TextDecoder().decode(new Uint8Array(await answer.arrayBuffer()));
  }, { workspaceId: library, targetId: notes });
  assert.ok(!typed.includes('Texte du lecteur'), 'his copy took none of his text');
  assert.equal(await bertrand.call('count_unsent_changes', { workspaceId: library }), 0, 'nothing waits on his copy');

  // His copy wrote none of it.
  const [object] = (await bertrand.call('list_all_objects')).filter((o) => o.id === dune.id);
  assert.equal(object.name, 'Dune');
  const values = await bertrand.call('list_property_values', { objectId: dune.id });
  assert.equal(values.find((value) => value.property_definition_id === author.id)?.value, '"Herbert"');
  assert.ok((await bertrand.call('list_trash_entries')).some((trashed) => trashed.name === 'Brouillon'), 'the entry stays in his trash');
  console.log("refused_edits: a reader's copy refuses a typed value, a typed rename, a restoration, a dropped image, a placed note and typed text, each in its own sentence");
});
