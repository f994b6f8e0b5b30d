// A room under load with one reader held back, then a kill right after a
// relay, against the server program on 127.0.0.1 (bounded, stops itself).
//
//   node lagged_room.mjs <server-bin> <data-dir> <host-token-file> <token> <relay-order-file>
//
// 1. Twelve yjs writers type into one node while two clients flood the room
//    with large awareness states and one reader stops reading its socket,
//    long enough to fall far behind the relay, until the server has logged
//    its lag, then once more. No client asks to
//    resync. Once the writers stop, every client, the held-back reader
//    included, must hold exactly the room's state with every insert; the
//    server logs the lag at most once per connection, and at least once.
// 2. Two writers send a burst each on another node; a third client records
//    the relayed updates, and the server is killed (SIGKILL) the moment the
//    last one arrives. After a restart a fresh client must load every
//    update; the relay order is written to <relay-order-file> for the
//    caller to compare with the stored rows.
// 3. The same under a SIGTERM while the writers still type: one line on
//    stderr says why, and every relayed update is loaded after a restart.
//
// Exits 0 on success; every wait is bounded.
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import net from 'node:net'
import WebSocket from 'ws'
import * as Y from 'yjs'
import { WebsocketProvider } from 'y-websocket'

globalThis.WebSocket ??= WebSocket
process.setMaxListeners(64) // each provider listens for the exit

const [bin, dataDir, tokenFile, token, orderFile] = process.argv.slice(2)
const WRITERS = 12
const TYPING_MS = 7000
const BURST = 40
const deadline = Date.now() + 60_000
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

let unexpected = null
async function until (test, what) {
  while (!test()) {
    if (unexpected) throw new Error(unexpected)
    if (Date.now() > deadline) throw new Error(`attente dépassée : ${what}`)
    await sleep(20)
  }
}

function freePort () {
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
let errLines = ''

async function startServer () {
  server = spawn(bin, ['--listen', `127.0.0.1:${port}`, '--data-dir', dataDir, '--host-token-file', tokenFile],
    { stdio: ['ignore', 'pipe', 'pipe'] })
  const mine = server
  let out = ''
  server.stdout.on('data', (d) => { out += d; if (process.env.OMBREL_E2E_TRACE) process.stderr.write(d) })
  server.stderr.on('data', (d) => { errLines += d })
  server.on('exit', (code, signal) => {
    if (!mine.stopping) unexpected = `le serveur s'est arrêté seul (${code ?? signal})`
  })
  await until(() => out.includes('en écoute'), 'démarrage du serveur')
}

function stopServer (signal) {
  server.stopping = true
  return new Promise((resolve) => {
    if (server.exitCode !== null || server.signalCode !== null) return resolve()
    server.once('exit', resolve)
    server.kill(signal)
  })
}

function provider (node, doc) {
  return new WebsocketProvider(`ws://127.0.0.1:${port}/sync/w1`, node, doc, {
    WebSocketPolyfill: WebSocket,
    params: { pv: '12' },
    protocols: ['ombrel-auth', token],
    disableBc: true,
    resyncInterval: -1 // never: a client that fell behind must be brought back by the server
  })
}

const vector = (doc) => Buffer.from(Y.encodeStateVector(doc)).toString('hex')

async function laggedRoom () {
  const writers = Array.from({ length: WRITERS }, () => new Y.Doc())
  const readerDoc = new Y.Doc()
  const flooders = [new Y.Doc(), new Y.Doc()]
  const writerProviders = writers.map((d) => provider('lag', d))
  const reader = provider('lag', readerDoc)
  const flooderProviders = flooders.map((d) => provider('lag', d))
  const all = [...writerProviders, reader, ...flooderProviders]
  await until(() => all.every((p) => p.synced), 'synchronisation initiale')

  const sent = writers.map(() => 0)
  const blob = () => Math.random().toString(36).repeat(900) // ~10 KB a state
  let typing = true
  const typers = writers.map((doc, w) => (async () => {
    const text = doc.getText('t')
    while (typing) {
      // At either end, never inside another insert, so each stays whole.
      text.insert(Math.random() < 0.5 ? 0 : text.length, `<${w}.${sent[w]++}>`)
      await sleep(2)
    }
  })())
  const flooding = flooderProviders.map((p) => (async () => {
    while (typing) {
      p.awareness.setLocalStateField('blob', blob())
      await sleep(5)
    }
  })())
  // Held back: the socket is not read, so once the kernel's buffers are full
  // the server's writes to it stall and the room's relay runs past this
  // connection. How long that takes depends on how fast this process floods
  // on a loaded machine: the reader is held again until the server has
  // logged its lag (a few holds at most), then once more, which must not
  // log it a second time.
  const socket = () => reader.ws._socket
  const lagLogged = () => errLines.includes('WS en retard')
  for (let hold = 1; ; hold++) {
    socket().pause()
    await sleep(3000)
    socket().resume()
    const resumed = Date.now()
    while (!lagLogged() && Date.now() - resumed < 2000) await sleep(20)
    if (lagLogged() || hold === 5) break
  }
  if (lagLogged()) {
    socket().pause()
    await sleep(3000)
    socket().resume()
  }
  await sleep(Math.max(0, TYPING_MS - 6500))
  typing = false
  await Promise.all([...typers, ...flooding])
  flooderProviders.forEach((p) => p.awareness.setLocalState(null))

  const late = new Y.Doc()
  const lateProvider = provider('lag', late)
  await until(() => lateProvider.synced, 'synchronisation du dernier venu')
  const docs = [...writers, readerDoc, late]
  const total = sent.reduce((a, n) => a + n, 0)
  const inserts = (doc) => (doc.getText('t').toString().match(/<\d+\.\d+>/g) || []).length
  await until(() => {
    const v = vector(late)
    const t = late.getText('t').toString()
    return inserts(late) === total && docs.every((d) => vector(d) === v && d.getText('t').toString() === t)
  }, `convergence de ${docs.length} clients sur ${total} insertions (lecteur retenu : ${inserts(readerDoc)}, dernier venu : ${inserts(late)}, en attente : ${readerDoc.store.pendingStructs ? 'oui' : 'non'}, ${docs.filter((d) => inserts(d) === total).length} complets, ${sent.map((n, w) => `${w}:${(late.getText('t').toString().match(new RegExp(`<${w}\\.`, 'g')) || []).length}/${n}`).join(' ')})`)
  ;[...all, lateProvider].forEach((p) => p.destroy())

  const lagLines = errLines.split('\n').filter((l) => l.includes('WS en retard'))
  if (process.env.OMBREL_E2E_TRACE) console.error(lagLines.join('\n'))
  if (lagLines.length === 0) throw new Error('aucun retard journalisé : le lecteur retenu n\'a pas pris de retard')
  const conns = lagLines.map((l) => /\(conn (\d+),/.exec(l)?.[1])
  if (conns.some((c) => !c) || new Set(conns).size !== conns.length) {
    throw new Error(`retard journalisé plus d'une fois pour une connexion :\n${lagLines.join('\n')}`)
  }
  if (!lagLines.every((l) => l.startsWith('[ombrel-server] WS en retard') && l.includes('w1/lag'))) {
    throw new Error(`ligne de retard inattendue :\n${lagLines.join('\n')}`)
  }
}

function rawObserver (node) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`ws://127.0.0.1:${port}/sync/w1/${node}?pv=12`, ['ombrel-auth', token])
    ws.binaryType = 'nodebuffer'
    const relayed = []
    ws.on('message', (data) => {
      // 00 02 <varint length> <update>: a relayed update, in arrival order.
      if (data[0] !== 0 || data[1] !== 2) return
      let at = 2
      let len = 0
      let shift = 0
      for (;;) {
        const b = data[at++]
        len += (b & 0x7f) * 2 ** shift
        shift += 7
        if (b < 0x80) break
      }
      const update = data.subarray(at, at + len).toString('hex')
      if (update !== '0000') relayed.push(update) // a new client's empty step 2
    })
    ws.on('open', () => resolve({ ws, relayed }))
    ws.on('error', reject)
  })
}

async function killAfterRelay () {
  const a = new Y.Doc()
  const b = new Y.Doc()
  const pa = provider('kill', a)
  const pb = provider('kill', b)
  await until(() => pa.synced && pb.synced, 'synchronisation avant la rafale')
  const observer = await rawObserver('kill')
  await sleep(100)
  for (let i = 0; i < BURST; i++) {
    a.getText('t').insert(a.getText('t').length, `[a${i}]`)
    b.getText('t').insert(0, `[b${i}]`)
  }
  await until(() => observer.relayed.length >= 2 * BURST, 'relais de la rafale')
  await stopServer('SIGKILL')
  fs.writeFileSync(orderFile, observer.relayed.join('\n') + '\n')
  observer.ws.terminate()
  pa.destroy()
  pb.destroy()

  await startServer()
  const fresh = new Y.Doc()
  const pf = provider('kill', fresh)
  await until(() => pf.synced, 'chargement après l\'arrêt brutal')
  const text = fresh.getText('t').toString()
  pf.destroy()
  for (let i = 0; i < BURST; i++) {
    if (!text.includes(`[a${i}]`) || !text.includes(`[b${i}]`)) throw new Error(`mise à jour relayée perdue (${i}) : ${text}`)
  }
}

// 3. SIGTERM in the middle of writes: the server says why it stops, and
//    every update it had relayed (stored first) is there after a restart.
async function terminateUnderWrites () {
  const a = new Y.Doc()
  const b = new Y.Doc()
  const pa = provider('term', a)
  const pb = provider('term', b)
  await until(() => pa.synced && pb.synced, 'synchronisation avant les écritures')
  const observer = await rawObserver('term')
  await sleep(100)
  let typed = 0
  const typing = setInterval(() => {
    a.getText('t').insert(a.getText('t').length, `[a${typed}]`)
    b.getText('t').insert(0, `[b${typed}]`)
    typed += 1
  }, 5)
  await until(() => observer.relayed.length >= 60, 'relais pendant les écritures')
  await stopServer('SIGTERM')
  clearInterval(typing)
  const relayed = observer.relayed.slice()
  observer.ws.terminate()
  pa.destroy()
  pb.destroy()
  if (!errLines.includes("arrêt demandé (SIGTERM) : le serveur s'arrête")) throw new Error(`arrêt sans ligne de journal : ${errLines}`)

  await startServer()
  const fresh = new Y.Doc()
  const pf = provider('term', fresh)
  await until(() => pf.synced, 'chargement après SIGTERM')
  // Every relayed update is within the stored state: for each writer, the
  // loaded document reaches the last clock of every update relayed.
  const stored = Y.decodeStateVector(Y.encodeStateVector(fresh))
  for (const hex of relayed) {
    const { to } = Y.parseUpdateMeta(Buffer.from(hex, 'hex'))
    for (const [client, clock] of to) {
      if ((stored.get(client) ?? 0) < clock) throw new Error(`mise à jour relayée perdue après SIGTERM (${relayed.length} relayées)`)
    }
  }
  pf.destroy()
}

try {
  await startServer()
  await laggedRoom()
  await killAfterRelay()
  await terminateUnderWrites()
  await stopServer('SIGTERM')
  process.exit(0)
} catch (e) {
  console.error(e && e.stack ? e.stack : String(e))
  if (process.env.OMBREL_E2E_TRACE) console.error(errLines)
  if (server) await stopServer('SIGKILL')
  process.exit(1)
}
