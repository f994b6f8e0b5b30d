import { pagesInChromium, profiled } from './build.mjs';
const { server, browser, close } = await pagesInChromium('probe', ['host', 'shell'], { minify: false });
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  await page.goto(`${server.origin}/host.html`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  await page.evaluate(() => window.bench.prepareCached(10000));
  await page.evaluate(() => window.bench.openCached('ours', 10000));
  const rows = await profiled(page, () => page.evaluate(() => window.bench.openCached('ours', 10000)), 25);
  console.log(rows.join('\n'));
  const s = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await s.goto(`${server.origin}/shell.html?mode=strip&tabs=100`);
  await s.waitForFunction(() => document.body.dataset.ready === 'true');
  await s.evaluate(() => window.bench.drawBar());
  const t = await s.evaluate(() => { const r = { bar: [], st: [], stAttr: [] }; for (let i = 0; i < 7; i++) { r.bar.push(window.bench.drawBar()); r.st.push(window.bench.drawStatic()); r.stAttr.push((() => { window.bench.clearBar(); const t0 = performance.now(); document.documentElement.setAttribute('data-platform', document.documentElement.getAttribute('data-platform')); document.getElementById('strip').innerHTML = document.getElementById('strip').dataset.x ?? ''; return performance.now() - t0; })()); } return r; });
  console.log(JSON.stringify(t));
} finally { await close(); }
