#!/usr/bin/env node
// preview_bench: the preview of a very long page against yjs applying the
// same state alone (the reduction must stay bounded by its budgets, whatever
// the document's length), and the history timeline of 10,000 events and 200
// versions against sorting those events. Loads the page's own modules
// through vite (web/ must have its npm dependencies). Prints one line per figure.
//
//   node bench/page/preview_bench.mjs [--paragraphs N] [--events E] [--versions V] [--rounds R]

import { arg, pageModules, pair } from './common.mjs'
const paragraphs = arg('--paragraphs', 100_000)
const eventCount = arg('--events', 10_000)
const versionCount = arg('--versions', 200)
const rounds = arg('--rounds', 10)

const server = await pageModules()
try {
  const preview = await server.ssrLoadModule('/src/lib/content/preview.ts')
  const history = await server.ssrLoadModule('/src/lib/stores/history.ts')
  const fixtures = await server.ssrLoadModule('/src/lib/content/layout-fixtures.ts')
  // The modules' own instance: a second copy of yjs would fail its type checks.
  const Y = fixtures.yjs

  // A page of many paragraphs, a few with marks, written in one transaction.
  const source = new Y.Doc()
  source.transact(() => {
    const blocks = Array.from({ length: paragraphs }, () => new Y.XmlElement('paragraph'))
    source.getXmlFragment('default').insert(0, blocks)
    blocks.forEach((block, i) => {
      const text = new Y.XmlText()
      block.insert(0, [text])
      text.insert(0, `Paragraphe ${i} : une ligne de texte ordinaire pour la mesure.`, i % 7 === 0 ? { bold: {} } : undefined)
    })
  })
  const state = Y.encodeStateAsUpdate(source)
  let blocks = 0
  const [previewed, applied] = pair(rounds,
    () => {
      const doc = new Y.Doc()
      Y.applyUpdate(doc, state)
      blocks = preview.documentPreviewBlocks(doc).length
      doc.destroy()
    },
    () => {
      const doc = new Y.Doc()
      Y.applyUpdate(doc, state)
      doc.destroy()
    }
  )
  const previewRatio = previewed / applied
  console.log(`preview of ${paragraphs} paragraphs (${(state.byteLength / 1024).toFixed(0)} KiB): ${previewed.toFixed(1)} ms, ${blocks} blocks`)
  console.log(`yjs applying the same state: ${applied.toFixed(1)} ms`)
  console.log(`ratio: ${previewRatio.toFixed(3)}x (bound 1.2x)`)

  // Events of five authors, a third of them in bursts, some structural with caused events.
  const kinds = ['property', 'relation', 'tag', 'name', 'erasure', 'rekey']
  const events = []
  let at = 1_700_000_000_000
  for (let i = 0; i < eventCount; i++) {
    at += i % 3 === 0 ? 30_000 : 600_000
    const structural = i % 97 === 0
    events.push({
      id: `e${String(i).padStart(6, '0')}`, object_id: 'o', event_kind: structural ? (i % 2 ? 'restoration' : 'type_change') : kinds[i % kinds.length],
      property_definition_id: i % 5 ? 'd' : null, property_name: 'P', element_id: i % 4 ? null : 'x', previous_value: null, next_value: null,
      changed_at_ms: at, ordinal: 0, changed_by: `p${i % 5}`, is_baseline: false, caused_by: !structural && i % 97 === 1 ? `e${String(i - 1).padStart(6, '0')}` : null
    })
  }
  // Shuffled, as the log may answer in any order.
  for (let i = events.length - 1; i > 0; i--) {
    const j = (i * 7919) % (i + 1)
    ;[events[i], events[j]] = [events[j], events[i]]
  }
  const span = at - 1_700_000_000_000
  const versions = Array.from({ length: versionCount }, (_, i) => ({
    id: `v${i}`, target_id: 'o', kind: 'auto', label: null, title: 'T', contributors: [`p${i % 5}`], created_at: Math.floor((1_700_000_000_000 + (span * i) / versionCount) / 1000), created_by: `p${i % 5}`
  }))
  let entries = 0
  const [timeline, sorted] = pair(
    rounds * 10,
    () => {
      entries = history.buildHistoryTimeline(versions, events).length
    },
    () => {
      ;[...events].sort(history.compareEvents)
    }
  )
  const timelineRatio = timeline / sorted
  console.log(`timeline of ${eventCount} events and ${versionCount} versions: ${timeline.toFixed(2)} ms, ${entries} entries`)
  console.log(`sorting the events: ${sorted.toFixed(2)} ms`)
  console.log(`ratio: ${timelineRatio.toFixed(2)}x (bound 3x)`)
  if (previewRatio > 1.2 || timelineRatio > 3) process.exitCode = 1
} finally {
  await server.close()
}
