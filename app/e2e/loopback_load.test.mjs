// ombrel-loopback under load from another local process, on 127.0.0.1 only:
// 100,000 short connections without the token, 1,000 idle connections, 20
// uploads without the token that announce 300 MB each (and 20 with the token
// that announce more than the body limit). The host must answer each as it
// should, keep serving the page's own requests, and keep its memory flat:
// VmRSS and VmHWM of the child, read from /proc, may not grow by more than
// 64 MiB over the whole run. Stops by itself (a deadline kills the host).
// Usage: node loopback_load.test.mjs <ombrel-loopback executable> [phase ...]
//   phases: short idle uploads (all three by default)
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const [program, ...chosen] = process.argv.slice(2);
const phases = chosen.length ? chosen : ['short', 'idle', 'uploads'];
const SHORT = 100_000;
const CONCURRENT = 200;
const IDLE = 1_000;
const UPLOADS = 20;
const DECLARED = 300_000_000;
const OVER_LIMIT = 600_000_000; // above the host's 512 MiB body limit
const CHUNK = Buffer.alloc(1 << 20, 0x61);
// An upload stops after this much if no answer came: a host that reads the
// body before refusing then fails without the test sending gigabytes.
const SENT_CAP = 32 << 20;
const GROWTH_LIMIT = 64 << 20;

const work = mkdtempSync(join(tmpdir(), 'ombrel-load-'));
const dataDir = join(work, 'data');
mkdirSync(dataDir);
const host = spawn(program, [], { env: { ...process.env, OMBREL_DATA_DIR: dataDir }, stdio: ['ignore', 'pipe', 'inherit'] });
const exited = new Promise((resolve) => host.once('exit', resolve));
let hostEnded = null;
host.once('exit', (code, signal) => { hostEnded = `ombrel-loopback ended (${code ?? signal})`; });
const deadline = setTimeout(() => {
  console.error('loopback load: deadline passed');
  host.kill('SIGKILL');
  process.exit(2);
}, 100_000);

const entry = await new Promise((resolve, reject) => {
  // The embedded server may log on standard output first: the entry is the address line.
  createInterface({ input: host.stdout }).on('line', (line) => { if (/^http:\/\//.test(line)) resolve(line); });
  host.once('exit', () => reject(new Error(hostEnded)));
});
const url = new URL(entry);
const port = Number(url.port);
const token = url.searchParams.get('token');
const origin = url.origin;
const cookie = `Cookie: ombrel_loopback_${port}=${token}\r\n`;

function memory() {
  const status = readFileSync(`/proc/${host.pid}/status`, 'utf8');
  const kib = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)[1]) * 1024;
  return { rss: kib('VmRSS'), hwm: kib('VmHWM') };
}
const mib = (bytes) => `${(bytes / (1 << 20)).toFixed(1)} MiB`;

// One request on a fresh connection; resolves with everything the host sent
// before it closed (or, with `until`, once that text has arrived).
function exchange(request, until = null, timeoutMs = 10_000) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    let text = '';
    const timer = setTimeout(() => { socket.destroy(); reject(new Error(`no answer to ${request.split('\r\n')[0]}`)); }, timeoutMs);
    socket.setEncoding('utf8');
    socket.on('connect', () => socket.write(request));
    socket.on('data', (data) => {
      text += data;
      if (until && text.includes(until)) { clearTimeout(timer); socket.destroy(); resolve(text); }
    });
    socket.on('close', () => { clearTimeout(timer); resolve(text); });
    socket.on('error', (error) => { clearTimeout(timer); reject(error); });
  });
}

async function pageStillServed() {
  const page = await exchange(`GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n${cookie}Connection: close\r\n\r\n`);
  if (!page.startsWith('HTTP/1.1 200 ')) throw new Error(`the page was refused: ${page.slice(0, 80)}`);
  const body = '{}';
  const call = await exchange(`POST /ipc/get_preferences HTTP/1.1\r\nHost: 127.0.0.1\r\n${cookie}Origin: ${origin}\r\n` +
    `Content-Type: application/json\r\nContent-Length: ${body.length}\r\nConnection: close\r\n\r\n${body}`);
  if (!call.startsWith('HTTP/1.1 200 ')) throw new Error(`a command was refused: ${call.slice(0, 80)}`);
}

async function shortConnections() {
  let next = 0;
  let refused = 0;
  const worker = async () => {
    while (next < SHORT) {
      next += 1;
      // The client leaves as soon as it has the refusal, whoever closes first.
      const answer = await exchange('GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n', '\r\n\r\naccès refusé');
      if (!answer.startsWith('HTTP/1.1 403 ')) throw new Error(`connection ${next}: ${JSON.stringify(answer.slice(0, 80))}`);
      refused += 1;
    }
  };
  await Promise.all(Array.from({ length: CONCURRENT }, worker));
  return `${refused} short connections refused with 403`;
}

async function idleConnections() {
  const sockets = [];
  let closedByHost = 0;
  await Promise.all(Array.from({ length: IDLE }, () => new Promise((resolve, reject) => {
    const socket = net.connect({ host: '127.0.0.1', port }, resolve);
    socket.on('error', (error) => { if (!socket.connecting) return; reject(error); });
    socket.on('close', () => { closedByHost += 1; });
    sockets.push(socket);
  })));
  // While they are held, the page's own requests still get through.
  await pageStillServed();
  const held = memory();
  for (const socket of sockets) { socket.removeAllListeners('close'); socket.destroy(); }
  return `${IDLE} idle connections (${closedByHost} closed by the host to make room), RSS while held ${mib(held.rss)}`;
}

function drained(socket) {
  return new Promise((resolve) => {
    const done = () => { socket.off('drain', done); socket.off('close', done); resolve(); };
    socket.on('drain', done);
    socket.on('close', done);
  });
}

function upload(withToken, declared) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    let answer = '';
    let sent = 0;
    let timer = null;
    const done = () => { clearTimeout(timer); socket.destroy(); resolve({ status: answer.slice(9, 12), sent }); };
    socket.setEncoding('latin1');
    socket.on('data', (data) => { answer += data; if (answer.includes('\r\n\r\n')) done(); });
    socket.on('error', (error) => {
      if (answer.includes('\r\n\r\n')) return;
      clearTimeout(timer);
      reject(new Error(`${error.message} after ${mib(sent)} of the body, without an answer`));
    });
    socket.on('close', () => { if (!answer.includes('\r\n\r\n')) { clearTimeout(timer); reject(new Error(`closed without an answer after ${mib(sent)}`)); } });
    socket.on('connect', async () => {
      socket.write(`POST /ipc/save_png_file HTTP/1.1\r\nHost: 127.0.0.1\r\n${withToken ? cookie : ''}Origin: ${origin}\r\n` +
        `Content-Type: application/octet-stream\r\nContent-Length: ${declared}\r\n\r\n`);
      while (!answer.includes('\r\n\r\n') && !socket.destroyed && sent < SENT_CAP) {
        sent += CHUNK.length;
        if (!socket.write(CHUNK)) await drained(socket);
        // A write the kernel takes at once does not yield: without this the
        // answer would wait unread while the host's drain after it runs out.
        else await new Promise(setImmediate);
      }
      if (!answer.includes('\r\n\r\n')) {
        timer = setTimeout(() => { socket.destroy(); reject(new Error(`no answer after ${mib(sent)} of the body`)); }, 5_000);
      }
    });
  });
}

async function uploads() {
  const results = await Promise.all([
    ...Array.from({ length: UPLOADS }, () => upload(false, DECLARED)),
    ...Array.from({ length: UPLOADS }, () => upload(true, OVER_LIMIT)),
  ]);
  const statuses = results.map((r) => r.status);
  const expected = [...Array(UPLOADS).fill('403'), ...Array(UPLOADS).fill('413')];
  if (statuses.join() !== expected.join()) throw new Error(`upload answers ${statuses.join(' ')}`);
  const most = Math.max(...results.map((r) => r.sent));
  return `${UPLOADS} uploads without the token refused with 403, ${UPLOADS} over the limit with 413 (at most ${mib(most)} sent before the answer)`;
}

let failed = false;
const started = Date.now();
try {
  await pageStillServed();
  const before = memory();
  console.log(`loopback load: before RSS ${mib(before.rss)} HWM ${mib(before.hwm)}`);
  const run = { short: shortConnections, idle: idleConnections, uploads };
  for (const phase of phases) {
    const t0 = Date.now();
    const said = await run[phase]();
    const now = memory();
    console.log(`loopback load: ${said} in ${((Date.now() - t0) / 1000).toFixed(1)} s; RSS ${mib(now.rss)} HWM ${mib(now.hwm)}`);
  }
  await pageStillServed();
  const after = memory();
  console.log(`loopback load: after RSS ${mib(after.rss)} HWM ${mib(after.hwm)}; ${((Date.now() - started) / 1000).toFixed(1)} s in all`);
  const growth = Math.max(after.rss, after.hwm) - before.rss;
  if (growth > GROWTH_LIMIT) throw new Error(`memory grew by ${mib(growth)} (limit ${mib(GROWTH_LIMIT)})`);
  console.log('loopback load: the host held');
} catch (error) {
  failed = true;
  console.error(`loopback load: ${error.message}${hostEnded ? ` (${hostEnded})` : ''}`);
} finally {
  // Its last writes land in the data folder as it ends: the folder goes once it has.
  if (host.exitCode === null && host.signalCode === null) host.kill('SIGTERM');
  await exited;
  clearTimeout(deadline);
  rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
