#!/usr/bin/env node
// board_bench: a board of --elements elements (--connectors of them
// connectors; bench/page/pages/board-records.js) in the desktop window users
// run (WebKitGTK, under Xvfb) beside Debian's Chromium (headless, through
// ombrel-loopback) on the same data folder, each beside a plain page that
// draws the same shapes on a bare 2D canvas in the same engine (static_window
// for WebKitGTK), all measured by the same animation-frame probe
// (board_probe.js): the switch to the board's tab from the page "Autre" (the
// first one, then the median of three more), then in full view ("Tout voir")
// a pan by wheel steps, a zoom by Ctrl+wheel steps and a drag of every
// element, 3 s each. The board is made once through the program: pasted whole
// as a board copy, and stored. --rounds rounds of the four; the medians are
// printed side by side with each one's ratio to its plain page, and the
// machine's load.
//
//   node bench/window/board_bench.mjs <ombrel> <ombrel-loopback> <static_window> [--elements 2000] [--connectors 400] [--rounds 3]
//     [--data DIR] [--only KIND] [--profile FILE]
//
// --data keeps the data folder in DIR and uses it again when it is there;
// --only runs one of the four kinds ("fenêtre", "fenêtre, page simple",
// "Chromium", "Chromium, page simple"), given again for another; --profile writes the program's CPU
// profile in Chromium during the first switch to FILE-1.cpuprofile and during
// the drag to FILE-2.cpuprofile (then -3, -4 for the next rounds); a FILE
// ending in .json takes Chromium's performance trace instead (FILE-1.json…),
// where the script compilations and the collections of garbage show.
//
// Runs itself under xvfb-run; needs app/e2e's npm dependencies and
// /usr/bin/chromium. The embedded server takes a free port of its own.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { arg } from '../page/common.mjs';
import { boardRecords } from '../page/pages/board-records.js';
import { median, probeText, windowBench, windowBenchArguments } from './probe_runs.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const { program, loopback, plainWindow, textArg, textArgs } = windowBenchArguments(fileURLToPath(import.meta.url), 'usage : node bench/window/board_bench.mjs <ombrel> <ombrel-loopback> <static_window> [--elements 2000] [--connectors 400] [--rounds 3]');

const e2e = (file) => import(pathToFileURL(path.resolve(here, '../../app/e2e', file)).href);
const { killLiveHosts, launchChromium, launchSharedChromium, pageCommands, startLoopbackHost, startNotesWorkspace, storedElements } = await e2e('loopback_page.mjs');

const elements = arg('--elements', 2000);
const connectors = arg('--connectors', 400);
const rounds = arg('--rounds', 3);
const keptData = textArg('--data') && path.resolve(textArg('--data'));
const only = textArgs('--only');
const profile = textArg('--profile') && path.resolve(textArg('--profile'));
const VIEWPORT = { width: 1360, height: 840 };
const probe = probeText('board_probe.js');
// In 45 columns, the whole board fits the window above the smallest zoom.
const records = boardRecords({ elements, connectors, columns: 45 });

const { work, dataDir, dataMade, kinds: benchKinds, finish } = await windowBench({ name: 'board_bench', keptData, program, loopback, plainWindow, probe, viewport: VIEWPORT, startLoopbackHost, killLiveHosts, profile });

// The board "Banc", pasted whole as a board copy and stored, and the page
// "Autre"; both stay open in tabs, "Autre" in front.
async function makeData() {
  const host = await startLoopbackHost(loopback, dataDir);
  const browser = await launchChromium(path.join(work, 'profile-make'));
  try {
    const page = await browser.newPage({ viewport: VIEWPORT });
    await page.goto(host.entry);
    await startNotesWorkspace(page, 'Camille');
    const { ok } = pageCommands(page);
    const board = await ok('create_whiteboard', { name: 'Banc', parentEntryId: null, createdBy: null });
    await ok('create_object', { object: { object_type_id: 'page', name: 'Autre', placement: { parent_entry_id: null, position: null } } });
    await page.reload();
    const row = (name) => page.locator('aside.sidebar .row', { hasText: name }).first();
    await row('Banc').click();
    await page.getByRole('toolbar', { name: 'Outils whiteboard' }).waitFor({ timeout: 60000 });
    await page.locator('.wb-canvas canvas').first().waitFor({ timeout: 30000 });
    const payload = { kind: 'ombrel-wb', format: 2, schemaVersion: 1, workspaceId: null, boardId: null, elements: records };
    const html = `<div data-ombrel-wb="${Buffer.from(JSON.stringify(payload)).toString('base64')}"></div>`;
    await page.evaluate((html) => {
      document.querySelector('.wb-canvas').focus();
      const data = new DataTransfer();
      data.setData('text/html', html);
      document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, html);
    const boardId = board.object_id ?? board.objectId ?? board.id;
    const end = Date.now() + 120000;
    while ((await storedElements(page, boardId)).length < elements) {
      if (Date.now() > end) throw new Error(`le tableau n'a pas été enregistré (${(await storedElements(page, boardId)).length} éléments)`);
      await page.waitForTimeout(500);
    }
    await row('Autre').click();
    await page.locator('.kept-sheet-host:not([hidden]) .rte-host .ProseMirror').waitFor({ timeout: 60000 });
    await page.waitForTimeout(2500);
  } finally {
    await browser.close();
    await host.stop();
  }
}

// The plain page: the same shapes drawn by the bare canvas, its probe with it.
function writePlainPage(file) {
  const bare = readFileSync(path.join(here, '../page/pages/bare-board-canvas.js'), 'utf8').replace('export class BareBoard', 'class BareBoard');
  writeFileSync(
    file,
    `<!doctype html><html lang="fr"><head><meta charset="utf-8"><title>Tableau simple</title><style>html, body { margin: 0; overflow: hidden; }</style>
<script>window.BOARD_RECORDS = ${JSON.stringify(records)};
${bare}
window.BareBoard = BareBoard;</script><script>${probe}</script></head><body><div id="bare-host" hidden></div></body></html>`
  );
}

const figures = (records) => {
  if (records['échec']) throw new Error(`la sonde a échoué : ${records['échec'].error}`);
  const first = records['onglet, premier passage'];
  const again = records['onglet'];
  const pan = records['déplacement'];
  const zoom = records['zoom'];
  const drag = records['glisser tout'];
  return {
    "passage à l'onglet, la première fois (ms)": first.ms,
    "passage à l'onglet, les suivantes (ms)": again.ms,
    'déplacement (images/s)': pan.perSecond,
    'déplacement, plus long écart (ms)': pan.longestGapMs,
    'zoom (images/s)': zoom.perSecond,
    'zoom, plus long écart (ms)': zoom.longestGapMs,
    'glisser tout (images/s)': drag.perSecond,
    'glisser tout, écart p95 (ms)': drag.p95GapMs,
    'glisser tout, plus long écart (ms)': drag.longestGapMs
  };
};

try {
  if (!dataMade) await makeData();
  const plainPage = path.join(work, 'plain.html');
  writePlainPage(plainPage);
  const chromium = await launchSharedChromium();
  const kinds = benchKinds(chromium, plainPage, only);
  const runs = Object.fromEntries(Object.keys(kinds).map((kind) => [kind, []]));
  const loads = [];
  try {
    for (let r = 0; r < rounds; r++)
      for (const [kind, run] of Object.entries(kinds)) {
        loads.push(readFileSync('/proc/loadavg', 'utf8').split(' ')[0]);
        runs[kind].push(figures(await run()));
      }
  } finally {
    await chromium.close();
  }
  const load = execFileSync('uptime', { encoding: 'utf8' }).trim();
  console.log(`board_bench : un tableau de ${elements} éléments dont ${connectors} liens, en vue entière, à côté d'une page simple qui dessine les mêmes formes sur un canevas nu ; médianes de ${rounds} tours, fenêtre (WebKitGTK sous Xvfb) et Chromium (sans écran)`);
  console.log(`  charge : ${load} (au début de chaque passage : ${loads.join(' ')})`);
  const ratio = (a, b) => `${(a / b).toFixed(2)}×`;
  const all = Object.values(runs).find((list) => list.length > 0);
  for (const name of Object.keys(all[0])) {
    const m = Object.fromEntries(Object.entries(runs).map(([kind, list]) => [kind, median(list.map((run) => run[name]))]));
    console.log(`  ${name}`);
    console.log(`    fenêtre ${m.fenêtre} (page simple ${m['fenêtre, page simple']}, ${ratio(m.fenêtre, m['fenêtre, page simple'])}) ; Chromium ${m.Chromium} (page simple ${m['Chromium, page simple']}, ${ratio(m.Chromium, m['Chromium, page simple'])})`);
    console.log(`    [${Object.entries(runs).map(([kind, list]) => `${kind} ${list.map((run) => run[name]).join(' ')}`).join(' ; ')}]`);
  }
} finally {
  finish();
}
