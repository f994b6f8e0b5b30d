#!/usr/bin/env node
// board_functions_bench: the board's per-gesture functions against the
// plainest work over the same data in the same run. `snapMove` against the
// alignment lines of N rectangles, against one scan of those lines for the
// nearest distance (bound 2x); `stepStacking` and `liftIntoFrames` over M
// stacking items, each against sorting those items by z (bound 3x); and,
// when the board search module is present, `searchBoardElements` over T
// texts against folding each text once with its `foldForSearch` (bound 3x).
// Loads the page's own modules through vite (web/ must have its npm
// dependencies). Prints one line per figure; exits 1 past a bound.
//
//   node bench/page/board_functions_bench.mjs [--rects N] [--moves K] [--items M] [--texts T] [--rounds R]

import { existsSync } from 'node:fs'
import path from 'node:path'
import { arg, pageModules, pair, web } from './common.mjs'
const rectCount = arg('--rects', 5000)
const moveCount = arg('--moves', 200)
const itemCount = arg('--items', 10000)
const textCount = arg('--texts', 10000)
const rounds = arg('--rounds', 15)

// A fixed pseudo-random sequence, so that every run measures the same board.
function generator(seed) {
  let state = seed >>> 0
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0
    return state / 2 ** 32
  }
}

let failed = false
const report = (name, measured, baseline, bound) => {
  const ratio = measured / baseline
  console.log(`ratio ${name}: ${ratio.toFixed(2)}x (bound ${bound}x)`)
  if (ratio > bound) failed = true
}

const server = await pageModules()
try {
  const snapping = await server.ssrLoadModule('/src/lib/whiteboard/geometry/snapping.ts')
  const frames = await server.ssrLoadModule('/src/lib/whiteboard/model/frames.ts')
  const random = generator(122)
  const box = (spread = 20000) => ({ x: random() * spread, y: random() * spread, width: 40 + random() * 300, height: 30 + random() * 200 })

  // Snapping: the lines of the other elements are built once per gesture; each pointer move snaps the dragged union.
  const lines = snapping.alignmentLines(Array.from({ length: rectCount }, () => box()))
  const moves = Array.from({ length: moveCount }, () => box())
  let sink = 0
  const [snapped, scanned] = pair(
    rounds,
    () => {
      for (const moved of moves) {
        const r = snapping.snapMove(moved, lines, 10, 6)
        sink += r.dx + r.dy + r.guidesV.length
      }
    },
    () => {
      for (const moved of moves) {
        let nearest = Infinity
        for (const line of lines.vert) nearest = Math.min(nearest, Math.abs(line.pos - moved.x))
        for (const line of lines.horiz) nearest = Math.min(nearest, Math.abs(line.pos - moved.y))
        sink += nearest
      }
    }
  )
  const lineCount = lines.vert.length + lines.horiz.length
  console.log(`snapMove: ${moveCount} moves against ${lineCount} lines of ${rectCount} rectangles in ${snapped.toFixed(2)} ms (${((snapped * 1000) / moveCount).toFixed(1)} µs per move)`)
  console.log(`one scan of the same lines for the nearest distance: ${scanned.toFixed(2)} ms`)
  report('snapMove / scan', snapped, scanned, 2)

  // Stacking: a board of items with some groups and frames; a few selected, a few dropped.
  const items = Array.from({ length: itemCount }, (_, i) => {
    const isFrame = i % 50 === 0
    const rect = isFrame ? box(20000) : box()
    if (isFrame) Object.assign(rect, { width: 800 + random() * 2000, height: 600 + random() * 1500 })
    return { id: `e${String(i).padStart(5, '0')}`, z: Math.floor(random() * itemCount), rect, isFrame, locked: false, groupId: i % 10 === 3 ? `g${i % 300}` : undefined }
  })
  const selected = new Set(Array.from({ length: 5 }, () => items[Math.floor(random() * itemCount)].id))
  const dropped = Array.from({ length: 20 }, () => items[1 + Math.floor(random() * (itemCount - 1))].id)
  const sortByZ = () => {
    sink += [...items].sort((a, b) => a.z - b.z)[0].z
  }
  const [stepped, sortedForStep] = pair(rounds, () => {
    sink += frames.stepStacking(items, selected, 'forward').length
  }, sortByZ)
  console.log(`stepStacking: ${itemCount} items, ${selected.size} selected, forward in ${stepped.toFixed(2)} ms`)
  console.log(`sorting the same items by z: ${sortedForStep.toFixed(2)} ms`)
  report('stepStacking / sort', stepped, sortedForStep, 3)
  const [lifted, sortedForLift] = pair(rounds, () => {
    sink += frames.liftIntoFrames(dropped, items).length
  }, sortByZ)
  console.log(`liftIntoFrames: ${dropped.length} dropped among ${itemCount} items (${itemCount / 50} frames) in ${lifted.toFixed(2)} ms`)
  console.log(`sorting the same items by z: ${sortedForLift.toFixed(2)} ms`)
  report('liftIntoFrames / sort', lifted, sortedForLift, 3)

  // Board search, when its module is there.
  if (existsSync(path.join(web, 'src/lib/whiteboard/model/search.ts'))) {
    const search = await server.ssrLoadModule('/src/lib/whiteboard/model/search.ts')
    const words = ['Été', 'réunion', 'budget', 'Équipe', 'naïve', 'planning', 'café', 'résumé', 'idée', 'leçon', 'projet', 'Noël']
    const pick = () => words[Math.floor(random() * words.length)]
    const elements = Array.from({ length: textCount }, (_, i) => {
      const text = `${pick()} ${i} ${pick()} — note de ${pick()} avec ${pick()} à revoir`
      const kind = i % 4
      const at = box()
      if (kind === 0) return { id: `n${i}`, type: 'frame', name: text, ...at }
      if (kind === 1) return { id: `n${i}`, type: 'connector', label: text, x1: at.x, y1: at.y, x2: at.x + at.width, y2: at.y + at.height }
      return { id: `n${i}`, type: kind === 2 ? 'note' : 'text', text, ...at }
    })
    const texts = elements.map((e) => e.name ?? e.label ?? e.text)
    let found = 0
    const [searched, folded] = pair(
      rounds,
      () => {
        found = search.searchBoardElements(elements, 'ete reunion').length
      },
      () => {
        for (const text of texts) sink += search.foldForSearch(text).length
      }
    )
    console.log(`searchBoardElements: ${textCount} texts, ${found} found, in ${searched.toFixed(2)} ms`)
    console.log(`folding the same texts once: ${folded.toFixed(2)} ms`)
    report('searchBoardElements / fold', searched, folded, 3)
  } else {
    console.log('searchBoardElements: web/src/lib/whiteboard/model/search.ts absent, not measured')
  }
  if (sink === 42.4242) console.log('')
} finally {
  await server.close()
}
if (failed) process.exitCode = 1
