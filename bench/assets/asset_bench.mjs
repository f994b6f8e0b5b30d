// The asset benchmark's data, written with yjs: 2,000 asset ids and 20,000
// page contents of a few paragraphs each; every tenth page holds an image
// block pointing at one of the first 1,000 assets (each of those pointed at
// twice), so the other 1,000 are found nowhere and every content is read.
//
//   node bench/assets/asset_bench.mjs --out DIR [--assets 2000] [--objects 20000]
//
// DIR/assets.txt: one asset id a line. DIR/contents.bin: per page a 4-byte
// little-endian length then its content state (Y.encodeStateAsUpdate).

import fs from 'node:fs'
import path from 'node:path'
import { createRequire } from 'node:module'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { parseArgs } from 'node:util'

const here = path.dirname(fileURLToPath(import.meta.url))
const repo = path.resolve(here, '../..')
const require = createRequire(path.join(repo, 'crdt/compat/package.json'))
const Y = require('yjs')
const { Prng } = await import(pathToFileURL(path.join(repo, 'crdt/compat/prng.mjs')))

const WORDS = ['le', 'projet', 'avance', 'selon', 'le', 'plan', 'prévu', 'avec', 'les', 'équipes', 'image', 'schéma',
  'réunion', 'décision', 'voir', 'aussi', 'la', 'page', 'suivante', 'pour', 'détails', 'asset', 'fichier', '🚀']

function uuid (rng) {
  const hex = n => Array.from({ length: n }, () => rng.int(0, 15).toString(16)).join('')
  return `${hex(8)}-${hex(4)}-4${hex(3)}-${'89ab'[rng.int(0, 3)]}${hex(3)}-${hex(12)}`
}

function sentence (rng) {
  return Array.from({ length: rng.int(8, 20) }, () => rng.pick(WORDS)).join(' ') + '.'
}

function pageState (rng, clientID, assetId) {
  const doc = new Y.Doc()
  doc.clientID = clientID
  const f = doc.getXmlFragment('default')
  doc.transact(() => {
    const blocks = []
    const n = rng.int(3, 6)
    for (let i = 0; i < n; i++) {
      const p = new Y.XmlElement('paragraph')
      const t = new Y.XmlText()
      t.insert(0, sentence(rng) + ' ' + sentence(rng))
      p.insert(0, [t])
      blocks.push(p)
    }
    if (assetId) {
      const img = new Y.XmlElement('image')
      img.setAttribute('src', `ombrel-asset://localhost/bench/${assetId}`)
      img.setAttribute('alt', 'illustration')
      blocks.splice(1, 0, img)
    }
    f.insert(0, blocks)
  })
  return Y.encodeStateAsUpdate(doc)
}

function main () {
  const { values } = parseArgs({
    options: { out: { type: 'string' }, assets: { type: 'string', default: '2000' }, objects: { type: 'string', default: '20000' } }
  })
  if (!values.out) throw new Error('--out DIR')
  const assetCount = Number(values.assets)
  const objectCount = Number(values.objects)
  const rng = new Prng(42)
  const assets = Array.from({ length: assetCount }, () => uuid(rng))
  const referenced = Math.floor(assetCount / 2)
  const parts = []
  for (let i = 0; i < objectCount; i++) {
    const assetId = i % 10 === 0 ? assets[(i / 10) % referenced] : null
    const state = pageState(rng, 1 + i, assetId)
    const len = Buffer.alloc(4)
    len.writeUInt32LE(state.length)
    parts.push(len, Buffer.from(state))
  }
  fs.mkdirSync(values.out, { recursive: true })
  fs.writeFileSync(path.join(values.out, 'assets.txt'), assets.join('\n') + '\n')
  fs.writeFileSync(path.join(values.out, 'contents.bin'), Buffer.concat(parts))
  console.log(`${assetCount} assets, ${objectCount} contenus écrits dans ${values.out}`)
}

main()
