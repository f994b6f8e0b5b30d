// Three ombrel-server nodes behind nginx, as the README's "Several nodes"
// section sets them up (scripts/check-readme-nodes writes the files and
// starts this): workspaces made through the router by the program and by
// HTTP each live on one node, a guest joins and syncs, a page is edited live,
// a 2 MB image goes up and is read by the other member; then the node of
// a shared workspace is killed: its guest is offline with its change kept,
// the other workspace syncs on, and a creation for an id of that node is
// refused, not made elsewhere; the node starts again and everything is there.
// Last, a fourth node is added as the section says, more workspaces on each
// node than the router's burst; the section's move block (the shipped
// scripts/move-workspaces) moves those the router now sends there while
// members pull through the router and another node is stopped (SIGSTOP) a
// while; every file is then where the router sends its id, every owner
// reads theirs, and every member syncs on.
//
// Environment: that of nodes.mjs, LOOPBACK (the program's host),
// OMBREL_SERVER_PORT and OMBREL_SECOND_SERVER_PORT (the two hosts' own servers).
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { randomBytes, randomUUID } from 'node:crypto'
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs'
import { createInterface } from 'node:readline'
import { setTimeout as pause } from 'node:timers/promises'
import WebSocket from 'ws'
import * as Y from 'yjs'
import { WebsocketProvider } from 'y-websocket'
import {
  createByHttp, createSecret, holders, joinByHttp, nodeDir, nodePorts, nodes, request, router, scratch, snapshotWithoutToken,
  routerProcess, run, started, startNode, startRouter, until, upstreamOf
} from './nodes.mjs'

const env = process.env
const hostPorts = [env.OMBREL_SERVER_PORT ?? '3330', env.OMBREL_SECOND_SERVER_PORT ?? '3331']

// The README's way of seeing which node holds a workspace: 401 there, 404 elsewhere.
async function assertHeldByOneNode (ws) {
  const held = holders(ws)
  assert.equal(held.length, 1, `${ws} sur ${held.length} nœuds`)
  for (const [i, child] of nodes.entries()) {
    const n = i + 1
    if (!child || child.exitCode !== null || child.signalCode !== null) continue
    const { status } = await snapshotWithoutToken(`127.0.0.1:${nodePorts[n - 1]}`, ws)
    assert.equal(status, n === held[0] ? 401 : 404, `snapshot sans jeton de ${ws} sur le nœud ${n}`)
  }
  return held[0]
}

// ---- the members: two program hosts --------------------------------------

async function startHost (name, port) {
  const dataDir = `${scratch}/${name}`
  mkdirSync(dataDir, { recursive: true })
  const child = started(name, env.LOOPBACK, [], { env: { ...env, OMBREL_DATA_DIR: dataDir, OMBREL_SERVER_PORT: port } })
  const entry = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).on('line', (line) => { if (line.startsWith('http://')) resolve(line) })
    child.once('exit', (code) => reject(new Error(`ombrel-loopback de ${name} arrêté (${code})`)))
  })
  const url = new URL(entry)
  const headers = {
    cookie: `ombrel_loopback_${url.port}=${url.searchParams.get('token')}`,
    origin: url.origin
  }
  const send = async (command, body, extra = {}) => {
    const r = await fetch(`${url.origin}/ipc/${command}`, { method: 'POST', headers: { ...headers, ...extra }, body })
    return { status: r.status, text: await r.text() }
  }
  const call = async (command, args = {}) => {
    const { status, text } = await send(command, JSON.stringify(args), { 'content-type': 'application/json' })
    assert.equal(status, 200, `${name} ${command} : ${text}`)
    return JSON.parse(text)
  }
  const person = { name, call, send }
  person.sync = (workspaceId) =>
    call('sync_workspace_metadata', { workspaceId, username: name, displayName: name, email: '' })
  person.open = (entry) => call('open_workspace', { workspaceId: entry.id, name: entry.name })
  person.rows = (entry, sql) => execFileSync('sqlite3', [entry.db_path, sql], { encoding: 'utf8' })
  return person
}

async function createOnServer (person, name) {
  return person.call('create_remote_workspace', {
    name, serverUrl: `ws://${router}`, secret: createSecret, username: person.name, displayName: person.name, email: ''
  })
}

async function invite (owner, entry, guest) {
  const made = await owner.call('create_workspace_invitation', {
    workspaceId: entry.id, label: guest.name, role: 'editor', lifetimeSeconds: 86400, maxUses: 1
  })
  const joined = await guest.call('join_remote_workspace', {
    name: entry.name, serverUrl: `ws://${router}`, workspaceId: entry.id, invite: made.secret
  })
  assert.equal((await guest.sync(joined.id)).synced, true)
  return joined
}

async function createPage (person, entry, name) {
  await person.open(entry)
  const object = await person.call('create_object', { object: { object_type_id: 'page', name } })
  await person.call('place_object_in_tree', { objectId: object.id, parentEntryId: null, position: null })
  return object.id
}

const nameOf = (person, entry, id) => person.rows(entry, `SELECT name FROM objects WHERE id = '${id}'`).trim()
const queued = (person, entry) => Number(person.rows(entry, 'SELECT COUNT(*) FROM sync_queue'))

// ---- a page edited live through the router -------------------------------

function provider (ws, node, token, doc) {
  return new WebsocketProvider(`ws://${router}/sync/${ws}`, node, doc, {
    WebSocketPolyfill: WebSocket, params: { pv: '12' }, protocols: ['ombrel-auth', token], disableBc: true
  })
}

async function editLive (ws, ownerToken, guestToken) {
  const docs = [new Y.Doc(), new Y.Doc()]
  const providers = [provider(ws, 'page-live', ownerToken, docs[0]), provider(ws, 'page-live', guestToken, docs[1])]
  await until('les deux éditeurs synchronisés', () => providers.every((p) => p.synced))
  for (let i = 0; i < 10; i++) {
    docs[0].getText('t').insert(0, `o${i} `)
    docs[1].getText('t').insert(docs[1].getText('t').length, ` g${i}`)
    await pause(5)
  }
  await until('le même texte chez les deux', () => docs[0].getText('t').toString() === docs[1].getText('t').toString() &&
    docs[0].getText('t').length > 40)
  const text = docs[0].getText('t').toString()
  for (const p of providers) p.destroy()
  return text
}

async function readLive (ws, token) {
  const doc = new Y.Doc()
  const p = provider(ws, 'page-live', token, doc)
  await until('lecture de la page', () => p.synced)
  const text = doc.getText('t').toString()
  p.destroy()
  return text
}

// ---- members pulling through the router -----------------------------------

// `count` members, each pulling one workspace of `owned` ([id, owner token])
// once a second with its owner's token, as the page does; `stop` gives how
// many answers of each kind they met ("404" the server's own, "404-routeur"
// the router's, "000" none).
function membersPulling (count, owned) {
  const seen = {}
  let going = true
  const member = async (i) => {
    const [ws, token] = owned[(i * 7) % owned.length]
    while (going) {
      const next = pause(1000)
      const r = await fetch(`http://${router}/workspace/${ws}/snapshot?pv=12&uid=p-olga`, {
        headers: { authorization: `Bearer ${token}` }, signal: AbortSignal.timeout(9000)
      }).catch(() => null)
      const key = r === null ? '000' : `${r.status}${r.headers.has('x-ombrel-protocol') ? '' : '-routeur'}`
      if (r !== null) await r.arrayBuffer().catch(() => null)
      seen[key] = (seen[key] ?? 0) + 1
      await next
    }
  }
  const running = Array.from({ length: count }, (_, i) => member(i))
  return { members: count, stop: async () => { going = false; await Promise.all(running); return seen } }
}

// ---- the run --------------------------------------------------------------

async function main () {
  for (const n of [1, 2, 3]) await startNode(n)
  await startRouter()

  // Workspaces by HTTP, each on exactly one node.
  const byHttp = []
  for (let i = 0; i < 9; i++) {
    const ws = randomUUID()
    const token = randomBytes(24).toString('hex')
    const made = await createByHttp(ws, token)
    assert.equal(made.status, 201, `création HTTP : ${made.status} ${made.text}`)
    byHttp.push({ ws, token, node: await assertHeldByOneNode(ws) })
  }

  const anne = await startHost('anne', hostPorts[0])
  const bruno = await startHost('bruno', hostPorts[1])

  // Workspaces made by the program through the router, until two are on
  // different nodes: the one whose node is killed, and another.
  const made = []
  for (let i = 0; made.length < 2 || new Set(made.map((m) => m.node)).size < 2; i++) {
    assert.ok(i < 10, 'dix créations sur le même nœud')
    const entry = await createOnServer(anne, `Équipe ${i}`)
    await anne.open(entry)
    assert.equal((await anne.sync(entry.id)).synced, true)
    made.push({ entry, node: await assertHeldByOneNode(entry.id) })
  }
  const shared = made[0]
  const other = made.find((m) => m.node !== shared.node)

  // A guest joins both and syncs; a page of each owner reaches him.
  const page = await createPage(anne, shared.entry, 'Plan')
  const otherPage = await createPage(anne, other.entry, 'Budget')
  for (const m of [shared, other]) assert.equal((await anne.sync(m.entry.id)).synced, true)
  const guestShared = await invite(anne, shared.entry, bruno)
  const guestOther = await invite(anne, other.entry, bruno)
  assert.equal(nameOf(bruno, guestShared, page), 'Plan')
  assert.equal(nameOf(bruno, guestOther, otherPage), 'Budget')

  // An image of 2 MB goes up through the router and the guest reads it.
  await anne.open(shared.entry)
  const image = Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), randomBytes(2 * 1024 * 1024)])
  const inserted = await anne.send('insert_asset_raw', image, {
    'content-type': 'application/octet-stream', 'x-workspace-id': shared.entry.id, 'x-mime-type': 'image/png', 'x-file-name': 'plan.png'
  })
  assert.equal(inserted.status, 200, inserted.text)
  const assetId = JSON.parse(inserted.text)
  const serverDb = `${nodeDir(shared.node)}/${shared.entry.id}.db`
  await until("l'image sur son nœud", async () => {
    await anne.sync(shared.entry.id)
    return execFileSync('sqlite3', [serverDb, `SELECT COUNT(*) FROM assets WHERE id = '${assetId}'`], { encoding: 'utf8' }).trim() === '1'
  }, 30000)
  await bruno.open(guestShared)
  assert.equal((await bruno.sync(guestShared.id)).synced, true)
  await bruno.call('ensure_asset_cached', { workspaceId: guestShared.id, assetId })
  const url = await bruno.call('get_asset_data_url', { workspaceId: guestShared.id, assetId })
  assert.ok(typeof url === 'string' && url.includes(','), 'image lue par le membre')
  assert.ok(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64').equals(image), "les octets de l'image")

  // A page edited live by two members of a workspace made by HTTP.
  const live = byHttp[0]
  const liveText = await editLive(live.ws, live.token, await joinByHttp(live.ws, live.token, 'gil'))

  // The node of the shared workspace is killed; an id that the router sends
  // there is found first, from the router's own log.
  const dead = shared.node
  let deadId = null
  for (let i = 0; i < 200 && deadId === null; i++) {
    const ws = randomUUID()
    if ((await upstreamOf(ws)) === `127.0.0.1:${nodePorts[dead - 1]}`) deadId = ws
  }
  assert.ok(deadId, 'aucun id du nœud arrêté en 200 essais')
  nodes[dead - 1].kill('SIGKILL')
  await nodes[dead - 1].exited
  await bruno.open(guestShared)
  await bruno.call('rename_object', { id: page, name: 'Plan (hors ligne)' })
  const offline = await bruno.sync(guestShared.id)
  assert.equal(offline.synced, false, 'le membre du nœud arrêté est hors ligne')
  assert.ok(queued(bruno, guestShared) > 0, 'son changement reste en attente')
  assert.equal(nameOf(bruno, guestShared, page), 'Plan (hors ligne)')

  // The other workspace syncs on.
  await bruno.open(guestOther)
  await bruno.call('rename_object', { id: otherPage, name: 'Budget 2027' })
  assert.equal((await bruno.sync(guestOther.id)).synced, true)
  assert.equal(queued(bruno, guestOther), 0)
  assert.equal((await anne.sync(other.entry.id)).synced, true)
  assert.equal(nameOf(anne, other.entry, otherPage), 'Budget 2027')
  for (const h of byHttp.filter((h) => h.node !== dead)) assert.equal((await snapshotWithoutToken(router, h.ws)).status, 401)

  // A creation for an id of the dead node is refused and made nowhere.
  const refused = await createByHttp(deadId, randomBytes(24).toString('hex'))
  assert.equal(refused.status, 502, `création pendant la panne : ${refused.status}`)
  assert.deepEqual(holders(deadId), [], 'la création refusée n\'a rien laissé')

  // The node starts again: everything is there, the guest's change goes up.
  await startNode(dead)
  for (const h of byHttp) assert.equal(await assertHeldByOneNode(h.ws), h.node)
  assert.equal(await assertHeldByOneNode(shared.entry.id), dead)
  await bruno.open(guestShared)
  await until('le membre de nouveau synchronisé', async () => (await bruno.sync(guestShared.id)).synced, 30000)
  assert.equal(queued(bruno, guestShared), 0)
  await anne.open(shared.entry)
  assert.equal((await anne.sync(shared.entry.id)).synced, true)
  assert.equal(nameOf(anne, shared.entry, page), 'Plan (hors ligne)')
  assert.equal(execFileSync('sqlite3', [serverDb, `SELECT size FROM assets WHERE id = '${assetId}'`], { encoding: 'utf8' }).trim(),
    String(image.length))
  assert.equal(await readLive(live.ws, live.token), liveText)
  const laterToken = randomBytes(24).toString('hex')
  const later = await createByHttp(deadId, laterToken)
  assert.equal(later.status, 201)
  assert.deepEqual(holders(deadId), [dead])

  // A fourth node is added as the section says, with more workspaces on
  // each node than the router's burst. The section's own block moves those
  // the router now sends there, old node after old node, while members pull
  // once a second through the router and another node is stopped (SIGSTOP)
  // for a while; then every file is where the router sends its id and every
  // owner reads theirs.
  const tokens = new Map([...byHttp.map((h) => [h.ws, h.token]), [deadId, laterToken]])
  // The router's hash gives each node its own share of the ids, not a third
  // (it moves with the nodes' ports, new at each run): ids are made until
  // each node holds more than the burst, at least `least` of them.
  const BURST = 50
  const perNode = [1, 2, 3].map((n) => [...tokens.keys(), ...made.map((m) => m.entry.id)].filter((ws) => holders(ws)[0] === n).length)
  const least = Number(env.OMBREL_NODES_WORKSPACES ?? 180)
  for (let i = 0; i < least || perNode.some((count) => count <= BURST); i++) {
    assert.ok(i < 10 * least, `${i} workspaces et pas plus que la rafale du routeur sur chaque nœud : ${perNode}`)
    // Made on the node the router sends the id to: creations through the
    // router are limited per address.
    const ws = randomUUID()
    tokens.set(ws, randomBytes(24).toString('hex'))
    const upstream = await upstreamOf(ws)
    const answer = await createByHttp(ws, tokens.get(ws), upstream)
    assert.equal(answer.status, 201, `création de ${ws} : ${answer.status}`)
    perNode[nodePorts.indexOf(Number(upstream.split(':')[1]))]++
  }
  const every = [...tokens.keys(), ...made.map((m) => m.entry.id)]
  const before = new Map(every.map((ws) => [ws, holders(ws)[0]]))
  assert.deepEqual([1, 2, 3].map((n) => [...before.values()].filter((h) => h === n).length), perNode, 'chaque workspace sur le nœud de son id')
  await startNode(4)
  const conf = `${scratch}/nginx/ombrel.conf`
  const last = `    server 127.0.0.1:${nodePorts[2]} max_fails=0;\n`
  assert.ok(readFileSync(conf, 'utf8').includes(last), 'la dernière ligne server')
  writeFileSync(conf, readFileSync(conf, 'utf8').replace(last, last + last.replace(String(nodePorts[2]), String(nodePorts[3]))))
  routerProcess.kill('SIGHUP')
  await until('le routeur connaît le quatrième nœud', async () =>
    (await upstreamOf(randomUUID())) === `127.0.0.1:${nodePorts[3]}`)

  // The move refuses to start while the old node runs, and moves nothing.
  const early = started('move-early', 'bash', [`${scratch}/move1.sh`])
  assert.equal(await early.exited, 1, 'déplacement avec le nœud 1 en marche')
  assert.match(readFileSync(`${scratch}/move-early.err`, 'utf8'), /tourne-t-il encore/)
  assert.deepEqual(readdirSync(nodeDir(4)).filter((f) => f.endsWith('.db')), [], 'rien déplacé')

  const rounds = membersPulling(Number(env.OMBREL_NODES_MEMBERS ?? 30), [...tokens])
  const moveStart = Date.now()
  for (const n of [1, 2, 3]) {
    nodes[n - 1].kill('SIGTERM')
    await nodes[n - 1].exited
    // Another node stops answering for a while during this move.
    const frozen = nodes[n % 3]
    frozen.kill('SIGSTOP')
    const thaw = pause(8000).then(() => frozen.kill('SIGCONT'))
    const moving = started('move' + n, 'bash', [`${scratch}/move${n}.sh`])
    const code = await moving.exited
    await thaw
    assert.equal(code, 0, `déplacement depuis le nœud ${n} : ${readFileSync(`${scratch}/move${n}.err`, 'utf8')}`)
    await startNode(n)
  }
  const moveSeconds = (Date.now() - moveStart) / 1000
  const seen = await rounds.stop()
  const moved = every.filter((ws) => holders(ws)[0] === 4)
  assert.ok(moved.length > 0, 'aucun workspace déplacé')
  // Where the router sends each id, from its own log.
  const nodeOf = new Map(nodePorts.map((port, i) => [`127.0.0.1:${port}`, i + 1]))
  for (const ws of every) {
    const routed = nodeOf.get(await upstreamOf(ws))
    assert.deepEqual(holders(ws), [routed], `${ws} là où le routeur l'envoie`)
    assert.ok(routed === 4 || routed === before.get(ws), `${ws} n'a bougé que vers le quatrième nœud`)
    if (!tokens.has(ws)) continue
    const read = await request(`http://${router}/workspace/${ws}/snapshot?pv=12&uid=p-olga`,
      { headers: { authorization: `Bearer ${tokens.get(ws)}` } })
    assert.equal(read.status, 200, `${ws} par le routeur après l'ajout`)
  }
  // The members' rounds met the move's own states only: never a refused
  // token (a workspace made again without its owner), never a limit.
  for (const key of Object.keys(seen)) {
    assert.ok(!/^(401|403|429|500|503)/.test(key), `${key} pendant le déplacement : ${JSON.stringify(seen)}`)
  }
  for (const [person, entry] of [[anne, shared.entry], [bruno, guestShared], [anne, other.entry], [bruno, guestOther]]) {
    await person.open(entry)
    assert.equal((await person.sync(entry.id)).synced, true, `${person.name} après l'ajout`)
  }
  assert.equal(nameOf(bruno, guestShared, page), 'Plan (hors ligne)')
  assert.equal(await readLive(live.ws, live.token), liveText)
  console.log(`plusieurs nœuds : ${every.length} workspaces, nœud ${dead} arrêté puis relancé, ` +
    `${moved.length} déplacés vers le quatrième nœud en ${moveSeconds.toFixed(1)} s sous les tours de ` +
    `${rounds.members} membres (${JSON.stringify(seen)}) ; par nœud : ` +
    `${[1, 2, 3, 4].map((n) => `${n}:${readdirSync(nodeDir(n)).filter((f) => f.endsWith('.db')).length}`).join(' ')}`)
}

await run(main)
