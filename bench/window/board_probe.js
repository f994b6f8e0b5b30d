// The animation-frame probe of board_bench.mjs (after probe_kit.js), run at document start in the
// desktop window (through OMBREL_WINDOW_PROBE) and in Chromium (as an init
// script), and inside the plain page that draws the same board on a bare 2D
// canvas (bench/page/pages/bare-board-canvas.js): the same steps, timed the
// same way everywhere, each reported as one console line "[sonde] {…}".
// The steps: the board opened in a new tab from the sidebar's menu over the
// page "Autre", then
// its tab chosen from there three more times (the plain page: its canvas
// shown and drawn, four times), each
// until the frame after the one that shows the board; "Tout voir"; the view
// panned by one wheel step a frame for 3 s, zoomed in and out by Ctrl+wheel
// steps as a pinch sends them for 3 s; every element selected and dragged by
// one of them, a pointer step a frame for 3 s, then the drag undone.
(() => {
  if (window.top !== window) return;
  const MOVE_MS = 3000;
  const BOARD = 'Banc';
  const OTHER = 'Autre';

  const { say, frame, pause, untilDrawn, untilShown, gapsBetween, sidebarRow } = window.__sonde;
  // The frames between two times: their rate, the longest gap and the 95th percentile of the gaps.
  const framesBetween = (from, to) => {
    const gaps = gapsBetween(from, to).sort((a, b) => a - b);
    return {
      perSecond: Math.round(((gaps.length - 1) * 10000) / (to - from)) / 10,
      longestGapMs: Math.round(gaps.at(-1)),
      p95GapMs: Math.round(gaps[Math.min(gaps.length - 1, Math.floor(gaps.length * 0.95))])
    };
  };

  const stageOf = () => window.Konva?.stages?.find((s) => s.container().isConnected && !s.container().closest('.wb-present')) ?? null;
  const tab = (name) => [...document.querySelectorAll('.tab')].find((element) => element.querySelector('.tab-label')?.textContent?.trim() === name);
  const newTabItem = () => [...document.querySelectorAll('[role="menuitem"]')].find((item) => item.textContent.includes('Ouvrir dans un nouvel onglet'));
  const send = (target, type, x, y, buttons) => {
    const init = { clientX: x, clientY: y, button: 0, buttons, bubbles: true, cancelable: true, view: window };
    target.dispatchEvent(new PointerEvent(`pointer${type}`, { ...init, pointerId: 1, pointerType: 'mouse', isPrimary: true }));
    target.dispatchEvent(new MouseEvent(`mouse${type}`, init));
  };
  const key = (target, init) => target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));

  const program = {
    ready: () => document.querySelector('.layout:not([data-workspace-id=""])') && sidebarRow(BOARD) && sidebarRow(OTHER),
    // The page in front first, from the sidebar.
    start: async () => {
      sidebarRow(OTHER).click();
      await untilDrawn(() => document.querySelector('.kept-sheet-host:not([hidden]) .rte-host .ProseMirror'), 60000);
    },
    // The first time from the sidebar's menu, in a tab of its own; then from its tab.
    beforeShow: async () => {
      if (tab(BOARD)) return;
      const row = sidebarRow(BOARD);
      const box = row.getBoundingClientRect();
      row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 20, clientY: box.top + box.height / 2, button: 2 }));
      await untilDrawn(() => newTabItem(), 10000);
    },
    show: () => (tab(BOARD) ?? newTabItem()).click(),
    hide: async () => {
      tab(OTHER).click();
      await untilDrawn(() => !stageOf(), 60000);
    },
    // Its elements on the stage, and no layer waiting for its drawing.
    drawn: () => {
      const stage = stageOf();
      return !!stage && stage.find('.wb-element').length > 0 && stage.getLayers().every((layer) => !layer._waitingForDraw);
    },
    fit: async () => {
      document.querySelector('button[aria-label="Tout voir"]').click();
      await pause(800);
    },
    surface: () => stageOf().content,
    // A shape near the view's centre: the corners of the selection's box are its handles.
    grab: () => {
      const stage = stageOf();
      const origin = stage.container().getBoundingClientRect();
      const centre = { x: stage.width() / 2, y: stage.height() / 2 };
      let best = null;
      for (const node of stage.find('.wb-element')) {
        if (node.getAttr('wbType') !== 'shape') continue;
        const box = node.getClientRect();
        const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
        const d = Math.hypot(at.x - centre.x, at.y - centre.y);
        if (!best || d < best.d) best = { d, x: origin.left + at.x, y: origin.top + at.y };
      }
      return best;
    },
    selectAll: async () => {
      const canvas = document.querySelector('.wb-canvas');
      canvas.focus();
      key(canvas, { key: 'a', code: 'KeyA', ctrlKey: true });
      await pause(500);
    },
    dragStep: () => {},
    undo: async () => {
      const canvas = document.querySelector('.wb-canvas');
      key(canvas, { key: 'z', code: 'KeyZ', ctrlKey: true });
      key(canvas, { key: 'Escape', code: 'Escape' });
      await pause(500);
    }
  };
  let bare = null;
  const plain = {
    ready: () => document.querySelector('#bare-host'),
    start: async () => {},
    beforeShow: async () => {},
    show: () => {
      const host = document.querySelector('#bare-host');
      host.hidden = false;
      bare ??= new window.BareBoard(window.BOARD_RECORDS, host);
      bare.fit();
      bare.request();
    },
    hide: async () => {
      document.querySelector('#bare-host').hidden = true;
      await frame();
    },
    drawn: () => !bare.pending,
    fit: async () => {
      bare.fit();
      bare.request();
      await pause(800);
    },
    surface: () => bare.canvas,
    grab: () => {
      const box = bare.canvas.getBoundingClientRect();
      return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    },
    selectAll: async () => {},
    dragStep: (dx, dy) => {
      bare.offset = { x: dx / bare.view.scale, y: dy / bare.view.scale };
      bare.request();
    },
    undo: async () => {
      bare.offset = { x: 0, y: 0 };
      bare.request();
      await pause(500);
    }
  };

  // One step a frame for MOVE_MS, then the figures of the frames meanwhile.
  const moving = async (step) => {
    await frame();
    const from = performance.now();
    let to = from;
    for (let i = 0; to - from < MOVE_MS; i++) {
      step(to - from, i);
      to = await frame();
    }
    return framesBetween(from, to);
  };

  const steps = async () => {
    await untilDrawn(() => plain.ready() || program.ready(), 120000);
    const on = plain.ready() ? plain : program;
    // What runs after a workspace opens (index passes, first reads) is left to end.
    await pause(3000);
    await on.start();
    await pause(1000);

    const switches = [];
    for (let round = 0; round < 4; round++) {
      await on.beforeShow();
      if (round === 0) await window.__sondeProfile?.('start');
      const from = performance.now();
      on.show();
      await untilShown(on.drawn, 120000);
      const to = await frame();
      if (round === 0) await window.__sondeProfile?.('stop');
      switches.push(Math.round(to - from));
      if (round === 0) say('onglet, premier passage', { ms: switches[0], ...framesBetween(from, to) });
      await pause(1000);
      if (round < 3) {
        await on.hide();
        await pause(1000);
      }
    }
    const again = switches.slice(1).sort((a, b) => a - b);
    say('onglet', { ms: again[1], all: switches });

    await on.fit();
    const surface = on.surface();
    const box = surface.getBoundingClientRect();
    const centre = { clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 };
    const wheel = (init) => surface.dispatchEvent(new WheelEvent('wheel', { ...centre, deltaMode: 0, bubbles: true, cancelable: true, ...init }));
    say('déplacement', await moving((t) => wheel({ deltaX: 14 * Math.sin(t / 900), deltaY: 10 * Math.cos(t / 700) })));
    await on.fit();
    say('zoom', await moving((_t, i) => wheel({ deltaY: Math.floor(i / 30) % 2 ? 6 : -6, ctrlKey: true })));

    await on.fit();
    await on.selectAll();
    const grab = on.grab();
    const target = on.surface();
    await window.__sondeProfile?.('start');
    send(target, 'down', grab.x, grab.y, 1);
    let at = grab;
    const dragged = await moving((t) => {
      at = { x: grab.x + 120 * Math.sin(t / 800), y: grab.y + 60 * Math.sin(t / 500) };
      send(target, 'move', at.x, at.y, 1);
      on.dragStep(at.x - grab.x, at.y - grab.y);
    });
    send(target, 'up', at.x, at.y, 0);
    await window.__sondeProfile?.('stop');
    say('glisser tout', dragged);
    await on.undo();
  };
  addEventListener('load', () => {
    steps()
      .catch((error) => say('échec', { error: String(error && error.message ? error.message : error) }))
      .finally(() => say('fin', {}));
  });
})();
