#!/usr/bin/env node
// picker_bench: the object picker opened over 10,000 objects against a
// plain list of the same visible rows, typing in it, and scrolling the
// icon picker's library tab, in Debian's Chromium (headless), with
// Chromium's long tasks recorded; also the making of the picker's items
// from the objects, as an opening does it. Also prints the size of the icon
// catalogue's chunk (raw and Brotli) and checks that no entry chunk holds it.
//
//   node bench/page/picker_bench.mjs [--objects N] [--rounds R]
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { arg, harnessInChromium, median } from './common.mjs';

const count = arg('--objects', 10000);
// Enough rounds for a median that holds on a shared machine.
const rounds = arg('--rounds', 25);

const { dist, server, browser, close } = await harnessInChromium('picker');

// The main thread's time between each pair of the page's marks, by kind in
// the order they were measured; null when the trace has no thread clock.
function threadTimes(trace, kinds) {
  const marks = (trace.traceEvents ?? trace).filter((e) => e.name === 'bench-start' || e.name === 'bench-end').sort((a, b) => a.ts - b.ts);
  const byKind = { picker: [], plain: [], changed: [] };
  for (let i = 0, k = 0; i + 1 < marks.length && k < kinds.length; i += 2, k++) {
    if (marks[i].tts === undefined || marks[i + 1].tts === undefined) return null;
    byKind[kinds[k]].push((marks[i + 1].tts - marks[i].tts) / 1000);
  }
  return byKind.picker.length === rounds && byKind.plain.length === rounds ? byKind : null;
}
const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`;
// The size a chunk takes in the program, packed as the page's files are.
const brotli = (file) => brotliCompressSync(readFileSync(file), { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;

try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  await page.goto(`${server.origin}/picker-bench.html`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  await page.evaluate(() => {
    window.longTasks = [];
    new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask', buffered: true });
  });
  const longest = async (phase) => {
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const tasks = await page.evaluate(() => window.longTasks.splice(0));
    return { phase, longest: tasks.length ? Math.max(...tasks) : 0, count: tasks.length };
  };
  await page.evaluate((n) => window.bench.prepare(n), count);
  await longest('prepare');

  // Both kinds in turn after a warm-up, on the same load of a shared machine.
  // Besides the wall clock, the main thread's own clock over the same span
  // (read from the page's marks in a trace): on a loaded machine the wall
  // clock also counts the time the thread waited for a core.
  // And openings over a new list of the objects each time ("changed"):
  // what an opening costs after the objects changed, when nothing kept serves.
  const times = { picker: [], plain: [], changed: [] };
  const order = [];
  for (let round = -2; round < rounds; round++) {
    // The warm-up rounds compile the code: their long tasks are not the opening's.
    if (round === 0) {
      await longest('warm-up');
      await browser.startTracing(page, { categories: ['blink.user_timing'] });
    }
    const turn = ((round % 3) + 3) % 3;
    for (const kind of ['plain', 'picker', 'changed'].slice(turn).concat(['plain', 'picker', 'changed'].slice(0, turn))) {
      const ms = await page.evaluate((kind) => (kind === 'plain' ? window.bench.plainList() : window.bench.openPicker(kind === 'changed')), kind);
      if (round >= 0) {
        times[kind].push(ms);
        order.push(kind);
      }
    }
  }
  const opening = await longest('opening');
  // Ending the trace makes the page write it out, a long task of its own:
  // it falls in a phase that is not reported.
  const cpu = threadTimes(JSON.parse(String(await browser.stopTracing())), order);
  await longest('trace written');
  await page.evaluate(() => window.bench.openPicker());
  const drawn = await page.evaluate(() => window.bench.drawnRows());
  const building = await page.evaluate(([n, r]) => window.bench.buildItems(n, r), [count, rounds]);
  await page.focus('#bench input');
  await longest('before typing');
  await page.keyboard.type('objet 99', { delay: 20 });
  const typing = await longest('typing');
  for (let i = 0; i < 40; i++) await page.keyboard.press('Backspace');
  await page.keyboard.type('o');
  for (let i = 0; i < 200; i++) await page.keyboard.press('ArrowDown');
  const walking = await longest('walking 200 rows');

  await page.evaluate(() => window.bench.openIcons());
  await page.click('[role="tab"]:has-text("Icônes")');
  await page.waitForSelector('.cell');
  await longest('library tab');
  const scroller = page.locator('.scroller');
  const box = await scroller.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  for (let i = 0; i < 30; i++) await page.mouse.wheel(0, 120);
  const scrolling = await longest('scrolling the library');
  const cells = await page.locator('.cell').count();

  // The placeholder catalogue is small: scroll a grid of the real catalogue's size too.
  await page.evaluate(() => window.bench.openGrid(2630));
  await page.waitForSelector('.cell');
  await longest('full-size grid');
  const grid = await page.locator('.scroller').boundingBox();
  await page.mouse.move(grid.x + grid.width / 2, grid.y + grid.height / 2);
  for (let i = 0; i < 60; i++) await page.mouse.wheel(0, 240);
  const scrollingFull = await longest('scrolling a grid of 2,630 icons');
  const fullCells = await page.locator('.cell').count();

  const assets = path.join(dist, 'assets');
  const files = readdirSync(assets).filter((f) => f.endsWith('.js'));
  const catalogue = files.filter((f) => readFileSync(path.join(assets, f), 'utf8').includes('info-circle') && readFileSync(path.join(assets, f), 'utf8').includes('Maison & bâtiments'));
  const entryHtml = readdirSync(dist).filter((f) => f.endsWith('.html'));
  const entryScripts = new Set(entryHtml.flatMap((f) => [...readFileSync(path.join(dist, f), 'utf8').matchAll(/assets\/([^"']+\.js)/g)].map((m) => m[1])));
  const inEntry = catalogue.filter((f) => entryScripts.has(f));

  const picker = median(times.picker);
  const plain = median(times.plain);
  console.log(`objets : ${count}, lignes dessinées à l'ouverture : ${drawn}`);
  console.log(`ouverture du sélecteur (médiane de ${rounds}) : ${picker.toFixed(1)} ms ; liste simple des mêmes lignes : ${plain.toFixed(1)} ms ; rapport ${(picker / plain).toFixed(2)}`);
  if (cpu) console.log(`temps du fil principal (médiane) : sélecteur ${median(cpu.picker).toFixed(2)} ms ; liste simple ${median(cpu.plain).toFixed(2)} ms ; rapport ${(median(cpu.picker) / median(cpu.plain)).toFixed(2)}`);
  else console.log('temps du fil principal : indisponible (la trace ne donne pas l\'horloge du fil)');
  console.log(`ouverture sur une nouvelle liste des objets (médiane de ${rounds}) : ${median(times.changed).toFixed(1)} ms ; rapport ${(median(times.changed) / plain).toFixed(2)}${cpu ? ` ; fil principal ${median(cpu.changed).toFixed(2)} ms, rapport ${(median(cpu.changed) / median(cpu.plain)).toFixed(2)}` : ''}`);
  console.log(`éléments du sélecteur faits de ${count} objets (moyenne de ${rounds}) : ${building.changed.toFixed(2)} ms après un changement, ${building.same.toFixed(2)} ms sur les mêmes objets`);
  for (const phase of [opening, typing, walking, scrolling, scrollingFull]) console.log(`${phase.phase} : tâche la plus longue ${phase.longest.toFixed(0)} ms (${phase.count} au-dessus de 50 ms)`);
  console.log(`cases d'icônes dessinées après défilement : ${cells} (catalogue provisoire), ${fullCells} sur 2630 (grille pleine)`);
  console.log(`catalogue : ${catalogue.map((f) => `${f} ${kb(statSync(path.join(assets, f)).size)} (Brotli ${kb(brotli(path.join(assets, f)))})`).join(', ') || 'introuvable'} ; dans un point d'entrée : ${inEntry.length ? inEntry.join(', ') : 'non'}`);
} finally {
  await close();
}
