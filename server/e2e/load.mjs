// Load and fault run against the server program, bounded and on 127.0.0.1:
// 32 yjs clients make 300 random edits each on one node while the
// compaction job runs every 50 ms; 4 clients are cut mid-frame and come
// back; the server is killed once and started again; one client sends
// malformed frames, one never reads. Every live client must converge, and
// after a restart a fresh client must load exactly the converged state.
//
//   node load.mjs <server-bin> <data-dir> <host-token-file> <token>
import { spawn } from 'node:child_process'
import net from 'node:net'
import WebSocket from 'ws'
import * as Y from 'yjs'
import { WebsocketProvider } from 'y-websocket'

// The client's resync timer reads the global WebSocket, absent in Node 20.
globalThis.WebSocket ??= WebSocket

const [bin, dataDir, tokenFile, token] = process.argv.slice(2)
const CLIENTS = 32
const EDITS = 300
const deadline = Date.now() + 150_000
const step = (what) => { if (process.env.OMBREL_LOAD_TRACE) console.error(`[load] ${what}`) }
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

async function until (test, what) {
  while (!test()) {
    if (unexpected) throw new Error(unexpected)
    if (Date.now() > deadline) throw new Error(`attente dépassée : ${what}`)
    await sleep(20)
  }
}

async function freePort () {
  return new Promise((resolve) => {
    const s = net.createServer()
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address()
      s.close(() => resolve(port))
    })
  })
}

const port = await freePort()
let server = null
let unexpected = null

async function startServer () {
  server = spawn(bin, ['--listen', `127.0.0.1:${port}`, '--data-dir', dataDir, '--host-token-file', tokenFile,
    '--compaction-every-ms', '50'], { stdio: ['ignore', 'pipe', 'pipe'] })
  let out = ''
  const mine = server
  server.stdout.on('data', (d) => { out += d })
  server.stderr.on('data', (d) => { if (process.env.OMBREL_LOAD_TRACE) process.stderr.write(d) })
  server.on('exit', (code, signal) => {
    if (!mine.stopping) unexpected = `le serveur s'est arrêté seul (${code ?? signal})`
  })
  await until(() => out.includes('en écoute'), 'démarrage du serveur')
}

function stopServer (signal) {
  if (unexpected) throw new Error(unexpected)
  server.stopping = true
  return new Promise((resolve) => {
    server.once('exit', resolve)
    server.kill(signal)
  })
}

const url = `ws://127.0.0.1:${port}/sync/w1`
const options = {
  WebSocketPolyfill: WebSocket,
  params: { pv: '12' },
  protocols: ['ombrel-auth', token],
  disableBc: true,
  maxBackoffTime: 200,
  // A client that fell behind the relay ring catches up by a step 1.
  resyncInterval: 500
}

function randomEdit (doc, rng) {
  const text = doc.getText('t')
  if (text.length > 0 && rng() < 0.2) {
    text.delete(Math.floor(rng() * text.length), 1)
  } else {
    text.insert(Math.floor(rng() * (text.length + 1)), String.fromCharCode(97 + Math.floor(rng() * 26)))
  }
}

function prng (seed) {
  let s = seed >>> 0
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0
    return s / 2 ** 32
  }
}

// A raw websocket speaking frames the server must survive; each hostile
// act on its own connection, since the server may drop it.
async function hostile () {
  const acts = [
    Buffer.from([0x80]), // truncated varint
    Buffer.from([0x05, 0x01, 0x02]), // unknown type
    Buffer.from([0x00, 0x02, 0x05, 1, 2, 3, 4, 5]), // garbage update
    Buffer.from([0x00, 0x00, 0xff]), // step 1 of a truncated length
    'text frame',
    Buffer.alloc(65 * 1024 * 1024 + 1) // over the message limit
  ]
  for (const act of acts) {
    const ws = new WebSocket(`${url}/load?pv=12`, ['ombrel-auth', token])
    step(`acte hostile ${typeof act === 'string' ? act : act.length}`)
    await new Promise((resolve) => {
      ws.on('open', () => ws.send(act, () => setTimeout(() => ws.terminate(), 50)))
      ws.on('close', resolve)
      ws.on('error', resolve)
    })
  }
  // An unmasked frame, written on the raw socket after the handshake.
  const ws = new WebSocket(`${url}/load?pv=12`, ['ombrel-auth', token])
  await new Promise((resolve) => {
    ws.on('open', () => {
      ws._socket.write(Buffer.from([0x82, 0x03, 0x00, 0x00, 0x00]))
      setTimeout(() => { ws.terminate(); resolve() }, 100)
    })
    ws.on('error', resolve)
  })
}

// A client that never reads: its socket is paused once the handshake is done.
function silentReader () {
  const ws = new WebSocket(`${url}/load?pv=12`, ['ombrel-auth', token])
  ws.on('open', () => ws._socket.pause())
  ws.on('error', () => {})
  return ws
}

async function main () {
  await startServer()
  const docs = []
  const providers = []
  for (let i = 0; i < CLIENTS; i++) {
    const doc = new Y.Doc()
    docs.push(doc)
    providers.push(new WebsocketProvider(url, 'load', doc, options))
  }
  await until(() => providers.every((p) => p.synced), 'synchronisation initiale')
  step('synchronisés')
  const silent = silentReader()
  const hostileRun = hostile()

  const rngs = docs.map((_, i) => prng(i + 1))
  let killed = false
  for (let round = 0; round < EDITS; round++) {
    for (let i = 0; i < CLIENTS; i++) randomEdit(docs[i], rngs[i])
    if (round === 100) {
      // Four clients cut in the middle of a frame, then back.
      for (let i = 0; i < 4; i++) {
        const ws = providers[i].ws
        if (ws && ws._socket) {
          ws._socket.write(Buffer.from([0x82, 0xfe, 0x01]))
          ws._socket.destroy()
        }
      }
    }
    if (round === 180 && !killed) {
      killed = true
      step('arrêt brutal du serveur')
      await stopServer('SIGKILL')
      await startServer()
      step('serveur relancé')
    }
    if (round % 50 === 0) step(`tour ${round}`)
    await sleep(2)
  }
  step('éditions faites')
  await hostileRun
  step('frames hostiles envoyées')
  const same = () => {
    const first = docs[0].getText('t').toString()
    const vector = Buffer.from(Y.encodeStateVector(docs[0])).toString('hex')
    return docs.every((d) => d.getText('t').toString() === first &&
      Buffer.from(Y.encodeStateVector(d)).toString('hex') === vector)
  }
  await until(same, 'convergence')
  step('convergé')
  const expected = docs[0].getText('t').toString()
  providers.forEach((p) => p.destroy())
  silent.terminate()

  await stopServer('SIGTERM')
  await startServer()
  const fresh = new Y.Doc()
  const p = new WebsocketProvider(url, 'load', fresh, options)
  await until(() => p.synced, 'chargement')
  const loaded = fresh.getText('t').toString()
  p.destroy()
  await stopServer('SIGTERM')
  if (loaded !== expected) throw new Error(`état rechargé différent (${loaded.length} / ${expected.length})`)
  console.log(`convergé : ${expected.length} caractères, ${CLIENTS} clients`)
}

try {
  await main()
  process.exit(0)
} catch (e) {
  console.error(e.message)
  if (server) server.kill('SIGKILL')
  process.exit(1)
}
