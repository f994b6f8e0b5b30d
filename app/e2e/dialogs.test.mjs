// The page's dialog frame and menus, in headless Chromium against
// ombrel-loopback on the real commands: a sidebar type menu closes when the
// whiteboard's menu opens; the PNG export dialog is drawn at the page's top
// and its backdrop covers the sidebar; "Paramètres" keeps the focus inside
// while Tab goes round, closes with Escape and gives the focus back to the
// profile button.
// Usage: node dialogs.test.mjs <ombrel-loopback executable> [screenshot folder]
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { assertServerPortFree, pageCommands, recordPageErrors, startNotesWorkspace, withLoopbackPage } from './loopback_page.mjs';

const [program, shots] = process.argv.slice(2);
if (shots) mkdirSync(shots, { recursive: true });
const shot = async (page, name) => {
  if (shots) await page.screenshot({ path: join(shots, `dialogs-${name}.png`), animations: 'disabled' });
};

await assertServerPortFree('dialogs');
const errors = [];
const sidebar = (page) => page.locator('aside.sidebar');
const treeRow = (page, name) => sidebar(page).locator('.row', { has: page.locator('.name', { hasText: name }) }).first();
const typeItem = (page, name) => sidebar(page).locator('.type-item', { has: page.locator('.type-name', { hasText: name }) });

await withLoopbackPage(program, 'dialogs', async ({ page }) => {
  recordPageErrors(page, errors);
  await page.setViewportSize({ width: 1280, height: 800 });
  await startNotesWorkspace(page, 'Camille');
  const { call } = pageCommands(page);
  assert.equal((await call('create_object_type', { name: 'Livre' }))[0], 200);
  assert.equal((await call('create_whiteboard', { name: 'Atelier', parentEntryId: null, createdBy: null }))[0], 200);
  await page.reload();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await treeRow(page, 'Atelier').click();
  await page.locator('.wb-canvas canvas').first().waitFor({ timeout: 30000 });

  // ---- Two menus never stay open side by side.
  await typeItem(page, 'Livre').hover();
  await typeItem(page, 'Livre').getByRole('button', { name: 'Options du Type' }).click();
  const typeMenu = page.getByRole('dialog', { name: 'Options du Type' });
  await typeMenu.waitFor({ timeout: 10000 });
  await page.getByRole('button', { name: 'Options du whiteboard' }).click();
  await page.getByRole('dialog', { name: 'Options du whiteboard' }).waitFor({ timeout: 10000 });
  await typeMenu.waitFor({ state: 'detached', timeout: 5000 });

  // ---- The export dialog: at the page's top, its backdrop over the sidebar.
  await page.getByRole('menuitem', { name: 'Exporter en PNG…' }).click();
  const exportDialog = page.getByRole('alertdialog', { name: 'Exporter le tableau en PNG' });
  await exportDialog.waitFor({ timeout: 10000 });
  const layer = await exportDialog.evaluate((dialog) => {
    const backdrop = dialog.parentElement;
    const over = document.elementFromPoint(120, 400);
    return { inBody: backdrop.parentElement === document.body, covered: over === backdrop };
  });
  assert.deepEqual(layer, { inBody: true, covered: true });
  await shot(page, 'export');
  await page.keyboard.press('Escape');
  await exportDialog.waitFor({ state: 'detached', timeout: 5000 });

  // ---- "Paramètres": the focus goes round inside, Escape closes, the focus goes back.
  const profile = sidebar(page).locator('button.profile-btn');
  await profile.click();
  const settings = page.getByRole('dialog', { name: 'Paramètres' });
  await settings.waitFor({ timeout: 15000 });
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press('Tab');
    assert.ok(await settings.evaluate((dialog) => dialog.contains(document.activeElement)), `Tab ${i + 1} a quitté la boîte`);
  }
  await shot(page, 'settings');
  await page.keyboard.press('Escape');
  await settings.waitFor({ state: 'detached', timeout: 5000 });
  assert.ok(await profile.evaluate((button) => document.activeElement === button), 'le focus revient au bouton du profil');
  assert.deepEqual(errors, []);
});
console.log('dialogs: ok');
