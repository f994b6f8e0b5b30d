// The editing-trace benchmark, JavaScript side: produces the update stream
// that bench/crdt_bench replays, and measures the reference peers on it:
// yjs, ywasm (its Rust port built to WebAssembly) and loro (another CRDT in
// Rust built to WebAssembly, on the same edits in its own encoding).
//
// Run (after scripts/npm-install):
//   node bench/crdt/trace.mjs generate --out DIR      # writes each trace's stream to DIR/NAME (below)
//   node bench/crdt/trace.mjs measure --data DIR      # prints the peers' tables, writes DIR/NAME/peers.json
//   node bench/crdt/trace.mjs all --out DIR [--ours build/bench/crdt_bench]
//                                                     # both; with --ours, crdt_bench then measures
//                                                     # ours and prints one table per trace beside the peers
// Options: --trace NAME|FILE (default: every trace of
// shared/bench-data/editing-traces beside the repository: the sequential
// automerge-paper, seph-blog1 and friendsforever_flat, and the concurrent
// friendsforever), --quick N (only the first N edits or transactions),
// --repeat N (timed runs per measure; the median is shown).
//
// A concurrent trace is a graph of transactions, each made by one agent on
// the merge of its parents' states: it is replayed with one document per
// agent (its own client id), each brought to the parents' state by applying
// the other agents' updates it lacks, and the stream is every transaction's
// update in trace order (each needs only earlier ones).
//
// Files written to DIR/NAME by `generate`:
//   updates.bin     one v1 update per edit, each a 4-byte little-endian length then the bytes
//   full-state.bin  Y.encodeStateAsUpdate of the final document
//   loro-updates.bin, loro-snapshot.bin
//                   the same for loro: one commit's update per edit, framed alike, and
//                   its snapshot of the final document
//   final-text.txt  the final content of the root Y.Text "text" (UTF-8)
//   meta.json       {"edits", "updates", "fullStateBytes", "textLength"}
//
// Measures, each in a fresh child process (so peak memory is per measure):
// applying every update in order to an empty document, applying the one
// full-state update, the same then reading the text (loro decodes a
// snapshot's state only when it is first read), encoding the full state;
// the peak resident memory of each child, and of a child that only loads
// the data and the peer's code and makes an empty document (the baseline).
// Peaks are shown raw (a Node process holds some 60 to 100 MiB before any
// document) and above the baseline: crdt_bench applies that same rule to
// ours, its own baseline a process that loads the data and makes an empty
// document, so that what a document costs is compared and not each
// runtime's empty footprint. Resident memory on both sides, not a heap's
// live bytes: it holds what the work allocated and freed, and the code the
// measure runs first (compiled then here, paged in from the program there).
// Exit status 77 when the trace file cannot be found (CTest reads it as skipped).

import fs from 'node:fs'
import path from 'node:path'
import { parseArgs } from 'node:util'
import zlib from 'node:zlib'
import { createRequire } from 'node:module'
import { spawnSync } from 'node:child_process'
import { fileURLToPath } from 'node:url'
import * as Y from 'yjs'
import { traceDir } from './trace_dir.mjs'

const here = path.dirname(fileURLToPath(import.meta.url))
const repo = path.resolve(here, '../..')
const TRACES = ['automerge-paper', 'seph-blog1', 'friendsforever_flat', 'friendsforever']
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
      measure: { type: 'string' },
      ours: { type: 'string' }
    }
  })
  const abs = p => (p === undefined ? null : path.resolve(p))
  return {
    command: positionals[0],
    trace: null,
    out: abs(v.out),
    data: abs(v.data),
    quick: Number(v.quick),
    repeat: Number(v.repeat),
    peer: v.peer,
    measure: v.measure,
    traceArg: v.trace,
    ours: abs(v.ours)
  }
}

// [{ name, file }] for --trace NAME|FILE, or every trace found.
function traceFiles (arg) {
  if (arg && fs.existsSync(arg)) return [{ name: path.basename(arg).replace(/\.json(\.gz)?$/, ''), file: path.resolve(arg) }]
  const dir = traceDir(repo)
  if (!dir) return []
  const names = arg ? [arg] : TRACES
  return names.map(name => ({ name, file: path.join(dir, `${name}.json.gz`) })).filter(t => fs.existsSync(t.file))
}

// ---- generate ----

function readTrace (tracePath) {
  const raw = fs.readFileSync(tracePath)
  return JSON.parse((tracePath.endsWith('.gz') ? zlib.gunzipSync(raw) : raw).toString('utf8'))
}

function checkBmp (patches) {
  if (patches.some(([, , ins]) => /[\u{10000}-\u{10FFFF}]/u.test(ins))) {
    // Positions are in code points; they equal UTF-16 offsets only without astral characters.
    throw new Error('the trace has characters outside the BMP: its positions would need converting')
  }
}

// How each encoding makes the stream: a document per client, one edit (a
// list of patches) as one transaction giving its update, applying another's
// update, the final state in the encoding's own full form.
const WRITERS = {
  yjs: {
    files: { updates: 'updates.bin', full: 'full-state.bin' },
    newDoc: client => {
      const doc = new Y.Doc()
      doc.clientID = client
      return doc
    },
    // The transaction's update, null when it changed nothing.
    edit: (doc, patches) => {
      const text = doc.getText('text')
      let update = null
      const take = u => { update = update ? Y.mergeUpdates([update, u]) : u }
      doc.on('update', take)
      doc.transact(() => {
        for (const [pos, del, ins] of patches) {
          if (del > 0) text.delete(pos, del)
          if (ins.length > 0) text.insert(pos, ins)
        }
      })
      doc.off('update', take)
      return update
    },
    empty: () => Y.encodeStateAsUpdate(new Y.Doc()),
    apply: (doc, u) => Y.applyUpdate(doc, u),
    text: doc => doc.getText('text').toString(),
    full: doc => Y.encodeStateAsUpdate(doc)
  },
  // Loro's own binary format: one commit per edit, its snapshot as the full state.
  loro: (() => {
    let L = null
    const lib = () => (L ??= createRequire(import.meta.url)('loro-crdt'))
    return {
      files: { updates: 'loro-updates.bin', full: 'loro-snapshot.bin' },
      newDoc: client => {
        const doc = new (lib().LoroDoc)()
        doc.setPeerId(BigInt(client))
        return doc
      },
      edit: (doc, patches) => {
        const text = doc.getText('text')
        let update = null
        const stop = doc.subscribeLocalUpdates(u => { update = u })
        for (const [pos, del, ins] of patches) {
          if (del > 0) text.delete(pos, del)
          if (ins.length > 0) text.insert(pos, ins)
        }
        doc.commit()
        stop()
        return update
      },
      empty: () => new (lib().LoroDoc)().export({ mode: 'update' }),
      apply: (doc, u) => doc.import(u),
      text: doc => doc.getText('text').toString(),
      full: doc => doc.export({ mode: 'snapshot' })
    }
  })()
}

// Sequential: one update per edit, from one client.
function sequentialStream (w, trace, quick, onUpdate) {
  let patches = trace.txns.flatMap(t => t.patches)
  checkBmp(patches)
  if (quick > 0) patches = patches.slice(0, quick)
  const doc = w.newDoc(CLIENT_ID)
  for (const patch of patches) {
    const u = w.edit(doc, [patch])
    if (u) onUpdate(u)
  }
  return { doc, edits: patches.length }
}

// Concurrent: one update per transaction, each agent its own client. An
// agent's transactions follow one another, so the history of a transaction
// holds a prefix of each agent's list: a version is, per agent, how many of
// its transactions the history holds (checked: an agent's own count must be
// what its document already holds).
function concurrentStream (w, trace, quick, onUpdate) {
  let txns = trace.txns
  checkBmp(txns.flatMap(t => t.patches))
  if (quick > 0) txns = txns.slice(0, quick)
  const agents = new Map() // agent -> { doc, held: Map agent -> count applied, list: [txn index] }
  const agentOf = a => {
    let s = agents.get(a)
    if (!s) {
      s = { doc: w.newDoc(CLIENT_ID + a), held: new Map(), list: [] }
      agents.set(a, s)
    }
    return s
  }
  const updates = [] // txn index -> its update
  const versions = [] // txn index -> Map agent -> count, after it
  const all = w.newDoc(CLIENT_ID - 1) // every update, for the final state
  for (let i = 0; i < txns.length; i++) {
    const t = txns[i]
    const a = agentOf(t.agent)
    const version = new Map()
    for (const p of t.parents) {
      for (const [b, n] of versions[p]) version.set(b, Math.max(version.get(b) ?? 0, n))
    }
    if ((version.get(t.agent) ?? 0) !== (a.held.get(t.agent) ?? 0)) {
      throw new Error(`transaction ${i}: agent ${t.agent} does not continue its own last transaction`)
    }
    for (const [b, n] of version) {
      if (b === t.agent) continue
      const list = agentOf(b).list
      const from = a.held.get(b) ?? 0
      if (n < from) throw new Error(`transaction ${i}: agent ${t.agent} holds more of agent ${b} than its parents`)
      for (let k = from; k < n; k++) w.apply(a.doc, updates[list[k]])
      a.held.set(b, n)
    }
    const update = w.edit(a.doc, t.patches)
    a.list.push(i)
    a.held.set(t.agent, a.list.length)
    version.set(t.agent, a.list.length)
    versions.push(version)
    updates.push(update ?? w.empty())
    w.apply(all, updates[i])
    onUpdate(updates[i])
  }
  return { doc: all, edits: txns.length }
}

// Writes one encoding's stream and full state; the final text and meta.json
// come from yjs's.
function generateIn (w, trace, out, quick) {
  const chunks = []
  let size = 0
  const onUpdate = u => {
    const len = Buffer.alloc(4)
    len.writeUInt32LE(u.length)
    chunks.push(len, u)
    size += 4 + u.length
  }
  const { doc, edits } = trace.kind === 'concurrent' ? concurrentStream(w, trace, quick, onUpdate) : sequentialStream(w, trace, quick, onUpdate)
  const finalText = w.text(doc)
  if (quick === 0 && finalText !== trace.endContent) throw new Error('replaying the trace does not give its end content')
  const full = w.full(doc)
  fs.mkdirSync(out, { recursive: true })
  fs.writeFileSync(path.join(out, w.files.updates), Buffer.concat(chunks, size))
  fs.writeFileSync(path.join(out, w.files.full), full)
  return { edits, updates: chunks.length / 2, fullStateBytes: full.length, finalText }
}

function generate (tracePath, out, quick) {
  const trace = readTrace(tracePath)
  const y = generateIn(WRITERS.yjs, trace, out, quick)
  const loro = generateIn(WRITERS.loro, trace, out, quick)
  if (loro.finalText !== y.finalText) throw new Error('loro and yjs end on different texts')
  fs.writeFileSync(path.join(out, 'final-text.txt'), y.finalText)
  const meta = {
    trace: path.basename(out), kind: trace.kind ?? 'sequential', edits: y.edits, updates: y.updates,
    fullStateBytes: y.fullStateBytes, textLength: y.finalText.length, loroUpdates: loro.updates, loroFullStateBytes: loro.fullStateBytes
  }
  fs.writeFileSync(path.join(out, 'meta.json'), JSON.stringify(meta) + '\n')
  console.log(`${meta.trace}: ${meta.updates} updates, full state ${meta.fullStateBytes} bytes (loro: ${meta.loroUpdates} updates, snapshot ${meta.loroFullStateBytes} bytes), text ${meta.textLength} characters -> ${out}`)
}

// ---- the peers, behind one small interface ----

const require = createRequire(import.meta.url)

const PEERS = {
  yjs: {
    files: WRITERS.yjs.files,
    newDoc: () => new Y.Doc(),
    apply: (doc, u) => Y.applyUpdate(doc, u),
    encode: doc => Y.encodeStateAsUpdate(doc),
    text: doc => doc.getText('text').toString()
  },
  ywasm: (() => {
    let w = null
    const lib = () => (w ??= require('ywasm'))
    return {
      files: WRITERS.yjs.files,
      newDoc: () => new (lib().YDoc)({}),
      apply: (doc, u) => lib().applyUpdate(doc, u, null),
      encode: doc => lib().encodeStateAsUpdate(doc),
      text: doc => doc.getText('text').toString()
    }
  })(),
  // Its own stream and snapshot (loro-updates.bin, loro-snapshot.bin).
  loro: {
    files: WRITERS.loro.files,
    newDoc: () => WRITERS.loro.newDoc(1),
    apply: WRITERS.loro.apply,
    encode: WRITERS.loro.full,
    text: WRITERS.loro.text
  }
}

function loadData (dir, files) {
  const raw = fs.readFileSync(path.join(dir, files.updates))
  const updates = []
  for (let at = 0; at < raw.length;) {
    const len = raw.readUInt32LE(at)
    updates.push(new Uint8Array(raw.buffer, raw.byteOffset + at + 4, len))
    at += 4 + len
  }
  return {
    updates,
    full: new Uint8Array(fs.readFileSync(path.join(dir, files.full))),
    finalText: fs.readFileSync(path.join(dir, 'final-text.txt'), 'utf8')
  }
}

// The full state applied to a fresh document, its text read after the clock
// stops or, with `read`, before.
function applyFull (peer, data, repeat, read) {
  const ms = []
  for (let r = 0; r < repeat; r++) {
    const doc = peer.newDoc()
    const t = performance.now()
    peer.apply(doc, data.full)
    const text = read ? peer.text(doc) : null
    ms.push(performance.now() - t)
    if ((text ?? peer.text(doc)) !== data.finalText) throw new Error('applying the full state gives another text')
  }
  return { ms }
}

// One measure, run `repeat` times in this process: { ms: [...], bytes }.
const MEASURES = {
  baseline: (peer, data) => {
    peer.newDoc() // loads the peer's code and makes an empty document, nothing more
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
  'apply-full': (peer, data, repeat) => applyFull(peer, data, repeat, false),
  'apply-full-read': (peer, data, repeat) => applyFull(peer, data, repeat, true),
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
  const peer = PEERS[opts.peer]
  const result = MEASURES[opts.measure](peer, loadData(opts.data, peer.files), opts.repeat)
  // VmHWM: the process's own peak (maxRSS may carry the parent's over exec)
  const hwm = /VmHWM:\s*(\d+)/.exec(fs.readFileSync('/proc/self/status', 'utf8'))
  result.maxRssKiB = hwm ? Number(hwm[1]) : process.resourceUsage().maxRSS
  process.stdout.write(JSON.stringify(result) + '\n')
}

function runChild (peer, measure, data, repeat) {
  const r = spawnSync(process.execPath, [fileURLToPath(import.meta.url), 'child', '--peer', peer, '--measure', measure,
    '--data', data, '--repeat', String(repeat)], { encoding: 'utf8', maxBuffer: 1 << 24 })
  if (r.status !== 0) throw new Error(`${peer} ${measure} failed: ${r.stderr.trim()}`)
  return JSON.parse(r.stdout)
}

const median = a => a.slice().sort((x, y) => x - y)[Math.floor(a.length / 2)]

// The median peak of MEMORY_RUNS children, each running the measure once:
// a process's peak moves from one run to the next (the collector's timing,
// where code and heap land in pages). crdt_bench takes ours alike.
const MEMORY_RUNS = 3
const peakKiB = (peer, measure, data) =>
  median(Array.from({ length: MEMORY_RUNS }, () => runChild(peer, measure, data, 1).maxRssKiB))

function measure (dataDir, repeat) {
  const meta = JSON.parse(fs.readFileSync(path.join(dataDir, 'meta.json'), 'utf8'))
  const results = {}
  for (const peer of Object.keys(PEERS)) {
    const r = {}
    r.baselineRssKiB = peakKiB(peer, 'baseline', dataDir)
    for (const m of ['apply-updates', 'apply-full', 'apply-full-read', 'encode']) {
      // Memory from single runs; time from the median of `repeat` runs in another process.
      const timed = runChild(peer, m, dataDir, m === 'apply-updates' ? Math.min(repeat, 3) : repeat)
      r[m] = { ms: median(timed.ms), peakRssKiB: peakKiB(peer, m, dataDir) }
      if (m === 'encode') r.encodedBytes = timed.bytes
    }
    results[peer] = r
  }
  fs.writeFileSync(path.join(dataDir, 'peers.json'), JSON.stringify({ meta, peers: results }, null, 2) + '\n')
  console.log(`\n== ${meta.trace ?? path.basename(dataDir)} (${meta.kind ?? 'sequential'}) ==`)
  printTable(meta, results)
}

function printTable (meta, results) {
  const peers = Object.keys(results)
  const mib = k => (k / 1024).toFixed(1)
  const rows = [
    [`apply ${meta.updates} updates (ms)`, r => r['apply-updates'].ms.toFixed(1)],
    ['apply full state (ms)', r => r['apply-full'].ms.toFixed(2)],
    ['apply full state, read text (ms)', r => r['apply-full-read'].ms.toFixed(2)],
    ['encode full state (ms)', r => r.encode.ms.toFixed(2)],
    ['full state (bytes)', r => String(r.encodedBytes)],
    ['peak RSS, apply updates (MiB)', r => mib(r['apply-updates'].peakRssKiB)],
    ['peak RSS, apply full (MiB)', r => mib(r['apply-full'].peakRssKiB)],
    ['peak RSS, encode (MiB)', r => mib(r.encode.peakRssKiB)],
    ['peak above baseline, apply updates (MiB)', r => mib(r['apply-updates'].peakRssKiB - r.baselineRssKiB)],
    ['peak above baseline, apply full (MiB)', r => mib(r['apply-full'].peakRssKiB - r.baselineRssKiB)],
    ['peak above baseline, encode (MiB)', r => mib(r.encode.peakRssKiB - r.baselineRssKiB)],
    ['baseline RSS, data loaded (MiB)', r => mib(r.baselineRssKiB)]
  ]
  const w0 = Math.max(...rows.map(([l]) => l.length))
  console.log(['measure'.padEnd(w0), ...peers.map(p => p.padStart(10))].join('  '))
  for (const [label, f] of rows) console.log([label.padEnd(w0), ...peers.map(p => f(results[p]).padStart(10))].join('  '))
}

// ---- main ----

// The trace folders under DIR that `generate` wrote.
function dataDirs (dir) {
  if (fs.existsSync(path.join(dir, 'updates.bin'))) return [dir]
  return fs.readdirSync(dir).map(n => path.join(dir, n)).filter(d => fs.existsSync(path.join(d, 'updates.bin'))).sort()
}

try {
  const opts = options()
  if (opts.command === 'child') {
    child(opts)
  } else if (opts.command === 'generate' || opts.command === 'all') {
    if (!opts.out) throw new Error('--out DIR is needed')
    const traces = traceFiles(opts.traceArg)
    if (traces.length === 0) {
      console.error(`no trace found (looked for shared/bench-data/editing-traces beside ${repo})`)
      process.exit(77)
    }
    for (const t of traces) {
      const dir = path.join(opts.out, t.name)
      generate(t.file, dir, opts.quick)
      if (opts.command === 'all') measure(dir, opts.repeat)
    }
    if (opts.command === 'all' && opts.ours) {
      // ours last, reading each peers.json: one table per trace, every column from this run
      const r = spawnSync(opts.ours, [`--data=${opts.out}`], { stdio: 'inherit' })
      if (r.status !== 0) throw new Error(`${opts.ours} failed`)
    }
  } else if (opts.command === 'measure') {
    if (!opts.data) throw new Error('--data DIR is needed')
    for (const dir of dataDirs(opts.data)) measure(dir, opts.repeat)
  } else {
    throw new Error('usage: trace.mjs generate --out DIR | measure --data DIR | all --out DIR [--ours CRDT_BENCH] [--quick N] [--trace NAME|FILE]')
  }
} catch (e) {
  console.error(`trace.mjs: ${e.message}`)
  process.exit(1)
}
