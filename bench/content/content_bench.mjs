// The content benchmark's JavaScript side: writes the data bench/content_bench
// reads and measures yjs on the same work.
//
//   node bench/content/content_bench.mjs generate --out DIR [--edits 20000] [--docs 5000]
//   node bench/content/content_bench.mjs measure --data DIR [--repeat 5]   # prints JSON
//
// generate writes DIR/trace (bench/crdt/trace.mjs on the first edits of the
// editing trace: one update per edit) and DIR/docs.bin, the logs of seeded
// rich-text documents, some holding a toggle block: per document a 4-byte
// little-endian count of updates, then each update as a 4-byte length and its
// bytes. measure times, with the yjs of bench/crdt: applying the trace's
// updates to an empty document and encoding its state (what loading a stored
// log does), and decoding every document's log, encoding its state and
// walking it for a toggle (what the toggle batch read does).
// Exit status 77 when the editing trace cannot be found.

import fs from 'node:fs'
import path from 'node:path'
import { createRequire } from 'node:module'
import { spawnSync } from 'node:child_process'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { parseArgs } from 'node:util'

const here = path.dirname(fileURLToPath(import.meta.url))
const repo = path.resolve(here, '../..')
const require = createRequire(path.join(repo, 'bench/crdt/package.json'))
const Y = require('yjs')
const { Prng } = await import(pathToFileURL(path.join(repo, 'crdt/compat/prng.mjs')))

function readFramed (buf, at) {
  const len = buf.readUInt32LE(at)
  return [buf.subarray(at + 4, at + 4 + len), at + 4 + len]
}

function readUpdates (file) {
  const buf = fs.readFileSync(file)
  const out = []
  for (let at = 0; at < buf.length;) {
    const [u, next] = readFramed(buf, at)
    out.push(u)
    at = next
  }
  return out
}

function readDocs (file) {
  const buf = fs.readFileSync(file)
  const docs = []
  for (let at = 0; at < buf.length;) {
    const n = buf.readUInt32LE(at)
    at += 4
    const log = []
    for (let i = 0; i < n; i++) {
      const [u, next] = readFramed(buf, at)
      log.push(u)
      at = next
    }
    docs.push(log)
  }
  return docs
}

// ---- generate ----

const WORDS = ['le', 'projet', 'avance', 'réunion', 'été', 'décision', 'note', 'tâche', 'suivi', '😀', 'livrable']

function sentence (rng) {
  return Array.from({ length: rng.int(4, 14) }, () => rng.pick(WORDS)).join(' ')
}

function documentLog (rng, clientID, withToggle) {
  const doc = new Y.Doc()
  doc.clientID = clientID
  const updates = []
  doc.on('update', u => updates.push(u))
  const f = doc.getXmlFragment('default')
  const sessions = rng.int(2, 5)
  for (let s = 0; s < sessions; s++) {
    doc.transact(() => {
      const blocks = rng.int(2, 6)
      for (let b = 0; b < blocks; b++) {
        const t = new Y.XmlText()
        t.insert(0, sentence(rng))
        const block = new Y.XmlElement(rng.chance(0.2) ? 'heading' : 'paragraph')
        block.insert(0, [t])
        f.insert(f.length, [block])
      }
      if (s > 0 && f.length > 2 && rng.chance(0.5)) f.get(rng.int(0, f.length - 1)).get(0).insert(0, 'Modifié : ')
    })
  }
  if (withToggle) {
    doc.transact(() => {
      const t = new Y.XmlText()
      t.insert(0, sentence(rng))
      const p = new Y.XmlElement('paragraph')
      p.insert(0, [t])
      const toggle = new Y.XmlElement('toggle')
      toggle.insert(0, [p])
      f.insert(f.length, [toggle])
    })
  }
  return updates
}

function generate (out, edits, count) {
  fs.mkdirSync(out, { recursive: true })
  const trace = spawnSync(process.execPath, [path.join(repo, 'bench/crdt/trace.mjs'), 'generate', '--quick', String(edits),
    '--out', path.join(out, 'trace')], { stdio: 'inherit' })
  if (trace.status !== 0) process.exit(trace.status ?? 1)
  const rng = new Prng(12)
  const parts = []
  for (let i = 0; i < count; i++) {
    const log = documentLog(rng, 5000 + i, i % 10 === 3)
    const n = Buffer.alloc(4)
    n.writeUInt32LE(log.length)
    parts.push(n)
    for (const u of log) {
      const len = Buffer.alloc(4)
      len.writeUInt32LE(u.length)
      parts.push(len, Buffer.from(u))
    }
  }
  fs.writeFileSync(path.join(out, 'docs.bin'), Buffer.concat(parts))
}

// ---- measure ----

function holdsToggle (doc) {
  const stack = [doc.getXmlFragment('default').toArray()]
  while (stack.length) {
    const nodes = stack.pop()
    for (const node of nodes) {
      if (node instanceof Y.XmlElement) {
        if (node.nodeName === 'toggle') return true
        stack.push(node.toArray())
      }
    }
  }
  return false
}

function median (xs) {
  const s = xs.slice().sort((a, b) => a - b)
  return s[Math.floor(s.length / 2)]
}

function time (repeat, f) {
  const runs = []
  let result
  for (let i = 0; i < repeat; i++) {
    const t0 = process.hrtime.bigint()
    result = f()
    runs.push(Number(process.hrtime.bigint() - t0) / 1e6)
  }
  return { ms: median(runs), result }
}

function measure (data, repeat) {
  const updates = readUpdates(path.join(data, 'trace', 'updates.bin'))
  const load = time(repeat, () => {
    const doc = new Y.Doc()
    for (const u of updates) Y.applyUpdate(doc, u)
    return Y.encodeStateAsUpdate(doc).length
  })
  const docs = readDocs(path.join(data, 'docs.bin'))
  const toggles = time(repeat, () => {
    let offered = 0
    for (const log of docs) {
      const doc = new Y.Doc()
      for (const u of log) Y.applyUpdate(doc, u)
      Y.encodeStateAsUpdate(doc)
      if (holdsToggle(doc)) offered++
    }
    return offered
  })
  console.log(JSON.stringify({
    updates: updates.length, loadMs: load.ms, stateBytes: load.result,
    documents: docs.length, toggleMs: toggles.ms, offered: toggles.result
  }))
}

const { values, positionals } = parseArgs({
  allowPositionals: true,
  options: {
    out: { type: 'string' }, data: { type: 'string' }, edits: { type: 'string', default: '20000' },
    docs: { type: 'string', default: '5000' }, repeat: { type: 'string', default: '5' }
  }
})
if (positionals[0] === 'generate') generate(path.resolve(values.out), Number(values.edits), Number(values.docs))
else if (positionals[0] === 'measure') measure(path.resolve(values.data), Number(values.repeat))
else throw new Error('usage: content_bench.mjs generate --out DIR | measure --data DIR')
