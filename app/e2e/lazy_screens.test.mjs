// The screens the page fetches on first use, each opened right after a
// fresh start of the page in headless Chromium against ombrel-loopback: the
// first run's flow itself, the home, a whiteboard, the project screen, a markdown
// export from the share menu, the icon picker of a new type, a page's
// properties table, the text bar and the block menu over a page's text, the
// trash and the modules dialog. Each must work the first time, whether or
// not the preload has already brought it.
// Usage: node lazy_screens.test.mjs <ombrel-loopback executable>
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { assertServerPortFree, pageCommands, recordPageErrors, startNotesWorkspace, withLoopbackPage } from './loopback_page.mjs';

const [program] = process.argv.slice(2);
await assertServerPortFree('lazy screens');

// Where the host's save dialogs put what they are given.
const saved = mkdtempSync(join(tmpdir(), 'ombrel-e2e-lazy-saved-'));
process.env.OMBREL_LOOPBACK_SAVE_DIR = saved;
process.once('exit', () => rmSync(saved, { recursive: true, force: true }));

await withLoopbackPage(program, 'lazy-screens', async ({ page }) => {
  const errors = [];
  recordPageErrors(page, errors);
  page.on('dialog', (dialog) => void dialog.dismiss());
  await page.setViewportSize({ width: 1280, height: 860 });
  const sidebar = page.locator('aside.sidebar');
  const treeRow = (name) => sidebar.locator('.row', { has: page.locator('.name', { hasText: name }) }).first();

  // ---- The first run's flow arrives on its own.
  await startNotesWorkspace(page, 'Camille');
  const { ok, waitUntil } = pageCommands(page);
  await ok('create_whiteboard', { name: 'Atelier', parentEntryId: null, createdBy: null });
  await ok('pm_enable_module');

  // A fresh start: the page loaded again, used as soon as its sidebar is there.
  const freshStart = async () => {
    await page.reload();
    await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
    await treeRow('Bienvenue').waitFor({ timeout: 30000 });
  };

  // ---- The home and its collection views.
  await freshStart();
  await page.getByRole('button', { name: 'Accueil' }).click();
  await page.locator('main.editor-area .home h1', { hasText: 'Bonjour' }).waitFor({ timeout: 15000 });
  await page.locator('main.editor-area .home .row').first().waitFor({ timeout: 15000 });

  // ---- A whiteboard.
  await freshStart();
  await treeRow('Atelier').click();
  await page.locator('.wb-canvas canvas').first().waitFor({ timeout: 30000 });
  assert.equal(await page.locator('.wb-canvas').getAttribute('aria-label'), 'Tableau blanc « Atelier »');
  await page.locator('.wb-empty-hint', { hasText: 'Double-cliquez pour écrire, N pour une note' }).waitFor({ timeout: 10000 });

  // ---- The project screen.
  await freshStart();
  await sidebar.getByRole('tab', { name: 'Projet' }).click();
  await page.locator('.project-main .pm-view-title', { hasText: 'Overview' }).waitFor({ timeout: 15000 });
  await sidebar.getByRole('tab', { name: 'Contenu' }).click();

  // ---- A markdown export from the share menu.
  await freshStart();
  await treeRow('Bienvenue').click();
  await page.locator('.kept-sheet-host:visible .rte-host .ProseMirror').waitFor({ timeout: 20000 });
  await page.getByRole('button', { name: 'Partager' }).click();
  await page.getByText('Exporter en Markdown…').click();
  await page.getByText('Document exporté en Markdown.').waitFor({ timeout: 15000 });
  await waitUntil('the markdown file is written', async () => existsSync(saved) && readdirSync(saved).some((name) => name.endsWith('.md')));

  // ---- The icon picker, from a new type's icon.
  await freshStart();
  await sidebar.getByRole('button', { name: 'Nouveau Type' }).click();
  await page.getByRole('button', { name: "Choisir l'icône et la couleur du Type" }).click();
  const picker = page.getByRole('dialog', { name: 'Choisir une icône' });
  await picker.getByRole('tab', { name: 'Icônes' }).click();
  await picker.locator('.section-title', { hasText: 'Interface' }).waitFor({ timeout: 15000 });
  await picker.getByLabel('Filtrer…').fill('tasks');
  await picker.getByRole('button', { name: 'tasks', exact: true }).click();
  await page.locator('.type-icon-button.has-icon').waitFor({ timeout: 15000 });

  // ---- A page's properties table, its block folded at first.
  await freshStart();
  await treeRow('Bienvenue').click();
  const sheet = page.locator('.kept-sheet-host:visible');
  await sheet.locator('.rte-host .ProseMirror').waitFor({ timeout: 20000 });
  await sheet.locator('.properties-toggle').click();
  await sheet.locator('.properties-panel .property-add', { hasText: 'Ajouter une propriété' }).waitFor({ timeout: 15000 });

  // ---- The text bar over a selection, and the block menu from a block's handle.
  await freshStart();
  await treeRow('Bienvenue').click();
  const text = sheet.locator('.rte-host .ProseMirror');
  await text.waitFor({ timeout: 20000 });
  const paragraph = text.locator(':scope > p').filter({ hasText: /\S/ }).first();
  await paragraph.dblclick();
  await page.locator('.bubble-menu.visible[aria-label="Mise en forme"]').waitFor({ timeout: 15000 });
  await page.keyboard.press('Escape');
  await paragraph.hover({ position: { x: 10, y: 5 } });
  const handle = page.locator('.drag-handle-wrapper');
  await handle.waitFor({ state: 'visible', timeout: 10000 });
  await handle.click();
  await page.getByRole('menu', { name: 'Actions du bloc' }).waitFor({ timeout: 15000 });
  await page.keyboard.press('Escape');

  // ---- The trash.
  await freshStart();
  await sidebar.locator('.trash-btn').click();
  await page.locator('main.editor-area .trash-screen').waitFor({ timeout: 15000 });

  // ---- The modules dialog.
  await freshStart();
  await sidebar.getByTitle('Modules du workspace').click();
  await page.getByRole('dialog', { name: 'Modules du workspace' }).waitFor({ timeout: 15000 });
  await page.keyboard.press('Escape');

  assert.deepEqual(errors, []);
}, { deadlineMs: 240000 });
console.log('lazy screens: ok');
