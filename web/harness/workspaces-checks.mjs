// The workspace selector, its settings dialog and the import step in
// Chromium, run by run.mjs on harness/workspaces.html (a workspace list,
// members and settings held in memory).
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { animationsDone, atViewport, freshStorage } from './page-setup.mjs';

export async function workspacesChecks(page, origin, report, shots) {
  await freshStorage(page, origin);
  await atViewport(page, { width: 1000, height: 700 }, async () => {
    const shot = (name) => (shots ? page.screenshot({ path: join(shots, `${name}.png`) }) : null);
    // The checks follow one another on one page: the dialog's changes are read back later.
    await page.goto(`${origin}/workspaces.html`);
    await page.waitForSelector('body[data-ready="true"]');

    await report('the selector lists the workspaces with their dots', async () => {
      await page.click('.trigger');
      await page.waitForSelector('.dropdown');
      await page.hover('.dropdown .item:nth-child(2)');
      const rows = await page.$$eval('.dropdown .item', (items) => items.map((item) => [item.querySelector('.item-name').textContent, item.querySelector('.status-dot')?.getAttribute('title') ?? '']));
      assert.deepEqual(rows, [['Projet A', ''], ['Équipe produit', 'Connecté'], ['Archives', 'Serveur injoignable'], ['<b>x</b>', '']]);
    });

    await report('the connected dot is in the success colour', async () => {
      const [dotColour, success] = await page.$eval('.status-dot.connected', (dot) => {
        const probe = document.createElement('span');
        probe.style.background = 'var(--success)';
        document.body.append(probe);
        const expected = getComputedStyle(probe).backgroundColor;
        probe.remove();
        return [getComputedStyle(dot).backgroundColor, expected];
      });
      assert.equal(dotColour, success);
      await shot('selector');
    });

    await report('the dialog renames and stores a depth of 30', async () => {
      await page.click('.dropdown .item:nth-child(1) .settings-btn');
      await page.waitForSelector('[role="dialog"]');
      await page.fill('#ws-name-input', 'Projet A bis');
      await page.press('#ws-name-input', 'Enter');
      await page.fill('#history-depth-input', '30');
      await page.click('.retention-row button');
      await page.waitForFunction(() => !document.querySelector('.retention-row button'));
      await shot('settings-dialog');
      const renamed = await page.evaluate(() => window.ws.calls('app_rename_workspace'));
      const stored = await page.evaluate(() => window.ws.calls('set_workspace_setting'));
      assert.deepEqual(renamed, [{ id: 'ws-1', name: 'Projet A bis' }]);
      assert.deepEqual(stored, [{ key: 'history_depth_days', value: '30' }]);
    });

    await report('closing gives the focus back to the trigger', async () => {
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.querySelector('[role="dialog"]'));
      const focused = await page.evaluate(() => document.activeElement?.classList.contains('trigger'));
      assert.equal(focused, true);
    });

    await report('the depth reads back after reopening', async () => {
      await page.click('.trigger');
      await page.click('.dropdown .item:nth-child(1) .settings-btn');
      await page.waitForSelector('#history-depth-input');
      const depth = await page.$eval('#history-depth-input', (input) => input.value);
      assert.equal(depth, '30');
    });
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('[role="dialog"]'));

    await report('a dropped Base.DB is staged and names the workspace Base', async () => {
      await page.click('.trigger');
      await page.click('.dropdown .action');
      await page.waitForSelector('.add-workspace');
      await animationsDone(page);
      await shot('choice-step');
      await page.click('button.card:nth-child(3)');
      await page.waitForSelector('.dropzone');
      await page.evaluate(() => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array([83, 81, 76])], 'Base.DB'));
        const zone = document.querySelector('.dropzone');
        zone.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: transfer }));
        zone.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
      });
      await page.waitForSelector('.dropzone.filled');
      const name = await page.$eval('input[aria-label="Nom du workspace"]', (input) => input.value);
      assert.equal(name, 'Base');
      await animationsDone(page);
      await shot('import-step');
    });
  });
}
