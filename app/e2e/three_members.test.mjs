// Three members of one workspace, in headless Chromium: Alice (owner),
// Bertrand and Chloé (editors) each on a program of their own, on an
// ombrel-server started here; Bertrand and Chloé reach it through roads this
// test can cut. With both away, all three edit the same object (its name,
// its field, its text) and Alice lowers Bertrand to reader; back, he types
// on until his page stops taking keys. The text the server did not take
// vanishes from his page with the copy's sentence saying why, his field
// waits, told, and the rest of the object is the server's. Chloé back and
// Bertrand an editor again, every page shows what the server holds: the
// object's name in the sidebar and the title, its field, the same text, the
// same history, nothing waiting and the dot "Connecté".
// Usage: node three_members.test.mjs <ombrel-loopback executable> [screenshot folder] [ombrel-server executable]
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { nextFrames, settlesTo, storedText, waitUntil } from './loopback_page.mjs';
import {
  bookWithAuthor, createOnServer, editorOf, joinThroughRoad, sidebar, startFresh, toast, waitEditable, withThreeMembers, withTwoPeople
} from './two_people.mjs';

const [program, shots, serverProgram = join(program, '../../server/ombrel-server')] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const READ_ONLY = 'Lecture seule : votre rôle ne permet pas de modifier ce workspace.';
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `${name}.png`), animations: 'disabled' });
};

await withTwoPeople('three_members', { program, serverProgram, deadlineMs: 230000 }, (room) => withThreeMembers(room, async ({ alice, bertrand, chloe, remote, remotePort, roads, people }) => {
  const [a, b, c] = people.map(([, page]) => page);
  await startFresh(a, 'Alice');
  const atelier = await createOnServer(alice, remote, 'Atelier');
  const { author, book: dune } = await bookWithAuthor(alice, 'Dune', 'Herbert');
  await alice.call('place_object_in_tree', { objectId: dune.id, parentEntryId: null, position: null });
  await waitUntil('her changes on the server', async () => (await alice.call('count_unsent_changes', { workspaceId: atelier })) === 0, 30000);
  // Bertrand's and Chloé's links name their roads in place of the server.
  for (const [guest, name] of [[bertrand, 'Bertrand'], [chloe, 'Chloé']])
    await joinThroughRoad(alice, 'Atelier', atelier, guest, name, roads[guest.name], remotePort);
  for (const [, page] of people) {
    await sidebar(page).locator('.row .name', { hasText: 'Dune' }).first().click({ timeout: 30000 });
    await waitEditable(page, true, 30000);
  }
  const access = (await alice.call('list_workspace_accesses', { workspaceId: atelier })).find((x) => x.display_name === 'Bertrand');
  assert.ok(access, 'his access is listed');

  // Bertrand and Chloé away, all three edit Dune: its name, its field, its text.
  roads.bertrand.cut();
  roads.chloe.cut();
  await editorOf(c).click();
  await c.keyboard.type('Texte de Chloé. ');
  await chloe.call('rename_object', { id: dune.id, name: 'Dune (Chloé)', changedBy: null });
  await chloe.call('set_property_value', { objectId: dune.id, propertyDefinitionId: author.id, value: '"Chloé"', changedBy: null });
  await bertrand.call('set_property_value', { objectId: dune.id, propertyDefinitionId: author.id, value: '"Bertrand"', changedBy: null });
  await editorOf(b).click();
  await b.keyboard.type('Texte de Bertrand, hors ligne. ');
  await editorOf(a).click();
  await a.keyboard.type('Texte d’Alice. ');
  await alice.call('rename_object', { id: dune.id, name: 'Dune (Alice)', changedBy: null });
  // Alice lowers Bertrand while he types.
  await alice.call('set_workspace_access_role', { workspaceId: atelier, accessId: access.id, role: 'viewer' });
  roads.bertrand.mend();
  for (let i = 0; i < 300 && (await editorOf(b).getAttribute('contenteditable')) === 'true'; i++) await b.keyboard.type('x', { delay: 30 });
  await b.locator('.readonly-badge', { hasText: 'Lecture seule' }).waitFor({ timeout: 30000 });
  // The text the server did not take is gone from his page, and he reads why.
  await waitUntil('his text gone', async () => !(await storedText(b, dune.id)).includes('Bertrand'), 30000);
  await toast(b, READ_ONLY).first().waitFor({ timeout: 15000 });
  await nextFrames(b);
  assert.equal(await toast(b, READ_ONLY).count(), 1, 'told once, not once for each of its refusals');
  // His field waits, told; the rest of Dune is the server's.
  const dialog = b.getByRole('alertdialog', { name: 'Vos modifications attendent' });
  await dialog.waitFor({ timeout: 60000 });
  await shot(b, 'three-members-lowered');
  await dialog.getByRole('button', { name: 'Compris' }).click();

  const server = join(remote.dataDir, `${atelier}.db`);
  const onServer = (sql) => execFileSync('sqlite3', [server, sql]).toString().trim();
  const shownName = (page) => page.locator('.kept-sheet-host:visible textarea.title-input').inputValue();
  await settlesTo(() => shownName(b), onServer(`SELECT name FROM objects WHERE id = '${dune.id}'`), 'his title is the server’s name', 30000);

  // Chloé back, Bertrand an editor again: every page shows what the server holds.
  roads.chloe.mend();
  await alice.call('set_workspace_access_role', { workspaceId: atelier, accessId: access.id, role: 'editor' });
  await b.locator('.readonly-badge').waitFor({ state: 'detached', timeout: 30000 });
  await waitUntil('every copy sent', async () => {
    for (const [one] of people) if ((await one.call('count_unsent_changes', { workspaceId: atelier })) !== 0) return false;
    return true;
  }, 60000);
  const name = onServer(`SELECT name FROM objects WHERE id = '${dune.id}'`);
  const value = onServer(`SELECT value FROM property_values WHERE object_id = '${dune.id}' AND property_definition_id = '${author.id}'`);
  const events = onServer(`SELECT id FROM object_events WHERE object_id = '${dune.id}' AND is_baseline = 0 ORDER BY id`).split('\n');
  assert.equal(name, 'Dune (Alice)', 'the last rename stands');
  await settlesTo(async () => Promise.all(people.map(([, page]) => shownName(page))), [name, name, name], 'each title is the server’s name', 30000);
  const texts = await settlesTo(async () => {
    const all = await Promise.all(people.map(([, page]) => storedText(page, dune.id)));
    return new Set(all).size === 1 ? all[0] : all;
  }, await storedText(a, dune.id), 'the three copies hold the same text', 30000);
  for (const words of ['Texte de Chloé.', 'Texte d’Alice.']) assert.ok(texts.includes(words), `${words} kept`);
  for (const [one, page] of people) {
    const who = one.name;
    await sidebar(page).locator('.row .name', { hasText: name }).first().waitFor({ timeout: 15000 });
    const shown = await editorOf(page).evaluate((editor) => {
      const copy = editor.cloneNode(true);
      for (const label of copy.querySelectorAll('.collaboration-cursor__label')) label.remove();
      return [...copy.children].map((block) => block.textContent).join('\n');
    });
    assert.equal(shown, texts, `${who}: the page shows the text the copies hold`);
    await settlesTo(
      async () => (await one.call('list_property_values', { objectId: dune.id })).find((v) => v.property_definition_id === author.id)?.value,
      value,
      `${who}: the field is the server's`,
      30000
    );
    await settlesTo(
      async () => (await one.call('list_object_history_events', { objectId: dune.id })).map((event) => event.id).sort(),
      events,
      `${who}: the history is the server's`,
      30000
    );
    await page.locator('.selector .trigger').click();
    await page.locator('.selector .dropdown .status-dot.connected').first().waitFor({ timeout: 30000 });
    assert.equal(await page.locator('.selector .dropdown .status-dot').first().getAttribute('title'), 'Connecté', `${who}: the dot`);
    assert.equal(await page.locator('.selector .dropdown .unsent-count').count(), 0, `${who}: no count of changes waiting`);
    await page.keyboard.press('Escape');
    await shot(page, `three-members-${who}`);
  }
  console.log('three_members: two members away, two edits of one object and a lowering while typing end with every page on the server’s state');
}));
