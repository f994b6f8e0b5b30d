// The search benchmark's data, written with yjs: objects named and filled
// with paragraphs cut from the final texts of the editing traces, a tenth of
// the pages with a text property value, every hundredth object a whiteboard
// whose elements hold text, every seventh page mentioning the page before.
//
//   node bench/search/search_bench.mjs generate --out DIR [--objects 100000]
//
// DIR/objects.bin: per object a 4-byte little-endian length and a JSON
// header {id, type, name, value?}, then a 4-byte length and the content
// state (Y.encodeStateAsUpdate). DIR/words.json: words of the texts, for the
// queries. Exit status 77 when the traces cannot be found.

import fs from 'node:fs'
import path from 'node:path'
import zlib from 'node:zlib'
import { createRequire } from 'node:module'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { parseArgs } from 'node:util'

const here = path.dirname(fileURLToPath(import.meta.url))
const repo = path.resolve(here, '../..')
const require = createRequire(path.join(repo, 'bench/crdt/package.json'))
const Y = require('yjs')
const { Prng } = await import(pathToFileURL(path.join(repo, 'crdt/compat/prng.mjs')))

const { traceDir } = await import(pathToFileURL(path.join(repo, 'bench/crdt/trace_dir.mjs')))
const traces = traceDir(repo)

function paragraphs () {
  const out = []
  if (!traces) return out
  for (const name of ['automerge-paper.json.gz', 'friendsforever_flat.json.gz']) {
    const file = path.join(traces, name)
    if (!fs.existsSync(file)) continue
    const trace = JSON.parse(zlib.gunzipSync(fs.readFileSync(file)).toString('utf8'))
    for (const line of trace.endContent.split('\n')) {
      const t = line.trim()
      if (t.length >= 20) out.push(t)
    }
  }
  return out
}

function words (text) { return text.split(/\s+/).filter(w => /^[\p{L}]{4,}$/u.test(w)) }

function u32 (n) {
  const b = Buffer.alloc(4)
  b.writeUInt32LE(n)
  return b
}

function generate (out, count) {
  const paras = paragraphs()
  if (paras.length === 0) {
    console.error(`traces introuvables (shared/bench-data/editing-traces à côté de ${repo} ou plus haut)`)
    process.exit(77)
  }
  const rng = new Prng(13)
  const vocab = new Set()
  for (const p of paras) for (const w of words(p)) vocab.add(w.toLowerCase())
  const chunks = []
  for (let i = 0; i < count; i++) {
    const id = `obj-${String(i).padStart(6, '0')}`
    const first = paras[rng.int(0, paras.length - 1)]
    const name = first.split(/\s+/).slice(0, rng.int(2, 6)).join(' ').slice(0, 80)
    const doc = new Y.Doc()
    doc.clientID = 100000 + i
    const header = { id, type: 'page', name }
    if (i % 100 === 0) {
      header.type = 'whiteboard'
      doc.transact(() => {
        const elements = doc.getMap('elements')
        const n = rng.int(3, 6)
        for (let e = 0; e < n; e++) {
          const m = new Y.Map()
          m.set(e % 2 ? 'text' : 'name', paras[rng.int(0, paras.length - 1)].slice(0, 200))
          elements.set(`el-${e}`, m)
        }
      })
    } else {
      doc.transact(() => {
        const f = doc.getXmlFragment('default')
        const n = rng.int(2, 4)
        const blocks = []
        for (let b = 0; b < n; b++) {
          const p = new Y.XmlElement('paragraph')
          const t = new Y.XmlText()
          t.insert(0, paras[rng.int(0, paras.length - 1)])
          p.insert(0, [t])
          blocks.push(p)
        }
        if (i % 7 === 0 && i > 1) {
          const r = new Y.XmlElement('reference')
          r.setAttribute('objectId', `obj-${String(i - 1).padStart(6, '0')}`)
          const p = new Y.XmlElement('paragraph')
          p.insert(0, [r])
          blocks.push(p)
        }
        f.insert(0, blocks)
      })
      if (i % 10 === 3) header.value = paras[rng.int(0, paras.length - 1)].slice(0, 120)
    }
    const head = Buffer.from(JSON.stringify(header))
    const state = Buffer.from(Y.encodeStateAsUpdate(doc))
    chunks.push(u32(head.length), head, u32(state.length), state)
  }
  fs.mkdirSync(out, { recursive: true })
  fs.writeFileSync(path.join(out, 'objects.bin'), Buffer.concat(chunks))
  fs.writeFileSync(path.join(out, 'words.json'), JSON.stringify([...vocab].sort().slice(0, 5000)))
  console.log(`${count} objets écrits dans ${out}`)
}

const { values, positionals } = parseArgs({
  allowPositionals: true,
  options: { out: { type: 'string' }, objects: { type: 'string', default: '100000' } }
})
if (positionals[0] !== 'generate' || !values.out) throw new Error('generate --out DIR [--objects N]')
generate(values.out, Number(values.objects))
