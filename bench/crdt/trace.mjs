// The editing-trace benchmark, JavaScript side: produces the update stream
// that bench/crdt_bench replays, and measures the two reference peers, yjs
// and ywasm (the Rust port built to WebAssembly), on it.
//
// Run (after scripts/npm-install):
//   node bench/crdt/trace.mjs generate --out DIR      # writes the stream (below)
//   node bench/crdt/trace.mjs measure --data DIR      # prints the peers' table, writes DIR/peers.json
//   node bench/crdt/trace.mjs all --out DIR           # both
// Options: --trace FILE (default: the automerge-paper trace found in
// shared/bench-data/editing-traces beside the repository), --quick N (only the
// first N edits), --repeat N (timed runs per measure; the median is shown).
//
// Files written to DIR by `generate`:
//   updates.bin     one v1 update per edit, each a 4-byte little-endian length then the bytes
//   full-state.bin  Y.encodeStateAsUpdate of the final document
//   final-text.txt  the final content of the root Y.Text "text" (UTF-8)
//   meta.json       {"edits", "updates", "fullStateBytes", "textLength"}
//
// Measures, each in a fresh child process (so peak memory is per measure):
// applying every update in order to an empty document, applying the one
// full-state update, encoding the full state; the peak resident memory of
// each child, and of a child that only loads the data (the baseline).
// Exit status 77 when the trace file cannot be found (CTest reads it as skipped).

import fs from 'node:fs'
import path from 'node:path'
import { parseArgs } from 'node:util'
import zlib from 'node:zlib'
import { createRequire } from 'node:module'
import { spawnSync } from 'node:child_process'
import { fileURLToPath } from 'node:url'
import * as Y from 'yjs'

const here = path.dirname(fileURLToPath(import.meta.url))
const repo = path.resolve(here, '../..')
const TRACE_NAME = 'automerge-paper.json.gz'
// Fixed, so the stream is the same on every run; a 32-bit id like the random ones yjs picks.
const CLIENT_ID = 0x9e3779b9

function options () {
  const { values: v, positionals } = parseArgs({
    allowPositionals: true,
    options: {
      trace: { type: 'string' },
      out: { type: 'string' },
      data: { type: 'string' },
      quick: { type: 'string', default: '0' },
      repeat: { type: 'string', default: '5' },
      peer: { type: 'string' },
      measure: { type: 'string' }
    }
  })
  const abs = p => (p === undefined ? null : path.resolve(p))
  return {
    command: positionals[0],
    trace: abs(v.trace),
    out: abs(v.out),
    data: abs(v.data),
    quick: Number(v.quick),
    repeat: Number(v.repeat),
    peer: v.peer,
    measure: v.measure
  }
}

// shared/ lies beside the repository (CI) or further up (a work tree of it).
function findTrace () {
  for (let dir = repo; ; dir = path.dirname(dir)) {
    const p = path.join(path.dirname(dir), 'shared', 'bench-data', 'editing-traces', TRACE_NAME)
    if (fs.existsSync(p)) return p
    if (path.dirname(dir) === dir) return null
  }
}

// ---- generate ----

function generate (tracePath, out, quick) {
  const trace = JSON.parse(zlib.gunzipSync(fs.readFileSync(tracePath)).toString('utf8'))
  let patches = trace.txns.flatMap(t => t.patches)
  if (patches.some(([, , ins]) => /[\u{10000}-\u{10FFFF}]/u.test(ins))) {
    // Positions are in code points; they equal UTF-16 offsets only without astral characters.
    throw new Error('the trace has characters outside the BMP: its positions would need converting')
  }
  if (quick > 0) patches = patches.slice(0, quick)
  const doc = new Y.Doc()
  doc.clientID = CLIENT_ID
  const text = doc.getText('text')
  const chunks = []
  let size = 0
  doc.on('update', u => {
    const len = Buffer.alloc(4)
    len.writeUInt32LE(u.length)
    chunks.push(len, u)
    size += 4 + u.length
  })
  for (const [pos, del, ins] of patches) {
    doc.transact(() => {
      if (del > 0) text.delete(pos, del)
      if (ins.length > 0) text.insert(pos, ins)
    })
  }
  const finalText = text.toString()
  if (quick === 0 && finalText !== trace.endContent) throw new Error('replaying the trace does not give its end content')
  const full = Y.encodeStateAsUpdate(doc)
  fs.mkdirSync(out, { recursive: true })
  fs.writeFileSync(path.join(out, 'updates.bin'), Buffer.concat(chunks, size))
  fs.writeFileSync(path.join(out, 'full-state.bin'), full)
  fs.writeFileSync(path.join(out, 'final-text.txt'), finalText)
  const meta = { edits: patches.length, updates: chunks.length / 2, fullStateBytes: full.length, textLength: finalText.length }
  fs.writeFileSync(path.join(out, 'meta.json'), JSON.stringify(meta) + '\n')
  console.log(`${meta.updates} updates, full state ${meta.fullStateBytes} bytes, text ${meta.textLength} characters -> ${out}`)
}

// ---- the peers, behind one small interface ----

const require = createRequire(import.meta.url)

const PEERS = {
  yjs: {
    newDoc: () => new Y.Doc(),
    apply: (doc, u) => Y.applyUpdate(doc, u),
    encode: doc => Y.encodeStateAsUpdate(doc),
    text: doc => doc.getText('text').toString()
  },
  ywasm: (() => {
    let w = null
    const lib = () => (w ??= require('ywasm'))
    return {
      newDoc: () => new (lib().YDoc)({}),
      apply: (doc, u) => lib().applyUpdate(doc, u, null),
      encode: doc => lib().encodeStateAsUpdate(doc),
      text: doc => doc.getText('text').toString()
    }
  })()
}

function loadData (dir) {
  const raw = fs.readFileSync(path.join(dir, 'updates.bin'))
  const updates = []
  for (let at = 0; at < raw.length;) {
    const len = raw.readUInt32LE(at)
    updates.push(new Uint8Array(raw.buffer, raw.byteOffset + at + 4, len))
    at += 4 + len
  }
  return {
    updates,
    full: new Uint8Array(fs.readFileSync(path.join(dir, 'full-state.bin'))),
    finalText: fs.readFileSync(path.join(dir, 'final-text.txt'), 'utf8')
  }
}

// One measure, run `repeat` times in this process: { ms: [...], bytes }.
const MEASURES = {
  baseline: (peer, data) => {
    peer.newDoc() // loads the peer's code, nothing more
    return { ms: [0] }
  },
  'apply-updates': (peer, data, repeat) => {
    const ms = []
    for (let r = 0; r < repeat; r++) {
      const doc = peer.newDoc()
      const t = performance.now()
      for (const u of data.updates) peer.apply(doc, u)
      ms.push(performance.now() - t)
      if (peer.text(doc) !== data.finalText) throw new Error('applying the updates gives another text')
    }
    return { ms }
  },
  'apply-full': (peer, data, repeat) => {
    const ms = []
    for (let r = 0; r < repeat; r++) {
      const doc = peer.newDoc()
      const t = performance.now()
      peer.apply(doc, data.full)
      ms.push(performance.now() - t)
      if (peer.text(doc) !== data.finalText) throw new Error('applying the full state gives another text')
    }
    return { ms }
  },
  encode: (peer, data, repeat) => {
    const doc = peer.newDoc()
    peer.apply(doc, data.full)
    const ms = []
    let bytes = 0
    for (let r = 0; r < repeat; r++) {
      const t = performance.now()
      bytes = peer.encode(doc).length
      ms.push(performance.now() - t)
    }
    return { ms, bytes }
  }
}

function child (opts) {
  const data = loadData(opts.data)
  const result = MEASURES[opts.measure](PEERS[opts.peer], data, opts.repeat)
  result.maxRssKiB = process.resourceUsage().maxRSS
  process.stdout.write(JSON.stringify(result) + '\n')
}

function runChild (peer, measure, data, repeat) {
  const r = spawnSync(process.execPath, [fileURLToPath(import.meta.url), 'child', '--peer', peer, '--measure', measure,
    '--data', data, '--repeat', String(repeat)], { encoding: 'utf8', maxBuffer: 1 << 24 })
  if (r.status !== 0) throw new Error(`${peer} ${measure} failed: ${r.stderr.trim()}`)
  return JSON.parse(r.stdout)
}

const median = a => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)]

function measure (dataDir, repeat) {
  const meta = JSON.parse(fs.readFileSync(path.join(dataDir, 'meta.json'), 'utf8'))
  const results = {}
  for (const peer of Object.keys(PEERS)) {
    const r = {}
    r.baselineRssKiB = runChild(peer, 'baseline', dataDir, 1).maxRssKiB
    for (const m of ['apply-updates', 'apply-full', 'encode']) {
      // Memory from a single run; time from the median of `repeat` runs in another process.
      const once = runChild(peer, m, dataDir, 1)
      const timed = runChild(peer, m, dataDir, m === 'apply-updates' ? Math.min(repeat, 3) : repeat)
      r[m] = { ms: median(timed.ms), peakRssKiB: once.maxRssKiB }
      if (m === 'encode') r.encodedBytes = timed.bytes
    }
    results[peer] = r
  }
  fs.writeFileSync(path.join(dataDir, 'peers.json'), JSON.stringify({ meta, peers: results }, null, 2) + '\n')
  printTable(meta, results)
}

function printTable (meta, results) {
  const peers = Object.keys(results)
  const mib = k => (k / 1024).toFixed(1)
  const rows = [
    [`apply ${meta.updates} updates (ms)`, r => r['apply-updates'].ms.toFixed(1)],
    ['apply full state (ms)', r => r['apply-full'].ms.toFixed(2)],
    ['encode full state (ms)', r => r.encode.ms.toFixed(2)],
    ['full state (bytes)', r => String(r.encodedBytes)],
    ['peak RSS, apply updates (MiB)', r => mib(r['apply-updates'].peakRssKiB)],
    ['peak RSS, apply full (MiB)', r => mib(r['apply-full'].peakRssKiB)],
    ['peak RSS, encode (MiB)', r => mib(r.encode.peakRssKiB)],
    ['baseline RSS, data loaded (MiB)', r => mib(r.baselineRssKiB)]
  ]
  const w0 = Math.max(...rows.map(([l]) => l.length))
  console.log(['measure'.padEnd(w0), ...peers.map(p => p.padStart(10))].join('  '))
  for (const [label, f] of rows) console.log([label.padEnd(w0), ...peers.map(p => f(results[p]).padStart(10))].join('  '))
}

// ---- main ----

try {
  const opts = options()
  if (opts.command === 'child') {
    child(opts)
  } else if (opts.command === 'generate' || opts.command === 'all') {
    if (!opts.out) throw new Error('--out DIR is needed')
    const trace = opts.trace ?? findTrace()
    if (!trace || !fs.existsSync(trace)) {
      console.error(`trace ${TRACE_NAME} not found (looked for shared/bench-data/editing-traces beside ${repo})`)
      process.exit(77)
    }
    generate(trace, opts.out, opts.quick)
    if (opts.command === 'all') measure(opts.out, opts.repeat)
  } else if (opts.command === 'measure') {
    if (!opts.data) throw new Error('--data DIR is needed')
    measure(opts.data, opts.repeat)
  } else {
    throw new Error('usage: trace.mjs generate --out DIR | measure --data DIR | all --out DIR [--quick N] [--trace FILE]')
  }
} catch (e) {
  console.error(`trace.mjs: ${e.message}`)
  process.exit(1)
}
