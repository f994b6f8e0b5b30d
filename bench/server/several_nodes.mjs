// What the router of the README's "Several nodes" section costs, and what
// spreading the rooms over the nodes buys, measured in one run on the setup
// that scripts/check-readme-nodes makes (three nodes, nginx on its own prefix):
//
//   OMBREL_NODES_RUN=bench/server/several_nodes.mjs OMBREL_NODES_SECONDS=300 \
//     scripts/check-readme-nodes build/server/ombrel-server build/app/ombrel-loopback
//
// 1. A round's pull (the snapshot of a new workspace),
//    straight to the node and through the router, interleaved: median and
//    p95 of each, and what the router adds.
// 2. One live update from a client to another in the same room, straight and
//    through the router, one at a time.
// 3. 100 live clients in 10 rooms of 10, one workspace each, every client
//    sending an update every 250 ms for 10 s: the relay's latency from the
//    sender to each other client, with the 10 workspaces on one node, then
//    spread over the three.
import { randomBytes, randomUUID } from 'node:crypto'
import { performance } from 'node:perf_hooks'
import { setTimeout as pause } from 'node:timers/promises'
import WebSocket from 'ws'
import * as Y from 'yjs'
import * as syncProtocol from 'y-protocols/sync'
import * as encoding from 'lib0/encoding'
import * as decoding from 'lib0/decoding'
import {
  createByHttp, nodePorts, router, run, startNode, startRouter, until, upstreamOf
} from '../../server/e2e/nodes.mjs'

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b)
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]
}
const ms = (value) => `${value.toFixed(2)} ms`
// The router's request limit (20 a second per address) holds for this
// process too: its requests through the router keep below it.
const PACE_MS = 60

// A workspace made through the router on node `n` (1 to 3), or on any.
async function workspaceOn (n) {
  for (let i = 0; i < 300; i++) {
    await pause(PACE_MS)
    const ws = randomUUID()
    const upstream = await upstreamOf(ws)
    if (n !== undefined && upstream !== `127.0.0.1:${nodePorts[n - 1]}`) continue
    const token = randomBytes(24).toString('hex')
    const made = await createByHttp(ws, token)
    if (made.status !== 201) throw new Error(`création : ${made.status} ${made.text}`)
    return { ws, token, node: Number(nodePorts.indexOf(Number(upstream.split(':')[1]))) + 1 }
  }
  throw new Error(`aucun id du nœud ${n}`)
}

// ---- 1. a round's pull ----------------------------------------------------

async function roundPull (w) {
  const headers = { authorization: `Bearer ${w.token}` }
  const first = await fetch(`http://${router}/workspace/${w.ws}/snapshot?pv=12&uid=p-olga`, { headers })
  const snapshot = await first.json()
  const query = `pv=12&uid=p-olga&since=${snapshot.revision}` +
    `&events_after_revision=${snapshot.object_events_cursor?.revision ?? 0}` +
    (snapshot.object_events_cursor?.event_id ? `&events_after_id=${snapshot.object_events_cursor.event_id}` : '') +
    `&thinnings_after=${snapshot.history_thinnings_cursor ?? 0}`
  const addresses = { straight: `127.0.0.1:${nodePorts[w.node - 1]}`, router }
  const times = { straight: [], router: [] }
  const statuses = new Set()
  for (let i = 0; i < 400; i++) {
    const way = i % 2 === 0 ? 'straight' : 'router'
    if (way === 'router') await pause(PACE_MS)
    const start = performance.now()
    const r = await fetch(`http://${addresses[way]}/workspace/${w.ws}/snapshot?${query}`, { headers })
    await r.arrayBuffer()
    if (i >= 40) times[way].push(performance.now() - start)
    statuses.add(r.status)
  }
  const [s50, r50] = [quantile(times.straight, 0.5), quantile(times.router, 0.5)]
  const [s95, r95] = [quantile(times.straight, 0.95), quantile(times.router, 0.95)]
  console.log(`pull d'une ronde (snapshot d'un workspace neuf, HTTP ${[...statuses].join('/')}) : direct ${ms(s50)} (p95 ${ms(s95)}), ` +
    `routeur ${ms(r50)} (p95 ${ms(r95)}) : le routeur ajoute ${ms(r50 - s50)} (p95 ${ms(r95 - s95)})`)
}

// ---- a live client of one room -------------------------------------------

function liveClient (address, ws, token, node, onUpdate) {
  const doc = new Y.Doc()
  const socket = new WebSocket(`ws://${address}/sync/${ws}/${node}?pv=12`, ['ombrel-auth', token], { perMessageDeflate: false })
  socket.binaryType = 'arraybuffer'
  const client = { doc, socket, synced: false }
  socket.on('message', (data) => {
    const decoder = decoding.createDecoder(new Uint8Array(data))
    if (decoding.readVarUint(decoder) !== 0) return
    const encoder = encoding.createEncoder()
    encoding.writeVarUint(encoder, 0)
    const kind = syncProtocol.readSyncMessage(decoder, encoder, doc, 'remote')
    if (kind === syncProtocol.messageYjsSyncStep2) client.synced = true
    if (encoding.length(encoder) > 1) socket.send(encoding.toUint8Array(encoder))
  })
  socket.on('open', () => {
    const encoder = encoding.createEncoder()
    encoding.writeVarUint(encoder, 0)
    syncProtocol.writeSyncStep1(encoder, doc)
    socket.send(encoding.toUint8Array(encoder))
  })
  socket.on('error', () => {})
  doc.on('update', (update, origin) => {
    if (origin === 'remote') return
    const encoder = encoding.createEncoder()
    encoding.writeVarUint(encoder, 0)
    syncProtocol.writeUpdate(encoder, update)
    socket.send(encoding.toUint8Array(encoder))
  })
  doc.getMap('m').observe((event) => {
    if (event.transaction.origin !== 'remote') return
    const now = performance.now()
    for (const key of event.keysChanged) onUpdate?.(key, now - doc.getMap('m').get(key))
  })
  return client
}

// ---- 2. one live update ---------------------------------------------------

async function oneUpdate (w) {
  const times = { straight: [], router: [] }
  for (const way of ['straight', 'router']) {
    const address = way === 'straight' ? `127.0.0.1:${nodePorts[w.node - 1]}` : router
    let seen = null
    const receiver = liveClient(address, w.ws, w.token, `page-${way}`, (_key, latency) => { seen = latency })
    const sender = liveClient(address, w.ws, w.token, `page-${way}`)
    await until('deux clients synchronisés', () => receiver.synced && sender.synced)
    for (let i = 0; i < 340; i++) {
      seen = null
      sender.doc.getMap('m').set('s', performance.now())
      await until('mise à jour relayée', () => seen !== null)
      if (i >= 40) times[way].push(seen)
    }
    receiver.socket.close()
    sender.socket.close()
  }
  const [s50, r50] = [quantile(times.straight, 0.5), quantile(times.router, 0.5)]
  const [s95, r95] = [quantile(times.straight, 0.95), quantile(times.router, 0.95)]
  console.log(`mise à jour en direct : direct ${ms(s50)} (p95 ${ms(s95)}), routeur ${ms(r50)} (p95 ${ms(r95)}) : ` +
    `le routeur ajoute ${ms(r50 - s50)} (p95 ${ms(r95 - s95)})`)
}

// ---- 3. 100 live clients ---------------------------------------------------

async function hundredClients (label, workspaces) {
  const latencies = []
  const clients = []
  for (const [room, w] of workspaces.entries()) {
    for (let i = 0; i < 10; i++) {
      clients.push(liveClient(router, w.ws, w.token, 'page-commune', (key, latency) => { if (key !== `c${room}-${i}`) latencies.push(latency) }))
      clients.at(-1).key = `c${room}-${i}`
      await pause(PACE_MS)
    }
  }
  await until('100 clients synchronisés', () => clients.every((c) => c.synced), 60000)
  const end = performance.now() + 10000
  const senders = clients.map(async (c, i) => {
    await pause((i * 2.5) % 250)
    while (performance.now() < end) {
      c.doc.getMap('m').set(c.key, performance.now())
      await pause(250)
    }
  })
  await Promise.all(senders)
  await pause(1000)
  for (const c of clients) c.socket.close()
  const nodesUsed = [...new Set(workspaces.map((w) => w.node))].sort().join(', ')
  console.log(`100 clients, ${label} (nœuds ${nodesUsed}) : ${latencies.length} relais, ` +
    `p50 ${ms(quantile(latencies, 0.5))}, p95 ${ms(quantile(latencies, 0.95))}, p99 ${ms(quantile(latencies, 0.99))}`)
}

async function main () {
  for (const n of [1, 2, 3]) await startNode(n)
  await startRouter()
  const one = await workspaceOn(1)
  await roundPull(one)
  await oneUpdate(one)
  const onOne = []
  for (let i = 0; i < 10; i++) onOne.push(await workspaceOn(1))
  await hundredClients('10 workspaces sur un nœud', onOne)
  const spread = []
  for (let i = 0; i < 10; i++) spread.push(await workspaceOn((i % 3) + 1))
  await hundredClients('10 workspaces sur trois nœuds', spread)
}

await run(main)
