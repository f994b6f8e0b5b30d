// The `ycrdt` command-line contract carried out by yjs itself. It lets the
// suite check its own expectations (run.mjs --ycrdt yjs-cli.mjs): every
// check must pass against the reference peer before it can judge ours.
//
//   node yjs-cli.mjs merge FILE... | merge-updates FILE... | state-vector FILE...
//                    | diff FILE SV_FILE | dump FILE [NAME:KIND...]

import fs from 'node:fs'
import * as Y from 'yjs'
import { renderDoc, renderValue, rootOf, canonicalJson } from './render.mjs'
import { docOf } from './peer.mjs'

const load = file => docOf(fs.readFileSync(file))

// A root's kind, guessed from what its items hold.
function inferKind (type) {
  if (type._map.size > 0) return 'map'
  let kind = null
  for (let item = type._start; item !== null; item = item.right) {
    const c = item.content
    if (c instanceof Y.ContentString || c instanceof Y.ContentFormat || c instanceof Y.ContentEmbed) return 'text'
    if (c instanceof Y.ContentType && (c.type instanceof Y.XmlElement || c.type instanceof Y.XmlText)) kind = 'xml'
    else if (!(c instanceof Y.ContentDeleted) && kind === null) kind = 'array'
  }
  return kind
}

const commands = {
  merge: files => Y.encodeStateAsUpdate(docOf(...files.map(f => fs.readFileSync(f)))),
  'merge-updates': files => Y.mergeUpdates(files.map(f => fs.readFileSync(f))),
  'state-vector': files => Y.encodeStateVector(docOf(...files.map(f => fs.readFileSync(f)))),
  diff: ([file, sv]) => Y.encodeStateAsUpdate(load(file), fs.readFileSync(sv)),
  dump: ([file, ...specs]) => {
    const doc = load(file)
    if (specs.length === 0) {
      for (const [name, type] of doc.share) {
        const kind = inferKind(type)
        if (kind === null) continue
        try {
          canonicalJson(renderValue(rootOf(doc, name, kind))) // roots holding binary or bigint values have no dump
          specs.push(`${name}:${kind}`)
        } catch {}
      }
    }
    return renderDoc(doc, specs) + '\n'
  }
}

const [command, ...args] = process.argv.slice(2)
try {
  if (!commands[command]) throw new Error(`unknown command ${command}`)
  process.stdout.write(commands[command](args))
} catch (e) {
  process.stderr.write(`ycrdt: ${String(e.message).split('\n')[0]}\n`)
  process.exitCode = 1
}
