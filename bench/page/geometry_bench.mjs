#!/usr/bin/env node
// geometry_bench: elbow routing of N connectors between random boxes (total
// and per route, grid searches counted), and the preview scene of a board of
// 10,000 elements of which 3,000 connectors, against taking that board's
// sorted snapshots in the same run (bound 3x). Loads the page's own modules
// through vite (web/ must have its npm dependencies). Prints one line per figure.
//
//   node bench/page/geometry_bench.mjs [--routes N] [--elements N] [--connectors N] [--rounds R]

import { arg, best, pageModules } from './common.mjs'
const routeCount = arg('--routes', 10000)
const elementCount = arg('--elements', 10000)
const connectorCount = arg('--connectors', 3000)
const rounds = arg('--rounds', 3)

// A fixed pseudo-random sequence, so that every run routes the same boxes.
function generator(seed) {
  let state = seed >>> 0
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0
    return state / 2 ** 32
  }
}

const server = await pageModules()
try {
  const board = await server.ssrLoadModule('/src/lib/whiteboard/model/document.ts')
  const routing = await server.ssrLoadModule('/src/lib/whiteboard/connectors/routing.ts')
  const preview = await server.ssrLoadModule('/src/lib/whiteboard/render/preview.ts')
  const Y = (await server.ssrLoadModule('/src/lib/content/layout-fixtures.ts')).yjs

  // Routing: random box pairs, anchored on random sides half of the time.
  const random = generator(40)
  const sides = ['top', 'right', 'bottom', 'left']
  const box = () => ({ x: random() * 2000, y: random() * 2000, width: 40 + random() * 200, height: 30 + random() * 150 })
  const cases = Array.from({ length: routeCount }, () => ({
    connector: { type: 'connector', from: 'a', to: 'b', x1: 0, y1: 0, x2: 0, y2: 0, ...(random() < 0.5 ? { fromAnchor: sides[Math.floor(random() * 4)], toAnchor: sides[Math.floor(random() * 4)] } : {}) },
    from: box(),
    to: box()
  }))
  let bends = 0
  const routeMs = best(rounds, () => {
    bends = 0
    for (const c of cases) bends += routing.routeConnector(c.connector, c.from, c.to).points.length / 2 - 2
  })
  console.log(`routing: ${routeCount} elbow connectors in ${routeMs.toFixed(1)} ms (${((routeMs * 1000) / routeCount).toFixed(2)} µs per route, ${(bends / routeCount).toFixed(2)} inner points on average)`)

  // Preview scene of a large board.
  const doc = new Y.Doc()
  const ids = []
  doc.transact(() => {
    const kinds = ['note', 'shape', 'text', 'frame', 'image']
    for (let i = 0; i < elementCount - connectorCount; i++) {
      const kind = kinds[i % kinds.length]
      const fields = { type: kind, x: random() * 20000, y: random() * 20000, width: 60 + random() * 300, height: 40 + random() * 200 }
      if (kind === 'shape') fields.shape = 'ellipse'
      if (kind === 'image') fields.asset = crypto.randomUUID()
      if (kind !== 'frame' && kind !== 'image') fields.text = `Élément ${i} avec un peu de texte à couper en lignes`
      ids.push(board.insertElement(doc, fields))
    }
    for (let i = 0; i < connectorCount; i++) {
      const from = ids[Math.floor(random() * ids.length)]
      const to = ids[Math.floor(random() * ids.length)]
      board.insertElement(doc, { type: 'connector', from, to, x1: 0, y1: 0, x2: 0, y2: 0 })
    }
  })
  const elements = board.boardElements(doc)
  let items = 0
  const sceneMs = best(rounds, () => {
    items = preview.buildPreviewScene(doc).items.length
  })
  const snapshotsMs = best(rounds, () => {
    board.sortedElementSnapshots(elements)
  })
  console.log(`buildPreviewScene: ${elementCount} elements (${connectorCount} connectors) → ${items} items in ${sceneMs.toFixed(1)} ms`)
  console.log(`sortedElementSnapshots of the same board: ${snapshotsMs.toFixed(1)} ms`)
  console.log(`ratio: ${(sceneMs / snapshotsMs).toFixed(2)}x (bound 3x)`)
  if (sceneMs / snapshotsMs > 3) process.exitCode = 1
} finally {
  await server.close()
}
