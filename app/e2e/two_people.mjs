// What the browser tests of two people sharing a workspace share: a program
// of its own for each person (own data folder, own port for its embedded
// server), one Chromium with a context per person, a workspace server both
// reach at this computer's network address, and the few steps every such
// test takes through the page (first start, a workspace created on the
// server, a link made in the sharing section, a join with it).
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { networkInterfaces, tmpdir } from 'node:os';
import { join } from 'node:path';
import { assertServerPortFree, launchSharedChromium, pasteHtml, startLoopbackHost, startWorkspaceServer, suiteDeadline, waitUntil } from './loopback_page.mjs';

/** This computer's address on the network (links carry it), or null. */
export const networkAddress =
  Object.values(networkInterfaces()).flat().find((i) => i?.family === 'IPv4' && !i.internal)?.address ?? null;

/**
 * Runs `body(room)` where `room.person(name)` starts one more person and
 * `room.remote` is the workspace server; everything ends with the test, and
 * a deadline kills what is left. The embedded servers take
 * OMBREL_SERVER_PORT and OMBREL_SECOND_SERVER_PORT (a third person's
 * OMBREL_THIRD_SERVER_PORT), the workspace server OMBREL_REMOTE_SERVER_PORT
 * (else a port the system picks).
 */
export async function withTwoPeople(test, { program, serverProgram, deadlineMs = 170000 }, body) {
  const ports = [Number(process.env.OMBREL_SERVER_PORT ?? 3001)];
  ports.push(Number(process.env.OMBREL_SECOND_SERVER_PORT ?? ports[0] + 1));
  if (process.env.OMBREL_THIRD_SERVER_PORT) ports.push(Number(process.env.OMBREL_THIRD_SERVER_PORT));
  const remotePort = Number(process.env.OMBREL_REMOTE_SERVER_PORT ?? 0);
  for (const port of [...ports, remotePort].filter((p) => p !== 0)) await assertServerPortFree(test, port);
  const work = mkdtempSync(join(tmpdir(), `ombrel-e2e-${test}-`));
  const deadline = suiteDeadline(test, deadlineMs);
  const errors = [];
  const dialogs = [];
  const hosts = [];
  let browser;
  let remote;
  try {
    browser = await launchSharedChromium();
    const people = [];
    const person = async (name) => {
      const serverPort = ports[people.length];
      assert.ok(serverPort, `${test} : pas de port pour une troisième personne`);
      const dataDir = join(work, name);
      mkdirSync(dataDir);
      // Its log lines, kept for the test to read what the program did.
      const log = [];
      const host = await startLoopbackHost(program, dataDir, { OMBREL_SERVER_PORT: String(serverPort) }, { onLogLine: (line) => log.push(line) });
      hosts.push(host);
      const origin = new URL(host.entry).origin;
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
      const page = await context.newPage();
      page.on('pageerror', (error) => errors.push(`${name}: ${error.message}`));
      page.on('dialog', (dialog) => {
        dialogs.push(`${name}: ${dialog.message()}`);
        void dialog.dismiss();
      });
      await page.goto(host.entry);
      // A command of the program as the page sends it: [status, answer].
      const send = (command, args = {}) =>
        page.evaluate(async ([command, args]) => {
          const r = await fetch('/ipc/' + command, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
          return [r.status, await r.text()];
        }, [command, args]);
      const call = async (command, args = {}) => {
        const [status, answer] = await send(command, args);
        assert.equal(status, 200, `${name} ${command}: ${answer}`);
        return JSON.parse(answer);
      };
      // `stop` ends the program (its page then reaches nothing): the desktop
      // window may then open its data folder.
      const one = { name, page, origin, serverPort, dataDir, send, call, log, stop: () => host.stop() };
      people.push(one);
      return one;
    };
    // The server is started once both programs are known: it accepts
    // their pages' origins; `options` are more of its own.
    const startRemote = async (origins, options = []) => {
      remote = await startWorkspaceServer(serverProgram, origins, { host: networkAddress ?? '127.0.0.1', port: remotePort, options });
      return remote;
    };
    await body({ person, startRemote });
    assert.deepEqual(dialogs, []);
    assert.deepEqual(errors, []);
  } finally {
    await browser?.close();
    for (const host of hosts) await host.stop();
    await remote?.stop();
    clearTimeout(deadline);
    rmSync(work, { recursive: true, force: true });
  }
}

export const sidebar = (page) => page.locator('aside.sidebar');
export const toast = (page, text) => page.locator('.toast-message', { hasText: text });
export const layoutOf = (page, id) => page.locator(`.layout[data-workspace-id="${id}"]`);
export const sheetOf = (page) => page.locator('.kept-sheet-host:visible');
export const editorOf = (page) => sheetOf(page).locator('.ProseMirror');

/**
 * The caret at the end of the visible editor's paragraph `n` (from 1), put
 * there as a user does, by a click past its text; answers once the page's
 * selection is there. A selection set from a script and the focus given
 * after it are taken back by the editor when its own read of them comes
 * late: it puts back the selection it holds.
 */
export async function clickAtEnd(page, n) {
  const target = editorOf(page).locator(':scope > p').nth(n - 1);
  await target.scrollIntoViewIfNeeded();
  const box = await target.boundingBox();
  await page.mouse.click(box.x + box.width - 6, box.y + box.height / 2);
  await page.waitForFunction((n) => {
    const editor = [...document.querySelectorAll('.kept-sheet-host')].find((host) => host.getClientRects().length > 0)?.querySelector('.ProseMirror');
    const p = editor?.querySelectorAll(':scope > p')[n - 1];
    const selection = getSelection();
    if (!p || !selection.isCollapsed || !p.contains(selection.focusNode)) return false;
    const before = document.createRange();
    before.setStart(p, 0);
    before.setEnd(selection.focusNode, selection.focusOffset);
    return before.toString().length === p.textContent.length;
  }, n, { timeout: 5000 });
}

/** Waits until the visible sheet's editor is (or is not) editable. */
export const waitEditable = (page, editable, timeout = 20000) =>
  page.waitForFunction(
    (want) =>
      [...document.querySelectorAll('.kept-sheet-host')]
        .find((host) => host.getClientRects().length > 0)
        ?.querySelector('.ProseMirror')
        ?.getAttribute('contenteditable') === want,
    String(editable),
    { timeout }
  );

/** The first start on the "Commencer" road, which makes the local "Mon espace"; answers its id. */
export async function startFresh(page, name) {
  await page.getByText('Bienvenue dans Ombrel').waitFor({ timeout: 30000 });
  await page.getByRole('button', { name: 'Commencer' }).click();
  await page.getByLabel('Votre nom').fill(name);
  await page.getByRole('button', { name: 'Continuer' }).click();
  await page.getByRole('button', { name: /Notes et documentation/ }).click();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  return page.locator('.layout').getAttribute('data-workspace-id');
}

/** The first start on the join road, with an invitation link. */
export async function startByJoining(page, name, link) {
  await page.getByText('Bienvenue dans Ombrel').waitFor({ timeout: 30000 });
  await page.getByRole('button', { name: "Rejoindre l'espace d'une équipe" }).click();
  await page.getByLabel('Votre nom').fill(name);
  await page.getByRole('button', { name: 'Continuer' }).click();
  await page.getByLabel("Lien d'invitation").fill(link);
  await page.getByRole('button', { name: 'Rejoindre', exact: true }).click();
}

/** A workspace created on the server from the add flow, opened; answers its id. */
export async function createOnServer(person, remote, name) {
  const page = person.page;
  await page.locator('.selector .trigger').click();
  await page.locator('.selector .dropdown').getByRole('button', { name: 'Ajouter un workspace' }).click();
  const flow = page.locator('main.add-workspace');
  await flow.getByRole('button', { name: /Créer sur un serveur/ }).click();
  await flow.getByLabel('Nom du workspace').fill(name);
  await flow.getByRole('button', { name: 'Continuer' }).click();
  await flow.getByLabel('URL ou IP du serveur').fill(`ws://${remote.address}`);
  await flow.getByLabel('Secret du serveur').fill(remote.createSecret);
  await flow.getByRole('button', { name: 'Continuer' }).click();
  await flow.getByRole('button', { name: /Explorer à vide/ }).click();
  await flow.waitFor({ state: 'detached', timeout: 30000 });
  const id = (await person.call('app_list_workspaces')).find((w) => w.name === name)?.id;
  assert.ok(id, `${name} listé`);
  await layoutOf(page, id).waitFor({ timeout: 30000 });
  await sidebar(page).getByText('Organiser').waitFor({ timeout: 15000 });
  return id;
}

/** A page placed at the tree's root, through the program's commands; answers its id. */
export async function createPage(person, name) {
  const object = await person.call('create_object', { object: { object_type_id: 'page', name } });
  await person.call('place_object_in_tree', { objectId: object.id, parentEntryId: null, position: null });
  return object.id;
}

/**
 * The Type "Livre" with a text field "Auteur" shown in the header, and one
 * book of it with its author, made through the program's commands; answers
 * { type, author, book } (author: the field's definition).
 */
export async function bookWithAuthor(person, title, writer) {
  const type = await person.call('create_object_type', { name: 'Livre' });
  const author = {
    id: randomUUID(), object_type_id: type.id, owner_object_id: null, name: 'Auteur', value_kind: 'text', container_kind: 'single',
    is_required: false, is_shown_in_header: true, default_value: null, select_options: [], allowed_object_type_ids: null, position: 0
  };
  await person.call('upsert_property_definition', { definition: author });
  const book = await person.call('create_object', { object: { object_type_id: type.id, name: title } });
  await person.call('set_property_value', { objectId: book.id, propertyDefinitionId: author.id, value: JSON.stringify(writer), changedBy: null });
  return { type, author, book };
}

export async function openSettings(page, workspaceName) {
  await page.locator('.selector .trigger').click();
  const dropdown = page.locator('.selector .dropdown');
  await dropdown.waitFor({ timeout: 10000 });
  // "de" is elided before a vowel: "Paramètres d'Atelier".
  const title = `Paramètres ${/^[aeiouyàâäéèêëîïôöùûüÿœæ]/iu.test(workspaceName) ? "d'" : 'de '}${workspaceName}`;
  await dropdown.getByRole('button', { name: title }).click();
  const dialog = page.getByRole('dialog', { name: title });
  await dialog.waitFor({ timeout: 10000 });
  return dialog;
}

export async function closeSettings(page, dialog) {
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached', timeout: 10000 });
}

/** A link for one person made from the sharing section's form; answers the fresh link. */
export async function createLink(dialog, label, roleLabel) {
  const sharing = dialog.locator('section.sharing');
  await sharing.getByRole('button', { name: "+ Créer un lien d'invitation" }).click();
  await sharing.getByLabel('Nom du lien').fill(label);
  await sharing.getByRole('group', { name: 'Rôle donné' }).getByRole('button', { name: roleLabel }).click();
  await sharing.getByLabel('Pour').selectOption({ label: '1 personne' });
  await sharing.getByRole('button', { name: 'Créer et copier le lien' }).click();
  const field = sharing.getByLabel("Lien d'invitation");
  await field.waitFor({ timeout: 15000 });
  return field.inputValue();
}

/** Invites `guest` into the owner's open workspace with `roleLabel` and has them join from their first start. */
export async function inviteAndJoin(owner, workspaceName, workspaceId, guest, guestName, roleLabel) {
  const settings = await openSettings(owner.page, workspaceName);
  const link = await createLink(settings, guestName, roleLabel);
  await closeSettings(owner.page, settings);
  await startByJoining(guest.page, guestName, link);
  await layoutOf(guest.page, workspaceId).waitFor({ timeout: 30000 });
  return link;
}

// A road to the server on `host` that `cut()` closes (its connections
// dropped, new ones refused) and `mend()` opens again: one member away
// while the others still reach the server.
export function cuttableRoad(host, port) {
  const sockets = new Set();
  let cut = false;
  const road = createServer((near) => {
    if (cut) return near.destroy();
    const far = connect(port, host);
    const end = () => {
      for (const socket of [near, far]) {
        socket.destroy();
        sockets.delete(socket);
      }
    };
    for (const socket of [near, far]) {
      sockets.add(socket);
      socket.on('error', end).on('close', end);
    }
    near.pipe(far).pipe(near);
  });
  return new Promise((resolve) =>
    road.listen(0, host, () =>
      resolve({
        port: road.address().port,
        cut: () => {
          cut = true;
          for (const socket of sockets) socket.destroy();
        },
        mend: () => (cut = false),
        close: () => {
          cut = true;
          for (const socket of sockets) socket.destroy();
          road.close();
        }
      })
    )
  );
}

/** `guest` joins as an editor with a link made by `owner` whose server is reached through `road` (a cuttableRoad to the server's `serverPort`). */
export async function joinThroughRoad(owner, workspaceName, workspaceId, guest, guestName, road, serverPort) {
  const settings = await openSettings(owner.page, workspaceName);
  const link = await createLink(settings, guestName, 'Éditeur');
  await closeSettings(owner.page, settings);
  const viaRoad = link.replace(`:${serverPort}/`, `:${road.port}/`);
  assert.notEqual(viaRoad, link, 'the link names the server by its port');
  await startByJoining(guest.page, guestName, viaRoad);
  await layoutOf(guest.page, workspaceId).waitFor({ timeout: 30000 });
}

/**
 * Alice, Bertrand and Chloé, each on a program of their own, the workspace
 * server, and a road to it for each guest that the test can cut; `body`
 * gets { alice, bertrand, chloe, remote, remotePort, roads, people } (people:
 * [person, page] each), and the roads close after it.
 */
export async function withThreeMembers({ person, startRemote }, body) {
  const alice = await person('alice');
  const bertrand = await person('bertrand');
  const chloe = await person('chloe');
  const remote = await startRemote([alice.origin, bertrand.origin, chloe.origin]);
  const [remoteHost, remotePort] = remote.address.split(':');
  const roads = { bertrand: await cuttableRoad(remoteHost, Number(remotePort)), chloe: await cuttableRoad(remoteHost, Number(remotePort)) };
  const people = [alice, bertrand, chloe].map((one) => [one, one.page]);
  try {
    await body({ alice, bertrand, chloe, remote, remotePort, roads, people });
  } finally {
    for (const road of Object.values(roads)) road.close();
  }
}

/**
 * Alice's workspace "Atelier" on the server with Bertrand an editor, and a
 * page "Long" of `paragraphs` (texts by number from 1) pasted on her page,
 * open on both pages and on his; answers the page's id.
 */
export async function sharedLongPage(alice, bertrand, remote, paragraphs) {
  const [a, b] = [alice.page, bertrand.page];
  await startFresh(a, 'Alice');
  const atelier = await createOnServer(alice, remote, 'Atelier');
  const long = await createPage(alice, 'Long');
  await inviteAndJoin(alice, 'Atelier', atelier, bertrand, 'Bertrand', 'Éditeur');
  for (const page of [a, b]) {
    await sidebar(page).locator('.row .name', { hasText: 'Long' }).first().click({ timeout: 30000 });
    await editorOf(page).waitFor({ timeout: 30000 });
    await waitEditable(page, true);
  }
  await editorOf(a).click();
  await pasteHtml(editorOf(a), paragraphs.map((text) => `<p>${text}</p>`).join(''));
  await waitUntil('the paragraphs on his page', async () => (await editorOf(b).locator('p').count()) >= paragraphs.length, 30000);
  return long;
}
