#!/usr/bin/env node
// content_bench: the page's content model pass over 1,000 stored documents of
// about 50 blocks with a few legacy nodes each, against yjs decoding and
// re-encoding the same states in the same run; and the cost of one cache
// flush merging 400 pending updates. Loads the page's own modules through
// vite (web/ must have its npm dependencies). Prints one line per figure.
//
//   node bench/page/content_bench.mjs [--documents N] [--rounds R]

import { arg, best, pageModules } from './common.mjs'
const documents = arg('--documents', 1000)
const rounds = arg('--rounds', 3)

const server = await pageModules()
try {
  const fixtures = await server.ssrLoadModule('/src/lib/content/layout-fixtures.ts')
  const migrations = await server.ssrLoadModule('/src/lib/content/migrations.ts')
  // The modules' own instance: a second copy of yjs would fail its type checks.
  const Y = fixtures.yjs

  const states = Array.from({ length: documents }, (_, i) => fixtures.documentState(fixtures.sampleDocument(i + 1, 50), i + 1))
  const resolutions = Array.from({ length: 7 }, (_, i) => ({ node: 'objectRef', dbName: 'Notes', slug: `note-${i}`, objectId: `obj-${i}` }))
  const bytes = states.reduce((sum, s) => sum + s.byteLength, 0)

  let failures = 0
  const model = best(rounds, () => {
    failures = 0
    for (let i = 0; i < states.length; i++) {
      const outcome = migrations.rewriteModelState(states[i], `object:${i}:content`, resolutions)
      if (outcome.failure) failures++
    }
  })
  const baseline = best(rounds, () => {
    for (const state of states) {
      const doc = new Y.Doc()
      Y.applyUpdate(doc, state)
      Y.encodeStateAsUpdate(doc)
      doc.destroy()
    }
  })
  console.log(`model pass: ${documents} documents (${(bytes / 1024).toFixed(0)} KiB) in ${model.toFixed(1)} ms, ${failures} failures`)
  console.log(`yjs decode + encode of the same states: ${baseline.toFixed(1)} ms`)
  console.log(`ratio: ${(model / baseline).toFixed(2)}x (bound 3x)`)

  // 400 typing updates of one document, as the cache binding collects them.
  const doc = new Y.Doc()
  const pending = []
  doc.on('update', (update) => pending.push(update))
  fixtures.fillDocument(doc, fixtures.sampleDocument(99, 50))
  pending.length = 0
  const block = new Y.XmlElement('paragraph')
  const typed = new Y.XmlText()
  block.insert(0, [typed])
  doc.getXmlFragment('default').insert(0, [block])
  pending.length = 0
  for (let i = 0; i < 400; i++) typed.insert(i, 'x')
  let mergedSize = 0
  const flush = best(rounds, () => {
    mergedSize = Y.mergeUpdates(pending).byteLength
  })
  console.log(`flush of ${pending.length} pending updates: ${flush.toFixed(2)} ms, merged update ${mergedSize} bytes`)
  if (model / baseline > 3) process.exitCode = 1
} finally {
  await server.close()
}
