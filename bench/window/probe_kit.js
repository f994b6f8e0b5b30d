// What the window benches' probes share (frame_probe.js, board_probe.js, ipc_probe.js),
// put before each of them as one script: every animation frame's time from
// the document's start, the "[sonde] {…}" console line of a step, waits for
// a frame, a time or a drawing, and a row of the sidebar by its name.
window.__sonde = window.top !== window ? null : (() => {
  const frames = [];
  const record = (now) => {
    frames.push(now);
    requestAnimationFrame(record);
  };
  requestAnimationFrame(record);
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  // Resolves once `check` holds at a frame, with the time of that frame.
  const untilDrawn = async (check, ms) => {
    const end = performance.now() + ms;
    for (;;) {
      const at = await frame();
      if (check()) return at;
      if (at > end) throw new Error('jamais dessiné');
    }
  };
  // Resolves once a frame showed `check` holding, with that frame's time:
  // checked once the frame's animation callbacks have all run (in a task
  // posted from the first of them, which runs after the frame's drawing), so
  // that a picture drawn by a callback of the page's that comes after the
  // probe's own in that frame counts for it, as it shows there. A timer,
  // not a message port: WebKit carries a port's messages through another
  // process, which may hold them for several frames.
  const untilShown = async (check, ms) => {
    const end = performance.now() + ms;
    for (;;) {
      const at = await frame();
      await new Promise((resolve) => setTimeout(resolve, 0));
      if (check()) return at;
      if (at > end) throw new Error('jamais dessiné');
    }
  };
  return {
    frames,
    frame,
    untilDrawn,
    untilShown,
    say: (step, figures) => console.log('[sonde] ' + JSON.stringify({ step, ...figures })),
    pause: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    // The gaps between the frames of a stretch, the one that leads into it first and the one out of it last.
    gapsBetween: (from, to) => {
      const gaps = [];
      let last = from;
      for (const at of frames) {
        if (at < from) continue;
        if (at > to) break;
        gaps.push(at - last);
        last = at;
      }
      gaps.push(to - last);
      return gaps;
    },
    sidebarRow: (name) => [...document.querySelectorAll('aside.sidebar .row')].find((row) => row.querySelector('.name')?.textContent?.trim() === name)
  };
})();
