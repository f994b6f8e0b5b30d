// Fan-out of one content room: our server program beside two Yjs servers,
// the y-websocket Node server and Hocuspocus, in the same run and on the
// same loopback.
//
//   node bench/server/fanout.mjs <ombrel-server-bin> [--seconds S] [--idle N] [--idle-only] [--strace]
//                                [--ports FROM-TO]
//
// For rooms of 32 and 100 clients, worker processes hold the clients;
// a few of them send pre-built update frames (made once with yjs, each a
// new insert of its own client, so every server applies and relays each one)
// and keep a bounded number of their own in flight. Only what comes back is
// counted: updates delivered per second across all clients, once warm.
// Then a fresh server holds N idle, synced clients (1,000 by default): the
// growth of its resident memory over the room alone, per client (none with
// --idle 0). With
// --idle-only, only that memory figure is measured (no fan-out rooms).
// With --ports, every server listens on a free port of that range (a
// machine shared by several runs gives each its own); else the system
// picks one.
//
// Our server runs with its data folder on disk, as does Hocuspocus (its
// database extension storing each document's state in a file; the
// y-websocket Node server keeps its documents in memory only); every figure
// is also given as a ratio to both, measured in the same run, and for the
// rate to the faster of the two. With --strace (strace
// installed), one more 32-client run of ours counts its fdatasync calls per
// 1,000 updates sent.
import { fork, spawn } from 'node:child_process'
import fs from 'node:fs'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const here = path.dirname(fileURLToPath(import.meta.url))
const ROOMS = [32, 100]
const WORKERS = 4
const SENDERS = 8
const WINDOW = 16 // own updates in flight per sender
const WARMUP_MS = 1000

// ---------------------------------------------------------------- frames

function writeVarUint (out, n) {
  while (n > 0x7f) {
    out.push((n & 0x7f) | 0x80)
    n = Math.floor(n / 128)
  }
  out.push(n)
}

function readVarUint (buf, at) {
  let n = 0
  let mul = 1
  for (;;) {
    if (at >= buf.length) return null
    const b = buf[at++]
    n += (b & 0x7f) * mul
    if (b < 0x80) return { value: n, at }
    mul *= 128
  }
}

// A Hocuspocus frame starts with its document's name (a var string): the
// prefix, empty for the other servers.
function namePrefix (name) {
  if (!name) return Buffer.alloc(0)
  const bytes = Buffer.from(name, 'utf8')
  const head = []
  writeVarUint(head, bytes.length)
  return Buffer.concat([Buffer.from(head), bytes])
}

function syncFrame (sub, payload, prefix = Buffer.alloc(0)) {
  const head = [...prefix, 0]
  writeVarUint(head, sub)
  writeVarUint(head, payload.length)
  return Buffer.concat([Buffer.from(head), Buffer.from(payload)])
}

// The sub-type of a sync message (-1 for anything else) and, for an update,
// the client and clock of its first struct: whose change it is, and which.
function inspect (buf, prefix) {
  const at = prefix.length
  if (buf.length < at + 2 || buf[at] !== 0) return { sub: -1 }
  const sub = readVarUint(buf, at + 1)
  if (!sub) return { sub: -1 }
  if (sub.value !== 2) return { sub: sub.value }
  const len = readVarUint(buf, sub.at)
  if (!len) return { sub: 2 }
  const groups = readVarUint(buf, len.at)
  if (!groups || groups.value === 0) return { sub: 2 }
  const structs = readVarUint(buf, groups.at)
  const client = structs && readVarUint(buf, structs.at)
  const clock = client && readVarUint(buf, client.at)
  return clock ? { sub: 2, client: client.value, clock: clock.value } : { sub: 2 }
}

// ---------------------------------------------------------------- worker

// Whatever fails in a worker is told to the driver, then ends the worker.
function workerFailed (e) {
  console.error(e && e.stack ? e.stack : String(e))
  if (process.connected) process.send({ failure: String(e && e.message ? e.message : e) }, () => process.exit(1))
  else process.exit(1)
}

async function worker () {
  process.on('uncaughtException', workerFailed)
  process.on('unhandledRejection', workerFailed)
  process.on('disconnect', () => process.exit(0))
  const { default: WebSocket } = await import('ws')
  const Y = await import('yjs')
  let sockets = []
  let received = 0
  let senders = []

  // With a document name (Hocuspocus), every frame carries it and the
  // socket first sends its token (any is accepted: the server has no hook).
  function open (url, protocols, prefix) {
    return new Promise((resolve, reject) => {
      const ws = new WebSocket(url, protocols, { perMessageDeflate: false })
      ws.binaryType = 'nodebuffer'
      const state = { ws, synced: false, onSynced: null, sender: null }
      ws.on('message', (data) => {
        const m = inspect(data, prefix)
        if (m.sub === 1 && !state.synced) {
          state.synced = true
          if (state.onSynced) state.onSynced()
        } else if (m.sub === 2) {
          received++
          const s = state.sender
          if (s && m.client === s.client && m.clock + 1 > s.acked) {
            s.acked = m.clock + 1
            pump(s)
          }
        }
      })
      ws.once('open', () => {
        ws.on('error', () => {}) // a reset when the server stops
        if (prefix.length > 0) ws.send(Buffer.concat([prefix, Buffer.from([2, 0]), namePrefix('bench-token')]))
        ws.send(syncFrame(0, Uint8Array.of(0), prefix)) // step 1 with an empty state vector
        resolve(state)
      })
      ws.once('error', reject)
    })
  }

  function pump (s) {
    while (s.sent < s.frames.length && s.sent - s.acked < WINDOW) s.state.ws.send(s.frames[s.sent++])
  }

  function buildFrames (client, count, prefix) {
    const doc = new Y.Doc()
    doc.clientID = client
    const frames = []
    doc.on('update', (u) => frames.push(syncFrame(2, u, prefix)))
    const text = doc.getText('t')
    for (let i = 0; i < count; i++) text.insert(text.length, 'x')
    return frames
  }

  process.on('message', async (msg) => {
    if (msg.cmd === 'connect') {
      const opened = []
      const prefix = namePrefix(msg.document)
      for (let i = 0; i < msg.count; i++) opened.push(await open(msg.url, msg.protocols, prefix))
      await Promise.all(opened.map((s) => s.synced ? null : new Promise((resolve) => { s.onSynced = resolve })))
      sockets = sockets.concat(opened)
      senders = msg.senders.map((client, i) => {
        const s = { client, frames: buildFrames(client, msg.frames, prefix), sent: 0, acked: 0, state: opened[i] }
        opened[i].sender = s
        return s
      })
      process.send({ ready: true })
    } else if (msg.cmd === 'go') {
      for (const s of senders) pump(s)
    } else if (msg.cmd === 'count') {
      process.send({ received, sent: senders.reduce((a, s) => a + s.sent, 0), exhausted: senders.some((s) => s.sent === s.frames.length) })
    } else if (msg.cmd === 'close') {
      for (const s of sockets) s.ws.terminate()
      sockets = []
      process.send({ closed: true })
    }
  })
  process.send({ started: true })
}

// ---------------------------------------------------------------- driver

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

// The port range of --ports, and where the next search in it starts.
const ports = { from: 0, to: 0, next: 0 }

function tryPort (port) {
  return new Promise((resolve) => {
    const s = net.createServer()
    s.once('error', () => resolve(null))
    s.listen(port, '127.0.0.1', () => {
      const { port: got } = s.address()
      s.close(() => resolve(got))
    })
  })
}

// The servers are started one after the other, each after the last one
// stopped: the search goes round the range from past the last port given.
async function freePort () {
  if (!ports.from) return tryPort(0)
  const size = ports.to - ports.from + 1
  for (let k = 0; k < size; k++) {
    const port = ports.from + ((ports.next - ports.from + k) % size)
    if (await tryPort(port) !== null) {
      ports.next = port + 1 > ports.to ? ports.from : port + 1
      return port
    }
  }
  throw new Error(`aucun port libre entre ${ports.from} et ${ports.to}`)
}

function rss (pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8')
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) * 1024
}

async function waitFor (test, what, ms = 30_000) {
  const end = Date.now() + ms
  while (!(await test())) {
    if (Date.now() > end) throw new Error(`attente dépassée : ${what}`)
    await sleep(20)
  }
}

// The server refuses a host token under 32 visible characters.
const TOKEN = 'bench-host-token-of-the-fanout-measure'

// Throws once a server ended before it was ready: the run stops with it.
function exited (child, what) {
  if (child.exitCode !== null || child.signalCode !== null) throw new Error(`${what} s'est arrêté au démarrage (${child.exitCode ?? child.signalCode})`)
  return false
}

async function startOurs (bin, dataDir, traceFile) {
  fs.rmSync(dataDir, { recursive: true, force: true })
  fs.mkdirSync(dataDir, { recursive: true })
  const tokenFile = path.join(dataDir, '..', `${path.basename(dataDir)}.token`)
  fs.writeFileSync(tokenFile, `${TOKEN}\n`)
  const port = await freePort()
  const args = ['--listen', `127.0.0.1:${port}`, '--data-dir', dataDir, '--host-token-file', tokenFile]
  const child = traceFile
    ? spawn('strace', ['-f', '--seccomp-bpf', '-c', '-e', 'trace=fdatasync', '-o', traceFile, bin, ...args], { stdio: ['ignore', 'pipe', 'ignore'] })
    : spawn(bin, args, { stdio: ['ignore', 'pipe', 'ignore'] })
  let out = ''
  child.stdout.on('data', (d) => { out += d })
  await waitFor(() => exited(child, 'le serveur') || out.includes('en écoute'), 'démarrage du serveur')
  const created = await fetch(`http://127.0.0.1:${port}/workspace/w1/create`, {
    method: 'POST',
    headers: { authorization: `Bearer ${TOKEN}`, 'content-type': 'application/json' },
    body: JSON.stringify({
      owner: { id: 'p-bench', username: 'bench', display_name: 'Bench', email: 'b@x', color: '#111' },
      token: 'b'.repeat(64)
    })
  })
  if (created.status !== 201) throw new Error(`création : ${created.status}`)
  return {
    child,
    traced: Boolean(traceFile),
    url: `ws://127.0.0.1:${port}/sync/w1/bench-node?pv=12`,
    protocols: ['ombrel-auth', TOKEN]
  }
}

async function startNode () {
  const port = await freePort()
  const script = path.join(here, 'node_modules', '@y', 'websocket-server', 'src', 'server.js')
  const child = spawn(process.execPath, [script], {
    env: { ...process.env, HOST: '127.0.0.1', PORT: String(port) },
    stdio: ['ignore', 'pipe', 'ignore']
  })
  let out = ''
  child.stdout.on('data', (d) => { out += d })
  await waitFor(() => exited(child, 'le serveur Node') || out.includes('running'), 'démarrage du serveur Node')
  return { child, url: `ws://127.0.0.1:${port}/bench-node`, protocols: [] }
}

// Hocuspocus (this script again, with --hocuspocus), its documents kept on
// disk by its database extension: one file per document, its whole state
// written (then synced) whenever Hocuspocus stores it, read when it loads it.
async function hocuspocusServer () {
  const arg = (name) => process.argv[process.argv.indexOf(name) + 1]
  const dir = arg('--dir')
  const { Server } = await import('@hocuspocus/server')
  const { Database } = await import('@hocuspocus/extension-database')
  const file = (name) => path.join(dir, `${encodeURIComponent(name)}.ystate`)
  const server = new Server({
    port: Number(arg('--port')),
    address: '127.0.0.1',
    quiet: true,
    extensions: [new Database({
      fetch: async ({ documentName }) => {
        try {
          return new Uint8Array(await fs.promises.readFile(file(documentName)))
        } catch (e) {
          if (e.code === 'ENOENT') return null
          throw e
        }
      },
      store: async ({ documentName, state }) => {
        const tmp = `${file(documentName)}.tmp`
        const fh = await fs.promises.open(tmp, 'w')
        try {
          await fh.writeFile(state)
          await fh.datasync()
        } finally {
          await fh.close()
        }
        await fs.promises.rename(tmp, file(documentName))
      }
    })]
  })
  await server.listen()
  console.log('hocuspocus running')
}

async function startHocuspocus (dataDir) {
  fs.rmSync(dataDir, { recursive: true, force: true })
  fs.mkdirSync(dataDir, { recursive: true })
  const port = await freePort()
  const child = spawn(process.execPath, [fileURLToPath(import.meta.url), '--hocuspocus', '--port', String(port), '--dir', dataDir], {
    stdio: ['ignore', 'pipe', 'inherit']
  })
  let out = ''
  child.stdout.on('data', (d) => { out += d })
  await waitFor(() => exited(child, 'le serveur Hocuspocus') || out.includes('running'), 'démarrage du serveur Hocuspocus')
  return { child, url: `ws://127.0.0.1:${port}`, protocols: [], document: 'bench-node' }
}

// Under strace the server is strace's child: it is the one stopped, and
// strace ends with it once it has written its counts.
function stop (server) {
  return new Promise((resolve) => {
    if (server.child.exitCode !== null) return resolve()
    server.child.once('exit', resolve)
    if (server.traced) {
      const children = fs.readFileSync(`/proc/${server.child.pid}/task/${server.child.pid}/children`, 'utf8').trim()
      process.kill(Number(children.split(' ')[0]), 'SIGTERM')
    } else {
      server.child.kill('SIGTERM')
    }
  })
}

// A worker that ends before it is told to (a package missing, a failed
// connection) ends the run with its error instead of leaving it waiting.
function workerGone (w) {
  return new Error(`un processus de mesure s'est arrêté (${w.exitCode ?? w.signalCode})${w.failure ? ` : ${w.failure}` : ''}`)
}

async function startWorkers () {
  const workers = Array.from({ length: WORKERS }, () => {
    const w = fork(fileURLToPath(import.meta.url), ['--worker'], { stdio: ['ignore', 'inherit', 'inherit', 'ipc'] })
    w.on('message', (m) => { if (m.failure) w.failure = m.failure })
    return w
  })
  const started = await Promise.allSettled(workers.map((w) => ask(w, null, 'started')))
  const failed = started.find((r) => r.status === 'rejected')
  if (failed) {
    await stopWorkers(workers)
    throw failed.reason
  }
  return workers
}

function ask (w, msg, key) {
  return new Promise((resolve, reject) => {
    const done = () => {
      w.off('message', on)
      w.off('exit', gone)
    }
    const on = (m) => {
      if (key in m) {
        done()
        resolve(m)
      }
    }
    const gone = () => {
      done()
      reject(workerGone(w))
    }
    if (w.exitCode !== null || w.signalCode !== null) return reject(workerGone(w))
    w.on('message', on)
    w.once('exit', gone)
    if (msg) w.send(msg)
  })
}

// Closes the workers' sockets and ends them, whatever state they are in.
async function stopWorkers (workers) {
  await Promise.allSettled(workers.map((w) => ask(w, { cmd: 'close' }, 'closed')))
  workers.forEach((w) => w.kill())
}

// Spreads `clients` connections and `senders` senders over the workers.
async function connectAll (workers, server, clients, senders, frames) {
  const counts = workers.map((_, i) => Math.floor(clients / workers.length) + (i < clients % workers.length ? 1 : 0))
  const ids = workers.map(() => [])
  for (let s = 0; s < senders; s++) ids[s % workers.length].push(1000 + s)
  await Promise.all(workers.map((w, i) => ask(w, {
    cmd: 'connect', url: server.url, protocols: server.protocols, document: server.document, count: counts[i],
    senders: ids[i].slice(0, counts[i]), frames
  }, 'ready')))
}

async function received (workers) {
  const counts = await Promise.all(workers.map((w) => ask(w, { cmd: 'count' }, 'received')))
  return {
    total: counts.reduce((a, c) => a + c.received, 0),
    sent: counts.reduce((a, c) => a + c.sent, 0),
    exhausted: counts.some((c) => c.exhausted)
  }
}

async function fanout (start, clients, seconds) {
  const server = await start()
  const workers = await startWorkers().catch(async (e) => { await stop(server); throw e })
  try {
    await connectAll(workers, server, clients, Math.min(SENDERS, clients), 60_000)
    workers.forEach((w) => w.send({ cmd: 'go' }))
    await sleep(WARMUP_MS)
    const t0 = performance.now()
    const c0 = await received(workers)
    await sleep(seconds * 1000)
    const c1 = await received(workers)
    const t1 = performance.now()
    return { rate: (c1.total - c0.total) / ((t1 - t0) / 1000), sent: c1.sent, exhausted: c1.exhausted }
  } finally {
    await stopWorkers(workers)
    await stop(server)
  }
}

async function idleMemory (start, clients) {
  const server = await start()
  const workers = await startWorkers().catch(async (e) => { await stop(server); throw e })
  try {
    await connectAll([workers[0]], server, 1, 0, 0) // the room alone
    await sleep(500)
    const before = rss(server.child.pid)
    await connectAll(workers, server, clients, 0, 0)
    await sleep(1000)
    const after = rss(server.child.pid)
    return (after - before) / clients
  } finally {
    await stopWorkers(workers)
    await stop(server)
  }
}

async function main () {
  const args = process.argv.slice(2)
  const bin = args[0]
  if (!bin || !fs.existsSync(bin)) {
    console.error('usage : node bench/server/fanout.mjs <ombrel-server-bin> [--seconds S] [--idle N] [--idle-only] [--strace] [--ports DEBUT-FIN]')
    process.exit(2)
  }
  const opt = (name, fallback) => {
    const i = args.indexOf(name)
    return i >= 0 ? Number(args[i + 1]) : fallback
  }
  const seconds = opt('--seconds', 5)
  const range = args.indexOf('--ports')
  if (range >= 0) {
    const m = /^(\d+)-(\d+)$/.exec(args[range + 1] ?? '')
    if (!m || Number(m[1]) < 1 || Number(m[1]) > Number(m[2]) || Number(m[2]) > 65535) {
      console.error(`--ports attend DEBUT-FIN : ${args[range + 1] ?? ''}`)
      process.exit(2)
    }
    ports.from = ports.next = Number(m[1])
    ports.to = Number(m[2])
  }
  const idle = opt('--idle', 1000)
  const idleOnly = args.includes('--idle-only')
  const disk = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrel-fanout-'))
  const servers = [
    { name: 'ombrel (disque)', start: () => startOurs(bin, path.join(disk, 'data')) },
    { name: 'y-websocket Node', start: startNode },
    { name: 'Hocuspocus (disque)', start: () => startHocuspocus(path.join(disk, 'hocuspocus')) }
  ]
  const results = {}
  let syncs = null
  try {
    for (const s of servers) {
      results[s.name] = { rates: {} }
      for (const n of idleOnly ? [] : ROOMS) {
        const r = await fanout(s.start, n, seconds)
        results[s.name].rates[n] = r
        console.log(`${s.name.padEnd(20)} ${String(n).padStart(4)} clients : ${Math.round(r.rate).toLocaleString('fr-FR')} mises à jour livrées/s${r.exhausted ? ' (trames épuisées)' : ''}`)
      }
      if (idle <= 0) continue // --idle 0: the rates alone
      const perClient = await idleMemory(s.start, idle)
      results[s.name].perClient = perClient
      console.log(`${s.name.padEnd(20)} mémoire : ${(perClient / 1024).toFixed(1)} KiB par client (${idle} inactifs, synchronisés)`)
    }
    if (args.includes('--strace')) {
      const trace = path.join(disk, 'strace.txt')
      const r = await fanout(() => startOurs(bin, path.join(disk, 'data'), trace), 32, seconds)
      const line = fs.readFileSync(trace, 'utf8').split('\n').find((l) => /\sfdatasync$/.test(l))
      const calls = line ? Number(line.trim().split(/\s+/)[3]) : 0
      syncs = (calls / r.sent) * 1000
      console.log(`ombrel (disque, strace) 32 clients : ${calls} fdatasync pour ${r.sent} mises à jour envoyées`)
    }
  } finally {
    fs.rmSync(disk, { recursive: true, force: true })
  }
  const ours = results['ombrel (disque)']
  const peers = ['y-websocket Node', 'Hocuspocus (disque)']
  for (const n of idleOnly ? [] : ROOMS) {
    const ratios = peers.map((p) => ours.rates[n].rate / results[p].rates[n].rate)
    console.log(`rapport à ${n} clients : ${Math.min(...ratios).toFixed(2)}× le débit du plus rapide des deux (${peers.map((p, i) => `${p} ${ratios[i].toFixed(2)}×`).join(', ')})`)
  }
  if (idle > 0) console.log(`rapport mémoire : ${peers.map((p) => `${(ours.perClient / results[p].perClient).toFixed(2)}× celle de ${p}`).join(', ')} par client inactif`)
  if (syncs !== null) console.log(`fdatasync : ${syncs.toFixed(1)} pour 1 000 mises à jour (serveur Node : aucune écriture)`)
}

if (process.argv.includes('--worker')) await worker().catch(workerFailed)
else if (process.argv.includes('--hocuspocus')) await hocuspocusServer()
else await main()
