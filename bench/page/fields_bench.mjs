#!/usr/bin/env node
// fields_bench: 1,000 property fields (100 rows of 10 value kinds, lists
// included) mounted in Debian's Chromium (headless), against the same values
// as plain read-only spans; then the window resized over the fields while
// Chromium's long tasks are recorded. Prints both mount times, their ratio,
// the longest task while resizing, and the time the fields take to become
// their editors one by one (as the pointer reaches them).
//
//   node bench/page/fields_bench.mjs [--rounds R] [--steps S]
import { arg, frames, harnessInChromium, median } from './common.mjs';

const rounds = arg('--rounds', 9);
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
