#!/usr/bin/env node
// menus_bench: the editor's menus over a page of about fifty printed pages
// (--pages), in Debian's Chromium (headless):
//  - a block dragged by its handle across the page, one move per frame
//    (--moves): every move computes the block's target again; Chromium's
//    long tasks over the drag, goal none above 50 ms;
//  - the editor's own update (a letter typed far from a selected word)
//    without and with the text bubble listening, alternated round after
//    round (--rounds, --updates each): the bubble's share, goal within 10 %
//    of the editor's own update cost.
//
//   node bench/page/menus_bench.mjs [--pages 50] [--moves 200] [--updates 200] [--rounds 5]
import { arg, median } from './common.mjs';
import { pagesInChromium, takeLongTasks, watchLongTasks } from './pages/build.mjs';

const pages = arg('--pages', 50);
const moves = arg('--moves', 200);
const updates = arg('--updates', 200);
const rounds = arg('--rounds', 5);

const { server, browser, close } = await pagesInChromium('menus', ['menus']);
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  page.on('pageerror', (error) => console.error('[menus_bench] erreur de page :', error.message));
  await page.goto(`${server.origin}/menus.html`);
  await page.waitForFunction(() => 'bench' in window);
  await page.evaluate((pages) => window.bench.open(pages), pages);

  await watchLongTasks(page);
  const moveTimes = await page.evaluate((moves) => window.bench.dragAcross(moves), moves);
  const drag = await takeLongTasks(page);
  console.log(`glisser un bloc sur ${pages} pages : ${moves} déplacements, médiane ${median(moveTimes).toFixed(2)} ms, pire ${Math.max(...moveTimes).toFixed(2)} ms`);
  console.log(`  tâches longues : ${drag.count}, la plus longue ${drag.longest.toFixed(0)} ms, au-dessus de 50 ms : ${drag.over50} (but : 0)`);

  const plain = [];
  const bubbled = [];
  for (let r = 0; r < rounds; r++) {
    plain.push(median(await page.evaluate((n) => window.bench.updates(n, false), updates)));
    bubbled.push(median(await page.evaluate((n) => window.bench.updates(n, true), updates)));
    console.log(`  tour ${r + 1} : mise à jour ${plain[r].toFixed(3)} ms, avec la bulle ${bubbled[r].toFixed(3)} ms`);
  }
  const own = median(plain);
  const share = (median(bubbled) - own) / own;
  console.log(`mise à jour de l'éditeur : ${own.toFixed(3)} ms ; avec la bulle : ${median(bubbled).toFixed(3)} ms ; part de la bulle ${(share * 100).toFixed(1)} % (but : 10 % au plus)`);
} finally {
  await close();
}
