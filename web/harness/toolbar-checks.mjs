// The toolbar, the side panel and the trash in Chromium, run by run.mjs on
// harness/toolbar.html.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { atViewport, freshStorage } from './page-setup.mjs';

export async function toolbarChecks(page, origin, report, shots) {
  await freshStorage(page, origin);
  let alerted = false;
  const dismiss = (dialog) => ((alerted = true), dialog.dismiss());
  page.on('dialog', dismiss);
  try {
    await atViewport(page, { width: 1100, height: 700 }, async () => {
      const shot = (name) => (shots ? page.screenshot({ path: join(shots, `${name}.png`) }) : null);
      const check = (name, body) => report(name, async () => {
        await page.goto(`${origin}/toolbar.html`);
        await page.waitForSelector('body[data-ready="true"]');
        await body();
      });

      await check('the ⋯ menu and its destinations', async () => {
        await page.locator('.menu-button').click();
        // A press before the menu's code has arrived opens it on arrival.
        await page.locator('.popover [role="menuitem"]').first().waitFor();
        assert.deepEqual(await page.locator('.popover [role="menuitem"] .label').allTextContents(), ['Ranger dans la sidebar', 'Changer de Type', 'Enregistrer comme modèle', 'Appliquer un modèle…', 'Mettre à la corbeille']);
        await page.locator('.popover [role="menuitem"]').first().hover();
        await page.waitForSelector('.submenu');
        assert.deepEqual((await page.locator('.submenu [role="menuitem"]').allTextContents()).map((t) => t.trim()), ['Racine', 'Planning', 'Projets']);
        await shot('toolbar-menu');
        await page.keyboard.press('Escape');
        assert.equal(await page.locator('.popover').count(), 0);
        assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('menu-button')), true);
      });

      await check('the side panel switches tabs and widens', async () => {
        await page.locator('[role="tab"][aria-label="Relations"]').click();
        await page.waitForSelector('.link');
        assert.equal((await page.locator('.link').textContent()).replace(/\s+/g, ' ').trim(), 'Planning Réunions');
        const grip = await page.locator('.resize-handle').boundingBox();
        await page.mouse.move(grip.x + 2, grip.y + 100);
        await page.mouse.down();
        await page.mouse.move(grip.x - 98, grip.y + 100, { steps: 4 });
        await page.mouse.up();
        assert.equal(Math.round((await page.locator('aside.side-panel').boundingBox()).width), 400);
        await shot('side-panel');
      });

      await check('a trashed text opens without its hostile addresses', async () => {
        assert.deepEqual(await page.locator('.item-date').allTextContents(), ['Supprimé le 05/03/2026 14:07']);
        await shot('trash-list');
        await page.locator('.item-name', { hasText: 'Compte rendu' }).click();
        await page.waitForSelector('.item-content a, .item-content p');
        assert.equal(await page.evaluate(() => document.querySelector('.item-content').innerHTML.toLowerCase().includes('javascript')), false);
        const link = page.locator('.item-content a');
        if ((await link.count()) > 0) await link.first().click();
        assert.equal(alerted, false);
        await shot('trash-item');
        await page.locator('.btn-restore').click();
        await page.waitForSelector('.trash-list');
        assert.deepEqual(await page.locator('.item-name').allTextContents(), ['Brouillon']);
      });
    });
  } finally {
    page.off('dialog', dismiss);
  }
}
