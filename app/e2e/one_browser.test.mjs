// Two programs on one machine, their pages in ONE browser context (one
// cookie jar), and a workspace server bound to 127.0.0.1 that accepts the
// first program's page and not the second's:
// - each page keeps its own access: the cookie of a host is named after its
//   port, so opening the second page does not lock the first one out;
// - a workspace the first program makes on that server gets a link that
//   keeps 127.0.0.1, the address the user gave;
// - a workspace an admin made on the server by hand, as the README does it
//   (a UUID id), is joined from the second program's first start;
// - the second page's rooms are refused by the server for its origin: the
//   page says so and names the --origin to give, instead of a bare "offline".
// Usage: node one_browser.test.mjs <ombrel-loopback executable> <ombrel-server executable> [screenshot folder]
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { randomBytes, randomUUID } from 'node:crypto';
import { assertServerPortFree, launchSharedChromium, startLoopbackHost, startWorkspaceServer, suiteDeadline } from './loopback_page.mjs';
import { createLink, createOnServer, createPage, layoutOf, openSettings, sidebar, startByJoining, startFresh } from './two_people.mjs';

const [program, serverProgram, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `one-browser-${name}.png`) });
};
const ports = [Number(process.env.OMBREL_SERVER_PORT ?? 3001), Number(process.env.OMBREL_SECOND_SERVER_PORT ?? 3002)];
const remotePort = Number(process.env.OMBREL_REMOTE_SERVER_PORT ?? 0);
for (const port of [...ports, remotePort].filter((p) => p !== 0)) await assertServerPortFree('one_browser', port);

const work = mkdtempSync(join(tmpdir(), 'ombrel-e2e-one-browser-'));
const deadline = suiteDeadline('one_browser', 200000);
const hosts = [];
const errors = [];
let browser;
let remote;
try {
  browser = await launchSharedChromium();
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const person = async (name, serverPort) => {
    const dataDir = join(work, name);
    mkdirSync(dataDir);
    const host = await startLoopbackHost(program, dataDir, { OMBREL_SERVER_PORT: String(serverPort) });
    hosts.push(host);
    const origin = new URL(host.entry).origin;
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
    const page = await context.newPage();
    page.on('pageerror', (error) => errors.push(`${name}: ${error.message}`));
    await page.goto(host.entry);
    const send = (command, args = {}) =>
      page.evaluate(
        async ([command, args]) => {
          const r = await fetch('/ipc/' + command, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
          return [r.status, await r.text()];
        },
        [command, args]
      );
    const call = async (command, args = {}) => {
      const [status, answer] = await send(command, args);
      assert.equal(status, 200, `${name} ${command}: ${answer}`);
      return JSON.parse(answer);
    };
    return { name, page, origin, send, call };
  };

  // ---- Two hosts, one cookie jar: neither locks the other out.
  const anne = await person('anne', ports[0]);
  const basile = await person('basile', ports[1]);
  assert.notEqual(anne.origin, basile.origin);
  const [anneStatus] = await anne.send('get_profile');
  const [basileStatus] = await basile.send('get_profile');
  assert.deepEqual([anneStatus, basileStatus], [200, 200], 'chaque page garde son accès');
  const cookies = (await context.cookies()).map((cookie) => cookie.name).sort();
  assert.deepEqual(cookies, [`ombrel_loopback_${new URL(anne.origin).port}`, `ombrel_loopback_${new URL(basile.origin).port}`].sort());

  // ---- A server on 127.0.0.1 that takes Anne's page only.
  remote = await startWorkspaceServer(serverProgram, [anne.origin], { host: '127.0.0.1', port: remotePort });
  await startFresh(anne.page, 'Anne');
  const atelier = await createOnServer(anne, remote, 'Atelier');
  await createPage(anne, 'Notes');
  const settings = await openSettings(anne.page, 'Atelier');
  const link = await createLink(settings, 'Équipe', 'Éditeur');
  assert.ok(link.startsWith(`ombrel://${remote.address}/${atelier}?invite=`), `le lien garde 127.0.0.1 : ${link}`);
  await shot(anne.page, 'link');

  // ---- A workspace made by hand on the server, joined from Basile's first start.
  const base = `http://${remote.address}`;
  const team = randomUUID();
  const ownerToken = randomBytes(24).toString('hex');
  const created = await fetch(`${base}/workspace/${team}/create`, {
    method: 'POST',
    headers: { 'x-ombrel-create-secret': remote.createSecret, 'content-type': 'application/json' },
    body: JSON.stringify({ owner: { id: 'p-admin', username: 'admin', display_name: 'Admin', email: '', color: '#3366ff' }, token: ownerToken })
  });
  assert.equal(created.status, 201);
  const invited = await fetch(`${base}/workspace/${team}/invitations?pv=12`, {
    method: 'POST',
    headers: { authorization: `Bearer ${ownerToken}`, 'content-type': 'application/json' },
    body: JSON.stringify({ label: 'Basile', role: 'editor', lifetime_seconds: 3600, max_uses: 1 })
  });
  assert.equal(invited.status, 201);
  const { secret } = await invited.json();
  await startByJoining(basile.page, 'Basile', `ombrel://${remote.address}/${team}?invite=${encodeURIComponent(secret)}&name=%C3%89quipe`);
  await layoutOf(basile.page, team)
    .waitFor({ timeout: 30000 })
    .catch(async (error) => {
      await shot(basile.page, 'join-failed');
      throw new Error(`${team} non rejoint : ${await basile.page.locator('body').innerText()}`, { cause: error });
    });
  assert.equal(await basile.page.getByText('Lien invalide').count(), 0);

  // ---- Basile's page is refused by the server for its origin: the notice says why and what to set.
  await sidebar(basile.page).getByText('Organiser').waitFor({ timeout: 15000 });
  const made = await basile.call('create_object', { object: { object_type_id: 'page', name: 'Refusée' } });
  await basile.call('place_object_in_tree', { objectId: made.id, parentEntryId: null, position: null });
  await sidebar(basile.page).getByText('Refusée').first().click();
  const notice = basile.page.locator('.offline-notice[data-kind="originRefused"]');
  await notice.waitFor({ timeout: 30000 });
  const text = await notice.textContent();
  assert.ok(text.includes(basile.origin) && text.includes(`--origin ${basile.origin}`), text);
  await shot(basile.page, 'origin-refused');
  // Anne's page, still in the same browser, still reaches her program.
  assert.equal((await anne.send('get_profile'))[0], 200);
  assert.deepEqual(errors, []);
  console.log('one_browser : deux programmes dans un navigateur, lien 127.0.0.1, workspace fait à la main rejoint, origine refusée dite');
} finally {
  await browser?.close();
  for (const host of hosts) await host.stop();
  await remote?.stop();
  clearTimeout(deadline);
  rmSync(work, { recursive: true, force: true });
}
