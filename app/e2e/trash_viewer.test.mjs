// A reader's trash, in headless Chromium: Alice puts « Troisième » in the
// trash of a workspace on an ombrel-server started here; Bertrand, a reader,
// finds it in his trash and reads it, and is offered neither "↩ Restaurer"
// (which the server would refuse, the next snapshot bringing the entry back)
// nor "Vider la corbeille" nor a deletion for good; light and dark.
// Usage: node trash_viewer.test.mjs <ombrel-loopback executable> [screenshot folder] [ombrel-server executable]
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { waitUntil } from './loopback_page.mjs';
import { createOnServer, createPage, inviteAndJoin, sidebar, startFresh, withTwoPeople } from './two_people.mjs';

const [program, shots, serverProgram = join(program, '../../server/ombrel-server')] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `trash-viewer-${name}.png`), animations: 'disabled' });
};

await withTwoPeople('trash_viewer', { program, serverProgram }, async ({ person, startRemote }) => {
  const alice = await person('alice');
  const bertrand = await person('bertrand');
  const remote = await startRemote([alice.origin, bertrand.origin]);
  const a = alice.page;
  const b = bertrand.page;

  await startFresh(a, 'Alice');
  const studio = await createOnServer(alice, remote, 'Studio partagé');
  const third = await createPage(alice, 'Troisième');
  await alice.call('move_tree_entry_to_trash', { entryId: third, deletedBy: '' });
  // Alice's next sync round takes it to the server.
  await waitUntil('the trash on the server', async () => (await alice.call('count_unsent_changes', { workspaceId: studio })) === 0, 30000);
  await inviteAndJoin(alice, 'Studio partagé', studio, bertrand, 'Bertrand', 'Lecteur');
  await b.locator('.readonly-badge', { hasText: 'Lecture seule' }).waitFor({ timeout: 30000 });

  await sidebar(b).getByText('Corbeille', { exact: true }).click();
  const entry = b.locator('.trash-list .item', { hasText: 'Troisième' });
  await entry.waitFor({ timeout: 30000 });
  await entry.hover();
  assert.equal(await b.locator('.trash-list .item-actions button').count(), 0, 'no action on the row');
  assert.equal(await b.getByRole('button', { name: /Restaurer|Vider la corbeille|Supprimer définitivement/ }).count(), 0);
  await shot(b, 'list');

  await entry.locator('.item-info').click();
  await b.locator('.item-banner', { hasText: 'Cet élément est dans la corbeille — lecture seule.' }).waitFor({ timeout: 10000 });
  assert.equal(await b.locator('.item-view .btn-restore').count(), 0, 'no restore in the item view');
  await shot(b, 'item');
  await b.emulateMedia({ colorScheme: 'dark' });
  await b.waitForFunction(() => document.documentElement.dataset.theme === 'dark', null, { timeout: 10000 });
  await shot(b, 'item-dark');
  await b.getByRole('button', { name: '← Corbeille' }).click();
  await entry.waitFor({ timeout: 10000 });
  await shot(b, 'list-dark');
  await b.emulateMedia({ colorScheme: 'light' });

  console.log("trash_viewer: a reader's trash offers no restore, emptying or deletion");
});
