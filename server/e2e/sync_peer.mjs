// A real peer of the server's content sync: yjs documents synced through the
// y-websocket client over `ws`, as the page's editor does.
//
//   node sync_peer.mjs edit <port> <workspace> <node> <token> <state-file>
//     three providers edit a Text, a Map and an XmlFragment at once, wait
//     until all hold the same state, and write that state to <state-file>.
//   node sync_peer.mjs load <port> <workspace> <node> <token> <state-file>
//     a fresh provider syncs and must hold exactly the state of the file.
//
// Exits 0 on success; every wait is bounded, so a broken server fails.
import fs from 'node:fs'
import WebSocket from 'ws'
import * as Y from 'yjs'
import { WebsocketProvider } from 'y-websocket'

const [mode, port, workspace, node, token, stateFile] = process.argv.slice(2)
const deadline = Date.now() + 60_000

function provider (doc) {
  return new WebsocketProvider(`ws://127.0.0.1:${port}/sync/${workspace}`, node, doc, {
    WebSocketPolyfill: WebSocket,
    params: { pv: '12' },
    protocols: ['ombrel-auth', token],
    disableBc: true
  })
}

async function until (test, what) {
  while (!test()) {
    if (Date.now() > deadline) throw new Error(`attente dépassée : ${what}`)
    await new Promise((resolve) => setTimeout(resolve, 20))
  }
}

function view (doc) {
  return JSON.stringify({
    t: doc.getText('t').toString(),
    m: doc.getMap('m').toJSON(),
    x: doc.getXmlFragment('x').toString()
  })
}

async function edit () {
  const docs = [new Y.Doc(), new Y.Doc(), new Y.Doc()]
  const providers = docs.map(provider)
  await until(() => providers.every((p) => p.synced), 'synchronisation initiale')
  for (let round = 0; round < 20; round++) {
    docs[0].getText('t').insert(0, `a${round} `)
    docs[1].getMap('m').set(`k${round % 5}`, round)
    const el = new Y.XmlElement('p')
    el.insert(0, [new Y.XmlText(`x${round}`)])
    docs[2].getXmlFragment('x').insert(0, [el])
    docs[1].getText('t').insert(docs[1].getText('t').length, `b${round}`)
    if (round % 4 === 3 && docs[2].getText('t').length > 0) docs[2].getText('t').delete(0, 1)
    // Let the relays arrive now and then, so later edits build on others'.
    if (round % 5 === 4) await new Promise((resolve) => setTimeout(resolve, 10))
  }
  const same = () => {
    const first = Buffer.from(Y.encodeStateVector(docs[0])).toString('hex')
    return docs.every((d) => Buffer.from(Y.encodeStateVector(d)).toString('hex') === first) &&
      docs.every((d) => view(d) === view(docs[0]))
  }
  await until(same, 'convergence')
  const state = { view: view(docs[0]), vector: Buffer.from(Y.encodeStateVector(docs[0])).toString('hex') }
  if (!state.view.includes('a19') || !state.view.includes('x19') || !state.view.includes('"k4":19')) {
    throw new Error(`contenu incomplet : ${state.view}`)
  }
  fs.writeFileSync(stateFile, JSON.stringify(state))
  providers.forEach((p) => p.destroy())
}

async function load () {
  const expected = JSON.parse(fs.readFileSync(stateFile, 'utf8'))
  const doc = new Y.Doc()
  const p = provider(doc)
  await until(() => p.synced, 'synchronisation')
  // A step 2 answers the step 1: once synced the whole stored state is here.
  const got = { view: view(doc), vector: Buffer.from(Y.encodeStateVector(doc)).toString('hex') }
  p.destroy()
  if (got.view !== expected.view || got.vector !== expected.vector) {
    throw new Error(`état différent :\n${JSON.stringify(got)}\n${JSON.stringify(expected)}`)
  }
}

try {
  await (mode === 'edit' ? edit() : load())
  process.exit(0)
} catch (e) {
  console.error(e.stack)
  process.exit(1)
}
