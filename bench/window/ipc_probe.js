// The round-trip probe of ipc_bench.mjs (after probe_kit.js), run at document
// start in the desktop window (through OMBREL_WINDOW_PROBE) and in Chromium
// (as an init script): a command that does next to nothing sent ROUNDS times
// one after the other, as the page's bridge sends it (web/src/lib/api/bridge.ts:
// a POST of a JSON body to the command endpoint), each timed from its
// sending to its answer read; the same with the page busy (a frame loop that
// moves an element and works BUSY_MS in each frame); BATCH calls at once,
// timed until the last answer; and a static file of the page read as many
// times, the engine's own floor for a request it serves. Each step is one
// console line "[sonde] {…}" with the median, the 95th percentile and the
// mean (ms; the mean from the whole stretch's time, finer than the engine's
// clock, which WebKit rounds to the millisecond).
(() => {
  if (window.top !== window) return;
  const COMMAND = 'get_preferences';
  const ROUNDS = 200;
  const WARM = 20;
  const BATCH = 8;
  const BATCH_ROUNDS = 40;
  const BUSY_MS = 8;

  const { say, frame, pause } = window.__sonde;
  const base = location.protocol === 'ombrel:' ? 'ipc://localhost/' : '/ipc/';
  const call = async () => {
    const response = await fetch(base + encodeURIComponent(COMMAND), {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: '{}'
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`${COMMAND} : ${response.status} ${text}`);
  };
  // Each read its own address, so that no cache answers in the host's place.
  let reads = 0;
  const readStatic = async () => {
    const response = await fetch(`/favicon.svg?${++reads}`, { cache: 'no-store' });
    await response.arrayBuffer();
    if (!response.ok) throw new Error(`/favicon.svg : ${response.status}`);
  };
  const round2 = (ms) => Math.round(ms * 100) / 100;
  const timed = async (once, rounds) => {
    const times = [];
    const first = performance.now();
    for (let i = 0; i < rounds; i++) {
      const start = performance.now();
      await once();
      times.push(performance.now() - start);
    }
    const sorted = times.sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
    return { n: rounds, medianMs: round2(at(0.5)), p95Ms: round2(at(0.95)), meanMs: round2((performance.now() - first) / rounds) };
  };
  // A frame loop as a busy page runs one: every frame moves an element
  // (so every frame is drawn) and works BUSY_MS on the page's thread.
  const busyLoop = () => {
    const box = document.createElement('div');
    box.style.cssText = 'position:fixed;left:0;top:0;width:40px;height:40px;background:#c33;z-index:99999';
    document.body.append(box);
    let running = true;
    let x = 0;
    const step = () => {
      if (!running) return;
      x = (x + 7) % 600;
      box.style.transform = `translateX(${x}px)`;
      const until = performance.now() + BUSY_MS;
      while (performance.now() < until);
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
    return () => {
      running = false;
      box.remove();
    };
  };

  const run = async () => {
    try {
      while (document.readyState !== 'complete') await pause(50);
      // The page's own start settles first.
      await pause(3000);
      await frame();
      await timed(call, WARM);
      await timed(readStatic, WARM);
      say('commande, page au repos', await timed(call, ROUNDS));
      say('fichier statique, page au repos', await timed(readStatic, ROUNDS));
      const stop = busyLoop();
      await pause(500);
      say('commande, page occupée', await timed(call, ROUNDS));
      say('fichier statique, page occupée', await timed(readStatic, ROUNDS));
      stop();
      await pause(500);
      say(`${BATCH} commandes à la fois`, await timed(() => Promise.all(Array.from({ length: BATCH }, call)), BATCH_ROUNDS));
    } catch (error) {
      say('échec', { error: String(error?.message ?? error) });
    }
    say('fin', {});
  };
  void run();
})();
