// Board media checks in Chromium, run by run.mjs on harness/whiteboard.html.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

export async function whiteboardChecks(page, origin, check, shots = null) {
  const open = async () => {
    await page.goto(`${origin}/whiteboard.html`);
    await page.waitForSelector('body[data-ready="true"]', { state: 'attached' });
  };
  const h = (fn, ...args) => page.evaluate(fn, ...args);

  await check('a 1000 × 500 PNG gets only an 800 × 400 eco variant, stored', async () => {
    await open();
    const { stored, kept } = await h(() => window.wbHarness.pngImage(1000, 500));
    assert.deepEqual(Object.keys(stored.variants ?? {}), ['eco'], JSON.stringify(stored));
    assert.equal(stored.width, 1000);
    assert.equal(stored.height, 500);
    assert.equal(kept.length, 2);
    const eco = kept.find((asset) => asset.id === stored.variants.eco);
    assert.deepEqual([eco.width, eco.height], [800, 400]);
    // WebP where the browser encodes it, PNG otherwise.
    assert.equal(eco.type, 'image/webp');
    assert.equal(kept.find((asset) => asset.id === stored.asset).type, 'image/png');
  });

  await check('where WebP cannot be encoded, the variants are PNG', async () => {
    await open();
    const { stored, kept } = await h(() => window.wbHarness.pngImageWithoutWebp(2000, 1000));
    assert.deepEqual(Object.keys(stored.variants ?? {}).sort(), ['eco', 'normal']);
    const sizes = Object.fromEntries(kept.map((asset) => [asset.id, [asset.type, asset.width, asset.height]]));
    assert.deepEqual(sizes[stored.variants.normal], ['image/png', 1600, 800]);
    assert.deepEqual(sizes[stored.variants.eco], ['image/png', 800, 400]);
  });

  await check('GIF and SVG images get no variant', async () => {
    await open();
    for (const run of [() => window.wbHarness.gifImage(), () => window.wbHarness.svgImage()]) {
      const { stored, kept } = await h(run);
      assert.equal(stored.variants, undefined, JSON.stringify(stored));
      assert.equal(kept.length, 1);
    }
  });

  for (const [label, claimed, expectedSeeks] of [
    // Chromium's recorder usually writes no duration (poster at 0, no seek) but
    // sometimes does; the expectation then follows the duration it wrote.
    ['as recorded', undefined, null],
    ['of 0.15 s (poster at 0.075 s)', 0.15, [0.075]],
    ['of 2 s (poster at 0.1 s)', 2, [0.1]]
  ]) {
    await check(`a short WebM recorded from a canvas, ${label}, gets its poster at min(0.1, duration / 2)`, async () => {
      await open();
      const video = await h((claimed) => window.wbHarness.webmVideo(claimed), claimed);
      assert.equal(video.videoType, 'video/webm');
      assert.deepEqual([video.width, video.height], [320, 180]);
      const seeks = expectedSeeks ?? (video.expectedPosterTime > 0 ? [video.expectedPosterTime] : []);
      assert.deepEqual(video.seeks, seeks, JSON.stringify(video));
      assert.equal(video.posterType, 'image/webp', JSON.stringify(video));
      assert.deepEqual(video.posterSize, { width: 320, height: 180 });
    });
  }

  await check('a video file that cannot be read fails "Vidéo illisible"', async () => {
    await open();
    assert.equal(await h(() => window.wbHarness.unreadableVideo()), 'Vidéo illisible');
  });

  await check('raw clipboard pixels become a PNG of the same size', async () => {
    await open();
    assert.deepEqual(await h(() => window.wbHarness.rgbaPng()), { type: 'image/png', width: 2, height: 1, first: [255, 0, 0, 255] });
  });

  await check('a stored image loads through the resolver and stays remembered', async () => {
    await open();
    assert.deepEqual(await h(() => window.wbHarness.loadStored()), { width: 40, height: 20, remembered: true });
  });

  await check('a missing asset is retried, then fails "Asset introuvable : …"', async () => {
    await open();
    assert.deepEqual(await h(() => window.wbHarness.missingAsset()), {
      message: 'Asset introuvable : 0f8fad5b-d9cb-469f-a165-70867728950e',
      attempts: 17,
      waits: 16
    });
  });

  await check('every shape kind is drawn plain, hatched and sketched, the same on each draw, in light and dark', async () => {
    await open();
    const signatures = {};
    for (const dark of [false, true]) {
      const first = await h((dark) => window.wbHarness.drawBoard(dark), dark);
      assert.equal(first.inked, first.cells, `${first.cells - first.inked} cellule(s) vide(s)`);
      assert.equal(first.cells, 80);
      const again = await h((dark) => window.wbHarness.drawBoard(dark), dark);
      assert.equal(again.signature, first.signature);
      signatures[dark ? 'dark' : 'light'] = first.signature;
      if (shots) writeFileSync(join(shots, `whiteboard-drawing-${dark ? 'dark' : 'light'}.png`), Buffer.from(first.dataUrl.split(',')[1], 'base64'));
    }
    assert.notEqual(signatures.light, signatures.dark);
  });

  await check('every element kind is built as scene nodes and drawn, in light and dark', async () => {
    await open();
    for (const dark of [false, true]) {
      const board = await h((dark) => window.wbHarness.drawSceneBoard(dark), dark);
      assert.deepEqual(board.blank, [], `rien de dessiné : ${board.blank.join(', ')}`);
      assert.deepEqual(board.kinds, { shape: 60, note: 2, text: 1, frame: 2, draw: 2, image: 2, video: 1, card: 3, table: 1, connector: 15 });
      if (shots) writeFileSync(join(shots, `whiteboard-scene-${dark ? 'dark' : 'light'}.png`), Buffer.from(board.dataUrl.split(',')[1], 'base64'));
    }
  });

  await check("two peers' cursors land on their projected points, each label beside its arrow and readable", async () => {
    await open();
    const { drawn, expected } = await h(() =>
      window.wbHarness.peerCursors([
        { name: 'Ana', color: '#ffeb3b', at: { x: 100, y: 80 } },
        { name: 'Bruno Carvalho', color: 'navy', at: { x: 120, y: 90 } }
      ])
    );
    assert.equal(drawn.length, 2, JSON.stringify(drawn));
    const channels = (text) => text.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
    const luminance = (rgb) => {
      const [r, g, b] = rgb.map((c) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4));
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    for (const want of expected) {
      const cursor = drawn.find((one) => one.name === want.name);
      assert.ok(cursor, want.name);
      assert.ok(Math.abs(cursor.at.x - want.at.x) < 0.5 && Math.abs(cursor.at.y - want.at.y) < 0.5, JSON.stringify({ cursor, want }));
      // The label sits just below and right of the arrow's tip, on one line.
      assert.ok(cursor.label.x > cursor.at.x && cursor.label.x < cursor.at.x + 20, JSON.stringify(cursor));
      assert.ok(cursor.label.y > cursor.at.y && cursor.label.y < cursor.at.y + 24, JSON.stringify(cursor));
      assert.ok(cursor.label.height < 30, JSON.stringify(cursor));
      const [light, dark] = [luminance(channels(cursor.ink)), luminance(channels(cursor.background))].sort((a, b) => b - a);
      assert.ok((light + 0.05) / (dark + 0.05) >= 4.5, JSON.stringify(cursor));
    }
  });

  // While the view moves, the layer shows the picture of its last drawing and leaves the hit graph for the rest.
  for (const kind of ['pan', 'zoom']) {
    await check(`after a ${kind} by the wheel over a large board, every element is hit where it is drawn, also one a peer moved mid-${kind}`, async () => {
      await open();
      const probes = ['moved', 's410', 's825', 's1070'];
      const read = await h(([kind, probes]) => window.wbHarness.moveBoard(kind, probes), [kind, probes]);
      const says = JSON.stringify(read);
      assert.ok(read.drawings < read.frames / 2, `the moves drew every node again: ${says}`);
      assert.equal(read.hitWhileMoving, null, says);
      assert.deepEqual(read.hits, probes, says);
      assert.deepEqual(read.colours, ['#d0021b', '#4a90e2', '#4a90e2', '#4a90e2'], says);
      assert.notEqual(read.hitAtOldPlace, 'moved', says);
      assert.deepEqual(read.pressedAtRest, ['moved'], says);
      assert.deepEqual(read.pressedDuringMove, ['s1070'], says);
    });
  }

  await check('a recorded WebM plays on the canvas through the player registry, its frames change, and it stops', async () => {
    await open();
    const played = await h(() => window.wbHarness.playRecordedVideo());
    assert.equal(played.status, 'ready', JSON.stringify(played));
    assert.ok(played.distinctFrames >= 3, JSON.stringify(played));
    assert.equal(played.ended, true, JSON.stringify(played));
    assert.equal(played.framesAfterEnd, 0, JSON.stringify(played));
  });
}
