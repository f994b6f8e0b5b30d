// A copy's workspace file moved under the running program, seen from the
// page, in headless Chromium: Bertrand, an editor of Alice's workspace on
// an ombrel-server started here, has his copy's file renamed away while
// its page is open. His workspace's dot names the moved file, not a server
// out of reach; text he types meanwhile is refused in the copy's own
// sentence and a rename too, which keeps what he typed in its field; his
// page reopened says the file is missing and shows no empty workspace in
// its place. His file back and the page reopened, the text he typed
// meanwhile is his and Alice's, and nothing waits.
// Usage: node moved_copy.test.mjs <ombrel-loopback executable> [screenshot folder] [ombrel-server executable]
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, renameSync } from 'node:fs';
import { join } from 'node:path';
import { settlesTo, storedText, waitUntil } from './loopback_page.mjs';
import { createOnServer, createPage, editorOf, inviteAndJoin, layoutOf, sidebar, startFresh, toast, waitEditable, withTwoPeople } from './two_people.mjs';

const [program, shots, serverProgram = join(program, '../../server/ombrel-server')] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `${name}.png`), animations: 'disabled' });
};
const MOVED = "Le fichier de ce workspace a été déplacé, renommé ou remplacé pendant qu'Ombrel l'avait ouvert";

await withTwoPeople('moved_copy', { program, serverProgram, deadlineMs: 200000 }, async ({ person, startRemote }) => {
  const alice = await person('alice');
  const bertrand = await person('bertrand');
  const remote = await startRemote([alice.origin, bertrand.origin]);
  const b = bertrand.page;

  await startFresh(alice.page, 'Alice');
  const atelier = await createOnServer(alice, remote, 'Atelier');
  const notes = await createPage(alice, 'Notes');
  await inviteAndJoin(alice, 'Atelier', atelier, bertrand, 'Bertrand', 'Éditeur');
  const row = (name) => sidebar(b).locator('.row', { has: b.locator('.name', { hasText: name }) }).first();
  await row('Notes').click({ timeout: 30000 });
  await waitEditable(b, true, 30000);
  await editorOf(b).focus();
  await b.keyboard.type('Avant. ');
  await settlesTo(() => storedText(alice.page, notes), 'Avant. ', 'his first words at Alice', 30000);

  // His copy's file (with its journal) renamed away under the program.
  const folder = bertrand.log.map((line) => /workspaces : (.*)$/.exec(line)?.[1]).find(Boolean);
  const file = join(folder, `${atelier}.db`);
  const ends = ['', '-wal', '-shm'].filter((end) => existsSync(file + end));
  for (const end of ends) renameSync(file + end, `${file}.ailleurs${end}`);

  await b.keyboard.type('Pendant. ');
  await toast(b, MOVED).first().waitFor({ timeout: 15000 });
  // The page's next round names the file, not a server out of reach.
  await b.locator('.selector .trigger').click();
  const dot = b.locator('.selector .dropdown .status-dot').first();
  await waitUntil('the dot names the moved file', async () => (await dot.getAttribute('title'))?.startsWith(MOVED), 30000);
  await shot(b, 'moved-copy-dot');
  await b.keyboard.press('Escape');
  // A rename refused keeps what he typed.
  await row('Notes').hover();
  await row('Notes').getByRole('button', { name: "Plus d'options" }).click();
  await b.getByRole('menuitem', { name: 'Renommer' }).click();
  const field = sidebar(b).locator('.rename-input');
  await field.fill('Notes déplacées');
  await field.press('Enter');
  await b.waitForFunction(() => document.querySelector('aside.sidebar .rename-input')?.value === 'Notes déplacées', null, { timeout: 10000 });
  await b.keyboard.press('Escape');

  // Reopened while the file is away: told, and no empty workspace.
  await b.reload();
  await toast(b, 'Le fichier de ce workspace est introuvable').first().waitFor({ timeout: 30000 });
  assert.equal(await layoutOf(b, atelier).count(), 0, 'the workspace is not shown');
  assert.equal(await sidebar(b).locator('.row').count(), 0, 'no empty tree in its place');
  await shot(b, 'moved-copy-missing');

  // Back in place and reopened: what he typed meanwhile is his and Alice's.
  for (const end of ends) renameSync(`${file}.ailleurs${end}`, file + end);
  await b.reload();
  await layoutOf(b, atelier).waitFor({ timeout: 30000 });
  await row('Notes').click({ timeout: 30000 });
  await waitEditable(b, true, 30000);
  for (const [who, page] of [['his', b], ['Alice’s', alice.page]])
    await settlesTo(() => storedText(page, notes), 'Avant. Pendant. ', `${who} copy holds what he typed meanwhile`, 30000);
  assert.equal((await bertrand.call('list_all_objects')).find((o) => o.id === notes)?.name, 'Notes', 'the refused rename made nothing');
  await settlesTo(() => bertrand.call('count_unsent_changes', { workspaceId: atelier }), 0, 'nothing waits', 30000);
  await b.locator('.selector .trigger').click();
  await b.locator('.selector .dropdown .status-dot.connected').first().waitFor({ timeout: 30000 });
  await shot(b, 'moved-copy-back');
  console.log('moved_copy: a copy’s file moved away is named, refuses edits in its sentence, is not shown empty, and loses nothing once back');
});
