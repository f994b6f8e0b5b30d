// Collection layouts in an editor, in Chromium, run by run.mjs on harness/layouts.html.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { settlesTo } from './page-setup.mjs';

export async function layoutsChecks(page, origin, check, shots) {
  const h = (fn, ...args) => page.evaluate(fn, ...args);
  const attributes = () => h(() => window.layoutsHarness.attributes());
  const open = async () => {
    await page.goto(`${origin}/layouts.html`);
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    await page.waitForSelector('.collection-frame tbody tr');
  };
  const frame = () => page.locator('.collection-frame');

  await check('one view switched through table, list, board, gallery and carousel without remounting', async () => {
    await open();
    const layouts = [
      ['table', 'Tableau', 'tbody tr'],
      ['list', 'Liste', '.list [data-collection-item]'],
      ['kanban', 'Kanban', '.board-card'],
      ['gallery', 'Galerie', '.gallery .collection-card'],
      ['carousel', 'Carrousel', '.carousel .collection-card']
    ];
    for (const [viewType, label, selector] of layouts) {
      if ((await attributes()).viewType !== viewType) {
        await frame().getByTitle('Changer d’affichage').click();
        await page.getByRole('menuitem', { name: new RegExp(`^${label}`) }).click();
      }
      await page.waitForSelector(`.collection-frame ${selector}`);
      assert.equal((await attributes()).viewType, viewType);
      assert.equal(await page.locator(`.collection-frame ${selector}`).count(), 12, viewType);
      assert.equal(await frame().locator('.title-line .layout-icon').getAttribute('data-layout'), viewType);
      assert.equal(await frame().locator('.title-line .layout-icon svg > *').count() > 0, true);
      if (shots) await frame().screenshot({ path: join(shots, `layouts-${viewType}.png`) });
    }
    assert.equal(await h(() => window.layoutsHarness.mounts()), 1);
  });

  await check('arrows walk the list, Tab leaves it in one step', async () => {
    await open();
    await h(() => window.layoutsHarness.setAttributes({ viewType: 'list' }));
    const items = page.locator('.collection-frame .list [data-collection-item]');
    await items.first().focus();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-object-id')), 'b2');
    assert.equal(await items.nth(2).getAttribute('tabindex'), '0');
    assert.equal(await items.nth(0).getAttribute('tabindex'), '-1');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.closest('[data-collection-item]') === null), true);
  });

  await check('a board card dragged to another column sets its option', async () => {
    await open();
    await h(() => window.layoutsHarness.setAttributes({ viewType: 'kanban' }));
    await page.waitForSelector('.board-card');
    const card = page.locator('[role="list"][aria-label="À lire"] [data-object-id="b0"]');
    await card.dragTo(page.locator('[role="list"][aria-label="Lu"] .column-cards'));
    await settlesTo(() => h(() => window.layoutsHarness.calls('set_property_value').map((c) => [c.objectId, c.value])), [['b0', '"Lu"']], 'the drop writes the option');
    await page.waitForSelector('[role="list"][aria-label="Lu"] [data-object-id="b0"]');
  });

  await check('the carousel pages forward and back', async () => {
    await open();
    await h(() => window.layoutsHarness.setAttributes({ viewType: 'carousel' }));
    await page.waitForSelector('.carousel .collection-card');
    const row = page.locator('.carousel .row');
    assert.equal(await page.locator('.page.prev[data-available]').count(), 0);
    await page.waitForSelector('.page.next[data-available]');
    await page.getByRole('button', { name: 'Cartes suivantes' }).click({ force: true });
    await settlesTo(async () => (await row.evaluate((el) => el.scrollLeft)) > 0, true, 'the row moved forward');
    await page.waitForSelector('.page.prev[data-available]');
    await page.getByRole('button', { name: 'Cartes précédentes' }).click({ force: true });
    await settlesTo(() => row.evaluate((el) => el.scrollLeft), 0, 'the row came back');
  });

  await check('the height handle drags and stops at 80 px', async () => {
    await open();
    await h(() => window.layoutsHarness.setAttributes({ viewType: 'list', height: '300' }));
    const handle = page.getByRole('separator', { name: 'Hauteur de la vue' });
    await handle.waitFor();
    const box = await handle.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2, box.y - 1000, { steps: 4 });
    await page.mouse.up();
    assert.equal((await attributes()).height, '80');
    await handle.dblclick();
    assert.equal((await attributes()).height, '');
  });

  await check('a row renamed inline', async () => {
    await open();
    await page.locator('button[data-object-id="b1"]').dblclick();
    const field = page.locator('input.rename');
    await field.fill('Ubik (réédition)');
    await field.press('Enter');
    await settlesTo(() => h(() => window.layoutsHarness.calls('rename_object').map((c) => [c.id, c.name])), [['b1', 'Ubik (réédition)']], 'one rename');
    await page.waitForSelector('button[data-object-id="b1"]:has-text("Ubik (réédition)")');
  });

  await check('a sort change undone with Control+Z in one step, and Control+Z in a field stays there', async () => {
    await open();
    await frame().getByRole('button', { name: 'Trier' }).click();
    await page.locator('[data-sort-key="name"]').click();
    assert.equal((await attributes()).sort, '{"by":"name","direction":"ascending"}');
    await page.waitForSelector('.collection-frame [data-chip="sort"]');
    const before = await page.locator('.collection-frame tbody tr').first().getAttribute('data-object-id');
    assert.equal(before, 'b9', 'Chroniques martiennes comes first by name');
    await page.keyboard.press('Escape');
    await frame().locator('tbody tr').first().locator('[data-collection-item]').focus();
    await page.keyboard.press('Control+z');
    await settlesTo(async () => (await attributes()).sort, '', 'the sort is undone');
    assert.equal(await page.locator('.collection-frame [data-chip="sort"]').count(), 0);
    assert.equal(await page.locator('.collection-frame tbody tr').first().getAttribute('data-object-id'), 'b0');
    assert.equal(await h(() => window.layoutsHarness.mounts()), 1);
    // The editor's paragraphs are all still there: only the settings change was undone.
    assert.equal(await page.locator('.ProseMirror > p').count(), 2);
    // Inside a field of the view, Control+Z belongs to the field.
    await frame().getByRole('button', { name: 'Trier' }).click();
    await page.locator('[data-sort-key="name"]').click();
    await page.keyboard.press('Escape');
    await page.locator('button[data-object-id="b3"]').dblclick();
    const field = page.locator('input.rename');
    await field.pressSequentially('X');
    await page.keyboard.press('Control+z');
    assert.equal((await attributes()).sort, '{"by":"name","direction":"ascending"}');
    assert.equal(await field.count(), 1);
    await page.keyboard.press('Escape');
  });

  await check("a home section's heading stands for the view's title line and actions; its switch shows the chips", async () => {
    await page.goto(`${origin}/layouts.html?hosted`);
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
    const section = page.locator('.home-section');
    await section.locator('.gallery .collection-card').first().waitFor();
    assert.equal(await section.locator('.collection-card').count(), 6);
    assert.equal(await section.locator('.home-count').textContent(), '6 sur 12 livres');
    assert.equal(await section.locator('.title-line, .actions').count(), 0);
    assert.equal(await section.locator('[data-chip="sort"]').count(), 0);
    await section.getByLabel('Afficher les réglages actifs').check();
    await section.locator('[data-chip="sort"]').waitFor();
    await section.getByTitle('Réglages de la section').click();
    await page.locator('[role="dialog"][aria-label="Réglages de la vue"]').waitFor();
    if (shots) await page.screenshot({ path: join(shots, 'layouts-hosted.png'), fullPage: true });
    await section.getByTitle('Réglages de la section').click();
    await page.locator('[role="dialog"][aria-label="Réglages de la vue"]').waitFor({ state: 'detached' });
  });
}
