#!/usr/bin/env node
// markdown_bench: the markdown dialect against the plain libraries it is
// built on, over the same input in the same run. Writing a document of P
// pages (headings numbered, lists, tasks, resized tables, callouts, columns,
// chips) with `htmlToMarkdown`, against plain turndown converting the same
// parsed body (bound 3x); reading that markdown back with the dialect's
// passes and marked, against plain marked over the same text (bound 3x).
// The template entry also sanitises its HTML through the DOM: that figure is
// printed beside, without a bound. Loads the page's own modules through vite
// (web/ must have its npm dependencies); happy-dom stands in for the page's
// DOM. Prints one line per figure; exits 1 past a bound.
//
//   node bench/page/markdown_bench.mjs [--pages P] [--rounds R]

import { createRequire } from 'node:module'
import path from 'node:path'
import { pathToFileURL } from 'node:url'
import { arg, bestAsync, pair, web } from './common.mjs'

const pageCount = arg('--pages', 50)
const rounds = arg('--rounds', 7)

const load = (relative) => import(pathToFileURL(path.join(web, relative)).href)
const { Window } = await load('node_modules/happy-dom/lib/index.js')
const window = new Window()
globalThis.DOMParser = window.DOMParser
globalThis.document = window.document

let failed = false
const report = (name, measured, baseline, bound) => {
  const ratio = measured / baseline
  console.log(`ratio ${name}: ${ratio.toFixed(2)}x${bound ? ` (bound ${bound}x)` : ''}`)
  if (bound && ratio > bound) failed = true
}

// One page of the editor's HTML: what a long, varied page holds.
function pageHtml(p) {
  const words = (n, seed) => Array.from({ length: n }, (_, i) => ['plan', 'équipe', 'délai', 'budget', 'revue', 'idée', 'lot', 'suivi'][(i * 7 + seed) % 8]).join(' ')
  const parts = [`<h1 data-numbered="">Partie ${p}</h1>`]
  for (let s = 0; s < 4; s++) {
    parts.push(`<h2 data-numbered="">Section ${p}.${s}</h2>`)
    parts.push(`<p>${words(30, s)} <strong>${words(3, p)}</strong> <a href="https://exemple.fr/${p}/${s}">lien</a> <span data-mention="marie" data-mention-name="Marie">@Marie</span> <span data-reference="obj-${p}-${s}">réf</span></p>`)
    for (let i = 0; i < 4; i++) parts.push(`<div data-bullet-item="" data-level="${i % 2}"><div class="list-item-content">${words(8, i)}</div></div>`)
    for (let i = 0; i < 3; i++) parts.push(`<div data-numbered-item="" data-level="0"><div class="list-item-content">${words(6, i)}</div></div>`)
    parts.push(`<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><label><input type="checkbox" checked=""></label><div><p>${words(5, s)}</p></div></li><li data-type="taskItem" data-checked="false"><label><input type="checkbox"></label><div><p>${words(5, s + 1)}</p></div></li></ul>`)
  }
  parts.push(`<table><colgroup><col style="width: 150px"><col style="width: 90px"><col style="min-width: 25px"></colgroup><tbody>${Array.from({ length: 6 }, (_, r) => `<tr>${[0, 1, 2].map((c) => `<${r === 0 ? 'th' : 'td'}><p>${words(3, r + c)}</p></${r === 0 ? 'th' : 'td'}>`).join('')}</tr>`).join('')}</tbody></table>`)
  parts.push(`<div data-callout-color="#eb6060" data-callout-icon="reicon:info-circle" class="callout"><p>${words(20, p)}</p></div>`)
  parts.push(`<div data-column-list="" class="column-list"><div data-column="" data-width="40"><p>${words(12, 1)}</p></div><div data-column=""><p>${words(12, 2)}</p></div></div>`)
  parts.push(`<div data-collectionview="type-${p}" data-viewtype="table" data-filters='{"tagIds":["t${p}"]}'></div>`)
  return parts.join('')
}

// As the page's own bench server, with turndown loaded by Node itself: its
// module build asks for its HTML parser with a require() vite cannot inline.
process.chdir(web)
const { createServer } = await load('node_modules/vite/dist/node/index.js')
const server = await createServer({
  root: web, configFile: path.join(web, 'vite.config.ts'), logLevel: 'error', server: { middlewareMode: true, hmr: false },
  ssr: { external: ['turndown', 'turndown-plugin-gfm'] }
})
try {
  const writer = await server.ssrLoadModule('/src/lib/editor/markdown/writer.ts')
  const reader = await server.ssrLoadModule('/src/lib/editor/markdown/reader.ts')
  const TurndownService = createRequire(path.join(web, 'package.json'))('turndown')
  const { Marked } = await load('node_modules/marked/lib/marked.esm.js')

  const html = Array.from({ length: pageCount }, (_, p) => pageHtml(p)).join('')
  const noAssets = { workspaceId: null, readDataUrl: async () => null }
  const plainTurndown = new TurndownService({ headingStyle: 'atx', bulletListMarker: '-' })
  const plainMarked = new Marked()

  // Writing: the same HTML parsed by the same DOM on both sides.
  let markdown = ''
  let sink = 0
  await writer.htmlToMarkdown(html, noAssets) // warm-up
  const written = await bestAsync(rounds, async () => {
    markdown = await writer.htmlToMarkdown(html, noAssets)
  })
  const turned = await bestAsync(rounds, async () => {
    sink += plainTurndown.turndown(new DOMParser().parseFromString(html, 'text/html').body).length
  })
  console.log(`htmlToMarkdown: ${pageCount} pages (${(html.length / 1024).toFixed(0)} KiB of HTML) in ${written.toFixed(1)} ms`)
  console.log(`plain turndown over the same parsed body: ${turned.toFixed(1)} ms`)
  report('write / turndown', written, turned, 3)

  // Reading: the dialect's passes and marked, against marked alone.
  const [read, marked] = pair(
    rounds,
    () => {
      sink += plainMarked.parse(reader.expandPlaceholders(reader.expandMarkdownDirectives(markdown)), { async: false }).length
    },
    () => {
      sink += plainMarked.parse(markdown, { async: false }).length
    }
  )
  console.log(`dialect passes and marked: ${(markdown.length / 1024).toFixed(0)} KiB of markdown in ${read.toFixed(1)} ms`)
  console.log(`plain marked over the same text: ${marked.toFixed(1)} ms`)
  report('read / marked', read, marked, 3)

  const sanitised = await bestAsync(Math.max(1, Math.floor(rounds / 2)), async () => {
    sink += reader.templateMarkdownToHtml(markdown).length
  })
  console.log(`templateMarkdownToHtml (with the allow-list sanitiser in happy-dom): ${sanitised.toFixed(1)} ms`)
  report('read and sanitise / marked', sanitised, marked)
  if (sink === 0) console.log('(nothing produced)')
} finally {
  await server.close()
  await window.happyDOM.close()
}
process.exit(failed ? 1 : 0)
