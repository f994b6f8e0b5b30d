#!/usr/bin/env node
// whiteboard_bench: a board of 10,000 elements (3,000 with rich-text
// fragments): the page's sorted element snapshots against yjs's own toJSON
// of "elements"; the text step of the schema migration over 10,000 legacy
// texts; and one undo of a 1,000-element move made as one step. Loads the
// page's own modules through vite (web/ must have its npm dependencies).
// Prints one line per figure.
//
//   node bench/page/whiteboard_bench.mjs [--elements N] [--texts N] [--moved N] [--rounds R]

import { arg, best, pageModules } from './common.mjs'
const elementCount = arg('--elements', 10000)
const textCount = arg('--texts', 3000)
const legacyCount = arg('--legacy', 10000)
const movedCount = arg('--moved', 1000)
const rounds = arg('--rounds', 3)

const server = await pageModules()
try {
  const board = await server.ssrLoadModule('/src/lib/whiteboard/model/document.ts')
  const migrations = await server.ssrLoadModule('/src/lib/whiteboard/model/migrations.ts')
  const { WhiteboardHistory } = await server.ssrLoadModule('/src/lib/whiteboard/model/history.ts')
  // The modules' own instance of yjs: a second copy would fail its type checks.
  const Y = (await server.ssrLoadModule('/src/lib/content/layout-fixtures.ts')).yjs

  const kinds = ['note', 'shape', 'text']

  // A board of N elements, the first T with rich text.
  const doc = new Y.Doc()
  doc.transact(() => {
    for (let i = 0; i < elementCount; i++) {
      if (i < textCount) {
        board.insertElement(doc, { type: kinds[i % 3], x: i, y: i, width: 160, height: 80, text: `Élément ${i}\nseconde ligne https://exemple.fr/${i}` })
      } else {
        board.insertElement(doc, { type: i % 2 ? 'draw' : 'connector', x: i, y: -i, points: [0, 0, 3, 4, 8, 1], stroke: 'auto', from: null, to: null })
      }
    }
  })
  const elements = board.boardElements(doc)
  let count = 0
  const snapshots = best(rounds, () => {
    count = board.sortedElementSnapshots(elements).length
  })
  const json = best(rounds, () => {
    elements.toJSON()
  })
  console.log(`sortedElementSnapshots: ${count} elements (${textCount} with text) in ${snapshots.toFixed(1)} ms`)
  console.log(`yjs toJSON of "elements": ${json.toFixed(1)} ms`)
  console.log(`ratio: ${(snapshots / json).toFixed(2)}x (bound 3x)`)

  // The text step over N legacy texts written as plain strings.
  let legacyMs = Infinity
  let converted = 0
  for (let r = 0; r < rounds; r++) {
    const legacy = new Y.Doc()
    legacy.transact(() => {
      const map = legacy.getMap('elements')
      for (let i = 0; i < legacyCount; i++) {
        const element = new Y.Map()
        element.set('id', `e${i}`)
        element.set('type', kinds[i % 3])
        element.set('text', `ancien texte ${i}\nwww.exemple${i}.fr`)
        if (i % 3 === 2) element.set('linkUrl', `https://www.exemple${i}.fr/`)
        map.set(`e${i}`, element)
      }
    })
    legacy.getMap('meta').set('schemaVersion', 2)
    const start = process.hrtime.bigint()
    const applied = await migrations.migrateWhiteboard(legacy, {})
    legacyMs = Math.min(legacyMs, Number(process.hrtime.bigint() - start) / 1e6)
    converted = applied.includes(3) ? legacy.getMap('elements').size : 0
    legacy.destroy()
  }
  console.log(`text step: ${converted} legacy texts converted in ${legacyMs.toFixed(1)} ms`)

  // One undo of a move of M elements made as one step.
  let undoMs = Infinity
  let undone = 0
  for (let r = 0; r < rounds; r++) {
    const history = new WhiteboardHistory({ elements })
    const ids = [...elements.keys()].slice(0, movedCount)
    const before = new Map(ids.map((id) => [id, elements.get(id).get('x')]))
    history.atomic(() => {
      for (const id of ids) board.updateElement(doc, id, { x: elements.get(id).get('x') + 50 })
    })
    const start = process.hrtime.bigint()
    const applied = history.undo()
    undoMs = Math.min(undoMs, Number(process.hrtime.bigint() - start) / 1e6)
    undone = applied ? ids.filter((id) => elements.get(id).get('x') === before.get(id)).length : 0
    history.destroy()
  }
  console.log(`undo of a ${movedCount}-element move: ${undoMs.toFixed(2)} ms (${undone} elements back)`)
  if (snapshots / json > 3) process.exitCode = 1
} finally {
  await server.close()
}
