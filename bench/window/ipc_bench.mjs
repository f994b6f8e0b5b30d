#!/usr/bin/env node
// ipc_bench: the round trip of a command from the page to the native side
// and back, in the desktop window users run (WebKitGTK, under Xvfb, through
// its `ipc:` scheme) beside Debian's Chromium (headless, through
// ombrel-loopback's HTTP) on the same fresh data folder, measured by the same
// probe (ipc_probe.js): a command that does next to nothing, one call after
// the other, with the page idle and then busy (a frame loop that draws and
// works every frame), a batch of calls at once, and a static file of the
// page read the same way (the engine's own floor for a request its host
// serves). --rounds rounds of both; the medians of each one's median, 95th
// percentile and mean are printed side by side with the window's ratio to
// Chromium, and the machine's load.
//
//   node bench/window/ipc_bench.mjs <ombrel> <ombrel-loopback> [--rounds 3]
//
// Runs itself under xvfb-run; needs app/e2e's npm dependencies and
// /usr/bin/chromium. OMBREL_SERVER_PORT, when given, is the embedded
// server's port; else it takes a free one.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { arg } from '../page/common.mjs';
import { freePort, median, probeRuns, probeText } from './probe_runs.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [program, loopback] = process.argv.slice(2, 4).map((p) => (p && !p.startsWith('--') ? path.resolve(p) : null));
if (!program || !loopback) {
  console.error('usage : node bench/window/ipc_bench.mjs <ombrel> <ombrel-loopback> [--rounds 3]');
  process.exit(2);
}
if (!process.env.OMBREL_IN_XVFB) {
  const run = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 1400x900x24 -noreset', process.execPath, fileURLToPath(import.meta.url), ...process.argv.slice(2)], {
    stdio: 'inherit',
    env: { ...process.env, OMBREL_IN_XVFB: '1' }
  });
  process.exit(run.status ?? 2);
}

const e2e = (file) => import(pathToFileURL(path.resolve(here, '../../app/e2e', file)).href);
const { killLiveHosts, launchSharedChromium, startLoopbackHost } = await e2e('loopback_page.mjs');

const rounds = arg('--rounds', 3);
process.env.OMBREL_SERVER_PORT ||= String(await freePort());
const work = mkdtempSync(path.join(tmpdir(), 'ombrel-ipc_bench-'));
const runs = probeRuns({ work, program, loopback, plainWindow: null, probe: probeText('ipc_probe.js'), viewport: { width: 1360, height: 840 }, startLoopbackHost });
const deadline = setTimeout(() => {
  console.error('ipc_bench : délai dépassé');
  killLiveHosts();
  runs.killAll();
  rmSync(work, { recursive: true, force: true });
  process.exit(2);
}, 1_800_000);

// Each run on a data folder of its own, fresh: the onboarding screen, idle.
let made = 0;
const fresh = () => {
  const dir = path.join(work, `data-${made++}`);
  mkdirSync(dir, { recursive: true });
  return dir;
};

const STEPS = ['commande, page au repos', 'commande, page occupée', '8 commandes à la fois', 'fichier statique, page au repos', 'fichier statique, page occupée'];
const figures = (records) => {
  if (records['échec']) throw new Error(`la sonde a échoué : ${records['échec'].error}`);
  return Object.fromEntries(STEPS.map((step) => [step, records[step]]));
};

try {
  const chromium = await launchSharedChromium();
  const kinds = { fenêtre: () => runs.inWindow(fresh()), Chromium: () => runs.inChromium(chromium, fresh()) };
  const results = { fenêtre: [], Chromium: [] };
  const loads = [];
  try {
    for (let r = 0; r < rounds; r++)
      for (const [kind, run] of Object.entries(kinds)) {
        loads.push(readFileSync('/proc/loadavg', 'utf8').split(' ')[0]);
        results[kind].push(figures(await run()));
      }
  } finally {
    await chromium.close();
  }
  const load = execFileSync('uptime', { encoding: 'utf8' }).trim();
  console.log(`ipc_bench : aller-retour d'une commande qui ne fait presque rien, médianes de ${rounds} tours, fenêtre (WebKitGTK sous Xvfb, schéma ipc:) et Chromium (sans écran, HTTP d'ombrel-loopback)`);
  console.log(`  charge : ${load} (au début de chaque passage : ${loads.join(' ')})`);
  const ratio = (a, b) => `${(a / b).toFixed(2)}×`;
  for (const step of STEPS) {
    const of = (kind, field) => median(results[kind].map((run) => run[step][field]));
    const [w, c] = ['fenêtre', 'Chromium'].map((kind) => ({ m: of(kind, 'medianMs'), p: of(kind, 'p95Ms'), a: of(kind, 'meanMs') }));
    console.log(`  ${step} (ms, ${results.fenêtre[0][step].n} fois)`);
    console.log(`    fenêtre médiane ${w.m}, p95 ${w.p}, moyenne ${w.a} ; Chromium médiane ${c.m}, p95 ${c.p}, moyenne ${c.a}`);
    console.log(`    fenêtre/Chromium : médiane ${ratio(w.m, c.m)}, p95 ${ratio(w.p, c.p)}, moyenne ${ratio(w.a, c.a)}`);
    console.log(`    [médiane/p95/moyenne : ${Object.entries(results).map(([kind, list]) => `${kind} ${list.map((run) => `${run[step].medianMs}/${run[step].p95Ms}/${run[step].meanMs}`).join(' ')}`).join(' ; ')}]`);
  }
} finally {
  clearTimeout(deadline);
  rmSync(work, { recursive: true, force: true });
}
