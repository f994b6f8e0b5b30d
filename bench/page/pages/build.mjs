// The benches' own pages (this folder), built into a fresh temporary folder
// with web/'s vite and Svelte plugin, served on 127.0.0.1, and a headless
// Debian Chromium to open them; `close` ends all three and removes the
// folder. The pages import the page's components through `$lib`; their bare
// imports (svelte, yjs, @tiptap/…) resolve as if made from web/src, so that
// they share web/'s single copy of each library. With `fonts`, the page's
// own fonts are served as the page ships them (/fonts/, from their npm
// packages), so that text is laid out and measured in them.

import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { web } from '../common.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const webModule = (relative) => import(pathToFileURL(path.join(web, relative)).href);

const pageFonts = {
  inter: ['inter-latin-wght-normal.woff2', 'inter-latin-ext-wght-normal.woff2'],
  lora: ['lora-latin-wght-normal.woff2', 'lora-latin-ext-wght-normal.woff2', 'lora-latin-wght-italic.woff2', 'lora-latin-ext-wght-italic.woff2']
};

function copyPageFonts(dist) {
  const target = path.join(dist, 'fonts');
  mkdirSync(target, { recursive: true });
  for (const [family, files] of Object.entries(pageFonts)) {
    for (const file of files) copyFileSync(path.join(web, 'node_modules/@fontsource-variable', family, 'files', file), path.join(target, file));
  }
}

export async function pagesInChromium(name, pages, { minify = true, fonts = false } = {}) {
  const { chromium } = await webModule('node_modules/playwright-core/index.mjs');
  const { build } = await webModule('node_modules/vite/dist/node/index.js');
  const { svelte } = await webModule('node_modules/@sveltejs/vite-plugin-svelte/src/index.js');
  const { serveFolder } = await webModule('harness/serve.mjs');
  const work = mkdtempSync(path.join(tmpdir(), `ombrel-${name}-bench-`));
  const dist = path.join(work, 'dist');
  const fromWeb = path.join(web, 'src/app.html');
  const close = async () => {
    await browser?.close();
    server?.close();
    rmSync(work, { recursive: true, force: true });
  };
  let browser = null;
  let server = null;
  try {
    await build({
      configFile: false,
      root: here,
      base: './',
      logLevel: 'error',
      plugins: [
        {
          name: 'bench-pages-resolve-from-web',
          enforce: 'pre',
          resolveId(source, importer, options) {
            if (!importer || !importer.startsWith(here) || /^[./\0$]/.test(source)) return null;
            return this.resolve(source, fromWeb, { ...options, skipSelf: true });
          }
        },
        svelte({ configFile: false })
      ],
      resolve: { alias: { $lib: path.join(web, 'src/lib') }, conditions: ['browser'] },
      build: {
        target: 'es2022',
        minify,
        outDir: dist,
        emptyOutDir: true,
        rollupOptions: { input: Object.fromEntries(pages.map((page) => [page, path.join(here, `${page}.html`)])) }
      }
    });
    if (fonts) copyPageFonts(dist);
    server = await serveFolder(dist);
    browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run']
    });
  } catch (error) {
    await close();
    throw error;
  }
  return { dist, server, browser, close };
}

// Chromium's long tasks, gathered by the page from the moment this runs.
export const watchLongTasks = (page) =>
  page.evaluate(() => {
    window.__longTasks = [];
    new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask' });
  });

// The long tasks since the last call (after two frames, so that the last one is in).
export async function takeLongTasks(page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 50)))));
  const tasks = await page.evaluate(() => window.__longTasks.splice(0));
  return { count: tasks.length, longest: tasks.length ? Math.max(...tasks) : 0, over50: tasks.filter((t) => t > 50).length };
}

// A CPU profile of what `run` makes the page do (Chromium's own profiler):
// the functions with the most self time, as "name (file:line) ms" rows.
export async function profiled(page, run, top = 12) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  await cdp.send('Profiler.start');
  await run();
  const { profile } = await cdp.send('Profiler.stop');
  await cdp.detach();
  const self = new Map();
  const dt = new Map();
  profile.samples.forEach((id, i) => dt.set(id, (dt.get(id) ?? 0) + (profile.timeDeltas[i + 1] ?? 0) / 1000));
  for (const node of profile.nodes) {
    const f = node.callFrame;
    const file = f.url.split('/').pop() || '(native)';
    const key = `${f.functionName || '(anonymous)'} (${file}:${f.lineNumber + 1})`;
    self.set(key, (self.get(key) ?? 0) + (dt.get(node.id) ?? 0));
  }
  return [...self].sort((a, b) => b[1] - a[1]).slice(0, top).map(([key, ms]) => `${ms.toFixed(1)} ms  ${key}`);
}

// Chromium's timeline of what `run` makes the page do, by kind of work: the
// main thread's style and layout, paint, garbage collection and the tasks
// around them (ms each; style and layout forced by a script count in it).
export async function timelineOf(page, run) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.start', {
    traceConfig: { includedCategories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8'] },
    transferMode: 'ReportEvents'
  });
  await run();
  await cdp.send('Tracing.end');
  await complete;
  await cdp.detach();
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const sums = { task: 0, style: 0, layout: 0, paint: 0, gc: 0, parseHTML: 0 };
  const kindOf = { RunTask: 'task', UpdateLayoutTree: 'style', Layout: 'layout', Paint: 'paint', PrePaint: 'paint', MinorGC: 'gc', MajorGC: 'gc', ParseHTML: 'parseHTML' };
  for (const e of events) {
    if (e.ph !== 'X' || (main && (e.pid !== main.pid || e.tid !== main.tid))) continue;
    const kind = kindOf[e.name];
    if (kind) sums[kind] += (e.dur ?? 0) / 1000;
  }
  return Object.entries(sums).map(([kind, ms]) => `${kind} ${ms.toFixed(0)} ms`).join(', ');
}
