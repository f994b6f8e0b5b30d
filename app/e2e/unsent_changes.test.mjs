// Changes that wait, in headless Chromium: Bertrand, an editor of Alice's
// workspace on an ombrel-server started here, makes pages while the server
// is away; his workspace's dot turns to "pending" with their count, and
// his copy stays editable. The
// server comes back and Alice lowers him to reader before his next push:
// the push is refused, his pages stay on his machine, and a dialog tells him
// how many changes wait and why. Raised to editor again, his pages arrive
// at Alice's and the dot is "connected" again. Screenshots in both themes.
// Usage: node unsent_changes.test.mjs <ombrel-loopback executable> [screenshot folder] [ombrel-server executable]
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { createOnServer, createPage, inviteAndJoin, startFresh, withTwoPeople } from './two_people.mjs';

const [program, shots, serverProgram = join(program, '../../server/ombrel-server')] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });

const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `${name}.png`) });
};
const inBothThemes = async (page, name) => {
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.waitForFunction((theme) => document.documentElement.dataset.theme === theme, scheme, { timeout: 10000 });
    await shot(page, `${name}-${scheme}`);
  }
  await page.emulateMedia({ colorScheme: 'light' });
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

await withTwoPeople('unsent_changes', { program, serverProgram, deadlineMs: 220000 }, async ({ person, startRemote }) => {
  const alice = await person('alice');
  const bertrand = await person('bertrand');
  const remote = await startRemote([alice.origin, bertrand.origin]);
  const a = alice.page;
  const b = bertrand.page;

  await startFresh(a, 'Alice');
  const atelier = await createOnServer(alice, remote, 'Atelier');
  await inviteAndJoin(alice, 'Atelier', atelier, bertrand, 'Bertrand', 'Éditeur');
  await b.locator('.readonly-badge').waitFor({ state: 'detached', timeout: 30000 });

  // His access, named now so that once the server is back Alice lowers him
  // at once, before his paused push is tried again.
  const access = (await alice.call('list_workspace_accesses', { workspaceId: atelier })).find((x) => x.display_name === 'Bertrand');
  assert.ok(access, 'his access is listed');

  // The server away: his pages wait, and the dot says how many.
  await remote.halt();
  const made = [];
  for (const name of ['Notes du mardi', 'Plan de salle', 'Devis traiteur']) made.push(await createPage(bertrand, name));
  await b.locator('.selector .trigger').click();
  const dropdown = b.locator('.selector .dropdown');
  await dropdown.locator('.status-dot.pending').waitFor({ timeout: 20000 });
  // The count follows each round: a round that began before the last page
  // was made counted fewer.
  let count = 0;
  for (const end = Date.now() + 20000; count < 3 && Date.now() < end; await sleep(200))
    count = Number(await dropdown.locator('.unsent-count').textContent());
  assert.ok(count >= 3, `${count} changes shown as waiting`);
  const title = await dropdown.locator('.status-dot').getAttribute('title');
  assert.match(title, /^\d+ modifications en attente d'envoi/);
  // The server is away: it did not hold them back, it was not reached.
  assert.match(title, /— Serveur injoignable$/);
  // A server away says nothing of his role: his copy stays an editor's, and
  // what he made is not purged as a reader's would be.
  assert.equal(await b.locator('.readonly-badge').count(), 0, 'his copy stays editable while the server is away');
  await inBothThemes(b, 'pending-dot');
  await b.keyboard.press('Escape');

  // Away long enough for his push to pause for a while; back, Alice lowers
  // him before that pause ends.
  await sleep(16000);
  await remote.resume();
  await alice.call('set_workspace_access_role', { workspaceId: atelier, accessId: access.id, role: 'viewer' });
  await b.locator('.readonly-badge', { hasText: 'Lecture seule' }).waitFor({ timeout: 30000 });
  const dialog = b.getByRole('alertdialog', { name: 'Vos modifications attendent' });
  await dialog.waitFor({ timeout: 60000 });
  const text = await dialog.locator('.unsent-role-body').textContent();
  assert.match(
    text,
    /^Votre rôle dans « Atelier » est lecteur\. \d+ modifications faites sur cet appareil n’ont pas encore été envoyées à l’hôte : elles restent ici, et elles partiront dès que l’hôte vous donnera un rôle d’éditeur\.$/
  );
  await inBothThemes(b, 'unsent-for-role');
  await dialog.getByRole('button', { name: 'Compris' }).click();
  await dialog.waitFor({ state: 'detached', timeout: 10000 });
  // His pages are still his, and still not the server's.
  const listed = (await bertrand.call('list_all_objects')).map((o) => o.id);
  for (const id of made) assert.ok(listed.includes(id), `${id} kept on his machine`);

  // An editor again: they go, and arrive at Alice's.
  await alice.call('set_workspace_access_role', { workspaceId: atelier, accessId: access.id, role: 'editor' });
  await b.locator('.readonly-badge').waitFor({ state: 'detached', timeout: 30000 });
  const arrived = async () => {
    const ids = (await alice.call('list_all_objects')).map((o) => o.id);
    return made.every((id) => ids.includes(id));
  };
  for (let i = 0; i < 60 && !(await arrived()); i++) await sleep(500);
  assert.ok(await arrived(), 'his pages arrived at Alice');
  await b.locator('.selector .trigger').click();
  await b.locator('.selector .dropdown .status-dot.connected').waitFor({ timeout: 20000 });
  assert.equal(await b.locator('.selector .dropdown .unsent-count').count(), 0);
  await shot(b, 'connected-again');
  console.log('unsent_changes: ok');
});
