// The settings dialog in Chromium, run by run.mjs on harness/settings.html:
// each tab in the light and dark themes, then the start-up switch.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { animationsDone, atViewport, freshStorage } from './page-setup.mjs';

export async function settingsChecks(page, origin, report, shots) {
  await freshStorage(page, origin);
  // Every address the settings pages ask for, to show none leaves for a tracker.
  const requests = [];
  const record = (request) => requests.push(request.url());
  page.on('request', record);
  try {
    await atViewport(page, { width: 1100, height: 760 }, async () => {
      const shot = (name) => (shots ? page.screenshot({ path: join(shots, `${name}.png`) }) : null);
      const open = async (dark) => {
        await page.goto(`${origin}/settings.html${dark ? '?dark=1' : ''}`);
        await page.waitForSelector('body[data-ready="true"]');
      };

      await report('settings: every tab in the light and dark themes', async () => {
        for (const dark of [false, true]) {
          await open(dark);
          const suffix = dark ? '-dark' : '';
          await shot(`profil${suffix}`);
          for (const [label, name] of [['Éditeur', 'editeur'], ['Thème', 'theme'], ['Notifications', 'notifications']]) {
            await page.locator('.nav-item', { hasText: label }).click();
            await page.locator('.nav-item.active', { hasText: label }).waitFor();
            await animationsDone(page);
            await shot(`${name}${suffix}`);
          }
        }
      });

      await report('settings', async () => {
        // Goes on from the dark page the tour above left open, or opens it if the tour stopped early.
        if (!(await page.evaluate(() => location.pathname.endsWith('/settings.html') && location.search === '?dark=1'))) await open(true);
        await page.locator('.nav-item', { hasText: 'Notifications' }).click();
        const startup = page.locator('[aria-label="Lancer Ombrel au démarrage"]');
        await page.waitForFunction(() => !document.querySelector('[aria-label="Lancer Ombrel au démarrage"]').disabled);
        await startup.click();
        await page.waitForFunction(() => document.querySelector('[aria-label="Lancer Ombrel au démarrage"]').getAttribute('aria-checked') === 'true');
        const box = await page.locator('.settings-dialog').boundingBox();
        assert.ok(box.width >= 600 && box.width <= 1100, `largeur ${box.width}`);
        assert.equal(requests.filter((url) => url.includes('tracker.invalid')).length, 0);
        await page.keyboard.press('Escape');
        assert.equal(await page.evaluate(() => document.body.getAttribute('data-closed')), 'true');
      });
    });
  } finally {
    page.off('request', record);
  }
}
