// What every page bench opens with: the page folder, the numeric options of
// the command line, the best-of-rounds timers, and the two ways of reaching
// the page's code (its modules loaded through vite in this process, or the
// harness pages built and opened in Debian's Chromium).

import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'

const here = path.dirname(fileURLToPath(import.meta.url))
export const web = path.resolve(here, '../../web')

// `--name N` from the command line, else the fallback.
export const arg = (name, fallback) => {
  const at = process.argv.indexOf(name)
  return at > 0 ? Number(process.argv[at + 1]) : fallback
}

const webModule = (relative) => import(pathToFileURL(path.join(web, relative)).href)

const elapsedMs = (start) => Number(process.hrtime.bigint() - start) / 1e6

// The fastest of `rounds` runs, in ms; each run gets its round number.
export const best = (rounds, run) => {
  let min = Infinity
  for (let r = 0; r < rounds; r++) {
    const start = process.hrtime.bigint()
    run(r)
    min = Math.min(min, elapsedMs(start))
  }
  return min
}

// The same for runs that wait; `before` (untimed) runs ahead of each round.
export const bestAsync = async (rounds, run, before = () => {}) => {
  let min = Infinity
  for (let r = 0; r < rounds; r++) {
    before(r)
    const start = process.hrtime.bigint()
    await run(r)
    min = Math.min(min, elapsedMs(start))
  }
  return min
}

// The two runs of a pair alternate, round after round, so that a busy
// machine slows both alike; the best round of each is kept.
export const pair = (rounds, first, second) => {
  const mins = [Infinity, Infinity]
  for (let r = 0; r < rounds; r++) {
    ;[first, second].forEach((run, k) => {
      const start = process.hrtime.bigint()
      run()
      mins[k] = Math.min(mins[k], elapsedMs(start))
    })
  }
  return mins
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

// The q-quantile of `total` keys of which Event Timing reported `slow` (those
// of 16 ms and more); the keys it did not report were under 16 ms.
export const keyQuantile = (slow, total, q) => {
  const all = [...slow, ...Array(Math.max(0, total - slow.length)).fill(0)].sort((a, b) => a - b)
  return all[Math.min(all.length - 1, Math.floor(all.length * q))]
}

// A vite server in middleware mode over web/, for `ssrLoadModule`; the
// caller closes it.
export async function pageModules() {
  process.chdir(web) // the SvelteKit plugin reads its config from the working folder
  const { createServer } = await webModule('node_modules/vite/dist/node/index.js')
  return createServer({ root: web, configFile: path.join(web, 'vite.config.ts'), logLevel: 'error', server: { middlewareMode: true, hmr: false } })
}

// The harness pages built into a fresh folder, served on 127.0.0.1, and a
// headless Chromium to open them; `close` ends all three.
export async function harnessInChromium(name) {
  const { chromium } = await webModule('node_modules/playwright-core/index.mjs')
  const { build } = await webModule('node_modules/vite/dist/node/index.js')
  const { serveFolder } = await webModule('harness/serve.mjs')
  const work = mkdtempSync(path.join(tmpdir(), `ombrel-${name}-bench-`))
  const dist = path.join(work, 'dist')
  await build({ configFile: path.join(web, 'harness/vite.config.ts'), logLevel: 'error', build: { outDir: dist } })
  const server = await serveFolder(dist)
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
  })
  const close = async () => {
    await browser.close()
    server.close()
    rmSync(work, { recursive: true, force: true })
  }
  return { dist, server, browser, close }
}

// Waits for `n` animation frames of the page.
export const frames = (page, n) => page.evaluate((n) => new Promise((resolve) => {
  let left = n
  const step = () => (--left <= 0 ? resolve() : requestAnimationFrame(step))
  requestAnimationFrame(step)
}), n)
