#!/usr/bin/env node
// mindmap_bench: the repair and the layout of one large mind map against
// building its node records once from the board document, as the board
// does before every structural edit, in the same run (bound 3x). The map is
// a tree of N nodes with up to 6 children each, half of them on each side
// of the root, one link per node. Loads the page's own
// modules through vite (web/ must have its npm dependencies). Prints one
// line per figure; exits 1 past the bound.
//
//   node bench/page/mindmap_bench.mjs [--nodes N] [--rounds R]

import { arg, pageModules, pair } from './common.mjs'
const nodeCount = arg('--nodes', 5000)
const rounds = arg('--rounds', 15)

const server = await pageModules()
let failed = false
try {
  const model = await server.ssrLoadModule('/src/lib/whiteboard/model/mindmap.ts')
  const repair = await server.ssrLoadModule('/src/lib/whiteboard/controller/mindmap-repair.ts')
  const documents = await server.ssrLoadModule('/src/lib/whiteboard/model/document.ts')
  // The modules' own instance: a second copy of yjs would fail its type checks.
  const Y = (await server.ssrLoadModule('/src/lib/content/layout-fixtures.ts')).yjs
  const sources = [{ id: 'n0', type: 'shape', mindmapRoot: 'n0', x: 0, y: 0, width: 120, height: 40 }]
  for (let i = 1; i < nodeCount; i++) {
    const parent = `n${Math.floor((i - 1) / 6)}`
    sources.push({
      id: `n${i}`,
      type: 'shape',
      mindmapRoot: 'n0',
      mindmapParent: parent,
      mindmapOrder: i % 6,
      mindmapSide: i % 2 === 0 ? 'left' : 'right',
      x: 0,
      y: 0,
      width: 80 + (i % 5) * 20,
      height: 30 + (i % 3) * 10
    })
    sources.push({ id: `l${i}`, type: 'connector', mindmap: true, from: parent, to: `n${i}` })
  }
  const doc = new Y.Doc()
  doc.transact(() => {
    for (const source of sources) documents.insertElement(doc, source)
  })
  const core = { elements: documents.boardElements(doc) }
  let sink = 0
  const [healed, built] = pair(
    rounds,
    () => {
      const { patches, removedLinks } = model.repairMindmapSources(sources)
      const positions = model.layoutMindmap(model.mindmapNodes(sources), 'n0')
      sink += Object.keys(patches).length + removedLinks.length + positions.size
    },
    () => {
      sink += model.mindmapNodes(repair.mindmapSourcesOf(core)).length
    }
  )
  console.log(`repair and layout of a ${nodeCount}-node map: ${healed.toFixed(2)} ms`)
  console.log(`building its node records once from the board document: ${built.toFixed(2)} ms`)
  const ratio = healed / built
  console.log(`ratio repair+layout / records: ${ratio.toFixed(2)}x (bound 3x)`)
  if (ratio > 3) failed = true
  if (sink === 0) console.log('(nothing measured)')
} finally {
  await server.close()
}
process.exit(failed ? 1 : 0)
