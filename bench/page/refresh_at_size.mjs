#!/usr/bin/env node
// refresh_at_size: the metadata poll's forced refresh on a local workspace
// of 100,000 objects (90,000 pages, 1,000 of them in the sidebar tree, and
// a Type "Livre" of 10,000 objects with 5 values each, made by the generator
// of the benches at size, bench/page/at_size.mjs), with a table view of the Type open in a page,
// in Debian's Chromium (headless) through ombrel-loopback.
//
// Measured, for each program given (the second one, when given, in the same
// run and on a copy of the same data folder: a baseline):
//   - left alone for 35 s (at least one forced tick): the longest task (Long
//     Tasks API), the longest gap between animation frames, and the
//     commands the page sent meanwhile;
//   - one value of one Livre changed elsewhere (a command sent by another
//     client of the same host, as another window does), or its name with
//     --change nom (every list of objects the page holds is then a new one):
//     the time until its row shows it, the longest task and frame gap
//     meanwhile, and how many rows of the table were touched in the DOM.
// Exits 1 when a goal does not hold: no task over 50 ms in either window;
// the change shown within one forced cycle (31 s) and, for a value, only its row touched.
//
//   node bench/page/refresh_at_size.mjs <ombrel-loopback> [<baseline ombrel-loopback>] [--objects 100000] [--idle 35] [--data <folder>] [--profile 1]
//     [--change valeur|nom]
//
// --profile 1 adds, for the change, each task of the page over 40 ms with the
// functions of most self time in it (Chromium's timeline and profiler; the
// profiler makes the tasks longer).
//
// The data folder is made once, by the last program given (the baseline's
// workspace schema, which the other migrates on opening) and the generator
// of the benches at size (bench/page/at_size.mjs); each program runs on a
// copy of it. With --data, it is kept in that folder and taken from there by
// the next runs.
//
// Needs app/e2e's npm dependencies and /usr/bin/chromium; OMBREL_SERVER_PORT
// chooses the embedded server's port (3001 by default).
import { execFileSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { arg } from './common.mjs';
import { atSizeData } from './at_size.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const e2e = (file) => import(pathToFileURL(path.resolve(here, '../../app/e2e', file)).href);
const { insertTypeTableView, killLiveHosts, launchChromium, pageCommands, startLoopbackHost, tabsForNextLoad } = await e2e('loopback_page.mjs');

const programs = process.argv.slice(2).filter((word, i, all) => !word.startsWith('--') && !all[i - 1]?.startsWith('--'));
const changeKind = process.argv.includes('--change') ? process.argv[process.argv.indexOf('--change') + 1] : 'valeur';
if (changeKind !== 'valeur' && changeKind !== 'nom') {
  console.error(`--change : « ${changeKind} » n'est ni « valeur » ni « nom »`);
  process.exit(2);
}
const kept = process.argv.includes('--data') ? process.argv[process.argv.indexOf('--data') + 1] : null;
if (programs.length === 0) {
  console.error('usage : node bench/page/refresh_at_size.mjs <ombrel-loopback> [<ombrel-loopback de référence>] [--objects 100000] [--idle 35] [--data <dossier>] [--profile 1] [--change valeur|nom]');
  process.exit(2);
}
const total = arg('--objects', 100000);
const idleSeconds = arg('--idle', 35);
const profile = arg('--profile', 0) === 1;
const typed = Math.min(10000, Math.floor(total / 10));
const inTree = Math.min(1000, total - typed);
const BATCH = 500;
const GOALS = { task: 50, cycleMs: 31000 };

const work = mkdtempSync(path.join(tmpdir(), 'ombrel-refresh-bench-'));
let host;
let browser;
const deadline = setTimeout(() => {
  console.error('refresh_at_size : délai dépassé');
  killLiveHosts();
  rmSync(work, { recursive: true, force: true });
  process.exit(2);
}, 3_600_000);


// In the page: every long task and every gap between animation frames, with
// the time it ended, until `window.__watch.stop()`.
const watch = () => {
  const tasks = [];
  const gaps = [];
  const observer = new PerformanceObserver((list) => tasks.push(...list.getEntries().map((e) => [e.startTime + e.duration, e.duration])));
  observer.observe({ type: 'longtask', buffered: false });
  let last = performance.now();
  let running = true;
  const frame = (now) => {
    gaps.push([now, now - last]);
    last = now;
    if (running) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  window.__watch = {
    since: performance.now(),
    stop() {
      running = false;
      observer.disconnect();
      const longest = (entries) => entries.reduce((a, [, d]) => Math.max(a, d), 0);
      return { task: longest(tasks), gap: longest(gaps) };
    }
  };
};
const stopWatch = (page) => page.evaluate(() => window.__watch.stop());

// Chromium's timeline and profiler over `run`: each task of the page's main
// thread longer than `over` ms, with the functions of most self time in it.
async function longTasksProfiled(page, run, over = 40, top = 10) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.start', { traceConfig: { includedCategories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] }, transferMode: 'ReportEvents' });
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  await cdp.send('Profiler.start');
  await run();
  const { profile } = await cdp.send('Profiler.stop');
  await cdp.send('Tracing.end');
  await complete;
  await cdp.detach();
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const tasks = events.filter((e) => e.name === 'RunTask' && e.ph === 'X' && e.dur / 1000 > over && (!main || (e.pid === main.pid && e.tid === main.tid)));
  const nodes = new Map(profile.nodes.map((node) => [node.id, node]));
  const stamps = [];
  let at = profile.startTime;
  profile.samples.forEach((id, i) => {
    at += profile.timeDeltas[i] ?? 0;
    stamps.push([at, id, (profile.timeDeltas[i + 1] ?? 0) / 1000]);
  });
  return tasks.map((task) => {
    const self = new Map();
    for (const [stamp, id, ms] of stamps) {
      if (stamp < task.ts || stamp > task.ts + task.dur) continue;
      const f = nodes.get(id).callFrame;
      const key = `${f.functionName || '(anonymous)'} (${f.url.split('/').pop() || '(native)'}:${f.lineNumber + 1}:${f.columnNumber + 1})`;
      self.set(key, (self.get(key) ?? 0) + ms);
    }
    // The engine's own steps in it too (style, layout, parsing), which the profiler counts as "(program)".
    const steps = new Map();
    for (const e of events)
      if (e.ph === 'X' && e.pid === task.pid && e.tid === task.tid && e.ts >= task.ts && e.ts + e.dur <= task.ts + task.dur && e !== task)
        steps.set(e.name, (steps.get(e.name) ?? 0) + e.dur / 1000);
    const engine = [...steps].sort((a, b) => b[1] - a[1]).slice(0, 5).map(([name, ms]) => `${ms.toFixed(1)} ms  [${name}]`);
    return { ms: task.dur / 1000, top: [...[...self].sort((a, b) => b[1] - a[1]).slice(0, top).map(([key, ms]) => `${ms.toFixed(1)} ms  ${key}`), ...engine] };
  });
}

// The commands the page sends, counted by name.
function countCommands(page) {
  let sent = new Map();
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (!url.pathname.startsWith('/ipc/')) return;
    const name = decodeURIComponent(url.pathname.slice(5));
    sent.set(name, (sent.get(name) ?? 0) + 1);
  });
  return () => {
    const counted = sent;
    sent = new Map();
    return counted;
  };
}

async function makeData(program, dataDir) {
  const made = Date.now();
  const data = await atSizeData(program, dataDir, path.join(work, 'profile-make'), { pages: total - typed, roots: inTree, livres: typed, events: 0, tasks: 0, milestone: 0, triage: 0 });
  const madeSeconds = (Date.now() - made) / 1000;
  const { definitions, workspaceId } = data;
  const livre = { id: data.livreType };
  host = await startLoopbackHost(program, dataDir);
  browser = await launchChromium(path.join(work, 'profile-make'));
  const page = await browser.newPage();
  await page.goto(host.entry);
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 120_000 });
  const { ok } = pageCommands(page);
  const reading = await ok('create_object', { object: { object_type_id: 'page', name: 'Lectures', placement: { parent_entry_id: null, position: null } } });
  const sheet = '.kept-sheet-host:not([hidden])';
  const editor = page.locator(`${sheet} .rte-host .ProseMirror`);
  await tabsForNextLoad(page, workspaceId, { tabs: [{ id: reading.id, kind: 'object' }], activeId: reading.id });
  await page.reload();
  await editor.waitFor({ timeout: 120_000 });
  await insertTypeTableView(page, editor, livre.id);
  await editor.locator('.dbview-block tbody tr[data-object-id]').first().waitFor({ timeout: 120_000 });
  await page.waitForTimeout(2500); // the document and the tab list are saved after their own delays
  await browser.close();
  browser = null;
  await host.stop();
  host = null;
  return { madeSeconds, definitions, workspaceId, readingId: reading.id };
}

async function measure(program, template, { definitions, workspaceId, readingId }, label) {
  const dataDir = path.join(work, `data-${label}`);
  cpSync(template, dataDir, { recursive: true });
  host = await startLoopbackHost(program, dataDir);
  browser = await launchChromium(path.join(work, `profile-${label}`));
  const page = await browser.newPage();
  await page.setViewportSize({ width: 1280, height: 860 });
  const commands = countCommands(page);
  await page.goto(host.entry);
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 180_000 });
  await tabsForNextLoad(page, workspaceId, { tabs: [{ id: readingId, kind: 'object' }], activeId: readingId });
  await page.reload();
  const sheet = '.kept-sheet-host:not([hidden])';
  const rows = `${sheet} .dbview-block tbody tr[data-object-id]`;
  await page.locator(rows).first().waitFor({ timeout: 180_000 });
  // The opening's own work (its full reads, the background index builds) is over before the watch.
  await page.waitForTimeout(5000);
  commands();

  // ---- Left alone: at least one forced tick.
  await page.evaluate(watch);
  await page.waitForTimeout(idleSeconds * 1000);
  const idle = await stopWatch(page);
  const idleCommands = commands();

  // ---- One value changed elsewhere: the first row's « Auteur », by a command the stores know nothing of.
  const target = await page.evaluate((rows) => document.querySelector(rows).dataset.objectId, rows);
  const cellsOf = (id) => page.evaluate(([rows, id]) => document.querySelector(`${rows}[data-object-id="${id}"]`)?.textContent ?? '', [rows, id]);
  const before = await cellsOf(target);
  await page.evaluate(([rows]) => {
    window.__touched = new Set();
    const body = document.querySelector(rows).parentElement;
    window.__rowsObserver = new MutationObserver((records) => {
      for (const record of records) {
        const node = record.target.nodeType === 1 ? record.target : record.target.parentElement;
        const row = node?.closest('tr[data-object-id]');
        window.__touched.add(row ? row.dataset.objectId : '(table)');
      }
    });
    window.__rowsObserver.observe(body, { subtree: true, childList: true, characterData: true, attributes: true });
  }, [rows]);
  await page.evaluate(watch);
  let shownMs = NaN;
  const changeWindow = async () => {
    const changedAt = Date.now();
    // A raw command from the page's origin: the stores know nothing of it, as of a change made in another window.
    const [command, args, shown] =
      changeKind === 'nom'
        ? ['rename_object', { id: target, name: 'Livre renommé ailleurs', changedBy: null }, 'Livre renommé ailleurs']
        : ['set_property_value', { objectId: target, propertyDefinitionId: definitions.author, value: JSON.stringify('Auteur changé ailleurs'), changedBy: null }, 'Auteur changé ailleurs'];
    const answer = await page.evaluate(async ([command, args]) => {
      const r = await fetch(`/ipc/${command}`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
      return { status: r.status, text: await r.text() };
    }, [command, args]);
    if (answer.status !== 200) throw new Error(`${command} : ${answer.status} ${answer.text}`);
    for (;;) {
      const text = await cellsOf(target);
      if (text !== before && text.includes(shown)) {
        shownMs = Date.now() - changedAt;
        break;
      }
      if (Date.now() - changedAt > 65_000) break;
      await page.waitForTimeout(100);
    }
    await page.waitForTimeout(2000);
  };
  const profiled = profile ? await longTasksProfiled(page, changeWindow) : (await changeWindow(), null);
  const change = await stopWatch(page);
  const touched = await page.evaluate(() => {
    window.__rowsObserver.disconnect();
    return [...window.__touched];
  });
  const changeCommands = commands();
  await browser.close();
  browser = null;
  await host.stop();
  host = null;
  return { idle, idleCommands, change, shownMs, touched, target, changeCommands, profiled };
}

try {
  const template = kept ?? path.join(work, 'data');
  const madeFile = path.join(template, 'refresh-bench.json');
  let made;
  if (kept && existsSync(madeFile)) {
    made = JSON.parse(readFileSync(madeFile, 'utf8'));
  } else {
    mkdirSync(template, { recursive: true });
    made = await makeData(programs[programs.length - 1], template);
    writeFileSync(madeFile, JSON.stringify(made));
  }
  const { madeSeconds } = made;
  const results = [];
  for (const [i, program] of programs.entries()) results.push(await measure(program, template, made, i === 0 ? 'mesuré' : 'référence'));
  const load = execFileSync('uptime', { encoding: 'utf8' }).trim();
  const ms = (x) => `${Number.isNaN(x) ? '—' : x.toFixed(0)} ms`;
  const listed = (counted) => [...counted].sort((a, b) => b[1] - a[1]).map(([name, n]) => `${name} ×${n}`).join(', ') || 'aucune';
  console.log(`refresh_at_size : ${total} objets (${typed} « Livre » à 5 valeurs, ${inTree} pages dans l'arbre ; faits en ${madeSeconds.toFixed(0)} s), une vue table du Type ouverte`);
  console.log(`  charge : ${load}`);
  const missed = [];
  for (const [i, r] of results.entries()) {
    const name = i === 0 ? programs[0] : `référence ${programs[i]}`;
    console.log(`  ${name}`);
    console.log(`    laissée seule ${idleSeconds} s : plus longue tâche ${ms(r.idle.task)}, plus long écart entre deux images ${ms(r.idle.gap)}`);
    console.log(`      commandes : ${listed(r.idleCommands)}`);
    console.log(`    ${changeKind === 'nom' ? 'un nom changé' : 'une valeur changée'} ailleurs : montrée en ${ms(r.shownMs)}, plus longue tâche ${ms(r.change.task)}, plus long écart ${ms(r.change.gap)}, lignes touchées : ${r.touched.length} (${r.touched.slice(0, 5).join(', ')})`);
    console.log(`      commandes : ${listed(r.changeCommands)}`);
    for (const task of r.profiled ?? []) console.log(`      profil d'une tâche longue (${ms(task.ms)}) :\n        ${task.top.join('\n        ')}`);
    if (i === 0) {
      if (!(r.idle.task <= GOALS.task && r.change.task <= GOALS.task)) missed.push('plus longue tâche');
      if (!(r.shownMs <= GOALS.cycleMs)) missed.push('changement montré');
      // A renamed row takes its place among rows sorted by name: the rows it passes move too.
      if (changeKind === 'valeur' && !(r.touched.length === 1 && r.touched[0] === r.target)) missed.push('seule la ligne changée');
    }
  }
  if (results.length > 1) {
    const [a, b] = results;
    const ratio = (x, y) => (y > 0 ? (x / y).toFixed(2) : '—');
    console.log(`  rapports au programme de référence : seule, tâche ${ratio(a.idle.task, b.idle.task)}×, écart ${ratio(a.idle.gap, b.idle.gap)}× ; changement, tâche ${ratio(a.change.task, b.change.task)}×, écart ${ratio(a.change.gap, b.change.gap)}×`);
  }
  if (missed.length) console.log(`  objectif manqué : ${missed.join(', ')}`);
  process.exitCode = missed.length ? 1 : 0;
} finally {
  clearTimeout(deadline);
  await browser?.close();
  await host?.stop();
  rmSync(work, { recursive: true, force: true });
}
