// Edits a reader's copy refuses, in headless Chromium: Alice makes a Type
// "Livre" with an author and the book "Dune" in a workspace on an
// ombrel-server started here; Bertrand joins as a reader. His page then
// starts again with the role an earlier round left it (an editor's), the
// server away, so it offers the grid's fields: a value typed in a cell and a
// rename typed in the grid meet his copy's refusal in its own sentence, and
// each field comes back with what he typed. Nothing is written.
// Usage: node refused_edits.test.mjs <ombrel-loopback executable> [screenshot folder] [ombrel-server executable]
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { createOnServer, inviteAndJoin, sidebar, startFresh, toast, withTwoPeople } from './two_people.mjs';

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
  const livre = await alice.call('create_object_type', { name: 'Livre' });
  const author = {
    id: randomUUID(), object_type_id: livre.id, owner_object_id: null, name: 'Auteur', value_kind: 'text', container_kind: 'single',
    is_required: false, is_shown_in_header: true, default_value: null, select_options: [], allowed_object_type_ids: null, position: 0
  };
  await alice.call('upsert_property_definition', { definition: author });
  const dune = await alice.call('create_object', { object: { object_type_id: livre.id, name: 'Dune' } });
  await alice.call('set_property_value', { objectId: dune.id, propertyDefinitionId: author.id, value: '"Herbert"', changedBy: null });
  await a.reload();
  await sidebar(a).locator('.type-item', { hasText: 'Livre' }).waitFor({ timeout: 30000 });
  await inviteAndJoin(alice, 'Bibliothèque', library, bertrand, 'Bertrand', 'Lecteur');
  await b.locator('.readonly-badge', { hasText: 'Lecture seule' }).waitFor({ timeout: 30000 });
  await sidebar(b).locator('.type-item', { hasText: 'Livre' }).waitFor({ timeout: 30000 });
  for (const end = Date.now() + 30000; Date.now() < end; await new Promise((resolve) => setTimeout(resolve, 200))) {
    const values = await bertrand.call('list_property_values', { objectId: dune.id }).catch(() => []);
    if (values.some((value) => value.property_definition_id === author.id)) break;
  }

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

  // His copy wrote neither.
  const [object] = (await bertrand.call('list_all_objects')).filter((o) => o.id === dune.id);
  assert.equal(object.name, 'Dune');
  const values = await bertrand.call('list_property_values', { objectId: dune.id });
  assert.equal(values.find((value) => value.property_definition_id === author.id)?.value, '"Herbert"');
  console.log("refused_edits: a reader's copy refuses a typed value and a typed rename, each shown where it was typed and kept in its field");
});
