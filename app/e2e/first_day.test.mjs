// A newcomer's first day, in headless Chromium against ombrel-loopback on
// the real commands: the onboarding makes "Mon espace" with its sample
// pages and opens "Bienvenue", whose invitation line leads to the selector's
// gear and its "Partage"; a new page gets a title and a line of text;
// a reload and then a restart of the program (same data folder) find it
// all again, and a board gets two notes and a rectangle; with the server's
// port taken, its pages still show their text and the board its elements,
// read-only.
// Usage: node first_day.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  animationsDone,
  assertServerPortFree,
  boardNodes,
  launchSharedChromium,
  nextFrames,
  pageCommands,
  startLoopbackHost,
  storedElements,
  storedText,
  suiteDeadline,
  waitUntil
} from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
// A picture is taken once the screen has settled, as a user sees it: the
// sidebar slides in for 180 ms each time it is mounted (after a reload too).
const shot = async (page, name) => {
  if (!shots) return;
  await animationsDone(page);
  await page.screenshot({ path: join(shots, `${name}.png`) });
};
const shotInBothThemes = async (page, name) => {
  await shot(page, name);
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark', null, { timeout: 10000 });
  await shot(page, `${name}-dark`);
  await page.emulateMedia({ colorScheme: 'light' });
};

const TITLE = 'Plan de la semaine';
const LINE = 'Une première ligne, écrite le premier jour.';
const BOARD = 'Tableau du jour';

// The page's documents join the program's own server on its port (the
// test's OMBREL_SERVER_PORT, else 3001): a program left running elsewhere
// would take them, so say so at once.
const serverPort = await assertServerPortFree('first day');

const work = mkdtempSync(join(tmpdir(), 'ombrel-e2e-first-day-'));
const dataDir = join(work, 'data');
mkdirSync(dataDir);
const deadline = suiteDeadline('first_day', 170000);

const errors = [];
async function openPage(browser, entry) {
  const page = browser.pages()[0] ?? (await browser.newPage());
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(entry);
  return page;
}

const sidebar = (page) => page.locator('aside.sidebar');
const tabStrip = (page) => page.getByRole('tablist', { name: 'Onglets ouverts' });
const editorText = (page) => page.locator('.kept-sheet-host:visible .rte-host .ProseMirror');
const titleField = (page) => page.locator('.kept-sheet-host:visible textarea.title-input');
const boardCanvas = (page) => page.locator('.wb-canvas');
const boardDock = (page) => page.getByRole('toolbar', { name: 'Outils whiteboard' });
const sortedById = (elements) => [...elements].sort((a, b) => (a.id < b.id ? -1 : 1));

async function waitForOpenWorkspace(page) {
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
}

let host;
// One browser for the whole day; each start of the program gets a fresh context (a fresh profile).
let chromium;
let browser;
const freshContext = () => chromium.newContext({ viewport: { width: 1280, height: 800 } });
try {
  host = await startLoopbackHost(program, dataDir);
  chromium = await launchSharedChromium();
  browser = await freshContext();
  let page = await openPage(browser, host.entry);

  // The onboarding, as a user goes through it.
  await page.getByText('Bienvenue dans Ombrel').waitFor({ timeout: 30000 });
  await shot(page, 'first-day-onboarding');
  await page.getByRole('button', { name: 'Commencer' }).click();
  await page.getByLabel('Votre nom').fill('Camille');
  await page.getByRole('button', { name: 'Continuer' }).click();
  await page.getByRole('button', { name: /Notes et documentation/ }).click();
  await waitForOpenWorkspace(page);

  // The usage's sample pages are in the sidebar, and "Bienvenue" is open.
  for (const name of ['Bienvenue', 'Notes de réunion', 'Idées en vrac']) {
    await sidebar(page).getByText(name, { exact: true }).first().waitFor({ timeout: 30000 });
  }
  await tabStrip(page).getByRole('tab', { name: 'Bienvenue', selected: true }).waitFor({ timeout: 30000 });
  await editorText(page).getByText('Voici votre espace de travail', { exact: false }).waitFor({ timeout: 30000 });
  await shot(page, 'first-day-welcome');

  // Its invitation line names controls that are there: the selector's gear, then "Partage".
  await editorText(page).getByText("Inviter quelqu'un depuis « Partage », sous la roue dentée du sélecteur d'espace", { exact: true }).waitFor({ timeout: 10000 });
  await page.locator('.selector .trigger').click();
  await page.locator('.selector .dropdown').getByRole('button', { name: 'Paramètres de Mon espace' }).click();
  const settings = page.getByRole('dialog', { name: 'Paramètres de Mon espace' });
  await settings.getByRole('heading', { name: 'Partage', exact: true }).waitFor({ timeout: 10000 });
  await settings.getByRole('button', { name: "+ Créer un lien d'invitation" }).waitFor({ timeout: 10000 });
  await shot(page, 'first-day-sharing');
  await page.keyboard.press('Escape');
  await settings.waitFor({ state: 'detached', timeout: 10000 });

  // A new page: its empty title takes the focus, Enter moves into the text.
  await sidebar(page).getByRole('button', { name: 'Nouvelle page' }).click();
  await titleField(page).waitFor({ timeout: 15000 });
  await page.waitForFunction(() => document.activeElement?.classList.contains('title-input'), null, { timeout: 15000 });
  assert.equal(await titleField(page).inputValue(), '');
  await page.keyboard.type(TITLE);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement?.closest('.ProseMirror') != null, null, { timeout: 15000 });
  await page.keyboard.type(LINE);
  await sidebar(page).getByText(TITLE, { exact: true }).waitFor({ timeout: 15000 });
  await tabStrip(page).getByRole('tab', { name: TITLE, selected: true }).waitFor({ timeout: 15000 });
  await shot(page, 'first-day-new-page');

  // The line reaches the workspace: the stored content holds it.
  const { call } = pageCommands(page);
  const [, objects] = await call('list_all_objects');
  const created = objects.find((o) => o.name === TITLE);
  assert.ok(created, 'the renamed page is an object of the workspace');
  // Its last keystrokes too, before the reload.
  await waitUntil('the typed line is stored', async () => (await storedText(page, created.id)).includes(LINE));

  // A reload reopens the workspace silently, with its tabs and the text.
  await page.reload();
  await waitForOpenWorkspace(page);
  await tabStrip(page).getByRole('tab', { name: TITLE, selected: true }).waitFor({ timeout: 30000 });
  // The new page took the place of "Bienvenue" in its tab.
  assert.deepEqual(await tabStrip(page).locator('.tab-label').allInnerTexts(), [TITLE]);
  await editorText(page).getByText(LINE).waitFor({ timeout: 30000 });
  assert.equal(await titleField(page).inputValue(), TITLE);

  // Dark theme, as the system asks: the sidebar stays where it was.
  await animationsDone(page);
  const sidebarInLight = await sidebar(page).boundingBox();
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark', null, { timeout: 10000 });
  await shot(page, 'first-day-dark');
  await nextFrames(page);
  assert.deepEqual(await sidebar(page).boundingBox(), sidebarInLight, 'the sidebar does not move with the theme');
  await page.emulateMedia({ colorScheme: 'light' });

  // The program ends and starts again on the same data folder: the new
  // entry address is another origin, so the page opens from the sidebar.
  await browser.close();
  browser = undefined;
  await host.stop();
  host = await startLoopbackHost(program, dataDir);
  // With a data folder already there, the server's lines go to standard
  // error: the address is still the first line of standard output.
  assert.equal(host.firstLine, host.entry);
  browser = await freshContext();
  page = await openPage(browser, host.entry);
  await waitForOpenWorkspace(page);
  assert.equal(await page.getByText('Bienvenue dans Ombrel').count(), 0);
  await sidebar(page).getByText(TITLE, { exact: true }).click({ timeout: 30000 });
  await tabStrip(page).getByRole('tab', { name: TITLE, selected: true }).waitFor({ timeout: 30000 });
  await editorText(page).getByText(LINE).waitFor({ timeout: 30000 });
  assert.equal(await titleField(page).inputValue(), TITLE);
  await shot(page, 'first-day-after-restart');

  // A new board, named in its header, gets two notes and a rectangle from the dock's tools.
  await sidebar(page).getByRole('button', { name: 'Nouveau whiteboard' }).first().click();
  await boardDock(page).waitFor({ timeout: 30000 });
  await page.waitForFunction(() => document.activeElement?.classList.contains('wb-name-input'), null, { timeout: 15000 });
  await page.keyboard.type(BOARD);
  await page.keyboard.press('Enter');
  await sidebar(page).getByText(BOARD, { exact: true }).waitFor({ timeout: 15000 });
  const [, everything] = await pageCommands(page).call('list_all_objects');
  const boardId = everything.find((o) => o.name === BOARD)?.id;
  assert.ok(boardId, 'the named board is an object of the workspace');
  const area = await boardCanvas(page).boundingBox();
  for (const x of [300, 700]) {
    await boardDock(page).getByRole('button', { name: /^Note \(N\)/ }).click();
    await page.mouse.click(area.x + x, area.y + 260);
  }
  await boardDock(page).getByRole('button', { name: /^Forme :/ }).click();
  await page.mouse.move(area.x + 420, area.y + 480);
  await page.mouse.down();
  await page.mouse.move(area.x + 520, area.y + 540, { steps: 4 });
  await page.mouse.move(area.x + 620, area.y + 600, { steps: 4 });
  await page.mouse.up();
  await waitUntil('the board\'s three elements are stored', async () => (await storedElements(page, boardId)).length === 3);
  const drawnBefore = sortedById(await storedElements(page, boardId));
  assert.deepEqual(drawnBefore.map((element) => element.type).sort(), ['note', 'note', 'shape']);
  assert.deepEqual(errors, []);

  // Another program holds the server's port: the program runs on without
  // its server, and the page says once that its pages cannot be reached.
  await browser.close();
  browser = undefined;
  await host.stop();
  const squatter = createServer();
  await new Promise((resolve) => squatter.listen(serverPort, '127.0.0.1', resolve));
  try {
    host = await startLoopbackHost(program, dataDir);
    assert.equal(host.firstLine, host.entry);
    browser = await freshContext();
    page = await openPage(browser, host.entry);
    await waitForOpenWorkspace(page);
    const notice = page.getByText("Le serveur local d'Ombrel n'a pas démarré", { exact: false });
    await notice.waitFor({ timeout: 30000 });
    assert.equal(await notice.count(), 1);
    // Its pages still show what they hold, from the workspace's own file,
    // and cannot be typed into: the new page's line, then "Bienvenue".
    await sidebar(page).getByText(TITLE, { exact: true }).click({ timeout: 30000 });
    await editorText(page).getByText(LINE).waitFor({ timeout: 30000 });
    await sidebar(page).getByText('Bienvenue', { exact: true }).first().click();
    await tabStrip(page).getByRole('tab', { name: 'Bienvenue', selected: true }).waitFor({ timeout: 30000 });
    await editorText(page).getByText('Voici votre espace de travail', { exact: false }).waitFor({ timeout: 30000 });
    await editorText(page).getByText('Pour commencer', { exact: true }).waitFor({ timeout: 30000 });
    assert.equal(await editorText(page).getAttribute('contenteditable'), 'false');
    await page.locator('.kept-sheet-host:visible .offline-notice').getByText('Lecture seule', { exact: false }).waitFor({ timeout: 30000 });
    await shotInBothThemes(page, 'first-day-port-taken');

    // The board draws its three elements, as a reader sees a shared one:
    // "Lecture seule", no dock; a tool's key, a click, a drag and Delete make,
    // move and remove nothing.
    await sidebar(page).getByText(BOARD, { exact: true }).click({ timeout: 30000 });
    await page.getByRole('toolbar', { name: 'Whiteboard' }).locator('.wb-ro', { hasText: 'Lecture seule' }).waitFor({ timeout: 30000 });
    await page.waitForFunction(() => window.Konva?.stages?.some((s) => s.container().isConnected && s.find('.wb-element').length === 3), null, { timeout: 30000 });
    assert.equal(await boardDock(page).count(), 0, 'no dock');
    assert.equal(await page.locator('.wb-name-input').count(), 0, 'no name field');
    const shown = await boardNodes(page);
    const note = shown.find((node) => node.type === 'note').client;
    const from = { x: note.x + note.width / 2, y: note.y + note.height / 2 };
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + 80, from.y + 60, { steps: 5 });
    await page.mouse.move(from.x + 160, from.y + 120, { steps: 5 });
    await page.mouse.up();
    await boardCanvas(page).focus();
    await page.keyboard.press('n');
    const box = await boardCanvas(page).boundingBox();
    await page.mouse.click(box.x + 120, box.y + box.height - 120);
    await nextFrames(page);
    assert.equal(await page.getByRole('toolbar', { name: 'Style' }).count(), 0, 'no style pill');
    await shotInBothThemes(page, 'first-day-port-taken-board');
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Delete');
    await nextFrames(page);
    assert.deepEqual(await boardNodes(page), shown, 'the board on screen is as it was');
    assert.deepEqual(sortedById(await storedElements(page, boardId)), drawnBefore, 'the stored board is as it was');
  } finally {
    squatter.close();
  }

  console.log('first day: onboarding, new page, reload and restart pass');
} finally {
  await browser?.close();
  await chromium?.close();
  await host?.stop();
  clearTimeout(deadline);
  rmSync(work, { recursive: true, force: true });
}
