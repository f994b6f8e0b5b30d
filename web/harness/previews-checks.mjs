// Previews, hover cards and chips in Chromium, run by run.mjs on harness/previews.html.
import assert from 'node:assert/strict';
import { join } from 'node:path';

export async function objectPreviewChecks(page, origin, check, shots) {
  const open = async () => {
    await page.goto(`${origin}/previews.html`);
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
  };
  const h = (fn, ...args) => page.evaluate(fn, ...args);
  const chips = () => page.$$eval('#editor .objectref-wrapper button', (els) => els.map((el) => ({ text: el.textContent, missing: el.classList.contains('missing') })));

  await check('a reference chip shows "…" until objects are listed, then the name; a deleted one is missing', async () => {
    await open();
    await h(() => window.previews.mountEditor());
    await page.waitForSelector('#editor .objectref-wrapper button');
    assert.deepEqual(await chips(), [{ text: '…', missing: false }, { text: '…', missing: false }]);
    await h(() => window.previews.releaseObjects());
    await page.waitForFunction(() => window.previews.allLoaded());
    await page.waitForFunction(() => document.querySelectorAll('#editor .objectref-wrapper button.missing').length === 1);
    assert.deepEqual(await chips(), [{ text: 'Réunion de lancement', missing: false }, { text: 'objet introuvable', missing: true }]);
    if (shots) await page.locator('#editor').screenshot({ path: join(shots, 'harness-reference-chips.png') });
  });

  await check('resting on a chip opens its card, moving into the card keeps it, scrolling closes it', async () => {
    await open();
    await h(() => window.previews.mountEditor());
    await h(() => window.previews.releaseObjects());
    await page.waitForFunction(() => document.querySelector('#editor .objectref-wrapper button')?.textContent === 'Réunion de lancement');
    const chip = page.locator('#editor .objectref-wrapper button').first();
    const box = await chip.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const card = page.locator('[role="tooltip"]');
    await card.waitFor({ state: 'visible' });
    await page.waitForFunction(() => document.querySelector('[role="tooltip"]')?.textContent.includes('Un Été chaud'));
    const cardBox = await card.boundingBox();
    assert.ok(cardBox.y + cardBox.height <= box.y, `la carte est au-dessus du lien : ${JSON.stringify({ cardBox, box })}`);
    if (shots) await card.screenshot({ path: join(shots, 'harness-hover-card.png') });
    // Straight from the chip into the card, in one move.
    await page.mouse.move(cardBox.x + cardBox.width / 2, cardBox.y + cardBox.height / 2);
    await page.waitForFunction(() => document.querySelector('[role="tooltip"]')?.matches(':hover'));
    assert.equal(await card.count(), 1);
    await h(() => window.scrollBy(0, 40));
    await card.waitFor({ state: 'detached' });
  });

  await check('previews of a page and of a board draw bars at 260 px and text at 300 px', async () => {
    await open();
    await h(() => window.previews.mountCards());
    await h(() => window.previews.releaseObjects());
    await page.waitForFunction(() => window.previews.allLoaded());
    await page.waitForFunction(() => document.querySelectorAll('#cards [aria-busy="true"]').length === 0 && document.querySelector('#card-page-300')?.textContent.includes('Un Été chaud'));
    const page260 = page.locator('#card-page-260 [role="img"]');
    const page300 = page.locator('#card-page-300 [role="img"]');
    assert.equal(await page260.getAttribute('aria-label'), 'Aperçu de « Réunion de lancement »');
    assert.ok((await page260.locator('.bars').count()) > 0);
    assert.equal(await page300.locator('.bars').count(), 0);
    assert.equal(await page300.locator('mark.preview-hit').first().textContent(), 'Été');
    const size = await page260.boundingBox();
    assert.deepEqual([Math.round(size.width), Math.round(size.height)], [260, 195]);
    await page.waitForSelector('#card-board-300 svg');
    assert.ok(await page.locator('#card-board-300 svg text').count() > 0);
    if (shots) await page.locator('#cards').screenshot({ path: join(shots, 'harness-object-previews.png') });
  });
}
