// Whiteboard previews and clipboard checks in Chromium, run by run.mjs on harness/wbpreview.html.
import assert from 'node:assert/strict';
import { join } from 'node:path';

export async function previewChecks(context, page, origin, check, shots) {
  const open = async () => {
    await page.goto(`${origin}/wbpreview.html`);
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
  };
  const h = (fn, ...args) => page.evaluate(fn, ...args);

  for (const theme of ['light', 'dark']) {
    await check(`the fixture board is drawn by the preview in the ${theme} theme`, async () => {
      await open();
      const drawn = await h((theme) => window.wbPreview.drawFixture(theme), theme);
      assert.equal(drawn.shapes, 20, JSON.stringify(drawn));
      // 20 shapes, 2 notes, a text, 3 connectors, a frame, a table, two cards and an image.
      assert.equal(drawn.items, 31);
      // Elbow: end arrow; curve: start and end; straight: end.
      assert.equal(drawn.arrowHeads, 4);
      assert.ok(drawn.texts.includes('Toutes les formes'));
      assert.ok(drawn.texts.includes('Objet introuvable'));
      assert.ok(drawn.texts.includes('Plan du projet'));
      assert.ok(drawn.texts.includes('Rectangle'));
      // The star keeps only a narrow box free of text: its label breaks.
      assert.ok(drawn.texts.includes('Étoi') && drawn.texts.includes('le'), JSON.stringify(drawn.texts));
      assert.equal(drawn.noteInk, '#ffffff');
      assert.equal(drawn.freeTextInk, theme === 'dark' ? '#ffffff' : '#000000');
      assert.doesNotMatch(drawn.viewBox, /NaN/);
      if (shots) await page.locator('#preview').screenshot({ path: join(shots, `whiteboard-preview-${theme}.png`) });
    });
  }

  await check('a broken image falls back to its placeholder and is not asked for again', async () => {
    await open();
    const asked = [];
    const listener = (request) => request.url().includes('ombrel-asset') && asked.push(request.url());
    page.on('request', listener);
    await h(() => window.wbPreview.drawFixture('light'));
    await page.waitForSelector('[data-element-id="image-1"] .media-placeholder', { state: 'attached' });
    // The same component given a new scene does not try the failed address again.
    assert.deepEqual(await h(() => window.wbPreview.redrawSameBoard()), { placeholder: true, image: false });
    page.off('request', listener);
    assert.equal(asked.length, 1, JSON.stringify(asked));
  });

  await check('a copy written to the clipboard as HTML and text reads back as the same payload', async () => {
    await open();
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
    await page.bringToFront();
    const { written, read, sameText, elements } = await h(() => window.wbPreview.clipboardRoundTrip());
    assert.equal(elements, 31);
    assert.deepEqual(read, written);
    assert.equal(sameText, true);
  });
}
