// Writes the content fixtures of the core tests with the real peer (the yjs
// pinned in crdt/compat), and the expectations of a JavaScript walk over
// them: the references, the toggle flag, the wikilink keys, the legacy
// elements and the search text of every document.
//
//   node core/content/testdata/make-fixtures.mjs --out DIR [--random N] [--seed S]
//   node core/content/testdata/make-fixtures.mjs --check DIR   # DIR must equal a fresh run
//
// Files: <name>.state (one whole state), <name>.log (a log: each update as a
// 4-byte little-endian length then its bytes), random.log (one state per
// seeded random document, same framing) and manifest.json. Every document is
// written with fixed client ids, so a run gives the same bytes every time.

import fs from 'node:fs'
import path from 'node:path'
import { createRequire } from 'node:module'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { parseArgs } from 'node:util'

const here = path.dirname(fileURLToPath(import.meta.url))
const repo = path.resolve(here, '../../..')
const require = createRequire(path.join(repo, 'crdt/compat/package.json'))
const Y = require('yjs')
const { Prng } = await import(pathToFileURL(path.join(repo, 'crdt/compat/prng.mjs')))

// ---- the JavaScript walk, the reference the C++ readers are checked against ----

const WHITE = /^[\p{White_Space}]+|[\p{White_Space}]+$/gu
const trim = s => s.replace(WHITE, '')
const nameKey = s => trim(s).toLowerCase()
const LEGACY = ['doc', 'objectRef', 'databaseView', 'propertyBlock', 'workstreamRef', 'objectInlineView']
const attrText = (el, name) => {
  const v = el.getAttribute(name)
  if (v === undefined) return ''
  return typeof v === 'string' ? v : JSON.stringify(v)
}

export function walkDoc (doc) {
  const refs = []
  const seen = new Set()
  const keys = new Set()
  const legacy = new Map()
  let text = ''
  let toggle = false
  let holdsLegacy = false
  const stack = [{ el: null, children: doc.getXmlFragment('default').toArray(), i: 0 }]
  while (stack.length) {
    const top = stack[stack.length - 1]
    if (top.i === top.children.length) {
      stack.pop()
      if (top.el && text.length && !text.endsWith('\n')) text += '\n'
      continue
    }
    const node = top.children[top.i++]
    if (node instanceof Y.XmlElement) {
      const name = node.nodeName
      if (name === 'toggle') toggle = true
      if (name === 'reference' || name === 'objectCardView') {
        const v = node.getAttribute('objectId')
        if (v !== undefined) {
          const id = trim(typeof v === 'string' ? v : JSON.stringify(v))
          if (id && !seen.has(id)) { seen.add(id); refs.push(id) }
        }
      }
      if (LEGACY.includes(name)) {
        holdsLegacy = true
        let key = null
        if (name === 'objectRef') key = [name, attrText(node, 'dbName'), attrText(node, 'objectSlug'), '', '']
        if (name === 'databaseView') key = [name, attrText(node, 'dbName'), '', '', attrText(node, 'groupBy')]
        if (name === 'objectInlineView') key = [name, attrText(node, 'dbName'), attrText(node, 'slug'), attrText(node, 'viewName'), '']
        if (key) legacy.set(JSON.stringify(key), key)
      }
      stack.push({ el: node, children: node.toArray(), i: 0 })
    } else if (node instanceof Y.XmlText) {
      for (const op of node.toDelta()) {
        if (typeof op.insert !== 'string') continue
        text += op.insert
        const link = op.attributes && op.attributes.wikilink
        if (link && typeof link === 'object' && !Array.isArray(link) && typeof link.page === 'string') {
          const key = nameKey(link.page)
          if (key) keys.add(key)
        }
      }
    }
  }
  const byBytes = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b))
  return {
    references: refs,
    toggle,
    wikilinks: [...keys].sort(byBytes),
    legacy: holdsLegacy,
    legacyKeys: [...legacy.values()].sort((a, b) => byBytes(a.join('\u0000'), b.join('\u0000'))),
    text
  }
}

// ---- building documents ----

function newDoc (clientID) {
  const doc = new Y.Doc()
  doc.clientID = clientID
  return doc
}

const el = (name, attrs = {}, children = []) => {
  const e = new Y.XmlElement(name)
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v)
  if (children.length) e.insert(0, children)
  return e
}
const txt = (s, attrs) => {
  const t = new Y.XmlText()
  if (s.length) t.insert(0, s, attrs)
  return t
}
const para = (...children) => el('paragraph', {}, children)

function stateOf (build, clientID = 1) {
  const doc = newDoc(clientID)
  doc.transact(() => build(doc.getXmlFragment('default'), doc))
  return Y.encodeStateAsUpdate(doc)
}

const fixtures = {
  paragraphs: () => stateOf(f => f.insert(0, [para(txt('Première ligne')), para(txt('Deuxième 😀 ligne')), para()])),
  references: () => stateOf(f => f.insert(0, [
    para(txt('voir '), el('reference', { objectId: '  obj-a \n' }), txt(' et '), el('reference', { objectId: 'obj-b' })),
    el('reference', { objectId: '' }),
    el('reference', { objectId: ' \t ' }),
    el('reference', {}),
    el('objectCardView', { objectId: 'obj-card' }, [para(el('reference', { objectId: 'obj-inner' }))]),
    para(el('reference', { objectId: 'obj-a' }), el('reference', { objectId: 42 })),
    el('link', { objectId: 'obj-not-a-mention' }),
    para(txt('obj-c'))
  ])),
  legacy: () => stateOf(f => f.insert(0, [
    el('doc', {}, [para(txt('ancien'))]),
    el('objectRef', { dbName: ' Projets ', objectSlug: 'alpha' }),
    el('databaseView', { dbName: 'Projets', groupBy: 'Statut' }),
    el('propertyBlock', { name: 'x' }),
    el('workstreamRef', { id: 'w' }),
    el('objectInlineView', { dbName: 'Inconnu', slug: 'beta', viewName: 'Tableau' }),
    el('objectRef', { dbName: ' Projets ', objectSlug: 'alpha' })
  ])),
  'only-property-block': () => stateOf(f => f.insert(0, [el('propertyBlock', {}), el('doc')])),
  // Built from the top down: yjs integrates a prepared subtree recursively.
  'deep-toggle': () => stateOf(f => {
    f.insert(0, [para(txt('haut')), el('blockquote')])
    let at = f.get(1)
    for (let i = 0; i < 900; i++) {
      at.insert(0, [el('blockquote')])
      at = at.get(0)
    }
    at.insert(0, [el('toggle', {}, [para(txt('caché'))])])
  }),
  'toggle-word': () => stateOf(f => f.insert(0, [para(txt('un toggle en texte seulement')), el('toggleList')])),
  wikilinks: () => stateOf(f => f.insert(0, [
    para(txt('lien ', {}), txt('Alpha', { wikilink: { page: '  Alpha ' } })),
    para(txt('ALPHA', { wikilink: { page: 'alpha' } }), txt(' et '), txt('Beta  Gamma', { wikilink: { page: 'Beta  Gamma' } })),
    para(txt('nombre', { wikilink: { page: 42 } }), txt('sans page', { wikilink: { other: 'x' } }), txt('vrai', { wikilink: true })),
    para(txt('[[Alpha]] sans marque')),
    para(txt('vide', { wikilink: { page: '   ' } }), txt('fusée', { wikilink: { page: 'Café 🚀 Ünïcode' } })),
    el('blockquote', {}, [para(txt('profond', { wikilink: { page: 'İstanbul' } }))])
  ])),
  'wikilink-empty-names': () => stateOf(f => f.insert(0, [para(txt('a', { wikilink: { page: '' } }), txt('b', { wikilink: { page: '\u00a0\t' } }))])),
  'wikilink-alpha': () => stateOf(f => f.insert(0, [para(txt('x', { wikilink: { page: 'Alpha' } }))]), 7),
  'whiteboard-toggle': () => stateOf(f => f.insert(0, [el('toggle', {}, [para(txt('wb'))])]), 9),
  // Search texts: one paragraph "A"; the see/Alpha/there line; the highlight
  // markers and markup in text.
  'search-a': () => stateOf(f => f.insert(0, [para(txt('A'))]), 21),
  'search-see-alpha': () => stateOf(f => f.insert(0, [para(txt('see '), el('reference', { objectId: 'obj-alpha' }), txt(' there'))]), 22),
  'search-markers': () => stateOf(f => f.insert(0, [para(txt('a\ue000b\ue001c <img src=x onerror=alert(1)> & "q" \'s'))]), 23),
  // Whiteboards: the map "elements", one shared map per element.
  'whiteboard-elements': () => whiteboardOf(24, [
    ['b', { name: 'Frame A', text: '  ' }],
    ['a', { text: ytext(' Note jaune ') }],
    ['c', { label: richText([el('paragraph', {}, [txt('ligne 1'), el('hardBreak'), txt('suite')]), el('bulletList', {}, [el('bulletItem', {}, [txt('puce')])]), el('numberedItem'), txt('libre')]) }],
    ['d', { table: 'a | b', other: 'ignoré', name: 42 }]
  ], [['e', 'pas une carte']]),
  'whiteboard-elements-v2': () => whiteboardOf(25, [['a', { text: 'Autre texte' }]]),
  // A board's first frame (board_view_test.cpp): read in the area (-50, -50, 1000 × 800).
  'whiteboard-view': () => boardView(28),
  // An image and a file block pointing at stored assets, as the editor writes them.
  'asset-image': () => stateOf(f => f.insert(0, [
    para(txt('avant l\'image')),
    el('image', { src: 'ombrel-asset://localhost/w/5f0c2d6e-8a41-4b7e-9c3d-2e6f1a7b9c40', alt: 'schéma' }),
    el('fileBlock', { assetId: '0b7e4a52-3c19-4d8f-a6e2-71c5d9f08b34', name: 'plan.pdf' })
  ]), 26)
}

function ytext (s) {
  const t = new Y.Text()
  t.insert(0, s)
  return t
}
function richText (children) {
  const f = new Y.XmlFragment()
  f.insert(0, children)
  return f
}
function whiteboardOf (clientID, elements, loose = []) {
  const doc = newDoc(clientID)
  doc.transact(() => {
    const map = doc.getMap('elements')
    for (const [id, keys] of elements) {
      const m = new Y.Map()
      for (const [k, v] of Object.entries(keys)) m.set(k, v)
      map.set(id, m)
    }
    for (const [id, v] of loose) map.set(id, v)
  })
  return Y.encodeStateAsUpdate(doc)
}

function boardView (clientID) {
  const doc = newDoc(clientID)
  const map = doc.getMap('elements')
  const put = (id, keys) => {
    const m = new Y.Map()
    for (const [k, v] of Object.entries(keys)) m.set(k, v)
    map.set(id, m)
  }
  doc.transact(() => {
    put('n1', { type: 'note', x: 10, y: 10, width: 150, height: 120, z: 2, opacity: 0.5, color: '#fff3b0', text: richText([para(txt('Note '), txt('grasse', { bold: true })), el('bulletItem', { level: 1 }, [txt('puce')])]) })
    const tags = new Y.Array()
    tags.insert(0, ['a', 1])
    const meta = new Y.Map()
    meta.set('k', 1)
    put('s1', { type: 'shape', shape: 'rect', x: 300, y: 0, width: 140, height: 90, tags, meta, style: { dash: [4, 2], label: null }, text: richText([para(txt('Forme'))]) })
    put('t1', { type: 'text', x: 0, y: 200, width: 160, fontSize: 20, text: ytext(' Ancien ') })
    // Only its first line's box counts: it reaches into the area from above, and by its width from the left.
    put('t2', { type: 'text', x: -120, y: -70, width: 100, fontSize: 20, text: 'deux\nlignes' })
    put('d1', { type: 'draw', x: 5000, y: 5000, points: [0, 0, 10, 5], stroke: '#333' })
    // In by its points alone, which reach into the area from its left; one without points is a dot at its place.
    put('d2', { type: 'draw', x: -200, y: 0, points: [0, 0, 200, 10], stroke: '#333' })
    put('d3', { type: 'draw', x: 10, y: 10, stroke: '#333' })
    put('far', { type: 'shape', x: 9000, y: 9000, width: 10, height: 10 })
    put('far2', { type: 'card', x: 9100, y: 9100, objectId: 'o' })
    put('card', { type: 'card', x: -280, y: 0, objectId: 'o' })
    put('c1', { type: 'connector', from: 'n1', to: 'd1', x1: 0, y1: 0, x2: 0, y2: 0 })
    put('c2', { type: 'connector', from: 'far', to: 'far2', x1: 0, y1: 0, x2: 0, y2: 0 })
    put('cfree', { type: 'connector', x1: 900, y1: 700, x2: 1200, y2: 900 })
    put('cout', { type: 'connector', x1: 2000, y1: 2000, x2: 2100, y2: 2100 })
    put('tb', { type: 'table', x: 20, y: 400, width: 200, height: 80, table: richText([]) })
    put('bin', { type: 'image', x: 20, y: 500, width: 10, height: 10, thumb: new Uint8Array([1, 2]) })
    const nested = new Y.Map()
    nested.set('thumb', new Uint8Array([3]))
    put('bin2', { type: 'image', x: 40, y: 500, width: 10, height: 10, nested })
    put('blank', { type: 'shape', x: 'ici', y: 0, width: 10, height: 10 })
    // Maps nested as deep as the read follows, and one level deeper: the second is left out.
    const nestedMaps = (levels) => {
      let nest = new Y.Map()
      nest.set('k', 1)
      for (let level = 0; level < levels; level++) {
        const outer = new Y.Map()
        outer.set('m', nest)
        nest = outer
      }
      return nest
    }
    put('nest32', { type: 'shape', x: 0, y: 0, width: 10, height: 10, nest: nestedMaps(32) })
    put('nest33', { type: 'shape', x: 0, y: 0, width: 10, height: 10, nest: nestedMaps(33) })
    put('gone', { type: 'shape', x: 0, y: 0, width: 10, height: 10 })
    map.set('loose', 'pas une carte')
  })
  doc.transact(() => map.delete('gone'))
  return Y.encodeStateAsUpdate(doc)
}

// Logs: the updates of several editing steps, as a server would store them.
function editLog (clientA, clientB) {
  const a = newDoc(clientA)
  const b = newDoc(clientB)
  const updates = []
  a.on('update', u => updates.push(u))
  const fa = a.getXmlFragment('default')
  a.transact(() => fa.insert(0, [para(txt('Bonjour')), el('reference', { objectId: 'obj-a' })]))
  a.transact(() => fa.get(0).get(0).insert(7, ' tout le monde 🎉'))
  a.transact(() => fa.insert(2, [el('toggle', {}, [para(txt('plié'))])]))
  a.transact(() => fa.get(0).get(0).delete(0, 3))
  a.transact(() => fa.delete(1, 1))
  Y.applyUpdate(b, Y.encodeStateAsUpdate(a))
  b.on('update', u => updates.push(u))
  b.transact(() => b.getXmlFragment('default').insert(0, [para(txt('de B', { bold: true }))]))
  a.transact(() => fa.get(0).get(0).insert(0, 'Re'))
  return updates
}

// A large board (the first frame's board and many shapes far away), then a
// second client's change to one of its notes: moved and recoloured.
function boardMovedLog () {
  const a = newDoc(30)
  Y.applyUpdate(a, boardView(28))
  const map = a.getMap('elements')
  a.transact(() => {
    for (let i = 0; i < 400; i++) {
      const m = new Y.Map()
      for (const [k, v] of Object.entries({ type: 'shape', x: 20000 + i * 20, y: 20000, width: 10, height: 10 })) m.set(k, v)
      map.set(`loin-${i}`, m)
    }
  })
  const first = Y.encodeStateAsUpdate(a)
  const b = newDoc(31)
  Y.applyUpdate(b, first)
  const before = Y.encodeStateVector(b)
  b.transact(() => {
    const note = b.getMap('elements').get('n1')
    note.set('x', 600)
    note.set('color', '#b0e0ff')
  })
  return [first, Y.encodeStateAsUpdate(b, before)]
}

// One update per keystroke, as a guest caches them one batch at a time.
function typingLog (clientID, count) {
  const doc = newDoc(clientID)
  const updates = []
  doc.on('update', u => updates.push(u))
  const f = doc.getXmlFragment('default')
  doc.transact(() => f.insert(0, [para(txt(''))]))
  const text = f.get(0).get(0)
  for (let i = 1; i < count; i++) doc.transact(() => text.insert(text.length, String.fromCharCode(97 + (i % 26))))
  return updates
}

function logs () {
  const inOrder = editLog(11, 12)
  // Updates made after the first ones, stored first: yjs keeps them pending.
  const outOfOrder = [inOrder[0], inOrder[3], inOrder[1], inOrder[2], ...inOrder.slice(4)].reverse()
  outOfOrder.push(outOfOrder.shift()) // the first insert not first either
  const truncated = [inOrder[0], inOrder[1].slice(0, inOrder[1].length - 3), inOrder[2]]
  // One update never arrived: what depends on it stays pending in the merge.
  const withGap = [inOrder[0], ...inOrder.slice(2)]
  return { 'log-in-order': inOrder, 'log-out-of-order': outOfOrder, 'log-with-gap': withGap, 'log-truncated': truncated, 'typing-65': typingLog(27, 65), 'whiteboard-moved': boardMovedLog() }
}

// ---- seeded random documents ----

const NAMES = ['Alpha', ' alpha ', 'ALPHA', 'Beta', 'Café 🚀', 'café 🚀', 'Été', 'ÉTÉ\u00a0', 'straße', 'İzmir', '𝒜𝒷𝒸', '  ', '']
const IDS = ['obj-1', ' obj-1', 'obj-2\n', 'obj-3', '', '  ', 7, 'obj-😀']
const TAGS = ['paragraph', 'heading', 'blockquote', 'bulletList', 'listItem', 'reference', 'objectCardView', 'toggle', 'codeBlock']
const WORDS = ['le', 'toggle', 'reference', 'mot', 'été', '😀', 'a\u0301', 'ligne', '[[Alpha]]', ' ']

function randomText (rng) {
  const t = new Y.XmlText()
  const runs = rng.int(0, 4)
  let at = 0
  for (let i = 0; i < runs; i++) {
    const s = Array.from({ length: rng.int(1, 3) }, () => rng.pick(WORDS)).join(' ')
    let attrs
    const roll = rng.float()
    if (roll < 0.25) attrs = { wikilink: { page: rng.pick(NAMES) } }
    else if (roll < 0.3) attrs = { wikilink: { page: rng.int(0, 9) } }
    else if (roll < 0.35) attrs = { bold: true }
    t.insert(at, s, attrs)
    at += s.length
  }
  return t
}

function randomNode (rng, depth) {
  if (depth > 5 || rng.chance(0.3)) return randomText(rng)
  const tag = rng.pick(TAGS)
  const attrs = {}
  if ((tag === 'reference' || tag === 'objectCardView') && rng.chance(0.85)) attrs.objectId = rng.pick(IDS)
  const children = Array.from({ length: rng.int(0, 3) }, () => randomNode(rng, depth + 1))
  return el(tag, attrs, children)
}

function randomDoc (seed) {
  const rng = new Prng(seed)
  const doc = newDoc(1000 + seed)
  const f = doc.getXmlFragment('default')
  doc.transact(() => {
    const n = rng.int(0, 6)
    for (let i = 0; i < n; i++) f.insert(f.length, [randomNode(rng, 0)])
  })
  // A second editing step deletes some blocks and text, so the walk meets tombstones.
  doc.transact(() => {
    if (f.length > 1 && rng.chance(0.5)) f.delete(rng.int(0, f.length - 1), 1)
    f.toArray().forEach(node => {
      if (node instanceof Y.XmlElement && node.length > 0 && rng.chance(0.3)) node.delete(0, 1)
      if (node instanceof Y.XmlText && node.length > 2 && rng.chance(0.5)) node.delete(1, 1)
    })
  })
  return Y.encodeStateAsUpdate(doc)
}

// ---- writing ----

function frame (updates) {
  const parts = []
  for (const u of updates) {
    const len = Buffer.alloc(4)
    len.writeUInt32LE(u.length)
    parts.push(len, Buffer.from(u))
  }
  return Buffer.concat(parts)
}

function docOf (updates) {
  const doc = new Y.Doc()
  for (const u of updates) Y.applyUpdate(doc, u)
  return doc
}

export function build ({ random, seed }) {
  const files = {}
  const manifest = { states: {}, logs: {}, random: [] }
  for (const [name, make] of Object.entries(fixtures)) {
    const state = make()
    files[`${name}.state`] = Buffer.from(state)
    manifest.states[name] = walkDoc(docOf([state]))
  }
  for (const [name, updates] of Object.entries(logs())) {
    files[`${name}.log`] = frame(updates)
    let merged = null
    let error = null
    try {
      merged = Buffer.from(Y.encodeStateAsUpdate(docOf(updates)))
    } catch (e) {
      error = String(e.message || e)
    }
    if (merged) files[`${name}.merged`] = merged
    manifest.logs[name] = { updates: updates.length, merged: merged !== null, yjsError: error }
  }
  const states = []
  for (let i = 0; i < random; i++) {
    const state = randomDoc(seed + i)
    states.push(state)
    manifest.random.push(walkDoc(docOf([state])))
  }
  files['random.log'] = frame(states)
  files['manifest.json'] = Buffer.from(JSON.stringify(manifest, null, 1) + '\n')
  return files
}

function main () {
  const { values } = parseArgs({
    options: { out: { type: 'string' }, check: { type: 'string' }, random: { type: 'string', default: '300' }, seed: { type: 'string', default: '1' } }
  })
  const files = build({ random: Number(values.random), seed: Number(values.seed) })
  if (values.check) {
    const stale = []
    const present = new Set(fs.readdirSync(values.check).filter(f => /\.(state|log|merged|json)$/.test(f)))
    for (const [name, bytes] of Object.entries(files)) {
      const p = path.join(values.check, name)
      if (!fs.existsSync(p) || !fs.readFileSync(p).equals(bytes)) stale.push(name)
      present.delete(name)
    }
    stale.push(...present)
    if (stale.length) {
      console.error(`fixtures différentes de celles du script : ${stale.join(', ')} (relancer avec --out ${values.check})`)
      process.exit(1)
    }
    console.log(`${Object.keys(files).length} fixtures à jour`)
    return
  }
  if (!values.out) throw new Error('--out DIR ou --check DIR')
  fs.mkdirSync(values.out, { recursive: true })
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(values.out, name), bytes)
  console.log(`${Object.keys(files).length} fichiers écrits dans ${values.out}`)
}

if (process.argv[1] === fileURLToPath(import.meta.url)) main()
