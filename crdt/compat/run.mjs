// Compatibility suite: the native CRDT library, through its `ycrdt` tool,
// against the yjs reference peer, on random concurrent editing sessions.
//
//   node crdt/compat/run.mjs --ycrdt build/crdt/ycrdt [--out DIR] [--cases N] [--first-seed S] [--seed S] [--also-seeds S,S...] [--no-hostile]
//
// For every case (one seed): its updates are written under DIR/case-SSSS
// (layout in fixtures.mjs) and delivered to `ycrdt` and to yjs in several
// orders (as made, shuffled with duplicates, reversed, a shuffled prefix
// that leaves structs pending, the whole state then half the updates again,
// a peer's midway state then every update). Checked:
//   merge         ycrdt merge == Y.encodeStateAsUpdate of yjs after the same sequence, byte for byte
//   decode        yjs decoding our output has the same content; pending structs survive
//   state-vector  ycrdt state-vector == Y.encodeStateVector, of the delivery and of the state file
//                 yjs made of it (yjs loading that file may integrate structs the delivery left pending)
//   diff          ycrdt diff == Y.encodeStateAsUpdate(doc, sv), and brings a yjs peer to the state
//   dump          ycrdt dump == the JS rendering (render.mjs)
//   merge-updates ycrdt merge-updates vs Y.mergeUpdates: same content; same bytes where the yjs
//                 result does not depend on the order of its inputs
//   round-trip    a yjs client edits on top of our merged state; we merge its updates onto it
//   hostile       truncated, bit-flipped, cut and hand-made inputs: exit 0 or 1, one-line error,
//                 the same text for the same bytes, never a signal, a hang or a huge allocation
//   generator     (yjs alone) the recorded log holds the clients' documents; complete deliveries
//                 reach the same content in yjs
// Without --ycrdt only the generator and the renderer are checked against yjs itself.
// Ends with "compat: N passed, M failed"; exit status 1 when anything failed.

import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { parseArgs } from 'node:util'
import * as Y from 'yjs'
import { makeSession, editsOnTop } from './session.mjs'
import { writeCase } from './fixtures.mjs'
import { renderDoc, looseText } from './render.mjs'
import { Prng } from './prng.mjs'
import { docOf, passiveDoc } from './peer.mjs'
import { Ycrdt, sameBytes, explainDifference } from './ycrdt.mjs'
import { mutations, craftedInputs, deepChain, nestedFormats } from './hostile.mjs'

function options () {
  const { values: v } = parseArgs({
    options: {
      ycrdt: { type: 'string' },
      out: { type: 'string', default: path.join(os.tmpdir(), 'ombrel-crdt-compat') },
      cases: { type: 'string', default: '50' },
      'first-seed': { type: 'string', default: '1' },
      seed: { type: 'string' },
      'also-seeds': { type: 'string', default: '' },
      'no-hostile': { type: 'boolean', default: false }
    }
  })
  return {
    ycrdt: v.ycrdt ? path.resolve(v.ycrdt) : null,
    out: path.resolve(v.out),
    cases: Number(v.cases),
    firstSeed: Number(v['first-seed']),
    seed: v.seed !== undefined ? Number(v.seed) : null,
    alsoSeeds: v['also-seeds'].split(',').filter(x => x !== '').map(Number),
    hostile: !v['no-hostile']
  }
}

let opts
try {
  opts = options()
} catch (e) {
  console.error(`run.mjs: ${e.message}`)
  process.exit(2)
}
const ycrdt = opts.ycrdt ? new Ycrdt(opts.ycrdt) : null
const HOSTILE_MEMORY_KIB = 1024 * 1024

const tally = new Map() // check name -> { passed, failed }
const failures = []
const notes = new Map()
const note = (what, n = 1) => notes.set(what, (notes.get(what) ?? 0) + n)

async function check (where, name, fn) {
  const t = tally.get(name) ?? { passed: 0, failed: 0 }
  tally.set(name, t)
  try {
    await fn()
    t.passed++
  } catch (e) {
    t.failed++
    failures.push({ name, text: `FAIL [${name}] ${where}\n  ${String(e.message).replace(/\n/g, '\n  ')}` })
  }
}

function expect (cond, message) {
  if (!cond) throw new Error(typeof message === 'function' ? message() : message)
}

function expectSameBytes (got, want, what, explain = explainDifference) {
  expect(sameBytes(got, want), () => `${what} differs from yjs\n${explain(got, want)}`)
}

function explainStateVectors (got, want) {
  const show = sv => {
    try { return JSON.stringify([...Y.decodeStateVector(sv)]) } catch (e) { return `undecodable (${e.message})` }
  }
  return `ours ${show(got)}\nyjs  ${show(want)}`
}

const hasPending = d => d.store.pendingStructs !== null || d.store.pendingDs !== null

// Delivery orders of a case: lists of { path, bytes }. "state+dups" resends
// half the updates after the whole state; "peer+rest" starts from a peer's
// state taken midway (pending structs included) and adds every update;
// "some+state" brings the whole state to a document already holding about
// half the updates (some of them pending).
function deliveryOrders (seed, session, fx) {
  const rng = new Prng(seed * 7919 + 17)
  const n = session.updates.length
  const all = [...Array(n).keys()]
  const withDuplicates = base => {
    const out = base.slice()
    for (let k = Math.ceil(base.length / 4); k > 0; k--) out.splice(rng.int(0, out.length), 0, rng.pick(base))
    return out
  }
  const update = i => ({ path: fx.updatePaths[i], bytes: session.updates[i].bytes })
  const prefix = withDuplicates(rng.shuffled(all))
  const peer = rng.int(0, fx.peers.length - 1)
  const orders = [
    { name: 'produced', items: all.map(update), complete: true },
    { name: 'shuffled', items: withDuplicates(rng.shuffled(all)).map(update), complete: true },
    { name: 'reversed', items: all.slice().reverse().map(update), complete: true },
    { name: 'prefix', items: prefix.slice(0, Math.max(1, Math.floor(prefix.length * (0.3 + 0.5 * rng.float())))).map(update) },
    {
      name: 'state+dups',
      items: [{ path: fx.statePath, bytes: fx.expectedState }, ...rng.shuffled(all).filter(() => rng.chance(0.5)).map(update)],
      complete: true
    },
    { name: 'peer+rest', items: [{ path: fx.peers[peer].statePath, bytes: fx.peers[peer].state }, ...rng.shuffled(all).map(update)], complete: true },
    {
      name: 'some+state',
      items: [...rng.shuffled(all).filter(() => rng.chance(0.5)).map(update), { path: fx.statePath, bytes: fx.expectedState }],
      complete: true
    }
  ]
  orders[3].complete = new Set(orders[3].items.map(x => x.path)).size === n
  return orders
}

function writeBin (file, bytes) {
  fs.mkdirSync(path.dirname(file), { recursive: true })
  fs.writeFileSync(file, bytes)
  return file
}

// ---- checks of the generator and renderer against yjs alone ----

async function selfChecks (where, session, fx, orders) {
  await check(where, 'generator', async () => {
    const produced = docOf(...session.updates.map(u => u.bytes))
    expect(!hasPending(produced), 'updates applied in the order made leave structs pending')
    expect(renderDoc(docOf(fx.expectedState), session.roots) === fx.expectedDump, 'state file reloads to another dump')
    // The log holds every client's changes: the clients' states together give the same document.
    // (Letting the clients sync with each other now would not do: an editing client rewrites
    // formatting after remote changes, and concurrent rewrites need not agree with a store.)
    const together = docOf(...session.clients.map(c => Y.encodeStateAsUpdate(c.doc)))
    expectSameBytes(Y.encodeStateVector(together), Y.encodeStateVector(produced), 'state vector of the clients together', explainStateVectors)
    expect(looseText(renderDoc(together, session.roots)) === looseText(fx.expectedDump), 'the clients together hold another document')
  })
  for (const order of orders.filter(o => o.complete)) {
    await check(`${where} order ${order.name}`, 'generator', async () => {
      const d = docOf(...order.items.map(x => x.bytes))
      expect(!hasPending(d), 'a complete delivery leaves structs pending')
      expect(looseText(renderDoc(d, session.roots)) === looseText(fx.expectedDump), 'yjs reaches another content')
    })
  }
}

// ---- checks of ycrdt ----

async function mergeChecks (where, session, fx, orders) {
  const roots = session.roots
  for (const order of orders) {
    const at = `${where} order ${order.name} (${path.join(fx.dir, 'orders', order.name + '.txt')})`
    const paths = order.items.map(x => x.path)
    fs.mkdirSync(path.join(fx.dir, 'orders'), { recursive: true })
    fs.writeFileSync(path.join(fx.dir, 'orders', order.name + '.txt'), paths.map(p => path.basename(p)).join('\n') + '\n')
    const ref = docOf(...order.items.map(x => x.bytes))
    const refState = Y.encodeStateAsUpdate(ref)
    const refStatePath = writeBin(path.join(fx.dir, 'orders', order.name + '.yjs.bin'), refState)
    // Commands given that state file answer as yjs loading it, which may integrate pending
    // structs `ref` still holds: yjs retries them only when a client it recorded as missing
    // advances, and loading the file is such a retry.
    const loaded = docOf(refState)
    if (hasPending(ref)) note('deliveries leaving structs pending')
    if (order.complete && !sameBytes(refState, fx.expectedState)) note('complete deliveries whose yjs state bytes differ from the order as made')
    let ours = null
    await check(at, 'merge', async () => {
      ours = await ycrdt.ok(['merge', ...paths])
      writeBin(path.join(fx.dir, 'orders', order.name + '.ours.bin'), ours)
      expectSameBytes(ours, refState, 'merged state')
    })
    if (ours === null) continue
    await check(at, 'decode', async () => {
      const back = docOf(ours)
      expect(renderDoc(back, roots) === renderDoc(loaded, roots), 'yjs reads other content from our output')
      expectSameBytes(Y.encodeStateVector(back), Y.encodeStateVector(loaded), 'state vector after decoding')
      expect(hasPending(back) === hasPending(loaded), 'pending structs lost or invented')
      if (!order.complete) {
        for (const u of session.updates) Y.applyUpdate(back, u.bytes)
        expect(!hasPending(back), 'structs still pending once every update arrived')
        expect(looseText(renderDoc(back, roots)) === looseText(fx.expectedDump), 'pending structs did not survive')
      }
    })
    // Dumps of documents built in other orders (the order as made is expected-state.bin, dumped below).
    if (order.name === 'shuffled' || order.name === 'prefix') {
      await check(at, 'dump', async () => {
        const text = Buffer.from(await ycrdt.ok(['dump', refStatePath, ...roots])).toString('utf8').trim()
        expect(text === renderDoc(loaded, roots), () => `dump differs\n  ours: ${text.slice(0, 400)}\n  yjs:  ${renderDoc(loaded, roots).slice(0, 400)}`)
      })
    }
    if (!order.complete) {
      await check(at, 'state-vector', async () => {
        expectSameBytes(await ycrdt.ok(['state-vector', ...paths]), Y.encodeStateVector(ref), 'state vector with pending structs', explainStateVectors)
        expectSameBytes(await ycrdt.ok(['state-vector', refStatePath]), Y.encodeStateVector(loaded), 'state vector of the state file with pending structs', explainStateVectors)
      })
      // Diffs of a document holding pending structs carry the pending part too.
      for (const p of fx.peers.slice(-1)) {
        await check(`${at} last peer`, 'diff', async () => {
          expectSameBytes(await ycrdt.ok(['diff', refStatePath, p.svPath]), Y.encodeStateAsUpdate(loaded, p.sv), 'diff with pending structs')
        })
      }
    }
  }
  await check(where, 'state-vector', async () => {
    expectSameBytes(await ycrdt.ok(['state-vector', fx.statePath]), Y.encodeStateVector(docOf(fx.expectedState)), 'state vector', explainStateVectors)
    for (const p of fx.peers) {
      expectSameBytes(await ycrdt.ok(['state-vector', p.statePath]), p.sv, `state vector of ${path.basename(p.statePath)}`, explainStateVectors)
    }
  })
  await check(where, 'dump', async () => {
    const text = Buffer.from(await ycrdt.ok(['dump', fx.statePath, ...roots])).toString('utf8').trim()
    expect(text === fx.expectedDump, () => `dump differs\n  ours: ${text.slice(0, 400)}\n  yjs:  ${fx.expectedDump.slice(0, 400)}`)
    const inferred = Buffer.from(await ycrdt.ok(['dump', fx.statePath])).toString('utf8')
    const parsed = JSON.parse(inferred)
    expect(parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed), 'dump without roots is not an object')
  })
}

async function diffChecks (where, session, fx) {
  const reloaded = docOf(fx.expectedState)
  const sv = Y.decodeStateVector(Y.encodeStateVector(reloaded))
  // A peer that knows more than the document: every clock ahead, and a client it never saw.
  const ahead = new Map([...sv].map(([c, k]) => [c, k + 2]))
  ahead.set(123456789, 3)
  const peers = [
    ...fx.peers.map((p, i) => ({ name: `peer ${i}`, ...p, peerState: p.state })),
    { name: 'empty state vector', sv: new Uint8Array([0]), peerState: null },
    { name: 'state vector ahead', sv: encodeStateVector(ahead), peerState: null }
  ]
  for (const p of peers) {
    const at = `${where} ${p.name}`
    await check(at, 'diff', async () => {
      const svPath = p.svPath ?? writeBin(path.join(fx.dir, 'sv', p.name.replace(/ /g, '-') + '.sv.bin'), p.sv)
      const ours = await ycrdt.ok(['diff', fx.statePath, svPath])
      expectSameBytes(ours, Y.encodeStateAsUpdate(reloaded, p.sv), 'diff')
      if (p.peerState) {
        const peer = docOf(p.peerState, ours)
        expectSameBytes(Y.encodeStateVector(peer), Y.encodeStateVector(reloaded), 'peer state vector after the diff')
        expect(looseText(renderDoc(peer, session.roots)) === looseText(fx.expectedDump), 'the diff leaves the peer elsewhere')
      }
    })
  }
}

// A client loads our merged state, edits on top of it, and we merge its
// updates onto that state again: the cycle of a store compacting its log.
async function roundTripChecks (where, session, fx) {
  await check(`${where} edits on top of our state`, 'round-trip', async () => {
    const ours = await ycrdt.ok(['merge', ...fx.updatePaths])
    const edits = editsOnTop(session, ours, 12)
    const oursPath = writeBin(path.join(fx.dir, 'round-trip', 'state.bin'), ours)
    const paths = edits.map((u, i) => writeBin(path.join(fx.dir, 'round-trip', `${String(i).padStart(2, '0')}.bin`), u))
    const again = await ycrdt.ok(['merge', oursPath, ...paths])
    const againPath = writeBin(path.join(fx.dir, 'round-trip', 'merged.bin'), again)
    const ref = docOf(ours, ...edits)
    writeBin(path.join(fx.dir, 'round-trip', 'merged.yjs.bin'), Y.encodeStateAsUpdate(ref))
    expectSameBytes(again, Y.encodeStateAsUpdate(ref), 'state after edits on top')
    const text = Buffer.from(await ycrdt.ok(['dump', againPath, ...session.roots])).toString('utf8').trim()
    expect(text === renderDoc(ref, session.roots), () => `dump after edits on top differs\n  ours: ${text.slice(0, 400)}\n  yjs:  ${renderDoc(ref, session.roots).slice(0, 400)}`)
  })
}

function encodeStateVector (map) {
  // Same layout as Y.encodeStateVector: count, then (client, clock) pairs, largest client first.
  const out = []
  const put = n => {
    while (n > 0x7f) { out.push(0x80 | (n % 128)); n = Math.floor(n / 128) }
    out.push(n)
  }
  const entries = [...map].sort((a, b) => b[0] - a[0])
  put(entries.length)
  for (const [c, k] of entries) { put(c); put(k) }
  return Uint8Array.from(out)
}

async function mergeUpdatesChecks (where, session, fx, seed) {
  const rng = new Prng(seed * 31 + 5)
  const n = session.updates.length
  const subsets = [
    { name: 'all', seq: [...Array(n).keys()] },
    { name: 'random subset', seq: rng.shuffled([...Array(n).keys()]).filter(() => rng.chance(0.6)) },
    { name: 'contiguous run', seq: (() => { const a = rng.int(0, n - 1); const b = rng.int(a, n - 1); return [...Array(b - a + 1).keys()].map(i => a + i) })() }
  ]
  for (const s of subsets) {
    if (s.seq.length === 0) continue
    const at = `${where} merge-updates ${s.name} [${s.seq.join(' ')}]`
    await check(at, 'merge-updates', async () => {
      const inputs = s.seq.map(i => session.updates[i].bytes)
      const ours = await ycrdt.ok(['merge-updates', ...s.seq.map(i => fx.updatePaths[i])])
      const theirs = Y.mergeUpdates(inputs)
      const a = docOf(ours); const b = docOf(theirs)
      expect(renderDoc(a, session.roots) === renderDoc(b, session.roots), 'merged update has other content')
      expectSameBytes(Y.encodeStateVector(a), Y.encodeStateVector(b), 'state vector of the merged update')
      for (const u of session.updates) { Y.applyUpdate(a, u.bytes); Y.applyUpdate(b, u.bytes) }
      expect(looseText(renderDoc(a, session.roots)) === looseText(fx.expectedDump), 'merged update loses content')
      if (!sameBytes(ours, theirs)) {
        // yjs's merge picks between a GC and an Item of the same id by input order; only a
        // result that several input orders agree on is held to byte identity.
        const orders = [inputs.slice().reverse(), rng.shuffled(inputs), rng.shuffled(inputs)]
        const orderFree = orders.every(o => sameBytes(theirs, Y.mergeUpdates(o)))
        if (orderFree) expectSameBytes(ours, theirs, 'merged update (yjs gives these bytes in any input order)')
        note('merge-updates: bytes differ where the yjs result depends on input order')
      }
    })
  }
}

function yjsRejects (bytes) {
  try {
    Y.applyUpdate(passiveDoc(), bytes)
    return false
  } catch {
    return true
  }
}

// `limited` caps the address space (twice the process start-up cost, so only for the inputs made to ask for huge allocations).
// `limited` caps the address space (twice the process start-up cost, so only for the inputs made to ask for huge allocations).
// `command` is the ycrdt command given the file: merge by default; dump, state-vector and merge-updates read it too.
async function hostileRun (at, file, input, { mustFail = false, again = false, limited = false, command = 'merge' } = {}) {
  const limits = { limitMemoryKiB: limited ? HOSTILE_MEMORY_KIB : 0, timeoutMs: 20000 }
  const args = command === 'merge-updates' ? [command, file, file] : [command, file]
  await check(`${at} [${command}]`, 'hostile', async () => {
    const r = await ycrdt.run(args, limits)
    expect(!r.timedOut, 'ycrdt did not finish within 20 s')
    expect(r.signal === null, `ycrdt killed by ${r.signal}: ${r.stderr.slice(0, 300)}`)
    expect(r.status === 0 || r.status === 1, `exit status ${r.status}: ${r.stderr.slice(0, 300)}`)
    if (mustFail) expect(r.status === 1, 'accepted an input that cannot be a whole update')
    if (r.status === 1) {
      expect(/^[^\n]+\n?$/.test(r.stderr), `error is not one line: ${JSON.stringify(r.stderr.slice(0, 300))}`)
      if (again) {
        const r2 = await ycrdt.run(args, limits)
        expect(r2.status === 1 && r2.stderr === r.stderr, `same bytes, other outcome: ${JSON.stringify(r.stderr)} then ${JSON.stringify(r2.stderr)}`)
      }
    } else if (input.yjsRejected && command === 'merge') {
      note('hostile: bit flips yjs rejects and ycrdt accepts')
    }
  })
}

async function hostileChecks (where, session, fx, seed) {
  const rng = new Prng(seed * 13 + 3)
  const bases = [
    { name: 'state', bytes: fx.expectedState },
    { name: 'update', bytes: rng.pick(session.updates).bytes }
  ]
  for (const base of bases) {
    let k = 0
    for (const m of mutations(base.bytes, seed + base.name.length)) {
      const file = writeBin(path.join(fx.dir, 'hostile', `${base.name}-${k++}.bin`), m.bytes)
      const rejected = yjsRejects(m.bytes)
      // yjs cannot read a strict prefix: neither may we. A flipped bit may still give a valid update.
      await hostileRun(`${where} ${base.name} ${m.name} (${file})`, file, { yjsRejected: rejected }, {
        mustFail: m.truncated && rejected,
        again: k % 4 === 0
      })
      if (k % 5 === 0) {
        await hostileRun(`${where} ${base.name} ${m.name} (${file})`, file, {}, { mustFail: m.truncated && rejected, command: 'dump' })
      }
    }
  }
}

async function craftedChecks (dir) {
  for (const [i, c] of craftedInputs().entries()) {
    const file = writeBin(path.join(dir, `crafted-${String(i).padStart(2, '0')}.bin`), c.bytes)
    await hostileRun(`crafted: ${c.name} (${file})`, file, {}, { mustFail: c.mustFail, again: true, limited: true })
    for (const command of ['dump', 'state-vector', 'merge-updates']) {
      await hostileRun(`crafted: ${c.name} (${file})`, file, {}, { mustFail: c.mustFail && command !== 'merge-updates', limited: true, command })
    }
    if (c.valid) {
      await check(`crafted: ${c.name}`, 'hostile', async () => expectSameBytes(await ycrdt.ok(['merge', file]), Y.encodeStateAsUpdate(docOf(c.bytes)), 'merged state'))
    }
  }
  const { chain, del } = deepChain(20000)
  const chainFile = writeBin(path.join(dir, 'deep-chain.bin'), chain)
  const delFile = writeBin(path.join(dir, 'deep-chain-delete.bin'), del)
  await check('crafted: 20000 nested maps, then the outermost deleted', 'hostile', async () => {
    const r = await ycrdt.run(['merge', chainFile, delFile], { limitMemoryKiB: HOSTILE_MEMORY_KIB, timeoutMs: 20000 })
    expect(!r.timedOut && r.signal === null, `ycrdt ${r.timedOut ? 'hung' : `killed by ${r.signal}`}`)
    // every level is kept, so deleting them all is an ordinary delete
    expect(r.status === 0, `exit status ${r.status}: ${r.stderr.slice(0, 300)}`)
  })
  await formattingChecks(dir)
  await depthChecks(dir)
}

// Types nest as deep as an update makes them: yjs integrates every level, and
// so must we (neither dropped nor collected). yjs's own reading and deleting
// recurse, so those are compared at a depth it can walk.
async function depthChecks (dir) {
  for (const depth of [1500, 5000, 100000]) {
    const { chain, del } = deepChain(depth)
    const chainFile = writeBin(path.join(dir, `deep-${depth}.bin`), chain)
    const delFile = writeBin(path.join(dir, `deep-${depth}-delete.bin`), del)
    await check(`crafted: ${depth} nested maps merged`, 'hostile', async () => {
      expectSameBytes(await ycrdt.ok(['merge', chainFile]), Y.encodeStateAsUpdate(docOf(chain)), 'merged state')
    })
    if (depth > 1500) continue
    await check(`crafted: ${depth} nested maps dumped, then the outermost deleted`, 'hostile', async () => {
      const ours = new TextDecoder().decode(await ycrdt.ok(['dump', chainFile, 'm:map'])).trimEnd()
      expect(ours === renderDoc(docOf(chain), ['m:map']), 'dump differs from yjs')
      const theirs = docOf(chain)
      Y.applyUpdate(theirs, del)
      expectSameBytes(await ycrdt.ok(['merge', chainFile, delFile]), Y.encodeStateAsUpdate(theirs), 'state after the delete')
    })
  }
}

// Many overlapping formatting ranges: the dump repeats every attribute in each
// run, so its text grows as the square of the ranges while the update stays
// small. Reading it must cost the document, and running out of memory must end
// like any other failure: exit 1, one line.
async function formattingChecks (dir) {
  const small = nestedFormats(60, 100)
  const smallFile = writeBin(path.join(dir, 'nested-formats-60.bin'), small)
  await check('crafted: 60 nested formatting ranges, dumped', 'hostile', async () => {
    const ours = new TextDecoder().decode(await ycrdt.ok(['dump', smallFile, 't:text'])).trimEnd()
    expect(ours === renderDoc(docOf(small), ['t:text']), 'dump differs from the yjs delta')
  })
  const big = nestedFormats(3000, 3000)
  const bigFile = writeBin(path.join(dir, 'nested-formats-3000.bin'), big)
  await check('crafted: 3000 nested formatting ranges over 15000 characters, dumped under 1 GiB', 'hostile', async () => {
    const r = await ycrdt.run(['dump', bigFile, 't:text'], { limitMemoryKiB: HOSTILE_MEMORY_KIB, timeoutMs: 20000 })
    expect(!r.timedOut && r.signal === null, `ycrdt ${r.timedOut ? 'hung' : `killed by ${r.signal}`}: ${r.stderr.slice(0, 300)}`)
    expect(r.status === 0, `exit status ${r.status}: ${r.stderr.slice(0, 300)}`)
    const colons = r.stdout.reduce((n, b) => n + (b === 0x3a), 0)
    expect(colons === 3000 * 3000 + 4 * 3000, `dump holds ${colons} colons, not one per attribute, insert and attributes key`)
  })
  await check('crafted: ycrdt out of memory ends with one line', 'hostile', async () => {
    let refused = 0
    for (const mib of [8, 12, 16, 24, 32]) {
      for (const command of ['merge', 'dump']) {
        const r = await ycrdt.run([command, bigFile], { limitMemoryKiB: mib * 1024, timeoutMs: 20000 })
        const at = `${command} under ${mib} MiB`
        expect(!r.timedOut && r.signal === null, `${at}: ${r.timedOut ? 'hung' : `killed by ${r.signal}`}: ${r.stderr.slice(0, 300)}`)
        expect(r.status === 0 || (r.status === 1 && /^ycrdt: [^\n]+\n$/.test(r.stderr)), `${at}: exit status ${r.status}: ${JSON.stringify(r.stderr.slice(0, 300))}`)
        if (r.status === 1) refused++
      }
    }
    expect(refused > 0, 'no memory cap was low enough to make ycrdt fail: the check checks nothing')
  })
}

// The smallest delivery after which a yjs document holds pending structs it
// could integrate: "X" of client 2 sits after client 1's "b", and "d" of
// client 1 arrives first. When "a" comes, yjs retries the pending structs,
// meets X (waiting for b), goes on to d (waiting for c) and records only
// "client 1 up to c" as missing; "b" then brings no retry. A document that
// loads the encoded state integrates X. Run through the same checks as a case.
async function pendingBehindCase (dir) {
  const updates = {}
  const a = passiveDoc(); a.clientID = 1
  let made = null
  a.on('update', u => { updates[made] = u })
  for (const [i, ch] of ['a', 'b', 'c', 'd'].entries()) { made = ch; a.getText('t').insert(i, ch) }
  const b = docOf(updates.a, updates.b); b.clientID = 2
  b.on('update', u => { updates.X = u })
  b.getText('t').insert(2, 'X')
  const session = {
    roots: ['t:text'],
    updates: ['a', 'b', 'c', 'd', 'X'].map(k => ({ bytes: updates[k] })),
    peers: [Y.encodeStateAsUpdate(docOf(updates.a))]
  }
  const fx = writeCase(dir, session)
  const update = k => ({ path: fx.updatePaths['abcdX'.indexOf(k)], bytes: updates[k] })
  const order = { name: 'prefix', items: ['d', 'X', 'a', 'b'].map(update), complete: false }
  const where = 'pending behind a later struct'
  await check(where, 'generator', async () => {
    const ref = docOf(...order.items.map(x => x.bytes))
    const loaded = docOf(Y.encodeStateAsUpdate(ref))
    expect(renderDoc(ref, session.roots) !== renderDoc(loaded, session.roots), 'yjs no longer leaves X pending: the case checks nothing')
  })
  await mergeChecks(where, session, fx, [order])
}

// ---- main ----

const started = Date.now()
fs.mkdirSync(opts.out, { recursive: true })
// --also-seeds keeps seeds that once found a fault in every run.
const seeds = opts.seed !== null
  ? [opts.seed]
  : [...Array.from({ length: opts.cases }, (_, i) => opts.firstSeed + i), ...opts.alsoSeeds]

// What the recorded updates hold, so a weaker generator shows in the log.
function countContent (session) {
  for (const u of session.updates) {
    const { structs, ds } = Y.decodeUpdate(u.bytes)
    for (const st of structs) {
      if (st.constructor.name !== 'Item') { note(`cover: ${st.constructor.name} structs`); continue }
      const c = st.content
      note(`cover: ${c.constructor.name}${c.constructor === Y.ContentType ? ` ${c.type.constructor.name}` : ''}`)
      if (c.constructor === Y.ContentAny && c.arr.some(v => typeof v === 'bigint')) note('cover: ContentAny bigint')
    }
    if (ds.clients.size > 0) note('cover: updates with deletions')
  }
}

async function runCase (seed) {
  const where = `seed ${seed}`
  const session = makeSession(seed)
  countContent(session)
  const fx = writeCase(path.join(opts.out, `case-${String(seed).padStart(4, '0')}`), session)
  if (fx.expectedDump.includes('\uFFFD')) note('cases where yjs split a surrogate pair')
  const orders = deliveryOrders(seed, session, fx)
  await selfChecks(where, session, fx, orders)
  if (!ycrdt) return
  await mergeChecks(where, session, fx, orders)
  await diffChecks(where, session, fx)
  await mergeUpdatesChecks(where, session, fx, seed)
  await roundTripChecks(where, session, fx)
  if (opts.hostile && (seed % 6 === 1 || opts.seed !== null)) await hostileChecks(where, session, fx, seed)
}

// Cases run side by side: most of the time goes into starting ycrdt processes.
const queue = seeds.slice()
const workers = Array.from({ length: Math.max(1, Math.min(os.availableParallelism(), 4)) }, async () => {
  while (queue.length > 0) await runCase(queue.shift())
})
await Promise.all(workers)
if (ycrdt) await pendingBehindCase(path.join(opts.out, 'pending-behind'))
if (ycrdt && opts.hostile) await craftedChecks(path.join(opts.out, 'crafted'))
if (seeds.length > 1) {
  await check('generator', 'generator', async () => {
    const a = makeSession(seeds[0]); const b = makeSession(seeds[0])
    expect(a.updates.length === b.updates.length && a.updates.every((u, i) => sameBytes(u.bytes, b.updates[i].bytes)), 'the same seed gave other updates')
  })
}

// The first few failures of each check, all of them in a file.
if (failures.length > 0) {
  const file = path.join(opts.out, 'failures.txt')
  fs.writeFileSync(file, failures.map(f => f.text).join('\n') + '\n')
  for (const name of tally.keys()) {
    const own = failures.filter(f => f.name === name)
    for (const f of own.slice(0, 3)) console.log(f.text)
    if (own.length > 3) console.log(`... and ${own.length - 3} more [${name}] failures`)
  }
  console.log(`all ${failures.length} failures: ${file}`)
}
let passed = 0; let failed = 0
for (const [name, t] of tally) {
  console.log(`${name.padEnd(14)} ${t.passed} passed, ${t.failed} failed`)
  passed += t.passed; failed += t.failed
}
const cover = [...notes].filter(([w]) => w.startsWith('cover: ')).sort()
console.log(`fixtures hold: ${cover.map(([w, n]) => `${w.slice(7)} ${n}`).join(', ')}`)
for (const [what, n] of notes) if (!what.startsWith('cover: ')) console.log(`note: ${what}: ${n}`)
console.log(`${seeds.length} cases, ${ycrdt ? ycrdt.runs : 0} ycrdt runs in ${((Date.now() - started) / 1000).toFixed(1)} s, fixtures under ${opts.out}${ycrdt ? '' : ' (no ycrdt given: generator checks only)'}`)
console.log(`compat: ${passed} passed, ${failed} failed`)
ycrdt?.close()
process.exitCode = failed > 0 ? 1 : 0
