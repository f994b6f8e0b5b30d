// Menus, pickers, drag and drop and callouts in Chromium, run by run.mjs on
// harness/menus.html.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { nextFrames, settlesTo } from './page-setup.mjs';

export async function menusChecks(page, origin, shots, check) {
  const open = async () => {
    await page.goto(`${origin}/menus.html`);
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
  };
  const h = (fn, ...args) => page.evaluate(fn, ...args);
  const events = () => h(() => window.menus.events);

  await check('the object picker over 10,000 objects filters while typing, walks with arrows and creates with Enter', async () => {
    await open();
    await h(() => window.menus.openObjectPicker(10000));
    const field = page.locator('.object-picker input');
    await field.waitFor();
    assert.equal(await h(() => document.activeElement?.matches('.object-picker input')), true);
    const drawn = await page.locator('.object-picker [role="menu"] button').count();
    assert.ok(drawn < 60, `${drawn} entries drawn`);
    // An object named like markup shows its characters and runs nothing.
    await page.keyboard.type('<img');
    await page.waitForSelector('.object-picker button:has-text("<img src=x")');
    assert.equal(await h(() => window.__ran ?? null), null);
    await field.fill('');
    await page.keyboard.type('Objet 12');
    await page.waitForFunction(() => document.querySelectorAll('.object-picker [role="menu"] button').length === 111);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    if (shots) await page.locator('.object-picker').screenshot({ path: join(shots, 'harness-object-picker.png') });
    await page.keyboard.press('Enter');
    const picked = (await events()).at(-1);
    assert.ok(picked.pick, JSON.stringify(picked));
    await h(() => window.menus.openObjectPicker(10000));
    await page.locator('.object-picker input').waitFor();
    await page.keyboard.type('Réunion du lundi');
    await page.waitForSelector('.object-picker button.active:has-text("Créer « Réunion du lundi »")');
    await page.keyboard.press('Enter');
    assert.deepEqual((await events()).at(-1), { create: 'Réunion du lundi' });
    assert.equal(await page.locator('.object-picker').count(), 0);
  });

  await check('two nested popovers close one per Escape, and both on an outside scroll', async () => {
    await open();
    await page.click('#open-outer');
    await page.click('#open-inner');
    await page.waitForSelector('[role="dialog"][aria-label="Intérieur"]');
    await page.keyboard.press('Escape');
    await page.waitForSelector('[role="dialog"][aria-label="Intérieur"]', { state: 'detached' });
    assert.equal(await page.locator('[role="dialog"][aria-label="Extérieur"]').count(), 1);
    await page.keyboard.press('Escape');
    await page.waitForSelector('[role="dialog"][aria-label="Extérieur"]', { state: 'detached' });
    await page.click('#open-outer');
    await page.click('#open-inner');
    await page.locator('.inner-scroll').evaluate((el) => (el.scrollTop = 50));
    await settlesTo(() => page.locator('[role="dialog"]').count(), 1, 'a scroll inside the outer one closes only the inner one');
    await h(() => {
      document.body.style.height = '3000px';
      window.scrollTo(0, 200);
    });
    await page.waitForSelector('[role="dialog"]', { state: 'detached' });
  });

  await check('a refused card shows the refusal, a card of the view shows the reorder line, a sidebar drag delivers "wb-drop-node"', async () => {
    await open();
    const zone = page.locator('[data-view-drop-target]');
    // Native drags as Chromium delivers them: one DataTransfer from dragstart to drop.
    const drag = (source, target, where, drop) =>
      h(async ([source, target, where, drop]) => {
        const from = document.querySelector(source);
        const to = document.querySelector(target).getBoundingClientRect();
        const x = where === 'right' ? to.right - 5 : to.left + 10;
        const y = to.top + 10;
        const data = new DataTransfer();
        from.dispatchEvent(new DragEvent('dragstart', { dataTransfer: data, bubbles: true }));
        const under = document.elementFromPoint(x, y);
        const over = new DragEvent('dragover', { dataTransfer: data, bubbles: true, cancelable: true, clientX: x, clientY: y });
        under.dispatchEvent(over);
        const accepted = over.defaultPrevented;
        const effect = data.dropEffect;
        await new Promise((resolve) => requestAnimationFrame(resolve));
        const shown = {
          accepted,
          effect,
          state: document.querySelector('[data-view-drop-target]').dataset.dropState ?? null,
          message: document.querySelector('[data-view-drop-target] [aria-live="polite"]').textContent.trim(),
          line: document.querySelector('.gap-line') !== null
        };
        if (drop && over.defaultPrevented) under.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true, clientX: x, clientY: y }));
        from.dispatchEvent(new DragEvent('dragend', { dataTransfer: data, bubbles: true }));
        return shown;
      }, [source, target, where, drop]);
    const refusal = await drag('#refused-card', '[data-object-id="b"]', 'left', true);
    assert.deepEqual(refusal, { accepted: false, effect: 'none', state: 'refusing', message: 'Cet objet ne peut pas être ajouté à cette vue.', line: false });
    assert.equal((await events()).length, 0, JSON.stringify(await events()));
    if (shots) await zone.screenshot({ path: join(shots, 'harness-drop-zone.png') });
    // A card of the view: the gap line, then the move.
    const move = await drag('[data-object-id="a"]', '[data-object-id="c"]', 'right', true);
    // (A constructed DataTransfer keeps its drop effect outside a real drag: only acceptance is read here.)
    assert.deepEqual({ ...move, effect: undefined }, { accepted: true, effect: undefined, state: null, message: '', line: true });
    assert.deepEqual((await events()).at(-1), { reorder: ['a', 'c', 'after'] });
    assert.deepEqual(await page.locator('[data-object-id]').evaluateAll((els) => els.map((el) => el.dataset.objectId)), ['b', 'c', 'a', 'd', 'e']);
    // The sidebar's pointer drag.
    const item = await page.locator('[data-sidebar-id="s1"]').boundingBox();
    const d = await page.locator('[data-object-id="d"]').boundingBox();
    await page.mouse.move(item.x + 5, item.y + 5);
    await page.mouse.down();
    await page.mouse.move(d.x + 10, d.y + 10, { steps: 6 });
    await page.mouse.up();
    assert.deepEqual((await events()).at(-1), { drop: 's1' });
    const sidebarC = await page.locator('[data-sidebar-id="c"]').boundingBox();
    const e = await page.locator('[data-object-id="e"]').boundingBox();
    await page.mouse.move(sidebarC.x + 5, sidebarC.y + 5);
    await page.mouse.down();
    await page.mouse.move(e.x + e.width - 5, e.y + 10, { steps: 6 });
    await page.mouse.up();
    assert.deepEqual((await events()).at(-1), { reorder: ['c', 'e', 'after'] });
  });

  await check('the icon picker switches tabs and filters; a pasted 1024 × 512 PNG goes up as 256 × 128', async () => {
    await open();
    await h(() => window.menus.openIconPicker(null));
    await page.waitForSelector('.icon-picker .cell');
    await page.keyboard.type('coeur');
    await page.waitForFunction(() => [...document.querySelectorAll('.icon-picker .section-title')].every((t) => t.textContent !== 'Récentes'));
    await page.click('.icon-picker [role="tab"]:has-text("Icônes")');
    await page.waitForSelector('.icon-picker .cell');
    assert.equal(await page.inputValue('.icon-picker input[placeholder="Filtrer…"]'), '');
    await page.keyboard.type('maison');
    await page.waitForSelector('.icon-picker .cell[title="home"]');
    if (shots) await page.locator('.icon-picker').screenshot({ path: join(shots, 'harness-icon-picker.png') });
    await page.click('.icon-picker [role="tab"]:has-text("Charger")');
    await page.waitForSelector('.icon-picker .upload-panel');
    await h(() => window.menus.pastePng(1024, 512));
    await page.waitForFunction(() => window.menus.events.some((e) => typeof e.icon === 'string' && e.icon.startsWith('asset:')));
    const [upload] = await h(() => window.menus.uploads());
    assert.equal(upload.mimeType, 'image/png');
    assert.equal(upload.workspaceId, 'w1');
    assert.deepEqual(await h(([bytes]) => window.menus.imageSize(bytes, 'image/png'), [upload.data]), [256, 128]);
  });

  await check('in an editor the callout’s icon opens the picker and a pick sets the icon; read-only opens nothing', async () => {
    await open();
    const doc = { type: 'doc', content: [{ type: 'callout', attrs: { color: '#60a6eb' }, content: [{ type: 'paragraph', content: [{ type: 'text', text: 'Une remarque importante.' }] }] }] };
    await h((doc) => window.menus.mountEditor('e', true, doc), doc);
    await page.waitForSelector('#e .callout-block.has-icon svg');
    if (shots) await page.locator('#e .callout-block').screenshot({ path: join(shots, 'harness-callout.png') });
    await page.click('#e .callout-emoji-btn');
    await page.waitForSelector('.icon-picker');
    await page.keyboard.type('fusee');
    await page.click('.icon-picker .cell[title="fusee"]');
    await page.waitForSelector('.icon-picker', { state: 'detached' });
    const attrs = await h(() => window.menus.calloutAttrs('e'));
    assert.equal(attrs.icon, '🚀');
    assert.equal(attrs.iconRemoved, false);
    assert.equal((await page.locator('#e .callout-emoji-btn').textContent()).trim(), '🚀');
    await h((doc) => window.menus.mountEditor('r', false, doc), doc);
    await page.click('#r .callout-emoji-btn');
    // The click handled and drawn: a picker it opened would be on screen by now.
    await nextFrames(page);
    assert.equal(await page.locator('.icon-picker').count(), 0);
  });
}
