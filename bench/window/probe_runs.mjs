// The four runs of the window benches (frames_bench.mjs, board_bench.mjs;
// ipc_bench.mjs runs the program's two),
// each read from a probe's console lines "[sonde] {…}" until its "fin": the
// program in Chromium through ombrel-loopback (the probe as an init script),
// a plain page in Chromium, the desktop window (the probe through
// OMBREL_WINDOW_PROBE) and the plain window (static_window) showing the plain
// page, which holds the probe itself. `work` is the bench's temporary folder;
// `killAll` ends the windows still running (the bench's deadline).
import { execFile, execFileSync, spawn, spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createServer } from 'node:net';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { promisify } from 'node:util';

const here = path.dirname(fileURLToPath(import.meta.url));

const STEP_TIMEOUT_MS = 300_000;

/**
 * The three programs a window bench is given, its run again under xvfb-run
 * when it is not there yet (`script`: its own file), and its options that
 * take a word.
 */
export function windowBenchArguments(script, usage) {
  const [program, loopback, plainWindow] = process.argv.slice(2, 5).map((p) => (p && !p.startsWith('--') ? path.resolve(p) : null));
  if (!program || !loopback || !plainWindow) {
    console.error(usage);
    process.exit(2);
  }
  if (!process.env.OMBREL_IN_XVFB) {
    const run = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 1400x900x24 -noreset', process.execPath, script, ...process.argv.slice(2)], {
      stdio: 'inherit',
      env: { ...process.env, OMBREL_IN_XVFB: '1' }
    });
    process.exit(run.status ?? 2);
  }
  const textArg = (name) => {
    const at = process.argv.indexOf(name);
    return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : null;
  };
  // Every word given after `name`, for an option that may come several times.
  const textArgs = (name) => process.argv.flatMap((word, at) => (word === name && at + 1 < process.argv.length ? [process.argv[at + 1]] : []));
  return { program, loopback, plainWindow, textArg, textArgs };
}

/** A probe as the benches run it: after the kit it shares with the others. */
export const probeText = (file) => readFileSync(path.join(here, 'probe_kit.js'), 'utf8') + readFileSync(path.join(here, file), 'utf8');

export const freePort = () =>
  new Promise((resolve) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });

export const median = (values) => {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const run = promisify(execFile);

// The keys a probe asks for ("taper"), from the X server's keyboard: the
// pointer first over the window's left margin, clear of the palette (with no
// window manager, keys go to the window under it); the times of their
// sending, ms since the epoch.
const x11Input = path.resolve(here, '../../app/e2e/x11_input.py');
async function sendKeys({ gapMs, text }) {
  await run('python3', [x11Input, 'move', '60', '450']);
  const { stdout } = await run('python3', [x11Input, 'keys', String(gapMs), text]);
  return JSON.parse(stdout);
}

// The same keys in headless Chromium, which no X server feeds: through the
// browser's own input (the devtools protocol), sent on the same beat.
const browserKeys = (page) => async ({ gapMs, text }) => {
  const sent = [];
  const pressed = [];
  const start = performance.now();
  for (const c of text) {
    const wait = start + sent.length * gapMs - performance.now();
    if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
    sent.push(performance.timeOrigin + performance.now());
    pressed.push(page.keyboard.press(c === ' ' ? 'Space' : c));
  }
  await Promise.all(pressed);
  return sent;
};

const TICK_MS = 1000 / Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

/**
 * The processor time (ms, user and system) of a program and every process
 * under it, read from /proc at once: in all, and in the processes that lay
 * out and paint the page (WebKitGTK's web process, Chromium's renderers).
 */
function processorTime(root) {
  const children = new Map();
  const ticks = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let text;
    try {
      text = readFileSync(`/proc/${name}/stat`, 'utf8');
    } catch {
      continue; // gone meanwhile
    }
    // The fields after the command's name, which may hold spaces and parentheses.
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
    const parent = Number(fields[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(name));
    ticks.set(Number(name), { ticks: Number(fields[11]) + Number(fields[12]), comm: text.slice(text.indexOf('(') + 1, text.lastIndexOf(')')) });
  }
  let allMs = 0;
  let pageMs = 0;
  const walk = (pid) => {
    const own = ticks.get(pid);
    if (own) {
      allMs += own.ticks * TICK_MS;
      let drawsThePage = own.comm.startsWith('WebKitWebProces');
      if (!drawsThePage && own.comm.includes('chrom')) {
        try {
          drawsThePage = readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer');
        } catch {}
      }
      if (drawsThePage) pageMs += own.ticks * TICK_MS;
    }
    for (const child of children.get(pid) ?? []) walk(child);
  };
  walk(root);
  return { allMs, pageMs };
}

// The probe's records, step by step, read from its console lines until "fin"
// (and the keys it asked for all sent, by `send`): the sending times of the
// keys of a "taper" are the record "envoi " followed by its `as`, or by its
// beat ("envoi à 30 ms"). A "processeur" line is answered at once with the
// processor time of the program's processes (`root()`, its first process),
// kept as the record "processeur " followed by its `as` and its `at`.
function collector(send = sendKeys, root = () => null) {
  const records = {};
  const sending = [];
  let finish;
  const done = new Promise((resolve) => (finish = resolve));
  const line = (text) => {
    const at = text.indexOf('[sonde] ');
    if (at < 0) return;
    const record = JSON.parse(text.slice(at + 8));
    const pid = record.step === 'processeur' ? root() : null;
    if (record.step === 'processeur') records[`processeur ${record.as}, ${record.at}`] = pid === null ? null : processorTime(pid);
    else if (record.step === 'taper')
      sending.push(
        send(record).then(
          (sent) => (records[`envoi ${record.as ?? `à ${record.gapMs} ms`}`] = sent),
          (error) => (records['échec'] = { error: `touches X : ${error.message}` })
        )
      );
    else if (record.step === 'fin') void Promise.all(sending).then(() => finish(records));
    else records[record.step] = record;
  };
  return { line, done };
}

async function withTimeout(promise, what) {
  let timer;
  const late = new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(`${what} : la sonde n'a pas fini`)), STEP_TIMEOUT_MS)));
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}

// The program's CPU profile in Chromium, between the probe's calls of
// `__sondeProfile('start')` and `__sondeProfile('stop')` (absent elsewhere):
// written to `profile` (a .cpuprofile file the browser's tools open), one
// file per run, numbered. A `profile` ending in .json takes the browser's
// performance trace instead (its timeline, the script compilations and the
// collections of garbage), which the same tools open too.
const TRACE_CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8', 'v8.execute', 'disabled-by-default-v8.compile', 'blink.user_timing', 'toplevel'];
async function profileHook(context, page, profile) {
  const tracing = profile.endsWith('.json');
  let session = null;
  let count = 0;
  await page.exposeFunction('__sondeProfile', async (what) => {
    if (what === 'start') {
      session = await context.newCDPSession(page);
      if (tracing) {
        await session.send('Tracing.start', { traceConfig: { includedCategories: TRACE_CATEGORIES }, transferMode: 'ReportEvents' });
        return;
      }
      await session.send('Profiler.enable');
      await session.send('Profiler.setSamplingInterval', { interval: 200 });
      await session.send('Profiler.start');
    } else if (session) {
      if (tracing) {
        const events = [];
        session.on('Tracing.dataCollected', ({ value }) => events.push(...value));
        const complete = new Promise((resolve) => session.once('Tracing.tracingComplete', resolve));
        await session.send('Tracing.end');
        await complete;
        writeFileSync(profile.replace(/\.json$/, `-${++count}.json`), JSON.stringify({ traceEvents: events }));
      } else {
        const { profile: taken } = await session.send('Profiler.stop');
        writeFileSync(profile.replace(/(\.cpuprofile)?$/, `-${++count}.cpuprofile`), JSON.stringify(taken));
      }
      await session.detach();
      session = null;
    }
  });
}

// The browser's own process, the first of Chromium's.
const browserProcess = new WeakMap();
async function browserPid(chromium) {
  if (!browserProcess.has(chromium)) {
    const session = await chromium.newBrowserCDPSession();
    const { processInfo } = await session.send('SystemInfo.getProcessInfo');
    await session.detach();
    browserProcess.set(chromium, processInfo.find((process) => process.type === 'browser')?.id ?? null);
  }
  return browserProcess.get(chromium);
}

export function probeRuns({ work, program, loopback, plainWindow, probe, viewport, startLoopbackHost, profile = null }) {
  const running = new Set();

  async function inChromium(chromium, dataDir) {
    const host = await startLoopbackHost(loopback, dataDir);
    const context = await chromium.newContext({ viewport });
    try {
      await context.addInitScript({ content: probe });
      const page = await context.newPage();
      if (profile) await profileHook(context, page, profile);
      const pid = await browserPid(chromium);
      const { line, done } = collector(browserKeys(page), () => pid);
      page.on('console', (message) => line(message.text()));
      await page.goto(host.entry);
      return await withTimeout(done, 'Chromium');
    } finally {
      await context.close();
      await host.stop();
    }
  }

  async function inChromiumPlain(chromium, file) {
    const context = await chromium.newContext({ viewport });
    try {
      const page = await context.newPage();
      const pid = await browserPid(chromium);
      const { line, done } = collector(browserKeys(page), () => pid);
      page.on('console', (message) => line(message.text()));
      await page.goto(pathToFileURL(file).href);
      return await withTimeout(done, 'Chromium, page simple');
    } finally {
      await context.close();
    }
  }

  // Runs a window program with a fresh HOME until the probe's last line on
  // its standard error; `env(home)` adds to the environment.
  async function inWebKitWindow(command, args, env) {
    const home = mkdtempSync(path.join(work, 'home-'));
    const child = spawn(command, args, {
      env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, 'config'), XDG_CACHE_HOME: path.join(home, 'cache'), XDG_DATA_HOME: path.join(home, 'share'), ...env(home) },
      stdio: ['ignore', 'ignore', 'pipe']
    });
    running.add(child);
    const exited = new Promise((resolve) => child.once('exit', resolve));
    const { line, done } = collector(sendKeys, () => child.pid);
    const lines = [];
    createInterface({ input: child.stderr }).on('line', (text) => {
      lines.push(text);
      line(text);
    });
    try {
      return await withTimeout(
        Promise.race([done, exited.then((code) => Promise.reject(new Error(`${path.basename(command)} s'est arrêté (${code})`)))]),
        path.basename(command)
      );
    } catch (error) {
      error.message += `\n${lines.slice(-40).join('\n')}`;
      throw error;
    } finally {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await exited;
      running.delete(child);
      rmSync(home, { recursive: true, force: true });
    }
  }

  const inWindow = (dataDir) =>
    inWebKitWindow(program, [], (home) => {
      const file = path.join(home, 'probe.js');
      writeFileSync(file, probe);
      return { OMBREL_DATA_DIR: dataDir, OMBREL_WINDOW_PROBE: file };
    });
  const inPlainWindow = (file) => inWebKitWindow(plainWindow, [file], () => ({}));
  const killAll = () => {
    for (const child of running) child.kill('SIGKILL');
  };
  return { inChromium, inChromiumPlain, inWindow, inPlainWindow, killAll };
}

/**
 * A window bench's working state: the embedded server's free port, a
 * temporary folder, the data folder (--data's, kept, or one in the folder;
 * `dataMade` once it holds workspaces), the four runs, and a deadline of an
 * hour that ends every program still running.
 */
export async function windowBench({ name, keptData, program, loopback, plainWindow, probe, viewport, startLoopbackHost, killLiveHosts, profile = null }) {
  // A port given by the caller is kept (machines shared between runs hand out ranges).
  process.env.OMBREL_SERVER_PORT ||= String(await freePort());
  const work = mkdtempSync(path.join(tmpdir(), `ombrel-${name}-`));
  const dataDir = keptData ?? path.join(work, 'data');
  const dataMade = keptData !== null && existsSync(path.join(dataDir, 'workspaces'));
  mkdirSync(dataDir, { recursive: true });
  const runs = probeRuns({ work, program, loopback, plainWindow, probe, viewport, startLoopbackHost, profile });
  const deadline = setTimeout(() => {
    console.error(`${name} : délai dépassé`);
    killLiveHosts();
    runs.killAll();
    rmSync(work, { recursive: true, force: true });
    process.exit(2);
  }, 3_600_000);
  // The four runs by name, or those --only names.
  // Each run of the program gets a fresh copy of the data folder as made,
  // never the folder itself: what a run writes (a drag's history, typed
  // text) would otherwise weigh on the next one's opening, and on every
  // later bench over the same --data.
  const runData = path.join(work, 'run-data');
  const fresh = () => {
    rmSync(runData, { recursive: true, force: true });
    cpSync(dataDir, runData, { recursive: true });
    return runData;
  };
  const kinds = (chromium, plainPage, only) => {
    const all = {
      fenêtre: () => runs.inWindow(fresh()),
      'fenêtre, page simple': () => runs.inPlainWindow(plainPage),
      Chromium: () => runs.inChromium(chromium, fresh()),
      'Chromium, page simple': () => runs.inChromiumPlain(chromium, plainPage)
    };
    if (only.length === 0) return all;
    const unknown = only.find((kind) => !(kind in all));
    if (unknown !== undefined) throw new Error(`--only : ${unknown} n'est pas une des sortes (${Object.keys(all).join(' ; ')})`);
    return Object.fromEntries(only.map((kind) => [kind, all[kind]]));
  };
  const finish = () => {
    clearTimeout(deadline);
    rmSync(work, { recursive: true, force: true });
  };
  return { work, dataDir, dataMade, kinds, finish };
}
