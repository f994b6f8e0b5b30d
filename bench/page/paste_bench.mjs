#!/usr/bin/env node
// paste_bench: pasting a long HTML body (about 284 KB, 3,500 blocks: headings,
// paragraphs with marks and a few links, lists, quotes and tables) into the
// page's rich-text host, into an editor of the plain kit and into a plain
// editable box, in Debian's Chromium (headless), the three in turn in the
// same run; then opening the document that paste made from its cached
// state, in the host and in yjs plus a plain-kit editor binding it. Prints
// each round, the medians and their ratios, the machine's load, a CPU
// profile of the pastes and of the host's opening (the functions with the
// most self time) and Chromium's timeline of each (style, layout, paint,
// garbage collection).
//
//   node bench/page/paste_bench.mjs [--kb 284] [--rounds 5]
//
// Goals: the host's paste within 2× of the plain kit's (the box is printed
// beside them), its opening under 1 s and within 2× of the plain kit's.
import { execFileSync } from 'node:child_process';
import { arg, median } from './common.mjs';
import { pagesInChromium, profiled, timelineOf } from './pages/build.mjs';

const kb = arg('--kb', 284);
const rounds = arg('--rounds', 5);

const words = 'le projet avance selon le plan prévu avec quelques retards sur la partie technique et des échanges réguliers entre les équipes'.split(' ');
const sentence = (i, n) => Array.from({ length: n }, (_, k) => words[(i * 7 + k) % words.length]).join(' ');

/** About `kb` KB of HTML as a web page hands it over: sections of a heading, paragraphs, a list, a quote and now and then a table. */
function pastedHtml(kb) {
  const parts = ['<meta charset="utf-8">'];
  let size = 0;
  for (let s = 0; size < kb * 1000; s++) {
    const section = [`<h2>Partie ${s + 1} : ${sentence(s, 4)}</h2>`];
    for (let i = 0; i < 14; i++) {
      const n = s * 20 + i;
      const link = n % 97 === 0 ? ` voir <a href="https://exemple.fr/doc/${n}">la note ${n}</a> ou https://exemple.org/${n}` : '';
      section.push(`<p>${sentence(n, 5)} <b>${sentence(n + 1, 2)}</b> ${sentence(n + 2, 4)} <i>${sentence(n + 3, 2)}</i>.${link}</p>`);
    }
    section.push(`<ul>${Array.from({ length: 6 }, (_, i) => `<li>${sentence(s + i, 5)}</li>`).join('')}</ul>`);
    section.push(`<blockquote><p>${sentence(s, 12)}</p></blockquote>`);
    if (s % 10 === 0) {
      const row = (r) => `<tr>${[0, 1, 2].map((c) => (r === 0 ? `<th>${sentence(c, 2)}</th>` : `<td>${sentence(r + c, 3)}</td>`)).join('')}</tr>`;
      section.push(`<table><tbody>${[0, 1, 2, 3].map(row).join('')}</tbody></table>`);
    }
    const html = section.join('');
    size += Buffer.byteLength(html);
    parts.push(html);
  }
  return parts.join('');
}

const html = pastedHtml(kb);
const fmt = (x) => x.toFixed(0);
const { server, browser, close } = await pagesInChromium('paste', ['host'], { minify: false });
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  page.on('pageerror', (error) => console.error('page:', error.message));
  await page.goto(`${server.origin}/host.html`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');

  // ---- The paste, the three targets in turn (a round to warm them up first).
  const kinds = ['box', 'plain', 'ours'];
  const times = { box: [], plain: [], ours: [] };
  const longest = { box: [], plain: [], ours: [] };
  let blocks = {};
  for (let r = -1; r < rounds; r++) {
    const order = r % 2 === 0 ? kinds : [...kinds].reverse();
    const line = [];
    for (const kind of order) {
      await page.evaluate((kind) => window.bench.pasteTarget(kind), kind);
      const res = await page.evaluate((html) => window.bench.paste(html), html);
      blocks[kind] = res.blocks;
      if (r < 0) continue;
      times[kind].push(res.ms);
      longest[kind].push(res.longest);
      line.push(`${kind} ${fmt(res.ms)} ms (longest task ${fmt(res.longest)} ms)`);
    }
    if (r >= 0) console.log(`paste round ${r + 1}: ${line.join(', ')}`);
  }
  const m = (kind) => median(times[kind]);
  const pasteRatio = m('ours') / m('plain');
  const pasteHolds = pasteRatio <= 2;
  console.log(`load: ${execFileSync('uptime', { encoding: 'utf8' }).trim()}`);
  console.log(
    `paste of ${(Buffer.byteLength(html) / 1000).toFixed(0)} KB of HTML (medians of ${rounds}): ours ${fmt(m('ours'))} ms (longest task ${fmt(median(longest.ours))} ms, ${blocks.ours} blocks), ` +
      `plain kit ${fmt(m('plain'))} ms (${fmt(median(longest.plain))} ms, ${blocks.plain} blocks), plain editable box ${fmt(m('box'))} ms (${fmt(median(longest.box))} ms); ` +
      `ours / plain kit ${pasteRatio.toFixed(2)}, ours / box ${(m('ours') / m('box')).toFixed(2)}, plain kit / box ${(m('plain') / m('box')).toFixed(2)} — goal within 2× of the plain kit: ${pasteHolds ? 'holds' : 'NOT held'}`
  );

  // ---- Where the pastes spend their time: ours and the plain kit's.
  for (const kind of ['ours', 'plain']) {
    await page.evaluate((kind) => window.bench.pasteTarget(kind), kind);
    const pasteProfile = await profiled(page, () => page.evaluate((html) => window.bench.paste(html), html), kind === 'ours' ? 24 : 12);
    console.log(`profile of the ${kind === 'ours' ? 'host' : 'plain kit'}'s paste (self time):\n  ${pasteProfile.join('\n  ')}`);
  }

  for (const kind of ['box', 'plain', 'ours']) {
    await page.evaluate((kind) => window.bench.pasteTarget(kind), kind);
    console.log(`timeline of the ${kind} paste: ${await timelineOf(page, () => page.evaluate((html) => window.bench.paste(html), html))}`);
  }

  // ---- Opening the pasted document from its cached state.
  const bytes = await page.evaluate(() => window.bench.keepPastedState());
  const opening = { ours: [], plain: [] };
  for (let r = -1; r < rounds; r++) {
    for (const kind of r % 2 === 0 ? ['plain', 'ours'] : ['ours', 'plain']) {
      const res = await page.evaluate(({ kind, n }) => window.bench.openCached(kind, n), { kind, n: blocks.ours });
      if (r < 0) continue;
      opening[kind].push(res.ms);
      console.log(`opening round ${r + 1} ${kind.padEnd(5)}: ${res.blocks} blocks shown, first paint after ${fmt(res.ms)} ms`);
    }
  }
  const ours = median(opening.ours);
  const plain = median(opening.plain);
  const openHolds = ours < 1000 && ours / plain <= 2;
  console.log(
    `opening the pasted document from a ${(bytes / 1024).toFixed(0)} KiB cached state (medians of ${rounds}): ours ${fmt(ours)} ms, yjs plus a plain-kit editor ${fmt(plain)} ms; ` +
      `ratio ${(ours / plain).toFixed(2)} — goal under 1 s and within 2×: ${openHolds ? 'holds' : 'NOT held'}`
  );
  for (const kind of ['plain', 'ours']) {
    console.log(`timeline of the ${kind} opening: ${await timelineOf(page, () => page.evaluate(({ kind, n }) => window.bench.openCached(kind, n), { kind, n: blocks.ours }))}`);
  }
  const openProfile = await profiled(page, () => page.evaluate((n) => window.bench.openCached('ours', n), blocks.ours), 20);
  console.log(`profile of our opening (self time):\n  ${openProfile.join('\n  ')}`);
  if (!pasteHolds || !openHolds) process.exitCode = 1;
} finally {
  await close();
}
