#!/usr/bin/env node
// fields_bench: 1,000 property fields (100 rows of 10 value kinds, lists
// included) mounted in Debian's Chromium (headless), against the same values
// as plain read-only spans; then the window resized over the fields while
// Chromium's long tasks are recorded. Prints both mount times, their ratio,
// the longest task while resizing, and the time the fields take to become
// their editors one by one (as the pointer reaches them). The mounts are
// also traced: their thread times (what the page's thread spent, whatever
// else the machine runs) split into script, style and layout.
//
//   node bench/page/fields_bench.mjs [--rounds R] [--steps S]
import { readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { arg, frames, harnessInChromium, median } from './common.mjs';

// A mount of the spans takes 25-50 ms from one round to the next on a quiet
// machine: nine rounds left the ratio of medians to chance.
const rounds = arg('--rounds', 25);
const steps = arg('--steps', 40);

const { server, browser, close } = await harnessInChromium('fields');

try {
  // One page, both kinds in turn after a warm-up, so that both run as warm
  // and on the same load of a shared machine.
  const times = { spans: [], fields: [] };
  const parts = { spans: [], fields: [] };
  const bench = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await bench.goto(`${server.origin}/fields-bench.html`);
  await bench.waitForFunction(() => document.body.dataset.ready === 'true');
  for (let round = -2; round < rounds; round++) {
    for (const kind of round % 2 === 0 ? ['spans', 'fields'] : ['fields', 'spans']) {
      const { script, layout } = await bench.evaluate((kind) => window.bench.mountParts(kind), kind);
      await frames(bench, 2);
      if (round >= 0) {
        times[kind].push(script + layout);
        parts[kind].push({ script, layout });
      }
    }
  }
  // Thread times of one traced mount: the task that ran it, less its style
  // and layout. Each mount follows one of the spans, so that both unmount
  // the same grid first.
  const traceFile = path.join(tmpdir(), `ombrel-fields-trace-${process.pid}.json`);
  const threadParts = async (kind) => {
    await bench.evaluate(() => window.bench.mount('spans'));
    await browser.startTracing(bench, { categories: ['devtools.timeline', 'toplevel'], path: traceFile });
    await bench.evaluate((kind) => window.bench.mount(kind), kind);
    await browser.stopTracing();
    const events = JSON.parse(readFileSync(traceFile, 'utf8')).traceEvents.filter((event) => event.ph === 'X');
    const layout = events.filter((event) => event.name === 'Layout').sort((a, b) => b.dur - a.dur)[0];
    const task = layout && events.find((event) => event.name.endsWith('RunTask') && event.tid === layout.tid && event.ts <= layout.ts && event.ts + event.dur >= layout.ts + layout.dur);
    if (!task) return null;
    const within = (name) =>
      events
        .filter((event) => event.name === name && event.tid === task.tid && event.ts >= task.ts && event.ts <= task.ts + task.dur)
        .reduce((sum, event) => sum + (event.tdur ?? event.dur) / 1000, 0);
    const style = within('UpdateLayoutTree');
    const laidOut = within('Layout');
    return { script: (task.tdur ?? task.dur) / 1000 - style - laidOut, style, layout: laidOut };
  };
  const threads = { spans: [], fields: [] };
  for (let round = 0; round < rounds; round++) {
    const pair = { spans: await threadParts('spans'), fields: await threadParts('fields') };
    if (pair.spans && pair.fields) for (const kind of ['spans', 'fields']) threads[kind].push(pair[kind]);
  }
  rmSync(traceFile, { force: true });
  const total = (part) => part.script + part.style + part.layout;
  const threadRatios = threads.fields.map((part, at) => total(part) / total(threads.spans[at]));

  const cells = await bench.evaluate(() => window.bench.count());
  const wakes = [];
  for (let round = 0; round < 3; round++) {
    await bench.evaluate(() => window.bench.mount('fields'));
    await frames(bench, 2);
    wakes.push(await bench.evaluate(() => window.bench.wakeAll()));
  }
  await bench.close();
  const spans = median(times.spans);
  const fields = median(times.fields);
  console.log(`mounting ${cells} cells: plain spans median ${spans.toFixed(1)} ms, property fields median ${fields.toFixed(1)} ms, ratio ${(fields / spans).toFixed(2)} (${rounds} rounds)`);
  for (const kind of ['spans', 'fields']) {
    const script = median(parts[kind].map((p) => p.script));
    const layout = median(parts[kind].map((p) => p.layout));
    console.log(`  ${kind}: script ${script.toFixed(1)} ms, layout ${layout.toFixed(1)} ms (medians)`);
  }
  for (const kind of ['spans', 'fields']) {
    const of = (key) => median(threads[kind].map((part) => part[key])).toFixed(1);
    console.log(`  ${kind}, thread times: script ${of('script')} ms, style ${of('style')} ms, layout ${of('layout')} ms (medians)`);
  }
  console.log(`  thread time ratio, round by round: median ${median(threadRatios).toFixed(2)}, from ${Math.min(...threadRatios).toFixed(2)} to ${Math.max(...threadRatios).toFixed(2)} (${threadRatios.length} rounds)`);
  const wake = median(wakes);
  console.log(`waking the ${cells} fields one by one: median ${wake.toFixed(1)} ms, ${((wake / cells) * 1000).toFixed(0)} µs a field`);

  for (const kind of ['spans', 'fields']) {
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await page.goto(`${server.origin}/fields-bench.html`);
    await page.waitForFunction(() => document.body.dataset.ready === 'true');
    await page.evaluate((kind) => window.bench.mount(kind), kind);
    await frames(page, 10);
    await page.evaluate(() => (window.bench.longTasks.length = 0));
    // Narrower and wider again, by steps, each laid out and drawn.
    // Each step's cost is also read in the page as the time to the second frame
    // after it: Chromium reports a frame that runs no script as no long task.
    const stepMs = [];
    for (let i = 0; i < steps; i++) {
      const phase = (i % 20) / 19;
      const width = Math.round(Math.floor(i / 20) % 2 === 0 ? 1400 - 800 * phase : 600 + 800 * phase);
      await page.evaluate(() => (window.__resizeStart = performance.now()));
      await page.setViewportSize({ width, height: 900 });
      await frames(page, 2);
      stepMs.push(await page.evaluate(() => performance.now() - window.__resizeStart));
    }
    await frames(page, 10);
    const long = await page.evaluate(() => [...window.bench.longTasks]);
    console.log(
      `resizing the window ${steps} times over the ${kind}: ${long.length} long task(s), longest ${Math.max(0, ...long).toFixed(1)} ms; ` +
        `step to second frame median ${median(stepMs).toFixed(1)} ms, longest ${Math.max(...stepMs).toFixed(1)} ms`
    );
    await page.close();
  }
} finally {
  await close();
}
