#!/usr/bin/env node
// quick_access_bench: the quick-access palette over 100,000 objects named
// with 1 to 12 words, in Debian's Chromium. Each keystroke of a 10-letter
// query is timed from the input event to the painted list (bound 50 ms),
// and the result builder is timed against a plain scan testing startsWith
// on the same pre-normalised words, in the same run (bound 3x). Also
// reports opening the palette.
//
//   node bench/page/quick_access_bench.mjs [--objects N] [--rounds R]

import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { pathToFileURL } from 'node:url'
import { arg, web } from './common.mjs'

const count = arg('--objects', 100000)
const rounds = arg('--rounds', 5)
const QUERY = 'compte ren'
const KEY_BOUND_MS = 50
const RATIO_BOUND = 3

const webModule = (relative) => import(pathToFileURL(path.join(web, relative)).href)
const { chromium } = await webModule('node_modules/playwright-core/index.mjs')
const { build } = await webModule('node_modules/vite/dist/node/index.js')
const { serveFolder } = await webModule('harness/serve.mjs')
const work = mkdtempSync(path.join(tmpdir(), 'ombrel-quick-access-bench-'))
await build({ configFile: path.join(web, 'harness/vite.config.ts'), logLevel: 'error', build: { outDir: path.join(work, 'dist') } })
const server = await serveFolder(path.join(work, 'dist'))
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
})
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 800 } })
  page.on('pageerror', (error) => console.error('page:', error.message))
  await page.goto(`${server.origin}/quick-access-bench.html?objects=${count}&preview=${process.env.QA_PREVIEW ?? "true"}`)
  await page.waitForSelector('body[data-ready="true"]', { timeout: 120000 })
  const opening = await page.evaluate(() => window.bench.open())
  // The first keystrokes also fill the words of every name; the measured run comes after one pass.
  await page.evaluate((query) => window.bench.keystrokes(query), QUERY)
  await page.evaluate(() => window.bench.keystrokes(''))
  let worst = Array.from(QUERY, () => Infinity)
  let scriptBest = Array.from(QUERY, () => Infinity)
  for (let r = 0; r < rounds; r++) {
    await page.evaluate(() => {
      const input = document.querySelector('input.search-input')
      input.value = ''
      input.dispatchEvent(new Event('input', { bubbles: true }))
    })
    const { times, scripts } = await page.evaluate((query) => window.bench.keystrokes(query), QUERY)
    worst = worst.map((best, i) => Math.min(best, times[i]))
    scriptBest = scriptBest.map((best, i) => Math.min(best, scripts[i]))
  }
  const slowest = Math.max(...worst)
  const { built, scanned } = await page.evaluate(({ query, rounds }) => window.bench.compare(query, rounds), { query: QUERY, rounds: Math.max(rounds, 5) })
  const ratio = built / scanned
  console.log(`opening the palette over ${count} objects: ${opening.toFixed(1)} ms`)
  console.log(`keystrokes of "${QUERY}" from input to painted list (best of ${rounds} per key): ${worst.map((t) => t.toFixed(1)).join(', ')} ms; slowest ${slowest.toFixed(1)} ms (bound ${KEY_BOUND_MS} ms)`)
  console.log(`of which the page's own work up to the updated list (before layout and paint): ${scriptBest.map((t) => t.toFixed(1)).join(', ')} ms`)
  console.log(`result builder over the ${QUERY.length} prefixes: ${built.toFixed(1)} ms; plain startsWith scan of the same words: ${scanned.toFixed(1)} ms; ratio ${ratio.toFixed(2)}x (bound ${RATIO_BOUND}x)`)
  if (slowest > KEY_BOUND_MS || ratio > RATIO_BOUND) process.exitCode = 1
} finally {
  await browser.close()
  server.close()
  rmSync(work, { recursive: true, force: true })
}
