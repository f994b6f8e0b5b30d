#!/usr/bin/env node
// frames_bench: the desktop window users run (WebKitGTK, under Xvfb) beside
// Debian's Chromium (headless, through ombrel-loopback) on the same data
// folder, each beside a plain page of the same cells in the same engine
// (static_window for WebKitGTK), all measured by the same animation-frame
// probe (frame_probe.js): the window gets it through OMBREL_WINDOW_PROBE,
// Chromium as an init script, the plain page holds it. The data: a Type of
// 10,000 objects with five values each, made through the commands, and the
// page "Lectures" holding its table view; the plain page draws the same
// 10,000 rows whole when its button is pressed and filters their names in a
// field of its own, and draws the cards of a milestone's tasks whole when
// another button is pressed. The project holds one workstream of --tasks
// tasks, all assigned to the owner, --milestone of them in one milestone,
// and the page « Longue page » holds 3,000 paragraphs (the plain page a
// contenteditable of the same paragraphs). Each round runs the four in
// turn; the probe opens the view until its rows are drawn, scrolls it one
// step a frame for 3 s, types a query in the quick access (or the plain
// field) one key at a time, as fast as the frames come and then at a
// person's pace (the plain field's filtering is the baseline of both),
// then again from the keyboard, a key every 30 ms and every 150 ms, timed
// from its sending to its paint (keys from the X server through XTest in
// both windows, through the devtools protocol in headless Chromium),
// types a text at the end of the long page's tenth paragraph from the
// keyboard at the same two beats (each key from its sending to its paint,
// and its parts: until the page hears it, to its input event, to the next
// frame and that frame drawn; the processor time of the program's
// processes per key typed; before
// them, the longest gap between frames in the second after the editor's
// first focus, when what the editor makes for its typing runs),
// expands the milestone until its cards are drawn and scrolls them, then scrolls the
// Overview board and « Mes tâches » the same way (beside the plain table
// scrolled again, as the page bench does); each scroll also gives the
// processor time per frame drawn, of all the program's processes and of the
// one that draws the page (read from /proc as it starts and ends: under Xvfb
// no display paces the frames, and frames per second alone vary with the
// machine's load), and the milestone's the frames a 60 Hz display would
// show of them (at most one a refresh: a plain page that draws little per
// frame runs past 60 under Xvfb, which no screen shows); last, a change made outside the
// page's stores until the refresh has read it (the plain page idle).
// The medians are printed side by side with the ratios of each to its plain
// page and of the window to Chromium, and the machine's load.
//
//   node bench/window/frames_bench.mjs <ombrel> <ombrel-loopback> <static_window> [--objects 10000] [--tasks 10000] [--milestone 2000] [--rounds 3]
//     [--pages 0] [--data DIR] [--only KIND] [--profile FILE]
//
// --pages adds that many pages outside the sidebar tree, written into the
// workspace file by the generator of the benches at size (bench/at_size_data)
// once the data is made: quick access then types over them all.
//
// --data keeps the data folder in DIR and uses it again when it is there
// (the sizes are then those it was made with); --only runs one of the four
// kinds ("fenêtre", "fenêtre, page simple", "Chromium", "Chromium, page
// simple"), for looking into one figure; given again, it adds another (the
// window beside its plain window, say). --profile writes the program's CPU
// profile in Chromium while the X keys are typed: in the quick access at
// each beat (FILE-1.cpuprofile, FILE-2), then in the long page (FILE-3,
// FILE-4), and so on for the next rounds.
//
// Runs itself under xvfb-run; needs app/e2e's npm dependencies and
// /usr/bin/chromium. The embedded server takes a free port of its own.
import { execFileSync } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { arg } from '../page/common.mjs';
import { createLivreType, livreName, livreValues, makeLivres } from '../page/livres.mjs';
import { makeTasks } from '../page/tasks.mjs';
import { median, probeText, windowBench, windowBenchArguments } from './probe_runs.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const { program, loopback, plainWindow, textArg, textArgs } = windowBenchArguments(fileURLToPath(import.meta.url), 'usage : node bench/window/frames_bench.mjs <ombrel> <ombrel-loopback> <static_window> [--objects 10000] [--tasks 10000] [--milestone 2000] [--rounds 3]');

const e2e = (file) => import(pathToFileURL(path.resolve(here, '../../app/e2e', file)).href);
const { insertTypeTableView, killLiveHosts, launchChromium, launchSharedChromium, pageCommands, pasteHtml, startLoopbackHost, startNotesWorkspace, tabsForNextLoad } =
  await e2e('loopback_page.mjs');

const count = arg('--objects', 10000);
const milestoneTasks = arg('--milestone', 2000);
const taskCount = Math.max(arg('--tasks', 10000), milestoneTasks);
const rounds = arg('--rounds', 3);
const extraPages = arg('--pages', 0);
const keptData = textArg('--data') && path.resolve(textArg('--data'));
const only = textArgs('--only');
const profile = textArg('--profile') && path.resolve(textArg('--profile'));
// The window's size (the manifest's window "main"), for Chromium's viewport too.
const VIEWPORT = { width: 1360, height: 840 };
const probe = probeText('frame_probe.js');
// The long page's paragraphs (the probe waits for LONG_PARAGRAPHS of them).
const LONG_PARAGRAPHS = 3000;
const longParagraph = (i) => `Paragraphe ${i + 1} : le texte d'une longue page, une phrase ordinaire comme on en écrit dans des notes.`;

const { work, dataDir, dataMade, kinds: benchKinds, finish } = await windowBench({ name: 'frames_bench', keptData, program, loopback, plainWindow, probe, viewport: VIEWPORT, startLoopbackHost, killLiveHosts, profile });

// Runs `make(page)` in Chromium on the program over the data folder, with a browser profile of its own.
async function inLoopbackPage(profile, make) {
  const host = await startLoopbackHost(loopback, dataDir);
  const browser = await launchChromium(path.join(work, profile));
  try {
    const page = await browser.newPage();
    await page.goto(host.entry);
    return await make(page);
  } finally {
    await browser.close();
    await host.stop();
  }
}

// A page opened alone in its tab once the page is loaded again; its editor.
async function openAlone(page, workspaceId, object) {
  const editor = page.locator('.kept-sheet-host:not([hidden]) .rte-host .ProseMirror');
  await tabsForNextLoad(page, workspaceId, { tabs: [{ id: object.id, kind: 'object' }], activeId: object.id });
  await page.reload();
  await editor.waitFor({ timeout: 120_000 });
  return editor;
}

// The Type, its objects, and "Lectures" with its table view, saved once the
// document and the tab list have been written.
const makeData = () =>
  inLoopbackPage('profile-make', async (page) => {
    await startNotesWorkspace(page, 'Camille');
    const { ok } = pageCommands(page);
    const workspaceId = await page.locator('.layout').getAttribute('data-workspace-id');
    const made = Date.now();
    const { livre, definitions } = await createLivreType(ok);
    await makeLivres(page, livre, definitions, count);
    // The project: one workstream whose tasks are all in one milestone.
    await ok('pm_enable_module');
    const owner = 'camille';
    const stream = await ok('pm_create_workstream', { name: 'Moteur', createdBy: owner });
    const milestone = await ok('pm_create_milestone', { name: 'Jalon', dueDate: '2030-06-01' });
    await makeTasks(page, { count: milestoneTasks, streamId: stream.id, owner, milestoneId: milestone.id });
    await makeTasks(page, { count: taskCount - milestoneTasks, streamId: stream.id, owner, first: milestoneTasks });
    const madeSeconds = (Date.now() - made) / 1000;
    const reading = await ok('create_object', { object: { object_type_id: 'page', name: 'Lectures', placement: { parent_entry_id: null, position: null } } });
    const editor = await openAlone(page, workspaceId, reading);
    await insertTypeTableView(page, editor, livre.id);
    await editor.locator('.dbview-block tbody tr[data-object-id]').first().waitFor({ timeout: 120_000 });
    await page.waitForTimeout(2500);
    return { madeSeconds, workspaceId };
  });

// The page « Longue page » in the sidebar, its paragraphs pasted in; a data
// folder kept from before it existed gets it too (the file `longue-page`
// says it is there).
const makeLongPage = () =>
  inLoopbackPage('profile-long', async (page) => {
    const { ok } = pageCommands(page);
    await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 120_000 });
    const workspaceId = await page.locator('.layout').getAttribute('data-workspace-id');
    const long = await ok('create_object', { object: { object_type_id: 'page', name: 'Longue page', placement: { parent_entry_id: null, position: null } } });
    const editor = await openAlone(page, workspaceId, long);
    await editor.click();
    await pasteHtml(editor, Array.from({ length: LONG_PARAGRAPHS }, (_, i) => `<p>${longParagraph(i)}</p>`).join(''));
    await page.waitForFunction((n) => document.querySelectorAll('.kept-sheet-host:not([hidden]) .rte-host .ProseMirror p').length >= n, LONG_PARAGRAPHS, { timeout: 120_000 });
    // The content reaches the server after its own delay.
    await page.waitForTimeout(5000);
    writeFileSync(path.join(dataDir, 'longue-page'), long.id);
  });

// The pages added while no program has the workspace open.
function addPages(workspaceId) {
  const generator = path.resolve(path.dirname(loopback), '../bench/at_size_data');
  const file = path.join(dataDir, 'workspaces', `${workspaceId}.db`);
  const sizes = ['--pages', extraPages, '--roots', 0, '--livres', 0, '--events', 0, '--tasks', 0, '--milestone', 0, '--triage', 0];
  execFileSync(generator, [file, ...sizes.map(String)], { encoding: 'utf8', timeout: 1_200_000 });
}

// The plain page: the same names and values as the Type's objects, drawn
// whole by the engine when its button is pressed, and a field whose every
// key lists the first 50 names that hold the query; the probe comes with it.
function writePlainPage(file) {
  const rows = Array.from({ length: count }, (_, i) => ({ name: livreName(i, count), ...livreValues(i) }));
  writeFileSync(
    file,
    `<!doctype html><html lang="fr"><head><meta charset="utf-8"><title>Table simple</title><style>
body { margin: 0; font: 13px sans-serif; } .box { height: calc(100vh - 40px); overflow: auto; } .bar { height: 40px; display: flex; gap: 8px; align-items: center; }
table { border-collapse: collapse; width: 100%; } th, td { border-bottom: 1px solid #ddd; padding: 4px 8px; text-align: left; white-space: nowrap; }
#plain-results { position: fixed; top: 40px; right: 0; width: 400px; margin: 0; background: #fff; }
#plain-cards { display: grid; grid-template-columns: repeat(auto-fill, minmax(230px, 1fr)); gap: 8px; max-height: calc(100vh - 40px); overflow: auto; } .card { border: 1px solid #ddd; padding: 8px; }
#plain-long { position: fixed; top: 40px; left: 0; right: 0; bottom: 0; overflow: auto; background: #fff; padding: 0 48px; font-size: 15px; line-height: 1.5; }
</style><script>const ROWS = ${JSON.stringify(rows)};
addEventListener('DOMContentLoaded', () => {
  document.querySelector('#plain-open').onclick = () => {
    document.querySelector('#plain-table tbody').innerHTML = ROWS.map((r) => '<tr><td>' + r.name + '</td><td>' + r.author + '</td><td>' + r.year + '</td><td>' + (r.read ? 'Oui' : 'Non') + '</td><td>' + r.rating + '</td><td>' + r.genre + '</td></tr>').join('');
  };
  document.querySelector('#plain-long-open').onclick = () => {
    const long = document.querySelector('#plain-long');
    long.innerHTML = ${JSON.stringify(Array.from({ length: LONG_PARAGRAPHS }, (_, i) => `<p>${longParagraph(i)}</p>`).join(''))};
    long.hidden = false;
  };
  document.querySelector('#plain-cards-open').onclick = () => {
    document.querySelector('#plain-cards').innerHTML = Array.from({ length: ${milestoneTasks} }, (_, i) => '<div class="card"><div>Tâche ' + i + '</div><div>Moteur</div></div>').join('');
  };
  // The same names as the quick access's: the Type's objects, then the pages added outside the tree.
  const names = ROWS.map((r) => r.name).concat(Array.from({ length: ${extraPages} }, (_, i) => 'Note ' + i));
  const lowered = names.map((name) => name.toLowerCase());
  document.querySelector('#plain-filter').oninput = (event) => {
    const query = event.target.value.toLowerCase();
    const found = [];
    for (let i = 0; i < lowered.length && found.length < 50; i += 1) if (lowered[i].includes(query)) found.push(names[i]);
    document.querySelector('#plain-results').innerHTML = found.map((name) => '<li>' + name + '</li>').join('');
  };
});
</script><script>${probe}</script></head><body><div class="bar"><button id="plain-open">Ouvrir</button><input id="plain-filter"><button id="plain-cards-open">Cartes</button><button id="plain-long-open">Longue page</button></div>
<div id="plain-long" contenteditable="true" hidden></div>
<ul id="plain-results"></ul><div id="plain-cards"></div><div class="box"><table id="plain-table"><thead><tr><th>Nom</th><th>Auteur</th><th>Année</th><th>Lu</th><th>Note</th><th>Genre</th></tr></thead><tbody></tbody></table></div></body></html>`
  );
}

// The keys sent one every GAP_MS (as frame_probe.js asks), each from its
// sending to the frame after the one that shows it.
const X_KEY_GAPS_MS = [30, 150];
const keysFromX = (records, gap, where = 'accès rapide') => {
  const step = `${where}, touches X à ${gap} ms`;
  const record = records[step];
  // Its times come in lines of their own when they are many.
  const heard = record.lines === undefined ? record : { ...record, paintedMs: Array.from({ length: record.lines }, (_, i) => records[`${step}, ${i}`].paintedMs).flat() };
  const sent = records[where === 'accès rapide' ? `envoi à ${gap} ms` : `envoi ${where} à ${gap} ms`];
  if (heard.received !== sent.length) throw new Error(`${where}, touches X à ${gap} ms : ${sent.length} envoyées, ${heard.received} reçues (« ${heard.shown} »)`);
  return heard.paintedMs.map((at, i) => Math.round(heard.epochOfZero + at - sent[i]));
};
// The parts of each key typed in the long page, each ms to the next: from
// its sending until the page heard it (the work of the keys before), its
// input event (the engine's insertion), the start of the next frame (the
// page's script on the key), the frame after (that frame drawn). The keys
// Chromium gets through the devtools protocol come as two messages, the
// keydown and then the typed character: a frame may start between them,
// and the third part is then negative.
const keyParts = (records, gap) => {
  const step = `page, touches X à ${gap} ms`;
  const lines = Array.from({ length: records[step].lines }, (_, i) => records[`${step}, ${i}`]);
  const list = (name) => lines.flatMap((line) => line[name] ?? []);
  const [heard, input, first, painted] = ['heardMs', 'inputMs', 'firstFrameMs', 'paintedMs'].map(list);
  const sent = records[`envoi page à ${gap} ms`];
  const epoch = records[step].epochOfZero;
  return sent.map((at, i) => {
    const typed = input[i] ?? heard[i];
    return [heard[i] + epoch - at, typed - heard[i], first[i] - typed, painted[i] - first[i]].map(Math.round).join('/');
  });
};
// The 95th percentile of a run's keys (the nearest rank).
const p95 = (values) => [...values].sort((a, b) => a - b)[Math.ceil(0.95 * values.length) - 1];

// The processor time per frame drawn of a scrolled step, in all the
// program's processes and in the one that draws the page (ms, to a tenth).
const processorPerFrame = (records, step) => {
  const [from, to] = [records[`processeur ${step}, début`], records[`processeur ${step}, fin`]];
  const frames = records[step].frames;
  const per = (field) => (from && to && frames > 0 ? Math.round(((to[field] - from[field]) * 10) / frames) / 10 : NaN);
  return { [`${step}, processeur par image (ms)`]: per('allMs'), [`${step}, processeur de la page par image (ms)`]: per('pageMs') };
};

// The processor time per key of the keys typed in the long page at a beat (ms, to a tenth), the beats between them included.
const processorPerKey = (records, gap) => {
  const [from, to] = [records[`processeur touches page à ${gap} ms, début`], records[`processeur touches page à ${gap} ms, fin`]];
  const keys = records[`envoi page à ${gap} ms`]?.length ?? 0;
  const per = (field) => (from && to && keys > 0 ? Math.round(((to[field] - from[field]) * 10) / keys) / 10 : NaN);
  const step = `page de ${LONG_PARAGRAPHS} paragraphes, touches X à ${gap} ms`;
  return { [`${step}, processeur par touche (ms)`]: per('allMs'), [`${step}, processeur de la page par touche (ms)`]: per('pageMs') };
};

// The figures of one run, by name, from the probe's records.
const figures = (records) => {
  // The steps it went through tell where it stopped.
  if (records['échec']) throw new Error(`la sonde a échoué : ${records['échec'].error} (après ${Object.keys(records).filter((step) => step !== 'échec').join(' ; ')})`);
  const open = records['ouverture'];
  const scroll = records['défilement'];
  const keys = records['accès rapide'];
  const paced = records['accès rapide, au rythme'];
  const milestone = records['milestone'];
  const overview = records['Overview'];
  const mine = records['« Mes tâches »'];
  const reread = records['relecture'];
  const x = Object.fromEntries(X_KEY_GAPS_MS.map((gap) => [gap, keysFromX(records, gap)]));
  const typedInPage = Object.fromEntries(X_KEY_GAPS_MS.map((gap) => [gap, keysFromX(records, gap, 'page')]));
  const cardsScroll = records['milestone, défilement'];
  return {
    'ouverture (ms)': open.ms,
    'ouverture, plus long écart (ms)': open.longestGapMs,
    'défilement (images/s)': scroll.perSecond,
    'défilement, plus long écart (ms)': scroll.longestGapMs,
    ...processorPerFrame(records, 'défilement'),
    'frappe, touche la plus lente (ms)': keys.slowestMs,
    'frappe, médiane des touches (ms)': median(keys.keysMs),
    'frappe, plus long écart (ms)': keys.longestGapMs,
    "frappe au rythme d'une personne, touche la plus lente (ms)": paced.slowestMs,
    "frappe au rythme d'une personne, médiane des touches (ms)": median(paced.keysMs),
    ...Object.fromEntries(
      X_KEY_GAPS_MS.flatMap((gap) => [
        [`touches X à ${gap} ms, la plus lente (ms)`, Math.max(...x[gap])],
        [`touches X à ${gap} ms, la première (ms)`, x[gap][0]],
        [`touches X à ${gap} ms, médiane (ms)`, median(x[gap])]
      ])
    ),
    'milestone dépliée (ms)': milestone.ms,
    'milestone, plus long écart (ms)': milestone.longestGapMs,
    'milestone, cartes dessinées': milestone.cards,
    'milestone, défilement (images/s)': cardsScroll.perSecond,
    'milestone, défilement, plus long écart (ms)': cardsScroll.longestGapMs,
    'milestone, défilement, images montrées par un écran à 60 Hz (images/s)': cardsScroll.at60Hz,
    ...processorPerFrame(records, 'milestone, défilement'),
    ...Object.fromEntries(
      X_KEY_GAPS_MS.flatMap((gap) => [
        [`page de ${LONG_PARAGRAPHS} paragraphes, touches X à ${gap} ms, p95 (ms)`, p95(typedInPage[gap])],
        [`page de ${LONG_PARAGRAPHS} paragraphes, touches X à ${gap} ms, la plus lente (ms)`, Math.max(...typedInPage[gap])],
        [`page de ${LONG_PARAGRAPHS} paragraphes, touches X à ${gap} ms, médiane (ms)`, median(typedInPage[gap])]
      ])
    ),
    ...Object.assign({}, ...X_KEY_GAPS_MS.map((gap) => processorPerKey(records, gap))),
    "première prise de focus de l'éditeur, plus long écart sur 1 s (ms)": records['première prise de focus']?.longestGapMs ?? NaN,
    'Overview, défilement (images/s)': overview.perSecond,
    'Overview, plus long écart (ms)': overview.longestGapMs,
    ...processorPerFrame(records, 'Overview'),
    '« Mes tâches », défilement (images/s)': mine.perSecond,
    '« Mes tâches », plus long écart (ms)': mine.longestGapMs,
    'changement venu d\'ailleurs relu, plus long écart (ms)': reread.longestGapMs
  };
};

try {
  let madeSeconds = 0;
  if (!dataMade) {
    const made = await makeData();
    madeSeconds = made.madeSeconds;
    if (extraPages > 0) addPages(made.workspaceId);
  }
  if (!existsSync(path.join(dataDir, 'longue-page'))) await makeLongPage();
  const plainPage = path.join(work, 'plain.html');
  writePlainPage(plainPage);
  const chromium = await launchSharedChromium();
  const kinds = benchKinds(chromium, plainPage, only);
  const runs = Object.fromEntries(Object.keys(kinds).map((kind) => [kind, []]));
  // The quick access's record of each run, its keys one by one.
  const typed = Object.fromEntries(Object.keys(kinds).map((kind) => [kind, []]));
  const paced = Object.fromEntries(Object.keys(kinds).map((kind) => [kind, []]));
  const fromX = Object.fromEntries(X_KEY_GAPS_MS.map((gap) => [gap, Object.fromEntries(Object.keys(kinds).map((kind) => [kind, []]))]));
  const inPage = Object.fromEntries(X_KEY_GAPS_MS.map((gap) => [gap, Object.fromEntries(Object.keys(kinds).map((kind) => [kind, []]))]));
  const partsInPage = Object.fromEntries(X_KEY_GAPS_MS.map((gap) => [gap, Object.fromEntries(Object.keys(kinds).map((kind) => [kind, []]))]));
  try {
    // One run of each, not counted: the first reads everything from disk.
    for (const run of Object.values(kinds)) await run();
    // A key the X server lost under load spoils that run, not the bench: it is run once more.
    const counted = async (kind, run) => {
      const records = await run();
      try {
        return { records, figures: figures(records) };
      } catch (error) {
        if (!/touches X/.test(error.message)) throw error;
        console.error(`frames_bench : ${kind}, tour repris : ${error.message}`);
        const again = await run();
        return { records: again, figures: figures(again) };
      }
    };
    for (let r = 0; r < rounds; r++)
      for (const [kind, run] of Object.entries(kinds)) {
        const { records, figures: figured } = await counted(kind, run);
        runs[kind].push(figured);
        typed[kind].push(records['accès rapide']);
        paced[kind].push(records['accès rapide, au rythme']);
        for (const gap of X_KEY_GAPS_MS) {
          fromX[gap][kind].push(keysFromX(records, gap));
          inPage[gap][kind].push(keysFromX(records, gap, 'page'));
          partsInPage[gap][kind].push(keyParts(records, gap));
        }
      }
  } finally {
    await chromium.close();
  }
  const load = execFileSync('uptime', { encoding: 'utf8' }).trim();
  console.log(`frames_bench : un Type de ${count} objets à 5 valeurs (faits en ${madeSeconds.toFixed(0)} s), sa vue table dans la page « Lectures », et ${taskCount} tâches dont ${milestoneTasks} dans une milestone${extraPages > 0 ? `, plus ${extraPages} pages hors de l'arbre` : ''}, à côté d'une page simple des mêmes ${count} lignes et ${milestoneTasks} cartes ; médianes de ${rounds} tours, fenêtre (WebKitGTK sous Xvfb) et Chromium (sans écran)`);
  console.log(`  charge : ${load}`);
  const ratio = (a, b) => `${(a / b).toFixed(2)}×`;
  for (const name of Object.keys(Object.values(runs)[0][0])) {
    const m = Object.fromEntries(Object.entries(runs).map(([kind, list]) => [kind, median(list.map((run) => run[name]))]));
    console.log(`  ${name}`);
    console.log(`    fenêtre ${m.fenêtre} (page simple ${m['fenêtre, page simple']}, ${ratio(m.fenêtre, m['fenêtre, page simple'])}) ; Chromium ${m.Chromium} (page simple ${m['Chromium, page simple']}, ${ratio(m.Chromium, m['Chromium, page simple'])}) ; fenêtre / Chromium ${ratio(m.fenêtre, m.Chromium)}`);
    console.log(`    [${Object.entries(runs).map(([kind, list]) => `${kind} ${list.map((run) => run[name]).join(' ')}`).join(' ; ')}]`);
  }
  // The project's lists beside the plain table's own scroll too: their plain
  // page scrolls that table again, over what it painted the first time,
  // which the window (whose frames no display paces under Xvfb) runs faster
  // than any page that draws rows as it scrolls.
  const plainScroll = (kind) => median(runs[kind]?.map((run) => run['défilement (images/s)']) ?? []);
  for (const name of ['Overview, défilement (images/s)', '« Mes tâches », défilement (images/s)']) {
    const m = (kind) => median(runs[kind]?.map((run) => run[name]) ?? []);
    console.log(`  ${name}, rapporté au premier défilement de la table simple`);
    console.log(`    fenêtre ${m('fenêtre')} (table simple ${plainScroll('fenêtre, page simple')}, ${ratio(m('fenêtre'), plainScroll('fenêtre, page simple'))}) ; Chromium ${m('Chromium')} (table simple ${plainScroll('Chromium, page simple')}, ${ratio(m('Chromium'), plainScroll('Chromium, page simple'))})`);
  }
  // Which keys were slow tells a cold first key from a preview that lands on a later one.
  for (const [title, field] of [
    ['chaque touche de chaque tour', 'keysMs'],
    ['le script de chaque touche', 'scriptsMs'],
    ["jusqu'à la première image de chaque touche", 'firstFramesMs']
  ]) {
    console.log(`  frappe, ${title} (ms)`);
    for (const [kind, list] of Object.entries(typed)) console.log(`    ${kind} : ${list.map((record) => record[field].join(' ')).join(' | ')}`);
  }
  console.log("  frappe au rythme d'une personne, chaque touche de chaque tour (ms)");
  for (const [kind, list] of Object.entries(paced)) console.log(`    ${kind} : ${list.map((record) => record.keysMs.join(' ')).join(' | ')}`);
  // Each key of each run from the X server, and each run's verdict beside
  // the plain page of the same run in the same engine: `figure` of the
  // run's keys against `bound` of the plain page's.
  const keysAndGoal = ({ title, byGap, goal, figure, bound }) => {
    for (const gap of X_KEY_GAPS_MS) {
      console.log(`  ${title}touches X à ${gap} ms, chaque touche de chaque tour, de l'envoi à l'image (ms)`);
      for (const [kind, list] of Object.entries(byGap[gap])) console.log(`    ${kind} : ${list.map((keys) => keys.join(' ')).join(' | ')}`);
      for (const [engine, plainKind] of [['fenêtre', 'fenêtre, page simple'], ['Chromium', 'Chromium, page simple']]) {
        const own = byGap[gap][engine];
        const plainRuns = byGap[gap][plainKind];
        if (!own?.length || !plainRuns?.length) continue;
        const verdicts = own.map((keys, r) => {
          const [value, limit] = [figure(keys), bound(plainRuns[r])];
          return `${value} ms ${value <= limit ? '≤' : '>'} ${Math.round(limit)}`;
        });
        console.log(`    ${engine}, but (${goal}) : ${verdicts.join(' ; ')}`);
      }
    }
  };
  // The quick access: the slowest key of each run (the first included)
  // within 50 ms, or within 1.5× the plain page's slowest.
  keysAndGoal({
    title: '',
    byGap: fromX,
    goal: 'la plus lente ≤ 50 ms ou 1,5× la page simple du même tour',
    figure: (keys) => Math.max(...keys),
    bound: (plainKeys) => Math.max(50, 1.5 * Math.max(...plainKeys))
  });
  // The long page: the p95 of each run's keys within 1.5× the plain contenteditable's.
  keysAndGoal({
    title: `page de ${LONG_PARAGRAPHS} paragraphes, `,
    byGap: inPage,
    goal: 'p95 ≤ 1,5× la page simple du même tour',
    figure: p95,
    bound: (plainKeys) => 1.5 * p95(plainKeys)
  });
  // Where each key of the long page spent its time: a slow first key tells
  // its own work from the wait it leaves to the keys after it.
  for (const gap of X_KEY_GAPS_MS) {
    console.log(`  page de ${LONG_PARAGRAPHS} paragraphes, touches X à ${gap} ms, chaque touche : attente / insertion / script jusqu'à l'image / image (ms)`);
    for (const [kind, list] of Object.entries(partsInPage[gap])) console.log(`    ${kind} : ${list.map((keys) => keys.join(' ')).join(' | ')}`);
  }
} finally {
  finish();
}
