// The quick-access palette in Chromium, run by run.mjs on
// harness/quick-access.html (a small workspace held in memory).
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { animationsDone, atViewport, freshStorage } from './page-setup.mjs';

export async function quickAccessChecks(page, origin, report, shots) {
  await freshStorage(page, origin);
  let alerted = false;
  const dismiss = (dialog) => ((alerted = true), dialog.dismiss());
  page.on('dialog', dismiss);
  try {
    await atViewport(page, { width: 1200, height: 760 }, async () => {
      const shot = (name) => (shots ? page.screenshot({ path: join(shots, `${name}.png`) }) : null);
      const input = () => page.locator('input.search-input');
      const selected = () => page.locator('[role="option"][aria-selected="true"] .name').textContent();
      const check = (name, body) => report(name, async () => {
        await page.setViewportSize({ width: 1200, height: 760 });
        await page.goto(`${origin}/quick-access.html`);
        await page.waitForSelector('body[data-ready="true"]');
        await page.locator('#opener').focus();
        await page.keyboard.press('Control+k');
        await page.waitForSelector('[role="dialog"][aria-label="Accès rapide"]');
        await body();
      });

      await check('Ctrl+K keeps one palette; typing finds by title in bold', async () => {
        await page.keyboard.press('Control+k');
        assert.equal(await page.locator('[aria-label="Accès rapide"]').count(), 1);
        await input().pressSequentially('réu');
        await page.waitForSelector('.section-header:has-text("Objets")');
        const names = (await page.locator('[role="option"] .name').allTextContents()).map((t) => t.trim());
        assert.deepEqual(names.slice(0, 3), ['Réunion du lundi', 'Réunion — tableau', 'Compte rendu de réunion']);
        assert.deepEqual(await page.locator('[role="option"]').first().locator('strong').allTextContents(), ['Réu']);
        await animationsDone(page);
        await shot('quick-access-palette');
      });

      await check('a content excerpt holding markup reads as text', async () => {
        await input().pressSequentially('réunion');
        await page.waitForSelector('.section-header:has-text("Dans le contenu et les propriétés")');
        assert.equal(await page.locator('.detail:not([hidden])').textContent(), 'le texte <script>alert(1)</script> de la réunion');
        assert.equal(await page.locator('.detail script').count(), 0);
        assert.equal(alerted, false);
      });

      await check('ArrowDown wraps; Escape steps back; focus returns', async () => {
        await input().pressSequentially('réu');
        // The content hits come 200 ms after the names: every row is there once their section is.
        await page.waitForSelector('.section-header:has-text("Dans le contenu et les propriétés")');
        const count = await page.locator('[role="option"]').count();
        for (let i = 0; i < count; i += 1) await page.keyboard.press('ArrowDown');
        assert.equal((await selected())?.trim(), 'Réunion du lundi');
        await page.keyboard.press('Escape');
        assert.equal(await input().inputValue(), '');
        await page.keyboard.press('Escape');
        await page.waitForSelector('[aria-label="Accès rapide"]', { state: 'detached' });
        assert.equal(await page.evaluate(() => document.activeElement?.id), 'opener');
      });

      await check('a chip keeps the focus in the input and its menu filters', async () => {
        await page.locator('.chip-main', { hasText: 'Type' }).click();
        await page.waitForSelector('[role="dialog"][aria-label="Filtre"]');
        assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('search-input')), true);
        await shot('quick-access-filter-menu');
        await page.locator('[aria-label="Filtre"] button.item', { hasText: 'Whiteboard' }).click();
        assert.equal((await page.locator('.chip-main', { hasText: 'Type' }).textContent())?.includes('Type : Whiteboard'), true);
        await page.keyboard.press('Escape');
        const names = (await page.locator('[role="option"] .name').allTextContents()).map((t) => t.trim());
        assert.deepEqual(names.filter((n) => n !== '' && !n.startsWith('Rechercher') && !n.startsWith('Créer')), ['Réunion — tableau']);
      });

      await check('the placement menu stands above the palette', async () => {
        await input().pressSequentially('lundi');
        const row = page.locator('[role="option"]').first();
        await row.click({ button: 'right' });
        const item = page.locator('.placement-menu [role="menuitem"]');
        await item.waitFor();
        const box = await item.boundingBox();
        const top = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest('.placement-menu') !== null, { x: box.x + 10, y: box.y + box.height / 2 });
        assert.equal(top, true);
        await item.hover();
        await page.waitForSelector('.submenu');
        await shot('quick-access-placement');
        await page.keyboard.press('Escape');
        assert.equal(await page.locator('.placement-menu').count(), 0);
        assert.equal(await page.locator('[aria-label="Accès rapide"]').count(), 1);
      });

      await check('at 800 px there is no preview toggle and the panel keeps 620 px', async () => {
        await page.setViewportSize({ width: 800, height: 700 });
        // The panel narrows with a transition, which a loaded machine may
        // still be running after a fixed wait.
        const width = () => page.evaluate(() => Math.round(document.querySelector('.panel').getBoundingClientRect().width));
        await page.waitForFunction(() => Math.round(document.querySelector('.panel').getBoundingClientRect().width) === 620, null, { timeout: 5000 }).catch(() => {});
        assert.equal(await page.locator('button.preview-toggle').count(), 0);
        assert.equal(await width(), 620);
      });
    });
  } finally {
    page.off('dialog', dismiss);
  }
}
