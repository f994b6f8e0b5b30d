// Kept object sheets in Chromium, run by run.mjs on harness/sheet.html (its
// rich-text host is the stand-in SheetBody.svelte, see vite.config.ts).
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { atViewport, freshStorage, nextFrames, settlesTo } from './page-setup.mjs';

export async function sheetChecks(page, origin, report, shots) {
  await freshStorage(page, origin);
  await atViewport(page, { width: 900, height: 600 }, async () => {
    const h = (fn, ...args) => page.evaluate(fn, ...args);
    const open = async () => {
      await page.goto(`${origin}/sheet.html`);
      await page.waitForSelector('body[data-ready="true"]');
    };
    const host = () => page.locator('.kept-sheet-host');
    const scrollTop = () => h(() => document.querySelector('.kept-sheet-host').scrollTop);
    // The sheet of `id` built and on screen.
    const shown = (id) => page.waitForFunction((id) => window.harness.built().includes(id) && document.querySelector('.kept-sheet .sheet-body p')?.textContent.endsWith(` de ${id}`), id);
    // Its stand-in text has come in full (120 paragraphs).
    const loaded = (id) => page.waitForFunction((id) => [...document.querySelectorAll('.kept-sheet .sheet-body p')].filter((p) => p.textContent.endsWith(` de ${id}`)).length === 120, id);
    // A position given to the shown sheet, once its scroll event has been handled.
    const scrollTo = async (top) => {
      await h((top) => (document.querySelector('.kept-sheet-host').scrollTop = top), top);
      await nextFrames(page);
    };
    const check = (name, body) => report(name, async () => {
      await open();
      await body();
    });
    const pages = Array.from({ length: 10 }, (_, i) => `p${i + 1}`);

    await check('ten object tabs keep eight sheets built', async () => {
      await h((ids) => window.harness.tabs(ids), pages);
      for (const id of pages) {
        await h((id) => window.harness.show(id), id);
        await shown(id);
      }
      await settlesTo(() => h(() => window.harness.built()), pages.slice(2).sort());
      assert.equal(await host().count(), 1);
      await h((ids) => window.harness.tabs(ids), pages.slice(0, 9));
      assert.deepEqual(await h(() => window.harness.built()), pages.slice(2).sort(), 'the shown sheet outlives its closed tab');
      await h(() => window.harness.show('p3'));
      await settlesTo(() => h(() => window.harness.built()), pages.slice(2, 9).sort());
    });

    // Set back once the browser has laid it out and before it paints it, so
    // the first frame that shows it shows it there.
    await check('a kept sheet comes back at its position by its first frame', async () => {
      await h((ids) => window.harness.tabs(ids), pages);
      await h(() => window.harness.show('p1'));
      await loaded('p1');
      await scrollTo(900);
      await h(() => window.harness.show('p2'));
      await shown('p2');
      const painted = await h(
        () =>
          new Promise((resolve) => {
            window.harness.show('p1');
            requestAnimationFrame(() => setTimeout(() => resolve(document.querySelector('.kept-sheet-host').scrollTop)));
          })
      );
      assert.equal(painted, 900);
    });

    await check('a sheet built again goes back to its position while its text loads', async () => {
      await h((ids) => window.harness.tabs(ids), pages);
      await h(() => window.harness.show('p1'));
      await loaded('p1');
      await scrollTo(1500);
      for (const id of pages.slice(1, 9)) {
        await h((id) => window.harness.show(id), id);
        await shown(id);
      }
      await settlesTo(async () => (await h(() => window.harness.built())).includes('p1'), false, 'p1 was destroyed');
      await h(() => window.harness.show('p1'));
      // The text arrives in pieces for about 700 ms; the position follows.
      await loaded('p1');
      await settlesTo(scrollTop, 1500);
    });

    await check('a wheel during the restore leaves the reader where they went', async () => {
      await h((ids) => window.harness.tabs(ids), pages);
      await h(() => window.harness.show('p1'));
      await loaded('p1');
      await scrollTo(1500);
      for (const id of pages.slice(1, 9)) await h((id) => window.harness.show(id), id);
      await h(() => window.harness.show('p1'));
      // Built again, its text still coming (the restore is under way), and tall enough already
      // for the wheel's 200 px and the reader's 100.
      await page.waitForFunction(() => {
        const host = document.querySelector('.kept-sheet-host');
        const count = document.querySelectorAll('.kept-sheet .sheet-body p').length;
        return window.harness.built().includes('p1') && count < 120 && host.scrollHeight - host.clientHeight >= 300;
      });
      // The wheel's own scroll (smooth, 200 px up from where the wheel found the sheet) has arrived.
      await h(() => {
        const host = document.querySelector('.kept-sheet-host');
        window.wheelScrollDone = new Promise((resolve) => {
          host.addEventListener('wheel', () => {
            const target = Math.max(0, host.scrollTop - 200);
            const step = () => (Math.abs(host.scrollTop - target) <= 1 ? resolve() : requestAnimationFrame(step));
            requestAnimationFrame(step);
          }, { once: true, capture: true });
        });
      });
      await page.mouse.move(400, 300);
      await page.mouse.wheel(0, -200);
      await page.waitForFunction(() => window.wheelScrollDone.then(() => true), null, { timeout: 5000 });
      // Then the reader's choice.
      await scrollTo(100);
      // A restore still running would take the position back on the frame after the text is in full.
      await loaded('p1');
      await nextFrames(page);
      assert.equal(await scrollTop(), 100);
    });

    await check('a new page: empty focused title, Enter renames and puts the caret in the text', async () => {
      await h((ids) => window.harness.tabs(ids), ['p4']);
      await h(() => window.harness.focusTitleOf('p4'));
      await h(() => window.harness.show('p4'));
      await page.waitForFunction(() => document.activeElement?.classList.contains('title-input'));
      assert.equal(await page.locator('.title-input').inputValue(), '');
      await page.keyboard.type('Réunion du lundi');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.activeElement?.classList.contains('sheet-body'));
      assert.deepEqual(await h(() => window.harness.renames()), ['Réunion du lundi']);
      assert.equal(await page.locator('.title-input').inputValue(), 'Réunion du lundi');
      assert.equal(await page.locator('.breadcrumb-current').textContent(), 'Réunion du lundi');
    });

    await check('a long title grows, and keeps its height when its sheet comes back', async () => {
      await h((ids) => window.harness.tabs(ids), ['p5', 'p6']);
      await h(() => window.harness.show('p5'));
      const title = page.locator('.title-input');
      const oneLine = (await title.boundingBox()).height;
      await title.click();
      await page.keyboard.type(' avec un titre bien trop long pour tenir sur une seule ligne de la fiche');
      const grown = (await title.boundingBox()).height;
      assert.ok(grown >= oneLine + 40, `${grown} after ${oneLine}`);
      await page.keyboard.press('Enter');
      await h(() => window.harness.show('p6'));
      await shown('p6');
      await h(() => window.harness.show('p5'));
      await shown('p5');
      await nextFrames(page);
      assert.equal((await page.locator('.title-input').boundingBox()).height, grown);
    });

    await check('a sheet of a type: breadcrumb and view select', async () => {
      await h((ids) => window.harness.tabs(ids), ['b1']);
      await h(() => window.harness.show('b1'));
      await page.waitForSelector('select.view-select');
      assert.equal(await page.locator('.breadcrumb-type').textContent(), 'Livre');
      assert.deepEqual(await page.locator('select.view-select option').allTextContents(), ['Vue par défaut', 'Fiche de lecture', 'Vide']);
      await page.locator('select.view-select').selectOption('v2');
      await page.waitForFunction(() => document.querySelector('select.view-select').value === 'v2');
      await nextFrames(page);
      assert.equal(await page.locator('.sheet-body').count(), 1, 'an empty template keeps the text');
      await page.locator('select.view-select').selectOption('');
      if (shots) await page.screenshot({ path: join(shots, 'sheet-breadcrumb.png') });
    });
    // A measure, not a check, and only with SHEET_TIMING set: the time to
    // switch between two kept sheets of large documents, against building one afresh.
    if (process.env.SHEET_TIMING) await report('sheet timing', async () => {
      await open();
      const timings = await h(async () => {
        window.heavyBlocks = 2000;
        window.harness.tabs(['p1', 'p2', 'p3']);
        const shown = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
        const time = async (id) => {
          const start = performance.now();
          window.harness.show(id);
          await shown();
          return Math.round(performance.now() - start);
        };
        const fresh = [await time('p1'), await time('p2'), await time('p3')];
        const kept = [];
        for (let round = 0; round < 3; round++) kept.push(await time('p1'), await time('p2'));
        return { fresh, kept };
      });
      console.log(`durée (ms) : fiche neuve ${timings.fresh.join(', ')} ; fiche gardée ${timings.kept.join(', ')}`);
    });
  });
}
