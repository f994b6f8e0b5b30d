// What the Chromium tests against ombrel-loopback share: the host started on a
// fresh data folder, its entry address (with the token) read from its
// output, and a headless Debian Chromium with a profile of its own in
// the test's folder. Whatever happens, the host and the browser do not
// outlive the test: a deadline kills both, and the folder is removed.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createServer } from 'node:net';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';
import assert from 'node:assert/strict';
import { setTimeout as pause } from 'node:timers/promises';
import { isDeepStrictEqual } from 'node:util';
import * as Y from 'yjs';

// Every host started and not yet ended, so that a deadline can end them all.
const liveHosts = new Set();
export function killLiveHosts() {
  for (const host of liveHosts) host.kill('SIGKILL');
}

// Ends the suite `test` once `ms` have passed, killing the hosts it left,
// and says so: a suite stopped in silence gave CI's log nothing to read.
export function suiteDeadline(test, ms) {
  return setTimeout(() => {
    console.error(`${test} : délai de ${ms / 1000} s dépassé, suite arrêtée`);
    killLiveHosts();
    process.exit(2);
  }, ms);
}

// Starts ombrel-loopback on `dataDir` and resolves with its entry address
// and a `stop()` that ends it and waits for its exit, so that a test can
// start it again on the same folder, as a user restarting the program.
// `onLogLine`, when given, sees each line of its standard error (which
// still reaches the test's).
export async function startLoopbackHost(program, dataDir, env = {}, { onLogLine } = {}) {
  const host = spawn(program, [], {
    env: { ...process.env, OMBREL_DATA_DIR: dataDir, ...env },
    stdio: ['ignore', 'pipe', onLogLine ? 'pipe' : 'inherit']
  });
  if (onLogLine) {
    host.stderr.pipe(process.stderr);
    createInterface({ input: host.stderr }).on('line', onLogLine);
  }
  liveHosts.add(host);
  const exited = new Promise((resolve) => host.once('exit', resolve));
  host.once('exit', () => liveHosts.delete(host));
  // The entry is the first line that is an address: the embedded server
  // may log its own lines on the same output before it.
  let firstLine = null;
  const entry = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: host.stdout });
    lines.on('line', (line) => {
      firstLine ??= line;
      if (!line.startsWith('http://')) return;
      lines.removeAllListeners('line');
      resolve(line);
    });
    host.once('exit', (code) => reject(new Error(`ombrel-loopback ended (${code})`)));
  });
  return {
    entry,
    // The program's standard output carries the address alone.
    firstLine,
    stop: async () => {
      if (host.exitCode === null && host.signalCode === null) host.kill('SIGTERM');
      await exited;
    }
  };
}

const chromiumOptions = {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
};

// A headless Debian Chromium whose profile (local storage included) lives
// in `profileDir`, so that a second launch on it finds what the first kept.
export function launchChromium(profileDir, options = {}) {
  return chromium.launchPersistentContext(profileDir, { ...chromiumOptions, ...options, args: chromiumOptions.args });
}

// A headless Debian Chromium whose contexts start as fresh profiles: one
// browser for a test file's cases, each with a context of its own.
export const launchSharedChromium = () => chromium.launch(chromiumOptions);

// Runs `body({ page, entry, origin, work, browser })` with a page already
// sent to the entry address, and returns what it returns. `beforeGoto`, given
// the same record, runs before that first navigation: routes and recorders
// set there see the page's very first requests. With `chromium` (from
// launchSharedChromium) the page lives in a fresh context of that browser
// rather than in a browser of its own; `browser` is that context either way.
// `failureShot(page)`, when given, runs when `body` fails, before the failure goes on.
export async function withLoopbackPage(program, name, body, { deadlineMs = 90000, beforeGoto, chromium: shared, failureShot } = {}) {
  const work = mkdtempSync(join(tmpdir(), `ombrel-e2e-${name}-`));
  const dataDir = join(work, 'data');
  mkdirSync(dataDir);
  let host;
  const deadline = suiteDeadline(name, deadlineMs);
  let browser;
  try {
    host = await startLoopbackHost(program, dataDir);
    const entry = host.entry;
    browser = shared ? await shared.newContext() : await launchChromium(join(work, 'profile'));
    const page = await browser.newPage();
    const opened = { page, entry, origin: new URL(entry).origin, work, browser };
    await beforeGoto?.(opened);
    await page.goto(entry);
    try {
      return await body(opened);
    } catch (error) {
      await failureShot?.(page);
      throw error;
    }
  } finally {
    await browser?.close();
    await host?.stop();
    clearTimeout(deadline);
    rmSync(work, { recursive: true, force: true });
  }
}

// Fails at once, in words, when the embedded server's port of this test
// (OMBREL_SERVER_PORT) is held by another program: the host would not start.
export async function assertServerPortFree(test, port = Number(process.env.OMBREL_SERVER_PORT ?? 3001)) {
  await new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', () => reject(new Error(`${test}: le port ${port} est déjà pris par un autre programme`)));
    probe.listen(port, '127.0.0.1', () => probe.close(resolve));
  });
  return port;
}

// Collects what went wrong in the page into `errors`: uncaught errors,
// console errors other than the browser's own "Failed to load resource"
// line and, with `failedRequests`, every answer of 400 or more.
export function recordPageErrors(page, errors, { failedRequests = false } = {}) {
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error' && !message.text().startsWith('Failed to load resource')) errors.push(message.text());
  });
  if (!failedRequests) return;
  page.on('response', (response) => {
    if (response.status() >= 400) errors.push(`${response.status()} ${response.url()}`);
  });
}

// The page's own road to the native commands, for a test to set up or read
// what it checks: `call` answers [status, value], `ok` the value once the
// status is 200, `waitUntil` the first truthy answer of `check` before `timeout`.
export function pageCommands(page) {
  const call = (name, args = {}) => page.evaluate(async ([name, args]) => {
    const r = await fetch('/ipc/' + name, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(args) });
    return [r.status, await r.json()];
  }, [name, args]);
  const ok = async (name, args = {}) => {
    const [status, answer] = await call(name, args);
    if (status !== 200) throw new Error(`${name}: ${status} ${JSON.stringify(answer)}`);
    return answer;
  };
  return { call, ok, waitUntil: (what, check, timeout) => waitUntil(what, check, timeout) };
}

// The first truthy answer of `check`, asked again every few milliseconds
// (the pause is the cadence of the question, not a wait for time); past
// `timeout` it fails with `what` in words.
export async function waitUntil(what, check, timeout = 15000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() >= end) throw new Error(`délai dépassé : ${what}`);
    await pause(40);
  }
}

// Once `read()` answers `expected` (deeply equal), or its last answer
// when `timeout` passes first, checked against `expected` with `message`.
export async function settlesTo(read, expected, message, timeout = 15000) {
  const end = Date.now() + timeout;
  let value = await read();
  while (!isDeepStrictEqual(value, expected) && Date.now() < end) {
    await pause(40);
    value = await read();
  }
  assert.deepEqual(value, expected, message);
  return value;
}

// A page's document as the program has stored it (the editor's fragment
// "default"), read back through read_preview_state: its XML, attributes
// included, and its text with a line per block; both '' while nothing is stored.
// The saved tab list the next reload opens with (null: none). The page writes
// its own list 300 ms after a change and on leaving, so the value is also
// written again on leaving, after the page's own write.
export const tabsForNextLoad = (page, workspaceId, saved) =>
  page.evaluate(([key, value]) => {
    const put = () => (value === null ? localStorage.removeItem(key) : localStorage.setItem(key, value));
    put();
    window.addEventListener('pagehide', put);
  }, ['ombrel.tabs.' + workspaceId, saved === null ? null : JSON.stringify(saved)]);

export async function storedDocument(page, targetId) {
  const doc = await storedYDoc(page, targetId);
  if (!doc) return { xml: '', text: '' };
  const fragment = doc.getXmlFragment('default');
  const textOf = (node) => (node instanceof Y.XmlText ? node.toString().replace(/<[^>]*>/g, '') : node.toArray().map(textOf).join(''));
  return { xml: fragment.toString(), text: fragment.toArray().map(textOf).join('\n') };
}
export const storedText = async (page, targetId) => (await storedDocument(page, targetId)).text;

// The elements of a board as the program has stored them, as plain values.
export const storedElements = async (page, targetId) => Object.values((await storedYDoc(page, targetId))?.getMap('elements').toJSON() ?? {});

async function storedYDoc(page, targetId) {
  const reply = await page.evaluate(async (targetId) => {
    const r = await fetch('/ipc/read_preview_state', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ targetId }) });
    return Array.from(new Uint8Array(await r.arrayBuffer()));
  }, targetId);
  if (reply[0] !== 2) return null;
  const doc = new Y.Doc();
  Y.applyUpdate(doc, Uint8Array.from(reply.slice(1)));
  return doc;
}

// The native commands the page sends from now on: `sent(name)` counts those
// of one name, `idle()` waits for the page to have handled what came before
// (two frames) and for every command sent to have its answer.
export function trackCommands(page) {
  const sent = new Map();
  const open = new Set();
  const nameOf = (request) => {
    const path = new URL(request.url()).pathname;
    return path.startsWith('/ipc/') ? decodeURIComponent(path.slice(5)) : null;
  };
  page.on('request', (request) => {
    const name = nameOf(request);
    if (name === null) return;
    open.add(request);
    sent.set(name, (sent.get(name) ?? 0) + 1);
  });
  const answered = (request) => open.delete(request);
  page.on('requestfinished', answered);
  page.on('requestfailed', answered);
  return {
    sent: (name) => sent.get(name) ?? 0,
    idle: async () => {
      await nextFrames(page);
      await waitUntil('every command of the page answered', () => open.size === 0).catch((error) => {
        throw new Error(`${error.message} (${[...open].map(nameOf).join(', ')})`);
      });
    }
  };
}

// The first call of `command` from now on answered late: it reaches the
// program at once (which applies it), and its answer waits for `release()`,
// as on a slow link. Later calls pass as they come. `sent` resolves once the
// held call went out; `calls()` counts the calls; `stop()` ends the hold.
export async function holdFirstAnswer(page, command) {
  const isCommand = (url) => new URL(url).pathname === `/ipc/${command}`;
  let calls = 0;
  let release;
  const released = new Promise((resolve) => (release = resolve));
  let markSent;
  const sent = new Promise((resolve) => (markSent = resolve));
  await page.route(isCommand, async (route) => {
    calls += 1;
    const first = calls === 1;
    const response = await route.fetch();
    if (first) {
      markSent();
      await released;
    }
    await route.fulfill({ response });
  });
  return { sent, release: () => release(), calls: () => calls, stop: () => page.unroute(isCommand) };
}

// Once the page's running transitions and animations (those with an end)
// are over: what a picture of the screen then shows stays put.
export const animationsDone = (page) =>
  page.evaluate(async () => {
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime < Infinity);
    await Promise.all(ending.map((a) => a.finished.catch(() => null)));
  });

// The first run of a fresh data folder, as a user goes through it: a name,
// then the "Notes et documentation" workspace, open once its tree is shown.
export async function startNotesWorkspace(page, userName) {
  await page.getByText('Bienvenue dans Ombrel').waitFor({ timeout: 30000 });
  await page.getByRole('button', { name: 'Commencer' }).click();
  await page.getByLabel('Votre nom').fill(userName);
  await page.getByRole('button', { name: 'Continuer' }).click();
  await page.getByRole('button', { name: /Notes et documentation/ }).click();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
  await page.locator('aside.sidebar').getByText('Bienvenue', { exact: true }).first().waitFor({ timeout: 30000 });
}

// The first run of a fresh data folder through the "Projet d'équipe"
// workspace at the "Développement" level, open once its layout is shown.
export async function startTeamProject(page, userName) {
  await page.getByText('Bienvenue dans Ombrel').waitFor({ timeout: 30000 });
  await page.getByRole('button', { name: 'Commencer' }).click();
  await page.getByLabel('Votre nom').fill(userName);
  await page.getByRole('button', { name: 'Continuer' }).click();
  await page.getByRole('button', { name: /Projet d'équipe/ }).click();
  await page.getByText('Quel niveau de suivi ?').waitFor({ timeout: 15000 });
  await page.getByRole('button', { name: /Développement/ }).click();
  await page.locator('.layout:not([data-workspace-id=""])').waitFor({ timeout: 30000 });
}

// A workspace server of its own for a test, accepting the page's origin (or
// each of a list of origins), with a creation secret it returns. It listens
// on 127.0.0.1 and a port the system picks unless `host` and `port` are
// given; `halt()` ends it and `resume()` starts it again on the same port and
// data, as a server that went away and came back.
// `options`: more of the server's options ("--asset-quota", "200").
export async function startWorkspaceServer(serverProgram, origin, { host = '127.0.0.1', port = 0, options = [] } = {}) {
  const folder = mkdtempSync(join(tmpdir(), 'ombrel-e2e-server-'));
  mkdirSync(join(folder, 'data'));
  const createSecret = randomBytes(24).toString('hex');
  writeFileSync(join(folder, 'create-secret'), createSecret, { mode: 0o600 });
  const origins = (Array.isArray(origin) ? origin : [origin]).flatMap((o) => ['--origin', o]);
  let server;
  let exited;
  // A deadline ends the test with process.exit: the server goes with it.
  const kill = () => server.kill('SIGKILL');
  process.once('exit', kill);
  const launch = async (listenPort) => {
    server = spawn(serverProgram, ['--listen', `${host}:${listenPort}`, '--data-dir', join(folder, 'data'),
      '--create-secret-file', join(folder, 'create-secret'), ...origins, ...options], { stdio: ['ignore', 'pipe', 'pipe'] });
    exited = new Promise((resolve) => server.once('exit', resolve));
    const listening = new RegExp(`en écoute sur ${host.replace(/\./g, '\\.')}:(\\d+)`);
    return new Promise((resolve, reject) => {
      for (const stream of [server.stdout, server.stderr]) {
        createInterface({ input: stream }).on('line', (line) => {
          const found = listening.exec(line);
          if (found) resolve(Number(found[1]));
        });
      }
      server.once('exit', (code) => reject(new Error(`ombrel-server ended (${code})`)));
    });
  };
  const listened = await launch(port);
  const halt = async () => {
    if (server.exitCode === null && server.signalCode === null) server.kill('SIGTERM');
    await exited;
  };
  return {
    // host:port, without a scheme
    address: `${host}:${listened}`,
    // Its data folder, for a test to copy or put back its files while it is halted.
    dataDir: join(folder, 'data'),
    createSecret,
    halt,
    resume: () => launch(listened),
    stop: async () => {
      process.off('exit', kill);
      await halt();
      rmSync(folder, { recursive: true, force: true });
    }
  };
}

// After two animation frames: what the board drew for the last change is on screen.
export const nextFrames = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

// Screenshots of a check into `dir` (none when it is absent), each name
// prefixed; `lightAndDark` takes one in each theme and comes back to light.
export function themeShots(dir, prefix) {
  if (dir) mkdirSync(dir, { recursive: true });
  const shot = async (page, name) => {
    if (dir) await page.screenshot({ path: join(dir, `${prefix}-${name}.png`), animations: 'disabled' });
  };
  const lightAndDark = async (page, name) => {
    await shot(page, name);
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark', null, { timeout: 10000 });
    await shot(page, `${name}-dark`);
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.dataset.theme !== 'dark', null, { timeout: 10000 });
  };
  return { shot, lightAndDark };
}

// Tasks made through the page's own command, all of a batch at once:
// `tasks` is a list of [title, workstream id].
export async function createTasks(page, tasks) {
  await page.evaluate(async (batch) => {
    await Promise.all(
      batch.map(async ([title, workstreamId]) => {
        const r = await fetch('/ipc/pm_create_task', {
          method: 'POST', headers: { 'content-type': 'application/json' },
          body: JSON.stringify({ new: { title, type_id: null, workstream_id: workstreamId, deadline: '2030-06-01', author: 'camille' } })
        });
        if (r.status !== 200) throw new Error(`pm_create_task: ${r.status} ${await r.text()}`);
      })
    );
  }, tasks);
}

// What `read()` answers once it has stayed the same over three frames in a
// row (a scroll or an animation of the page has come to rest).
export async function steady(page, read, timeout = 10000) {
  const end = Date.now() + timeout;
  let last = await read();
  for (let same = 0; same < 3; ) {
    if (Date.now() > end) throw new Error(`délai dépassé : encore en mouvement ${JSON.stringify(last)}`);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    const now = await read();
    same = isDeepStrictEqual(now, last) ? same + 1 : 0;
    last = now;
  }
  return last;
}

// The element nodes of the board on screen (not a presentation's), each with
// its id, its type and its rectangle in the page's pixels.
export const boardNodes = (page) =>
  page.evaluate(() => {
    const stage = window.Konva?.stages?.find((s) => s.container().isConnected && !s.container().closest('.wb-present'));
    if (!stage) return [];
    const origin = stage.container().getBoundingClientRect();
    return stage.find('.wb-element').map((node) => {
      const box = node.getClientRect({ skipShadow: true });
      return { id: node.id(), type: node.getAttr('wbType'), client: { x: box.x + origin.left, y: box.y + origin.top, width: box.width, height: box.height } };
    });
  });

// Once the board on screen hits the element `id` at `point` (in the page's
// pixels): a click sent earlier, while it still draws a change, may fall on
// the empty board instead.
export const boardHits = (page, id, point) =>
  page.waitForFunction(({ id, x, y }) => {
    const stage = window.Konva?.stages?.find((s) => s.container().isConnected && !s.container().closest('.wb-present'));
    const box = stage?.container().getBoundingClientRect();
    return !!box && stage.getIntersection({ x: x - box.left, y: y - box.top })?.findAncestor('.wb-element', true)?.id() === id;
  }, { id, x: point.x, y: point.y }, { timeout: 10000 });

// The pictures of the board on screen (image and video elements), each with
// its element's id and type, the decoded file's size (0 × 0 until it has
// arrived), the part of the file it shows in the file's pixels (null for the
// whole), and whether it is drawn mirrored left to right.
export const boardPictures = (page) =>
  page.evaluate(() => {
    const stage = window.Konva?.stages?.find((s) => s.container().isConnected && !s.container().closest('.wb-present'));
    if (!stage) return [];
    return stage.find('.wb-element').flatMap((node) => {
      const picture = node.findOne('.wb-image') ?? node.findOne('.wb-video');
      if (!picture) return [];
      const file = picture.image();
      const crop = picture.crop();
      const cropped = crop && crop.width > 0 && crop.height > 0;
      return [{
        id: node.id(),
        type: node.getAttr('wbType'),
        natural: { width: file?.naturalWidth ?? file?.videoWidth ?? file?.width ?? 0, height: file?.naturalHeight ?? file?.videoHeight ?? file?.height ?? 0 },
        crop: cropped ? { x: crop.x, y: crop.y, width: crop.width, height: crop.height } : null,
        mirrored: picture.scaleX() < 0
      }];
    });
  });

// Files dropped on the board at a point in the page's pixels, made in the
// page by `make`, or by each of a list of them in turn, dropped together
// (their sources are run there, so they may use nothing of the test's).
export async function dropOnBoard(page, point, make) {
  await page.evaluate(
    async ({ x, y, makers }) => {
      // All read before the first wait: once the evaluation has awaited, the
      // page's policy forbids evaluating text.
      const made = makers.map((make) => (0, eval)(make));
      const files = [];
      for (const make of made) files.push(...(await make()));
      const transfer = new DataTransfer();
      for (const file of files) transfer.items.add(file);
      const target = document.querySelector('.wb-canvas');
      for (const type of ['dragenter', 'dragover', 'drop']) {
        target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, dataTransfer: transfer }));
      }
    },
    { ...point, makers: [make].flat().map((one) => one.toString()) }
  );
}

// Puts a table view at the start of the page `editor` (a locator of its
// editor) as a user does, through "/vue" and "Vue Table", and shows the
// objects of the type `typeId` in it; resolves with the view's locator.
export async function insertTypeTableView(page, editor, typeId) {
  const view = editor.locator('.dbview-block .collection-frame');
  // On the first line, as a user does (a click at the middle of the tall empty editor scrolls the sheet).
  await editor.locator('p').first().click();
  await page.keyboard.type('/vue');
  await page.locator('.suggestion-menu').getByText('Vue Table', { exact: true }).click();
  await view.waitFor({ timeout: 10000 });
  await view.getByRole('button', { name: 'Réglages de la vue' }).click();
  const panel = page.locator('[data-view-settings]');
  await panel.locator('[data-row="source"]').click();
  await panel.getByRole('radio', { name: /^Type/ }).click();
  await panel.locator(`[data-type-row="${typeId}"] input`).check();
  await page.keyboard.press('Escape');
  await panel.waitFor({ state: 'detached', timeout: 5000 });
  return view;
}

// Pastes `html` into `target` (a locator of an editor) as the system
// clipboard would hand it over.
export const pasteHtml = (target, html) =>
  target.evaluate((element, html) => {
    const data = new DataTransfer();
    data.setData('text/html', html);
    data.setData('text/plain', 'x');
    element.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, html);

// For `dropOnBoard`: a 200 × 100 PNG, its left half red and its right half blue.
export const twoColourPicture = async () => {
  const picture = document.createElement('canvas');
  picture.width = 200;
  picture.height = 100;
  const context = picture.getContext('2d');
  context.fillStyle = '#ff0000';
  context.fillRect(0, 0, 100, 100);
  context.fillStyle = '#0000ff';
  context.fillRect(100, 0, 100, 100);
  const blob = await new Promise((resolve) => picture.toBlob(resolve, 'image/png'));
  return [new File([blob], 'deux-couleurs.png', { type: 'image/png' })];
};

// For `dropOnBoard`, or any page code that runs its source: three seconds of
// a moving square recorded as WebM. The recorder writes no duration in the
// header, so the browser reads Infinity until it has seen the end.
export const recordedWebm = async () => {
  const surface = document.createElement('canvas');
  surface.width = 160;
  surface.height = 90;
  const context = surface.getContext('2d');
  const stream = surface.captureStream(25);
  const recorder = new MediaRecorder(stream, { mimeType: 'video/webm' });
  const chunks = [];
  recorder.ondataavailable = (event) => chunks.push(event.data);
  const stopped = new Promise((resolve) => (recorder.onstop = resolve));
  recorder.start(100);
  const started = performance.now();
  await new Promise((resolve) => {
    const paint = () => {
      const t = performance.now() - started;
      context.fillStyle = '#203040';
      context.fillRect(0, 0, 160, 90);
      context.fillStyle = '#f0c020';
      context.fillRect((t / 10) % 140, 30, 20, 20);
      if (t < 3000) requestAnimationFrame(paint);
      else resolve();
    };
    paint();
  });
  recorder.stop();
  await stopped;
  return [new File(chunks, 'enregistrement.webm', { type: 'video/webm' })];
};

// A PNG's bytes (a Buffer) decoded by the browser: its size and the RGB of
// each [x, y] of `points`.
export const pngPixels = (page, bytes, points = []) =>
  page.evaluate(async ([base64, points]) => {
    const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], { type: 'image/png' }));
    const context = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
    context.drawImage(bitmap, 0, 0);
    return { width: bitmap.width, height: bitmap.height, pixels: points.map(([x, y]) => [...context.getImageData(x, y, 1, 1).data.slice(0, 3)]) };
  }, [bytes.toString('base64'), points]);

// Runs in the page: the contrast of every visible text under the roots,
// against the background composed from its ancestors' fills. Answers the
// texts below their least ratio, and how many texts were measured.
export function scanContrast({ roots, only = null }) {
  const parse = (text) => {
    let m = text.match(/^rgba?\(([^)]+)\)$/);
    if (m) {
      const parts = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
      return { r: parts[0], g: parts[1], b: parts[2], a: parts.length > 3 ? parts[3] : 1 };
    }
    m = text.match(/^color\(srgb ([^)]+)\)$/);
    if (m) {
      const parts = m[1].split(/[\s/]+/).filter(Boolean).map(Number);
      return { r: parts[0] * 255, g: parts[1] * 255, b: parts[2] * 255, a: parts.length > 3 ? parts[3] : 1 };
    }
    return null;
  };
  const over = (top, bottom) => ({
    r: top.r * top.a + bottom.r * (1 - top.a),
    g: top.g * top.a + bottom.g * (1 - top.a),
    b: top.b * top.a + bottom.b * (1 - top.a),
    a: 1
  });
  const luminance = ({ r, g, b }) => {
    const [R, G, B] = [r, g, b].map((v) => {
      const c = v / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * R + 0.7152 * G + 0.0722 * B;
  };
  const ratio = (a, b) => {
    const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
  };
  const canvas = parse(getComputedStyle(document.documentElement).backgroundColor);
  const page = canvas && canvas.a > 0 ? over(canvas, { r: 255, g: 255, b: 255, a: 1 }) : { r: 255, g: 255, b: 255, a: 1 };
  /** The fill behind an element, and the opacity its text is drawn with; null over a picture. */
  const behind = (element) => {
    const layers = [];
    let opacity = 1;
    let reachedOpaque = false;
    for (let at = element; at; at = at.parentElement) {
      const style = getComputedStyle(at);
      if (!reachedOpaque) opacity *= Number(style.opacity);
      if (style.backgroundImage !== 'none' && !style.backgroundImage.startsWith('linear-gradient(transparent')) return null;
      const fill = parse(style.backgroundColor);
      if (fill && fill.a > 0) {
        layers.push(fill);
        if (fill.a >= 1) {
          reachedOpaque = true;
          break;
        }
      }
    }
    let colour = page;
    for (const layer of layers.reverse()) colour = over(layer, colour);
    return { colour, opacity };
  };
  const width = innerWidth;
  const height = innerHeight;
  const shown = (element) => {
    if (!element.checkVisibility({ opacityProperty: true, visibilityProperty: true })) return false;
    const box = element.getBoundingClientRect();
    return box.width > 0 && box.height > 0 && box.bottom > 0 && box.right > 0 && box.top < height && box.left < width;
  };
  const failures = [];
  let measured = 0;
  const measure = (element, colourText, least, what) => {
    const place = behind(element);
    const text = parse(colourText);
    if (!place || !text || text.a === 0) return;
    const drawn = over({ ...text, a: text.a * place.opacity }, place.colour);
    const value = ratio(drawn, place.colour);
    measured++;
    if (value + 0.005 < least) {
      const name = `${element.tagName.toLowerCase()}${element.className && typeof element.className === 'string' ? '.' + element.className.trim().split(/\s+/).join('.') : ''}`;
      failures.push({ what: what.slice(0, 60), where: name, ratio: Math.round(value * 100) / 100, least, colour: colourText, on: `rgb(${Math.round(place.colour.r)}, ${Math.round(place.colour.g)}, ${Math.round(place.colour.b)})` });
    }
  };
  const seen = new Set();
  for (const selector of roots) {
    for (const root of document.querySelectorAll(selector)) {
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const element = node.parentElement;
        if (!element || seen.has(element) || node.textContent.trim() === '') continue;
        seen.add(element);
        if (only && !element.matches(only)) continue;
        if (element.closest('svg, style, script')) continue;
        // Inactive controls are left out of the contrast rule.
        if (element.closest(':disabled, [aria-disabled="true"]')) continue;
        if (!shown(element)) continue;
        const style = getComputedStyle(element);
        const size = parseFloat(style.fontSize);
        const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
        const placeholderLike = !!element.closest('kbd, .empty-block-hint');
        measure(element, style.color, large || placeholderLike ? 3 : 4.5, node.textContent.trim());
      }
      for (const field of root.querySelectorAll('input[placeholder], textarea[placeholder]')) {
        if (field.value !== '' || field.placeholder.trim() === '' || field.disabled || !shown(field)) continue;
        measure(field, getComputedStyle(field, '::placeholder').color, 3, `placeholder « ${field.placeholder} »`);
      }
    }
  }
  return { failures, measured };
}

export async function legibleInDark(page, what, roots, least = 10) {
  const { failures, measured } = await page.evaluate(scanContrast, { roots });
  assert.ok(measured >= least, `${what}: ${measured} textes mesurés seulement`);
  assert.deepEqual(failures, [], `${what}: textes trop pâles en sombre`);
  return measured;
}

// Runs in the page: the visible text fields, number fields, selects, text
// areas and buttons under the roots that the browser draws in its own look,
// not in the design's: the border of a bare control of the same kind (the
// inset or outset frame, its grey), or a fill or text colour of a bare
// control that no colour token of the page's :root gives in this theme (the
// grey field or button face of the dark scheme). Answers them with what gave
// them away, and how many controls were looked at.
export function browserDrawnFields(roots) {
  const lookOf = (element) => {
    const style = getComputedStyle(element);
    return { border: `${style.borderTopStyle} ${style.borderTopWidth} ${style.borderTopColor}`, fill: style.backgroundColor, text: style.color };
  };
  // Every custom property of :root resolved as a colour; those that are no colour fall back to the holder's.
  const holder = document.createElement('div');
  holder.style.color = 'rgb(1, 2, 3)';
  const probe = holder.appendChild(document.createElement('span'));
  document.body.append(holder);
  const tokenColours = new Set(['rgba(0, 0, 0, 0)']);
  for (const sheet of document.styleSheets) {
    for (const rule of sheet.cssRules) {
      if (!(rule instanceof CSSStyleRule) || rule.selectorText !== ':root') continue;
      for (const property of rule.style) {
        if (!property.startsWith('--')) continue;
        probe.style.color = `var(${property})`;
        tokenColours.add(getComputedStyle(probe).color);
      }
    }
  }
  tokenColours.delete(holder.style.color);
  holder.remove();
  const bare = new Map();
  const bareOf = (field) => {
    const kind = field.tagName === 'INPUT' ? `input:${field.type}` : field.tagName;
    if (!bare.has(kind)) {
      const made = document.createElement(field.tagName);
      if (field.tagName === 'INPUT') made.type = field.type;
      document.body.append(made);
      bare.set(kind, lookOf(made));
      made.remove();
    }
    return bare.get(kind);
  };
  const skipped = new Set(['checkbox', 'radio', 'range', 'color', 'file', 'hidden', 'button', 'submit', 'reset', 'image']);
  const found = [];
  let looked = 0;
  for (const selector of roots) {
    for (const root of document.querySelectorAll(selector)) {
      for (const field of root.querySelectorAll('input, select, textarea, button')) {
        if (field.tagName === 'INPUT' && skipped.has(field.type)) continue;
        if (!field.checkVisibility({ opacityProperty: true, visibilityProperty: true })) continue;
        looked++;
        const style = getComputedStyle(field);
        const own = lookOf(field);
        const browser = bareOf(field);
        const faults = [];
        if (style.borderTopStyle !== 'none' && parseFloat(style.borderTopWidth) > 0 && own.border === browser.border) faults.push(`bordure ${own.border}`);
        if (own.fill === browser.fill && !tokenColours.has(own.fill)) faults.push(`fond ${own.fill}`);
        const showsText = field.tagName !== 'BUTTON' || field.innerText.trim() !== '';
        if (showsText && own.text === browser.text && !tokenColours.has(own.text)) faults.push(`texte ${own.text}`);
        if (faults.length === 0) continue;
        const name = field.getAttribute('aria-label') ?? field.getAttribute('placeholder') ?? field.className;
        found.push(`${field.tagName.toLowerCase()}${field.tagName === 'INPUT' ? `[${field.type}]` : ''} « ${name} » : ${faults.join(', ')}`);
      }
    }
  }
  return { found, looked };
}
