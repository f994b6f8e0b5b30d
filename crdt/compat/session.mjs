// Random concurrent editing sessions, rebuilt exactly from a seed.
//
// A session has 2 to 5 yjs clients with fixed client ids editing their own
// copy of one document (Y.Text, Y.Map, Y.Array, Y.XmlFragment roots, nested
// types, formatting, embeds, emoji and surrogate pairs), and exchanging
// updates now and then: complete state-vector syncs, or a random subset of
// another client's updates in random order (so clients hold pending
// structs). Every update a client makes locally is recorded in the order it
// was made; some sync messages and yjs merges of recorded updates are
// recorded too, so GC and Skip structs appear in the stream.
//
// makeSession(seed) is a pure function of the seed. No state is shared.

import * as Y from 'yjs'
import { Prng } from './prng.mjs'
import { parseRootSpec, rootOf } from './render.mjs'

// The session's random source; in a "hotspot" session edits crowd at the
// start, the middle and the end, so concurrent inserts meet at one place.
class EditRandom extends Prng {
  constructor (seed) {
    super(seed)
    this.hotspot = false
  }

  /** A position in [0, max]. */
  position (max) {
    if (this.hotspot && this.chance(0.6)) return this.pick([0, max, Math.floor(max / 2)])
    return this.int(0, max)
  }
}

// Root names and kinds per family. The "raw" root holds values a dump does
// not render (binary, bigint, undefined, NaN, subdocuments, hooks): it is
// checked through the encoded bytes only.
const FAMILIES = {
  text: ['text:text'],
  map: ['map:map'],
  array: ['array:array'],
  xml: ['xml:xml'],
  mixed: ['text:text', 'map:map', 'array:array', 'xml:xml'],
  mixedRaw: ['text:text', 'map:map', 'xml:xml', 'array:array']
}

const MAP_KEYS = ['a', 'b', 'c', 'title', 'n', '10', '2', 'é', '中', 'emoji😀', 'deep']
const ELEMENT_NAMES = ['p', 'h1', 'ul', 'li', 'blockquote', 'img', 'todo-item']
const ATTRIBUTE_NAMES = ['class', 'id', 'data-x', 'href', 'checked']
const TEXT_PIECES = [
  'a', 'b', 'c', 'hello', ' ', 'world', 'x', 'yz', '\n', 'é', '中文', '😀', '👍🏽', '🇫🇷', 'a😀b', '"', '\\', '\t',
  'ß', '𝄞', 'Ωmega', '€'
]
const RARE_PIECES = ['\u0001', '\u001f', '\u2028', '\u007f', '<b>', '&amp;']

function randomText (rng) {
  const n = rng.int(1, 4)
  let s = ''
  for (let i = 0; i < n; i++) s += rng.chance(0.03) ? rng.pick(RARE_PIECES) : rng.pick(TEXT_PIECES)
  return s
}

function randomAttributes (rng, allowNull) {
  const attrs = {}
  const n = rng.int(1, 2)
  for (let i = 0; i < n; i++) {
    switch (rng.int(0, 4)) {
      case 0: attrs.bold = allowNull && rng.chance(0.4) ? null : true; break
      case 1: attrs.italic = allowNull && rng.chance(0.4) ? null : true; break
      case 2: attrs.color = allowNull && rng.chance(0.3) ? null : rng.pick(['#f00', '#00ff00', 'blue']); break
      case 3: attrs.link = allowNull && rng.chance(0.3) ? null : { href: `https://x.test/${rng.int(0, 9)}` }; break
      default: attrs.size = rng.pick([12, 14.5, 0.1]); break
    }
  }
  return attrs
}

function randomNumber (rng) {
  return rng.pick([
    0, 1, -1, 42, 127, 128, -64, -65, 2 ** 31 - 1, -(2 ** 31), 2 ** 31, 2 ** 32 + 5, 2 ** 53 - 1, -(2 ** 53) + 1,
    0.5, -1.25, 1 / 3, 1e21, 1e-7, 123456.789, 3.4028234663852886e38, 1.5e300, 0.1, -0
  ])
}

// A JSON-able value (what a dump renders).
function randomAny (rng, depth = 0) {
  switch (rng.int(0, depth < 2 ? 7 : 5)) {
    case 0: return randomNumber(rng)
    case 1: return randomText(rng)
    case 2: return rng.chance(0.5)
    case 3: return null
    case 4: return ''
    case 5: return rng.int(-1000, 1000)
    case 6: {
      const a = []
      for (let i = rng.int(0, 3); i > 0; i--) a.push(randomAny(rng, depth + 1))
      return a
    }
    default: {
      const o = {}
      for (let i = rng.int(0, 3); i > 0; i--) o[rng.pick(MAP_KEYS)] = randomAny(rng, depth + 1)
      return o
    }
  }
}

// A value only the raw root holds.
function randomRawValue (rng, seed, counter) {
  switch (rng.int(0, 9)) {
    case 0: return new Uint8Array(Array.from({ length: rng.int(0, 20) }, () => rng.int(0, 255)))
    case 1: return BigInt(rng.pick(['0', '-1', '9007199254740993', '-9223372036854775808', '9223372036854775807']))
    case 2: return undefined
    case 3: return rng.pick([NaN, Infinity, -Infinity, -0])
    case 4: return { bytes: new Uint8Array([1, 2, 3]), list: [undefined, 1n, 'x'] }
    case 5: return new Y.Doc({ guid: `sub-${seed}-${counter}`, autoLoad: rng.chance(0.5), meta: rng.chance(0.5) ? { n: 1 } : null })
    case 6: {
      const hook = new Y.XmlHook(rng.pick(['embed-a', 'embed-b']))
      hook.set('k', randomAny(rng))
      return hook
    }
    default: return randomAny(rng)
  }
}

function embedValue (rng) {
  return rng.pick([
    () => ({ image: `img${rng.int(0, 9)}.png` }),
    () => ({ mention: { id: rng.int(0, 99), label: randomText(rng) } }),
    () => ({ formula: 'e=mc²', n: randomNumber(rng) })
  ])()
}

// A new shared type with some content set before it is integrated.
function newNestedType (rng, allowXml) {
  const kinds = allowXml ? ['map', 'array', 'text', 'xmlElement', 'xmlFragment', 'xmlText'] : ['map', 'array', 'text']
  switch (rng.pick(kinds)) {
    case 'map': {
      const m = new Y.Map()
      for (let i = rng.int(0, 2); i > 0; i--) m.set(rng.pick(MAP_KEYS), randomAny(rng))
      if (rng.chance(0.2)) m.set('inner', new Y.Array())
      return m
    }
    case 'array': {
      const a = new Y.Array()
      if (rng.chance(0.7)) a.insert(0, Array.from({ length: rng.int(1, 3) }, () => randomAny(rng)))
      return a
    }
    case 'text': {
      const t = new Y.Text()
      if (rng.chance(0.7)) t.insert(0, randomText(rng), rng.chance(0.3) ? randomAttributes(rng, false) : undefined)
      return t
    }
    case 'xmlElement': return newElement(rng, 1)
    case 'xmlFragment': {
      const f = new Y.XmlFragment()
      if (rng.chance(0.5)) f.insert(0, [newElement(rng, 1)])
      return f
    }
    default: return newXmlText(rng)
  }
}

function newXmlText (rng) {
  const t = new Y.XmlText()
  let length = 0 // a text not yet in a document cannot be read
  if (rng.chance(0.8)) {
    const s = randomText(rng)
    t.insert(0, s, rng.chance(0.4) ? randomAttributes(rng, false) : undefined)
    length = s.length
  }
  if (rng.chance(0.2)) t.insertEmbed(length, embedValue(rng))
  return t
}

function newElement (rng, depth) {
  const el = new Y.XmlElement(rng.pick(ELEMENT_NAMES))
  for (let i = rng.int(0, 2); i > 0; i--) {
    el.setAttribute(rng.pick(ATTRIBUTE_NAMES), rng.chance(0.9) ? randomText(rng) : rng.int(0, 9))
  }
  const children = []
  for (let i = rng.int(0, 2); i > 0; i--) {
    children.push(depth < 3 && rng.chance(0.4) ? newElement(rng, depth + 1) : newXmlText(rng))
  }
  if (children.length > 0) el.insert(0, children)
  return el
}

// Every shared type reachable in a client's document, grouped by what can be
// done with it, with its nesting depth.
function collectTargets (doc, specs) {
  const t = { text: [], map: [], array: [], xmlParent: [], element: [], raw: [] }
  const visit = (v, depth) => {
    if (!(v instanceof Y.AbstractType)) return
    if (v instanceof Y.XmlHook) return
    if (v instanceof Y.Text) { t.text.push({ v, depth }); return } // XmlText too
    if (v instanceof Y.XmlFragment) { // XmlElement too
      t.xmlParent.push({ v, depth })
      if (v instanceof Y.XmlElement) t.element.push({ v, depth })
      for (const c of v.toArray()) visit(c, depth + 1)
      return
    }
    if (v instanceof Y.Map) {
      t.map.push({ v, depth })
      for (const x of v.values()) visit(x, depth + 1)
      return
    }
    if (v instanceof Y.Array) {
      t.array.push({ v, depth })
      for (const x of v.toArray()) visit(x, depth + 1)
    }
  }
  for (const spec of specs) {
    const [name, kind] = spec.split(':')
    if (kind === 'text') visit(doc.getText(name), 0)
    if (kind === 'map') visit(doc.getMap(name), 0)
    if (kind === 'array') visit(doc.getArray(name), 0)
    if (kind === 'xml') visit(doc.getXmlFragment(name), 0)
  }
  return t
}

function editText (rng, text) {
  const len = text.length
  const op = rng.weighted({ insert: 5, delete: len > 0 ? 3 : 0, format: len > 0 ? 2 : 0, embed: 1 })
  if (op === 'insert') {
    text.insert(rng.position(len), randomText(rng), rng.chance(0.3) ? randomAttributes(rng, false) : undefined)
  } else if (op === 'delete') {
    const pos = rng.position(len - 1)
    text.delete(pos, rng.int(1, Math.min(len - pos, 12)))
  } else if (op === 'format') {
    const pos = rng.position(len - 1)
    text.format(pos, rng.int(1, Math.min(len - pos, 15)), randomAttributes(rng, true))
  } else {
    text.insertEmbed(rng.position(len), embedValue(rng), rng.chance(0.3) ? randomAttributes(rng, false) : undefined)
  }
}

function editMap (rng, map, depth, allowXml) {
  const op = rng.weighted({ set: 5, nested: depth < 3 ? 2 : 0, delete: map.size > 0 ? 2 : 0 })
  if (op === 'set') map.set(rng.pick(MAP_KEYS), randomAny(rng))
  else if (op === 'nested') map.set(rng.pick(MAP_KEYS), newNestedType(rng, allowXml))
  else map.delete(rng.pick(Array.from(map.keys())))
}

function editArray (rng, array, depth, allowXml) {
  const len = array.length
  const op = rng.weighted({ insert: 5, nested: depth < 3 ? 2 : 0, delete: len > 0 ? 3 : 0 })
  if (op === 'insert') {
    array.insert(rng.position(len), Array.from({ length: rng.int(1, 3) }, () => randomAny(rng)))
  } else if (op === 'nested') {
    array.insert(rng.position(len), [newNestedType(rng, allowXml)])
  } else {
    const pos = rng.position(len - 1)
    array.delete(pos, rng.int(1, Math.min(len - pos, 4)))
  }
}

function editXml (rng, parent, depth) {
  const len = parent.length
  const op = rng.weighted({ element: depth < 4 ? 3 : 0, text: 2, delete: len > 0 ? 2 : 0 })
  if (op === 'element') parent.insert(rng.position(len), [newElement(rng, depth + 1)])
  else if (op === 'text') parent.insert(rng.position(len), [newXmlText(rng)])
  else {
    const pos = rng.position(len - 1)
    parent.delete(pos, rng.int(1, Math.min(len - pos, 3)))
  }
}

function editAttributes (rng, element) {
  const names = Object.keys(element.getAttributes())
  if (names.length > 0 && rng.chance(0.35)) element.removeAttribute(rng.pick(names))
  else element.setAttribute(rng.pick(ATTRIBUTE_NAMES), rng.chance(0.9) ? randomText(rng) : rng.int(0, 9))
}

function editOnce (rng, client, specs, raw, session) {
  const t = collectTargets(client.doc, specs)
  const allowXml = specs.length > 1
  const choice = rng.weighted({
    text: t.text.length * 3,
    map: t.map.length * 2,
    array: t.array.length * 2,
    xml: t.xmlParent.length * 2,
    attributes: t.element.length,
    raw: raw ? 1 : 0
  })
  switch (choice) {
    case 'text': editText(rng, rng.pick(t.text).v); break
    case 'map': { const m = rng.pick(t.map); editMap(rng, m.v, m.depth, allowXml); break }
    case 'array': { const a = rng.pick(t.array); editArray(rng, a.v, a.depth, allowXml); break }
    case 'xml': { const p = rng.pick(t.xmlParent); editXml(rng, p.v, p.depth); break }
    case 'attributes': editAttributes(rng, rng.pick(t.element).v); break
    case 'raw': {
      const m = client.doc.getMap('raw')
      if (m.size > 0 && rng.chance(0.2)) m.delete(rng.pick(Array.from(m.keys())))
      else m.set(rng.pick(MAP_KEYS), randomRawValue(rng, session.seed, session.counter++))
      break
    }
    default: throw new Error(`no edit target (${choice})`)
  }
}

function clientIds (rng, n) {
  const ids = new Set()
  while (ids.size < n) {
    const kind = rng.int(0, 9)
    if (kind === 0) ids.add(rng.int(0, 20)) // small ids sort among the large ones
    else if (kind === 1) ids.add(2 ** 40 + rng.int(0, 1000)) // ids past 32 bits still fit a var-uint
    else ids.add(rng.uint32())
  }
  return [...ids]
}

/**
 * The session of `seed`: { seed, family, roots (the dumped root specs),
 * updates: [{ bytes, kind: 'local'|'sync'|'merged', by }], peers: [full states
 * of clients taken midway, pending structs included], clients }.
 */
export function makeSession (seed) {
  const rng = new EditRandom(seed)
  const family = rng.pick(Object.keys(FAMILIES))
  // steady: frequent syncs; offline: long runs of edits apart; hotspot: edits crowd at a few places.
  const style = rng.pick(['steady', 'steady', 'offline', 'hotspot'])
  rng.hotspot = style === 'hotspot'
  const syncChance = { steady: 0.3, offline: 0.04, hotspot: 0.12 }[style]
  const steps = style === 'offline' ? rng.int(60, 180) : rng.int(15, 70)
  const roots = FAMILIES[family]
  const raw = family === 'mixedRaw'
  const undo = rng.chance(0.3)
  const ids = clientIds(rng, rng.int(2, 5))
  const session = { seed, family, style, undo, roots, updates: [], peers: [], counter: 0 }
  const clients = ids.map(id => {
    // A client that keeps deleted content sends it in its syncs instead of GC structs.
    const doc = new Y.Doc({ gc: !rng.chance(0.25) })
    doc.clientID = id
    const client = { id, doc }
    if (undo) {
      // Undo and redo re-create deleted content as new items next to deleted ones.
      const scope = roots.map(spec => { const { name, kind } = parseRootSpec(spec); return rootOf(doc, name, kind) })
      client.undo = new Y.UndoManager(scope, { captureTimeout: 0 })
    }
    doc.on('update', (bytes, origin, d, tr) => {
      if (tr.local && !session.closed) session.updates.push({ bytes, kind: 'local', by: id })
    })
    return client
  })
  for (let step = 0; step < steps; step++) {
    const client = rng.pick(clients)
    const edits = rng.chance(0.2) ? rng.int(2, 4) : 1
    if (client.undo && rng.chance(0.2)) {
      if (rng.chance(0.7)) client.undo.undo()
      else client.undo.redo()
    } else {
      client.doc.transact(() => {
        for (let i = 0; i < edits; i++) editOnce(rng, client, roots, raw, session)
      })
    }
    if (rng.chance(syncChance)) exchange(rng, clients, session)
    if (rng.chance(0.08) && session.peers.length < 3) session.peers.push(Y.encodeStateAsUpdate(rng.pick(clients).doc))
    if (rng.chance(0.05) && session.updates.length > 2) {
      const subset = session.updates.filter(() => rng.chance(0.5)).map(u => u.bytes)
      if (subset.length > 0) session.updates.push({ bytes: Y.mergeUpdates(subset), kind: 'merged', by: null })
    }
  }
  session.peers.push(Y.encodeStateAsUpdate(rng.pick(clients).doc))
  session.clients = clients
  session.closed = true // later syncs of the clients (by the checks) are not part of the session
  return session
}

function exchange (rng, clients, session) {
  const from = rng.pick(clients)
  const to = rng.pick(clients.filter(c => c !== from))
  const how = rng.weighted({ stateVector: 3, partial: 2, both: 1 })
  if (how === 'partial') {
    const own = session.updates.filter(u => u.by === from.id && rng.chance(0.5))
    for (const u of rng.shuffled(own)) Y.applyUpdate(to.doc, u.bytes, 'remote')
    return
  }
  const send = (a, b) => {
    const bytes = Y.encodeStateAsUpdate(a.doc, Y.encodeStateVector(b.doc))
    Y.applyUpdate(b.doc, bytes, 'remote') // not undoable by b
    if (rng.chance(0.3)) session.updates.push({ bytes, kind: 'sync', by: null })
  }
  send(from, to)
  if (how === 'both') send(to, from)
}

/**
 * A later client that loads `state` (an update holding a whole document of
 * session `session`) and makes `count` local edits on top of it: the
 * updates it sends, in order. Pure function of its arguments.
 */
export function editsOnTop (session, state, count) {
  const rng = new EditRandom(session.seed * 104729 + 11)
  const doc = new Y.Doc()
  doc.clientID = 4242 + session.seed
  Y.applyUpdate(doc, state)
  const updates = []
  doc.on('update', (bytes, origin, d, tr) => { if (tr.local) updates.push(bytes) })
  const later = { seed: session.seed, counter: 1000 }
  for (let i = 0; i < count; i++) {
    doc.transact(() => editOnce(rng, { doc }, session.roots, session.family === 'mixedRaw', later))
  }
  return updates
}
