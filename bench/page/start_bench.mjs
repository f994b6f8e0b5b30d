#!/usr/bin/env node
// start_bench: the page's start in Debian's Chromium (headless) through
// ombrel-loopback, on a data folder that went through the first run and
// holds 1,000 pages placed in the tree. Each round loads the page with the
// browser's cache off (as the window does from the program's own files)
// until the sidebar is drawn with the rows it draws and a page is editable, then a static page
// with the same fonts, the same style sheets and the sidebar's markup copied
// from the live page (served from the same origin); the two alternate round
// after round and the medians are printed with their ratio and the
// machine's load. Also printed: the JavaScript the page fetched before its
// first screen was drawn and before its preload began (uncompressed bytes,
// files), against the goal of 1 MB, and what the preload fetched afterwards.
// Exits 1 when a goal does not hold (≤ 2× the static page, ≤ 1 MB).
//
// Before that, the onboarding's last choice as a newcomer meets it: each
// round a fresh data folder and browser profile, the name step passed, then
// "Notes et documentation" until the welcome page is editable, split by the
// commands' times as the page sent them into the workspace's creation, its
// opening, the sample pages and the first page's opening (with, inside them,
// the time of the search and reference indexes and of the content migrations),
// and the first load until "Bienvenue dans Ombrel". With `--baseline`, the
// rounds alternate with another build of ombrel-loopback and every figure
// is printed beside its baseline with their ratio.
//
//   node bench/page/start_bench.mjs <ombrel-loopback> [--objects 1000] [--rounds 7]
//        [--onboarding-rounds 5] [--baseline <ombrel-loopback of the baseline>]
//
// Needs app/e2e's npm dependencies and /usr/bin/chromium; OMBREL_SERVER_PORT
// chooses the embedded server's port (3001 by default).
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { arg, median } from './common.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const e2e = (file) => import(pathToFileURL(path.resolve(here, '../../app/e2e', file)).href);
const { killLiveHosts, launchChromium, launchSharedChromium, pageCommands, startLoopbackHost, startNotesWorkspace } = await e2e('loopback_page.mjs');

const program = process.argv[2];
if (!program || program.startsWith('--')) {
  console.error('usage : node bench/page/start_bench.mjs <ombrel-loopback> [--objects 1000] [--rounds 7]');
  process.exit(2);
}
const objectCount = arg('--objects', 1000);
const rounds = arg('--rounds', 7);
const onboardingRounds = arg('--onboarding-rounds', 5);
const baselineAt = process.argv.indexOf('--baseline');
const baseline = baselineAt > 0 ? process.argv[baselineAt + 1] : null;
const RATIO_GOAL = 2;
const JS_GOAL = 1_000_000;

const EDITABLE_PAGE = '.kept-sheet-host:not([hidden]) .rte-host .ProseMirror[contenteditable="true"]';

// ---- The onboarding's last choice -------------------------------------------

// The commands of each part of the last choice, by name, in the page's clock.
const INDEX_COMMANDS = new Set(['build_search_index', 'rebuild_reference_index', 'reindex_object']);
const isMigration = (name) => /_migration_batch$/.test(name);

/** One newcomer's run on a fresh data folder: the figures of the first load and of the last choice, in ms. */
async function onboardingRound(program, browser) {
  const folder = mkdtempSync(path.join(tmpdir(), 'ombrel-onboarding-bench-'));
  mkdirSync(path.join(folder, 'data'));
  const started = await startLoopbackHost(program, path.join(folder, 'data'));
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  try {
    const page = await context.newPage();
    // Every command as the page sends it, through its one road (the browser's resource timeline and its
    // request events both came out short in some rounds, more often for one build than the other).
    await page.addInitScript(() => {
      const sent = [];
      Object.defineProperty(window, '__benchCommands', { value: sent });
      const fetch = window.fetch;
      window.fetch = function (input, init) {
        const url = String(input);
        const answer = fetch.call(this, input, init);
        if (!url.includes('/ipc/')) return answer;
        const command = { name: decodeURIComponent(url.slice(url.indexOf('/ipc/') + 5)), start: performance.now(), end: Infinity };
        sent.push(command);
        const settled = () => (command.end = performance.now());
        answer.then(settled, settled);
        return answer;
      };
    });
    await page.goto(started.entry);
    await page.getByText('Bienvenue dans Ombrel').waitFor({ timeout: 60_000 });
    const welcome = await page.evaluate(() => performance.now());
    await page.getByRole('button', { name: 'Commencer' }).click();
    await page.getByLabel('Votre nom').fill('Camille');
    await page.getByRole('button', { name: 'Continuer' }).click();
    const card = page.getByRole('button', { name: /Notes et documentation/ });
    await card.waitFor({ timeout: 30_000 });
    // A newcomer reads the step for a while: what the page fetches meanwhile has arrived.
    await page.waitForLoadState('networkidle');
    const clicked = await card.evaluate((button) => {
      const at = performance.now();
      button.click();
      return at;
    });
    const editable = await page
      .waitForFunction((selector) => document.querySelector(selector) !== null && performance.now(), EDITABLE_PAGE, { polling: 'raf', timeout: 60_000 })
      .then((handle) => handle.jsonValue());
    const commands = (await page.evaluate(() => window.__benchCommands)).filter(
      (command) => command.start >= clicked && command.start <= editable
    );
    const first = (name) => commands.find((command) => command.name === name);
    const created = first('create_local_workspace')?.end ?? clicked;
    const pagesStart = first('create_object')?.start ?? created;
    const pagesEnd = Math.max(pagesStart, ...commands.filter((command) => command.name === 'reindex_object').map((command) => command.end));
    const spent = (keep) => commands.filter((command) => keep(command.name)).reduce((total, command) => total + (command.end - command.start), 0);
    const within = (from, to) => commands.filter((command) => command.start >= from && command.start < to).length;
    return {
      welcome,
      total: editable - clicked,
      creation: created - clicked,
      opening: pagesStart - created,
      pages: pagesEnd - pagesStart,
      firstOpen: editable - pagesEnd,
      indexes: spent((name) => INDEX_COMMANDS.has(name)),
      migrations: spent(isMigration),
      commands: commands.length,
      openingCommands: within(created, pagesStart),
      pagesCommands: within(pagesStart, pagesEnd),
      firstOpenCommands: within(pagesEnd, editable + 1)
    };
  } finally {
    await context.close();
    await started.stop();
    rmSync(folder, { recursive: true, force: true });
  }
}

const ONBOARDING_FIGURES = [
  ['welcome', 'premier chargement → « Bienvenue dans Ombrel »'],
  ['total', '« Notes et documentation » → la page modifiable'],
  ['creation', "  création de l'espace (jusqu'à la réponse de create_local_workspace)"],
  ['opening', "  ouverture de l'espace (jusqu'à la première page d'exemple)"],
  ['pages', "  pages d'exemple (créées, remplies, indexées)"],
  ['firstOpen', '  première ouverture (écran principal et page modifiable)'],
  ['indexes', '  dont index de recherche et de références (durée des commandes)'],
  ['migrations', '  dont migrations de contenu (durée des commandes)'],
  ['commands', '  commandes envoyées'],
  ['openingCommands', "    à l'ouverture"],
  ['pagesCommands', "    pour les pages d'exemple"],
  ['firstOpenCommands', '    à la première ouverture']
];

async function benchOnboarding() {
  const programs = baseline ? [['référence', baseline], ['mesurée', program]] : [['mesurée', program]];
  const runs = new Map(programs.map(([label]) => [label, []]));
  const browser = await launchSharedChromium();
  const loadBefore = execFileSync('uptime', { encoding: 'utf8' }).trim();
  try {
    // The programs alternate round after round, so that a busy machine slows both alike.
    for (let r = 0; r < onboardingRounds; r++) {
      for (const [label, executable] of programs) runs.get(label).push(await onboardingRound(executable, browser));
    }
  } finally {
    await browser.close();
  }
  const load = execFileSync('uptime', { encoding: 'utf8' }).trim();
  console.log(`start_bench, premier choix : ${onboardingRounds} tours${baseline ? ' en alternance avec la référence' : ''}, dossier et profil neufs à chaque tour`);
  console.log(`  charge avant : ${loadBefore}`);
  console.log(`  charge après : ${load}`);
  const figure = (label, key) => median(runs.get(label).map((run) => run[key]));
  for (const [key, text] of ONBOARDING_FIGURES) {
    const unit = key === 'commands' || key.endsWith('Commands') ? '' : ' ms';
    const measured = figure('mesurée', key);
    const shown = (value) => `${value.toFixed(0).padStart(6)}${unit}`;
    if (!baseline) console.log(`  ${text} : médiane ${shown(measured)}`);
    else {
      const before = figure('référence', key);
      const ratio = before > 0 ? ` (${(measured / before).toFixed(2)}×)` : '';
      console.log(`  ${text} : médiane ${shown(measured)}, référence ${shown(before)}${ratio}`);
    }
  }
}

if (onboardingRounds > 0) {
  const deadline = setTimeout(() => {
    console.error('start_bench : délai dépassé (premier choix)');
    killLiveHosts();
    process.exit(2);
  }, 120_000 * onboardingRounds * (baseline ? 2 : 1));
  try {
    await benchOnboarding();
  } finally {
    clearTimeout(deadline);
  }
}
if (rounds <= 0) process.exit(0);

const work = mkdtempSync(path.join(tmpdir(), 'ombrel-start-bench-'));
const dataDir = path.join(work, 'data');
mkdirSync(dataDir);
let host;
let browser;
const closeAll = async () => {
  await browser?.close();
  await host?.stop();
  rmSync(work, { recursive: true, force: true });
};
const deadline = setTimeout(() => {
  console.error('start_bench : délai dépassé');
  killLiveHosts();
  rmSync(work, { recursive: true, force: true });
  process.exit(2);
}, 600_000);

// Resolves with the page's clock (ms since the navigation began) at the
// first frame where `drawn` holds, checked on every frame.
const drawnAt = (page, drawn, rows) => page.waitForFunction(drawn, rows, { polling: 'raf', timeout: 60_000 }).then((handle) => handle.jsonValue());

// The app's first screen: the sidebar's tree drawn with all its rows, and an
// editable page in the open sheet.
const appDrawn = (rows) =>
  document.querySelectorAll('aside.sidebar [role="treeitem"]').length >= rows &&
  document.querySelector('.kept-sheet-host:not([hidden]) .rte-host .ProseMirror[contenteditable="true"]') !== null &&
  document.fonts.status === 'loaded' &&
  performance.now();
// The static page's sidebar counts as drawn with all its rows too: the parser
// can show a first frame while only part of the markup has arrived.
const staticDrawn = (rows) => document.querySelectorAll('aside.sidebar [role="treeitem"]').length >= rows && document.fonts.status === 'loaded' && performance.now();

// The JavaScript files fetched so far, their uncompressed size in bytes.
const scripts = (page) =>
  page.evaluate(() =>
    performance
      .getEntriesByType('resource')
      .filter((entry) => new URL(entry.name).pathname.endsWith('.js'))
      .map((entry) => ({ name: new URL(entry.name).pathname, bytes: entry.decodedBodySize, start: entry.startTime }))
  );

try {
  host = await startLoopbackHost(program, dataDir);
  browser = await launchChromium(path.join(work, 'profile'));
  const page = await browser.newPage();
  await page.setViewportSize({ width: 1280, height: 860 });
  await page.goto(host.entry);
  await startNotesWorkspace(page, 'Camille');
  const { ok } = pageCommands(page);
  for (let i = 0; i < objectCount; i++) {
    const object = await ok('create_object', { object: { object_type_id: 'page', name: `Page ${String(i + 1).padStart(4, '0')}` } });
    await ok('place_object_in_tree', { objectId: object.id, parentEntryId: null, position: null });
  }
  // The welcome page open in its tab, which the next start restores.
  await page.locator('aside.sidebar').getByText('Bienvenue', { exact: true }).first().click();
  await page.locator(EDITABLE_PAGE).waitFor({ timeout: 30_000 });
  await page.waitForTimeout(1500); // the tab list's save runs after its own delay
  // The tree of a started page, which the static copy below takes its markup
  // from: the pages made above show in it after a reload.
  await page.reload();
  // The tree draws the rows in view of its many rows: some twenty of them.
  await page.locator('aside.sidebar [role="treeitem"]').nth(Math.min(objectCount, 20)).waitFor({ timeout: 30_000 });
  await page.locator(EDITABLE_PAGE).waitFor({ timeout: 30_000 });

  // The static page: every style sheet of the live page (its font faces
  // included) and the sidebar's markup, served from the same origin.
  const origin = new URL(host.entry).origin;
  const staticHtml = await page.evaluate(() => {
    const css = [...document.styleSheets]
      .map((sheet) => {
        try {
          return [...sheet.cssRules].map((rule) => rule.cssText).join('\n');
        } catch {
          return '';
        }
      })
      .join('\n');
    const sidebar = document.querySelector('aside.sidebar').outerHTML;
    const theme = document.documentElement.getAttribute('style') ?? '';
    return `<!doctype html><html lang="fr" style="${theme.replace(/"/g, '&quot;')}"><head><meta charset="utf-8"><title>Ombrel</title><style>${css}</style></head><body><div class="layout"><div class="body">${sidebar}<div class="content"></div></div></div></body></html>`;
  });
  // Both screens count as drawn once they show every row the live tree has now.
  const treeRows = await page.locator('aside.sidebar [role="treeitem"]').count();
  const staticPath = '/__start-bench-static.html';
  await browser.route(`${origin}${staticPath}`, (route) => route.fulfill({ contentType: 'text/html; charset=utf-8', body: staticHtml }));

  const cdp = await browser.newCDPSession(page);
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });

  const appTimes = [];
  const staticTimes = [];
  let first = null;
  let later = null;
  for (let r = 0; r < rounds; r++) {
    await page.goto(host.entry, { waitUntil: 'commit' });
    appTimes.push(await drawnAt(page, appDrawn, treeRows));
    const drawnTime = appTimes.at(-1);
    if (r === 0) {
      // The first load is what was asked for before the preload began (the
      // page marks that moment) and before the first screen was drawn; the
      // preload's share is what came after it.
      await page.waitForFunction(() => performance.getEntriesByName('ombrel:preload').length > 0, null, { timeout: 30_000 });
      await page.waitForLoadState('networkidle');
      const preloadAt = await page.evaluate(() => performance.getEntriesByName('ombrel:preload')[0].startTime);
      const all = await scripts(page);
      first = all.filter((file) => file.start < Math.min(preloadAt, drawnTime));
      later = all.filter((file) => !first.includes(file));
    }
    await page.goto(`${origin}${staticPath}`, { waitUntil: 'commit' });
    staticTimes.push(await drawnAt(page, staticDrawn, treeRows));
  }

  const sum = (files) => files.reduce((total, file) => total + file.bytes, 0);
  const appMedian = median(appTimes);
  const staticMedian = median(staticTimes);
  const ratio = appMedian / staticMedian;
  const jsBytes = sum(first);
  const load = execFileSync('uptime', { encoding: 'utf8' }).trim();
  console.log(`start_bench : ${objectCount} pages dans l'arbre (${treeRows} lignes attendues sur chaque écran), ${rounds} tours, cache du navigateur coupé`);
  console.log(`  charge : ${load}`);
  console.log(`  page jusqu'à la barre latérale dessinée et une page modifiable : médiane ${appMedian.toFixed(1)} ms (meilleur ${Math.min(...appTimes).toFixed(1)})`);
  console.log(`  page statique (mêmes polices, même barre latérale) : médiane ${staticMedian.toFixed(1)} ms (meilleur ${Math.min(...staticTimes).toFixed(1)})`);
  console.log(`  rapport : ${ratio.toFixed(2)}× (objectif ≤ ${RATIO_GOAL}×)`);
  console.log(`  JavaScript avant le premier écran : ${(jsBytes / 1e6).toFixed(3)} Mo non compressés en ${first.length} fichiers (objectif ≤ ${JS_GOAL / 1e6} Mo)`);
  for (const file of [...first].sort((a, b) => b.bytes - a.bytes).slice(0, 8)) console.log(`    ${(file.bytes / 1e3).toFixed(1).padStart(8)} ko ${file.name}`);
  console.log(`  préchargé ensuite : ${(sum(later) / 1e6).toFixed(3)} Mo en ${later.length} fichiers`);
  const missed = [];
  if (ratio > RATIO_GOAL) missed.push(`rapport ${ratio.toFixed(2)}× > ${RATIO_GOAL}×`);
  if (jsBytes > JS_GOAL) missed.push(`JavaScript ${(jsBytes / 1e6).toFixed(3)} Mo > 1 Mo`);
  if (missed.length) console.log(`  objectif manqué : ${missed.join(', ')}`);
  process.exitCode = missed.length ? 1 : 0;
} finally {
  clearTimeout(deadline);
  await closeAll();
}
