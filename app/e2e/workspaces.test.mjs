// Headless Chromium (Debian's /usr/bin/chromium) adds, imports, switches and
// configures workspaces through the page served by ombrel-loopback, on the
// real commands: a workspace created from the add flow and listed by the
// selector, a view of its Type shown in the side panel closed when another
// workspace opens, whose sidebar shows neither that Type nor an empty
// workspace while it is being read; a workspace file dropped on the import step and imported; a file
// too big to drop refused; a workspace created on an ombrel-server started
// here (a wrong creation secret refused first); a rename and a history depth
// from the settings dialog; a name with markup shown as text.
// Usage: node workspaces.test.mjs <ombrel-loopback executable> [screenshot folder] [ombrel-server executable]
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pageCommands, startWorkspaceServer, withLoopbackPage } from './loopback_page.mjs';

const [program, shots, serverProgram = join(program, '../../server/ombrel-server')] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `workspaces-${name}.png`) });
};

// An HTTPS server on 127.0.0.1 whose certificate is self-signed, made here.
async function startSelfSignedServer() {
  const folder = mkdtempSync(join(tmpdir(), 'ombrel-self-signed-'));
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', join(folder, 'key.pem'), '-out', join(folder, 'cert.pem'), '-days', '2', '-subj', '/CN=127.0.0.1'], { stdio: 'ignore' });
  const script = [
    'import http.server, ssl, sys',
    "server = http.server.HTTPServer(('127.0.0.1', 0), http.server.BaseHTTPRequestHandler)",
    'context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)',
    'context.load_cert_chain(sys.argv[1], sys.argv[2])',
    'server.socket = context.wrap_socket(server.socket, server_side=True)',
    'print(server.server_address[1], flush=True)',
    'server.serve_forever()'
  ].join('\n');
  const child = spawn('python3', ['-c', script, join(folder, 'cert.pem'), join(folder, 'key.pem')], { stdio: ['ignore', 'pipe', 'ignore'] });
  const port = await new Promise((resolve, reject) => {
    child.stdout.once('data', (data) => resolve(Number(String(data).trim())));
    child.once('exit', () => reject(new Error('le serveur au certificat auto-signé ne démarre pas')));
  });
  return { port, stop: () => { child.kill(); rmSync(folder, { recursive: true, force: true }); } };
}

const errors = [];
const dialogs = [];
const record = async ({ page }) => {
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('dialog', (dialog) => {
    dialogs.push(dialog.message());
    void dialog.dismiss();
  });
};


await withLoopbackPage(program, 'workspaces', async ({ page, origin }) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.getByText('Bienvenue dans Ombrel').waitFor({ timeout: 30000 });
  await page.getByRole('button', { name: 'Commencer' }).click();
  await page.getByLabel('Votre nom').fill('Camille');
  await page.getByRole('button', { name: 'Continuer' }).click();
  await page.getByRole('button', { name: /Notes et documentation/ }).click();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });

  const { call } = pageCommands(page);
  const ok = async (name, args = {}) => {
    const [status, answer] = await call(name, args);
    assert.equal(status, 200, `${name}: ${JSON.stringify(answer)}`);
    return answer;
  };
  const listedNames = async () => (await ok('app_list_workspaces')).map((w) => w.name).sort();
  const trigger = page.locator('.selector .trigger');
  const dropdown = page.locator('.selector .dropdown');
  const itemNamed = (name) => dropdown.locator('.item', { has: page.locator('.item-name', { hasText: new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) }) });
  const openDropdown = async () => {
    if (!(await dropdown.isVisible())) await trigger.click();
    await dropdown.waitFor({ timeout: 10000 });
  };
  const flow = page.locator('main.add-workspace');
  const flowTitle = (text) => flow.getByRole('heading', { name: text });
  const startAdding = async (choice) => {
    await openDropdown();
    await dropdown.getByRole('button', { name: 'Ajouter un workspace' }).click();
    await flowTitle('Ajouter un workspace').waitFor({ timeout: 10000 });
    if (choice) await flow.getByRole('button', { name: new RegExp(choice) }).click();
  };
  const openedId = () => page.locator('.layout').getAttribute('data-workspace-id');
  const idOf = async (name) => (await ok('app_list_workspaces')).find((w) => w.name === name)?.id;

  // ---- A workspace created here from the flow, listed by the selector.
  await startAdding();
  await flow.evaluate((el) => Promise.all(el.getAnimations({ subtree: true }).map((a) => a.finished)));
  await shot(page, 'choice');
  // The dots follow the steps: none on the choice.
  assert.equal(await flow.locator('.dots .dot').count(), 0);
  await flow.getByRole('button', { name: /Créer un workspace/ }).click();
  await flowTitle('Comment s’appelle ce workspace ?').waitFor({ timeout: 10000 });
  assert.equal(await flow.locator('.dot[aria-current="step"]').count(), 1);
  // Escape goes back one step, then the choice again forward.
  await page.keyboard.press('Escape');
  await flowTitle('Ajouter un workspace').waitFor({ timeout: 10000 });
  await flow.getByRole('button', { name: /Créer un workspace/ }).click();
  await flow.getByLabel('Nom du workspace').fill('  Projet A ');
  await flow.getByRole('button', { name: 'Continuer' }).click();
  await flow.getByRole('button', { name: /Explorer à vide/ }).click();
  await flow.waitFor({ state: 'detached', timeout: 20000 });
  await page.locator('.toast-message', { hasText: 'Workspace « Projet A » créé.' }).waitFor({ timeout: 10000 });
  const projetA = await idOf('Projet A');
  assert.ok(projetA, JSON.stringify(await listedNames()));
  await page.locator(`.layout[data-workspace-id="${projetA}"]`).waitFor({ timeout: 30000 });
  await openDropdown();
  await itemNamed('Projet A').waitFor({ timeout: 10000 });
  assert.deepEqual((await dropdown.locator('.item-name').allTextContents()).sort(), ['Mon espace', 'Projet A']);
  // Local workspaces carry no connection dot.
  assert.equal(await dropdown.locator('.status-dot').count(), 0);
  // Escape closes the dropdown and gives the focus back to the trigger.
  await page.keyboard.press('Escape');
  await dropdown.waitFor({ state: 'detached', timeout: 10000 });
  assert.equal(await trigger.evaluate((el) => el === document.activeElement), true);

  // ---- The side panel holds only what belongs to the open workspace: the
  // view template of a Type of "Projet A" shown there closes when "Mon
  // espace" is opened.
  const books = await ok('create_object_type', { name: 'Livres' });
  await ok('create_object_type_view', { objectTypeId: books.id, name: 'Fiche', viewKind: 'template', config: '{}' });
  await page.reload();
  await page.locator(`.layout[data-workspace-id="${projetA}"]`).waitFor({ timeout: 30000 });
  const typeRow = page.locator('aside.sidebar .type-item', { hasText: 'Livres' }).first();
  await typeRow.hover();
  await typeRow.getByRole('button', { name: 'Développer les vues' }).click();
  await page.locator('aside.sidebar .view-btn', { hasText: 'Fiche' }).click();
  const viewEditor = page.locator('.view-editor');
  await viewEditor.getByRole('button', { name: 'Sauvegarder' }).waitFor({ timeout: 15000 });
  await shot(page, 'view-editor');
  // Every state the sidebar passes through while "Mon espace" opens, as the
  // DOM held it: none may show the Types of "Projet A", nor call "Mon
  // espace", whose pages are being read, empty.
  await page.evaluate(() => {
    const seen = (window.__sidebarStates = []);
    const note = () => {
      const side = document.querySelector('aside.sidebar');
      seen.push({
        named: document.querySelector('.selector .trigger')?.textContent.trim() ?? '',
        types: [...(side?.querySelectorAll('.type-item .type-name') ?? [])].map((name) => name.textContent.trim()),
        hints: [...(side?.querySelectorAll('.hint') ?? [])].map((hint) => hint.textContent.trim())
      });
    };
    new MutationObserver(note).observe(document, { childList: true, subtree: true, characterData: true });
  });
  await openDropdown();
  await itemNamed('Mon espace').locator('.item-main').click();
  await page.waitForFunction((left) => ![left, '', undefined].includes(document.querySelector('.layout')?.dataset.workspaceId), projetA, { timeout: 30000 });
  await page.locator('aside.sidebar .row', { hasText: 'Bienvenue' }).first().waitFor({ timeout: 30000 });
  const whileOpening = (await page.evaluate(() => window.__sidebarStates)).filter((state) => state.named.endsWith('Mon espace'));
  assert.ok(whileOpening.length > 0, 'the opening was watched');
  assert.deepEqual(whileOpening.filter((state) => state.types.includes('Livres')), [], 'no Type of the workspace left');
  // "Mon espace" holds pages and no Type: its Types may be told absent as
  // soon as they are read, its pages never.
  assert.deepEqual(
    whileOpening.filter((state) => state.hints.includes('Crée ton premier fichier avec +')),
    [],
    'no empty workspace told while its pages are read'
  );
  await viewEditor.waitFor({ state: 'detached', timeout: 10000 });
  assert.equal(await page.getByRole('button', { name: 'Sauvegarder' }).count(), 0, 'no view of the workspace left');
  await shot(page, 'switched');
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark', null, { timeout: 10000 });
  await shot(page, 'switched-dark');
  await page.emulateMedia({ colorScheme: 'light' });

  // ---- The file of the open workspace, dropped as "Base.DB" while this
  // program still runs: what was made since it opened is in the file's log.
  const made = await ok('create_local_workspace', { name: 'Source' });
  await ok('create_object', { object: { object_type_id: 'page', name: 'Alpha' } });
  await ok('pm_create_task', { new: { title: 'Relire', type_id: null, workstream_id: null, deadline: null, author: 'camille' } });
  const openId = await openedId();
  const open = (await ok('app_list_workspaces')).find((w) => w.id === openId);
  const bytes = [...readFileSync(open.db_path)];
  await startAdding('Importer un workspace');
  const zone = flow.getByRole('group', { name: 'Fichier du workspace' });
  await zone.waitFor({ timeout: 10000 });
  const drop = (file) => zone.evaluate((el, file) => {
    const data = new DataTransfer();
    const body = file.bytes ? new Uint8Array(file.bytes) : new Uint8Array(file.size);
    data.items.add(new File([body], file.name));
    el.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  }, file);
  // One byte over the limit for a drop, and a file that is not a .db: refused.
  await drop({ name: 'Gros.db', size: 256 * 1024 * 1024 + 1 });
  await flow.getByRole('alert').filter({ hasText: 'Ce fichier est trop volumineux pour être déposé. Passez par « Parcourir… ».' }).waitFor({ timeout: 10000 });
  await drop({ name: 'notes.txt', bytes: [1, 2, 3] });
  await flow.getByRole('alert').filter({ hasText: 'Ce fichier n’est pas un .db — déposez le fichier de votre workspace.' }).waitFor({ timeout: 10000 });
  await drop({ name: 'Base.DB', bytes });
  await zone.locator('.zone-file', { hasText: 'Base.DB' }).waitFor({ timeout: 20000 });
  assert.equal(await flow.getByLabel('Nom du workspace').inputValue(), 'Base');
  assert.equal(await flow.getByRole('alert').count(), 0);
  await shot(page, 'import-filled');
  await flow.getByRole('button', { name: 'Importer', exact: true }).click();
  await flow.waitFor({ state: 'detached', timeout: 20000 });
  await page.locator('.toast-message', { hasText: 'Workspace « Base » importé.' }).waitFor({ timeout: 10000 });
  assert.deepEqual(await listedNames(), ['Base', 'Mon espace', 'Projet A', 'Source']);
  const base = await idOf('Base');
  assert.notEqual(base, made.id);
  await page.locator(`.layout[data-workspace-id="${base}"]`).waitFor({ timeout: 30000 });
  const importedNames = (await ok('list_all_objects')).map((o) => o.name);
  assert.ok(importedNames.includes('Alpha') && importedNames.includes('Relire'), `the imported workspace holds ${JSON.stringify(importedNames)}`);

  // ---- A workspace created on a server: a wrong secret is refused on the
  // step that submits, the right one creates it, opens it, and its dot is green.
  const remote = await startWorkspaceServer(serverProgram, origin);
  try {
    await startAdding('Créer sur un serveur');
    await flow.getByLabel('Nom du workspace').fill('Équipe');
    await flow.getByRole('button', { name: 'Continuer' }).click();
    await flowTitle('Sur quel serveur ?').waitFor({ timeout: 10000 });
    // A server behind a self-signed certificate: refused, and said so in French.
    const selfSigned = await startSelfSignedServer();
    try {
      await flow.getByLabel('URL ou IP du serveur').fill(`https://127.0.0.1:${selfSigned.port}`);
      await flow.getByLabel('Secret du serveur').fill('secret');
      await flow.getByRole('button', { name: 'Continuer' }).click();
      await flow.getByRole('button', { name: /Explorer à vide/ }).click();
      await flow.getByRole('alert').filter({ hasText: 'Serveur injoignable : certificat du serveur refusé, car il est auto-signé et aucune autorité reconnue par cette machine ne le garantit' }).waitFor({ timeout: 20000 });
      await page.keyboard.press('Escape');
      await flowTitle('Sur quel serveur ?').waitFor({ timeout: 10000 });
    } finally {
      selfSigned.stop();
    }
    await flow.getByLabel('URL ou IP du serveur').fill(`ws://${remote.address}`);
    const wrong = 'pas-le-bon-secret';
    await flow.getByLabel('Secret du serveur').fill(wrong);
    await flow.getByRole('button', { name: 'Continuer' }).click();
    await flow.getByRole('button', { name: /Explorer à vide/ }).click();
    const refusal = flow.getByRole('alert');
    await refusal.waitFor({ timeout: 20000 });
    const refusalText = await refusal.textContent();
    // The server's own refusal, without the secret that was sent.
    assert.match(refusalText, /Création refusée : secret du serveur invalide/);
    assert.ok(!refusalText.includes(wrong), refusalText);
    assert.ok(!refusalText.includes('create_remote_workspace'), `no command name in the refusal: ${refusalText}`);
    await shot(page, 'server-refused');
    assert.equal((await listedNames()).includes('Équipe'), false);
    // Back to the server step, the right secret, and again.
    await page.keyboard.press('Escape');
    await flowTitle('Sur quel serveur ?').waitFor({ timeout: 10000 });
    await flow.getByLabel('Secret du serveur').fill(remote.createSecret);
    await flow.getByRole('button', { name: 'Continuer' }).click();
    await flow.getByRole('button', { name: /Explorer à vide/ }).click();
    await flow.waitFor({ state: 'detached', timeout: 30000 });
    await page.locator('.toast-message', { hasText: 'Workspace « Équipe » créé sur le serveur.' }).waitFor({ timeout: 10000 });
    const equipe = await idOf('Équipe');
    assert.ok(equipe);
    await page.locator(`.layout[data-workspace-id="${equipe}"]`).waitFor({ timeout: 30000 });
    await openDropdown();
    await itemNamed('Équipe').locator('.status-dot.connected[title="Connecté"]').waitFor({ timeout: 30000 });
    assert.equal(await dropdown.locator('.status-dot').count(), 1);
    await shot(page, 'selector-dots');

    // ---- Switching: another workspace, then the current one only closes.
    await itemNamed('Projet A').locator('.item-main').click();
    await page.locator(`.layout[data-workspace-id="${projetA}"]`).waitFor({ timeout: 30000 });
    await openDropdown();
    await itemNamed('Projet A').locator('.item-main').click();
    await dropdown.waitFor({ state: 'detached', timeout: 10000 });
    assert.equal(await openedId(), projetA);

    // ---- The settings dialog: rename, and a history depth read back.
    await openDropdown();
    await itemNamed('Projet A').getByRole('button', { name: 'Paramètres de Projet A' }).click();
    const settings = page.getByRole('dialog', { name: 'Paramètres de Projet A' });
    await settings.waitFor({ timeout: 10000 });
    assert.equal(await settings.getAttribute('aria-modal'), 'true');
    assert.equal(await settings.evaluate((el) => el.contains(document.activeElement)), true);
    const nameField = settings.getByLabel('Nom', { exact: true });
    // Escape in the name field restores it, the dialog stays.
    await nameField.fill('Brouillon');
    await nameField.press('Escape');
    assert.equal(await nameField.inputValue(), 'Projet A');
    assert.equal(await settings.isVisible(), true);
    await nameField.fill('Projet B');
    await nameField.press('Enter');
    const renamed = page.getByRole('dialog', { name: 'Paramètres de Projet B' });
    await renamed.waitFor({ timeout: 10000 });
    await page.waitForFunction(async () => {
      const r = await fetch('/ipc/app_list_workspaces', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' });
      return (await r.json()).some((w) => w.name === 'Projet B');
    }, null, { timeout: 10000 });
    await renamed.getByLabel('Garder tout l\'historique pendant').fill('30');
    await renamed.getByRole('button', { name: 'Enregistrer' }).click();
    await renamed.getByRole('button', { name: 'Enregistrer' }).waitFor({ state: 'detached', timeout: 10000 });
    await shot(page, 'settings');
    // Escape closes it; the focus goes back to the selector.
    await page.keyboard.press('Escape');
    await renamed.waitFor({ state: 'detached', timeout: 10000 });
    assert.equal(await trigger.evaluate((el) => el === document.activeElement), true);
    await page.reload();
    await page.locator(`.layout[data-workspace-id="${projetA}"]`).waitFor({ timeout: 30000 });
    await openDropdown();
    await itemNamed('Projet B').getByRole('button', { name: 'Paramètres de Projet B' }).click();
    const reopened = page.getByRole('dialog', { name: 'Paramètres de Projet B' });
    await reopened.waitFor({ timeout: 10000 });
    await page.waitForFunction(() => document.querySelector('#history-depth-input')?.value === '30', null, { timeout: 10000 });
    // A click on the backdrop closes it.
    await page.mouse.click(8, 790);
    await reopened.waitFor({ state: 'detached', timeout: 10000 });
  } finally {
    await remote.stop();
  }

  // ---- A name with markup is shown as its text.
  await ok('create_local_workspace', { name: '<b>x</b>' });
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await openDropdown();
  await itemNamed('<b>x</b>').waitFor({ timeout: 10000 });
  assert.equal(await dropdown.locator('b').count(), 0);
  await itemNamed('<b>x</b>').getByRole('button', { name: 'Paramètres de <b>x</b>' }).click();
  const marked = page.getByRole('dialog', { name: 'Paramètres de <b>x</b>' });
  await marked.waitFor({ timeout: 10000 });
  assert.equal(await marked.locator('b').count(), 0);
  assert.equal(await marked.getByLabel('Nom', { exact: true }).inputValue(), '<b>x</b>');
  await page.keyboard.press('Escape');
  await marked.waitFor({ state: 'detached', timeout: 10000 });

  // Both themes of the selector.
  if (shots) {
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark', null, { timeout: 10000 });
    await openDropdown();
    await shot(page, 'selector-dark');
    await page.emulateMedia({ colorScheme: 'light' });
  }
  assert.deepEqual(dialogs, []);
  assert.deepEqual(errors, []);
  console.log('workspaces: add flow, drop import, server creation, switching, settings and markup as text pass');
}, { deadlineMs: 110000, beforeGoto: record });
