// What the browser tests of two people sharing a workspace share: a program
// of its own for each person (own data folder, own port for its embedded
// server), one Chromium with a context per person, a workspace server both
// reach at this computer's network address, and the few steps every such
// test takes through the page (first start, a workspace created on the
// server, a link made in the sharing section, a join with it).
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { networkInterfaces, tmpdir } from 'node:os';
import { join } from 'node:path';
import { assertServerPortFree, launchSharedChromium, startLoopbackHost, startWorkspaceServer, suiteDeadline } from './loopback_page.mjs';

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
      const one = { name, page, origin, serverPort, send, call, log };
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
