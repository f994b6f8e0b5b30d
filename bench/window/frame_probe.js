// The animation-frame probe of frames_bench.mjs (after probe_kit.js), run at document start in
// the desktop window (through OMBREL_WINDOW_PROBE) and in Chromium (as an
// init script), and inside the plain page of the same cells that both
// engines also show: the same steps, timed the same way everywhere. Every
// frame's time is recorded from the start; each step reports, as one
// console line "[sonde] {…}", its time and the frames inside it (how many,
// the longest gap between two). The steps: the view opened (the page
// "Lectures" from the sidebar, or the plain page's button) until the frame
// after the one that holds its rows; its box scrolled one step a frame;
// then a query typed one key at a time in the quick access (or the plain
// page's filter field), each key timed until the frame after the one that
// shows it, once as fast as the frames come and once at a person's pace
// (a key every PACE_MS, the content hits of the key before drawn between
// two), then from the keyboard the bench drives ("taper": it sends the keys
// on a fixed beat and knows when each left); then a text typed from that
// keyboard in the page « Longue page » of LONG_PARAGRAPHS paragraphs (or the
// plain page's contenteditable of the same paragraphs), at the end of its
// tenth, at the same two beats, each key timed from its sending to the
// frame after the one that follows its keydown, with the times of its
// keydown, its input event and that first frame (and the longest gap between
// frames in the second after the first focus of an editable, before any
// key); then the milestone of the
// project space expanded (or the plain page's cards drawn) until the frame
// after the one that holds its cards, and its cards scrolled as the view
// was; then the Overview board and « Mes tâches » scrolled as the view was;
// last, a change made outside the page's stores (a workspace setting
// written straight to the command endpoint, as another window would) until
// the refresh has read the workspace again (its last long read is the
// project's state) and a second more, the longest gap between frames over
// that stretch (the plain page stays idle for REREAD_IDLE_MS).
(() => {
  if (window.top !== window) return;
  const QUERY = 'livre 0123';
  const SCROLL_MS = 3000;
  const SCROLL_STEP = 90;
  const PACE_MS = 250;
  // The beats of the keys sent from the X server: a fast typist, and a person's pace.
  const X_KEY_GAPS_MS = [30, 150];
  const REREAD_IDLE_MS = 3000;
  // The long page's name and size (frames_bench.mjs makes it) and what is typed in it.
  const LONG_PAGE = 'Longue page';
  const LONG_PARAGRAPHS = 3000;
  const PAGE_TEXT = 'un soir de pluie sur la ville endormie ';

  // The commands answered, in order: the re-read step waits for the refresh's.
  const answered = [];
  const realFetch = typeof window.fetch === 'function' ? window.fetch.bind(window) : null;
  if (realFetch)
    window.fetch = async (input, init) => {
      const response = await realFetch(input, init);
      answered.push(decodeURIComponent(String(typeof input === 'string' ? input : input.url).split('?')[0].split('/').pop()));
      return response;
    };

  const { say, frame, pause, untilDrawn, gapsBetween, sidebarRow } = window.__sonde;
  // The first focus of an editable (the long page's editor, or the plain
  // page's): what the editor makes then for its typing (the candidates of
  // the mention autocomplete over every object, say) runs after it.
  let firstEditFocus = null;
  document.addEventListener('focusin', (event) => {
    if (firstEditFocus === null && event.target.isContentEditable) firstEditFocus = performance.now();
  }, true);
  const FOCUS_WATCH_MS = 1000;
  // The frames between two times: how many, and the longest gap (the one
  // that leads into the stretch counted).
  const framesBetween = (from, to) => {
    const gaps = gapsBetween(from, to);
    return { frames: gaps.length - 1, longestGapMs: Math.round(Math.max(...gaps)) };
  };

  // What each step acts on: the program's page, or the plain one.
  const sheet = '.kept-sheet-host:not([hidden])';
  // A button of the project space's navigation, by its text.
  const navButton = (text) => [...document.querySelectorAll('.pm-nav-btn')].find((button) => button.textContent.includes(text));
  const program = {
    ready: () => document.querySelector('.layout:not([data-workspace-id=""])') && sidebarRow('Lectures'),
    open: () => sidebarRow('Lectures').click(),
    rows: () => document.querySelectorAll(`${sheet} .dbview-block tbody tr[data-object-id]`).length,
    drawn: () => program.rows() > 0 && !document.querySelector(`${sheet} .dbview-block .message`),
    box: () => document.querySelector(sheet),
    openSearch: () =>
      (document.activeElement ?? document.body).dispatchEvent(
        new KeyboardEvent('keydown', { key: 'k', code: 'KeyK', ctrlKey: true, bubbles: true, cancelable: true })
      ),
    input: () => document.querySelector('input.search-input'),
    results: () => document.querySelectorAll('#quick-access-results [role="option"]').length,
    closeSearch: () => {
      for (let i = 0; i < 2 && program.input(); i += 1)
        program.input().dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true, cancelable: true }));
    },
    // The project space's Milestones, folded, ready for the caret.
    toMilestones: async () => {
      [...document.querySelectorAll('aside.sidebar [role="tab"]')].find((tab) => tab.textContent.trim() === 'Projet').click();
      await untilDrawn(() => navButton('Milestones'), 60000);
      navButton('Milestones').click();
      await untilDrawn(() => document.querySelector('[data-milestone-id] .caret'), 60000);
    },
    expand: () => document.querySelector('[data-milestone-id] .caret').click(),
    cards: () => document.querySelectorAll('[data-milestone-id] .task-card').length,
    // The box the expanded milestone's cards scroll in: the nearest one that scrolls.
    cardsBox: () => {
      let box = document.querySelector('[data-milestone-id] .lines');
      while (box && !(box.scrollHeight > box.clientHeight && /auto|scroll/.test(getComputedStyle(box).overflowY))) box = box.parentElement;
      return box;
    },
    // The long page opened from the sidebar until its paragraphs are drawn; its editor.
    toLongPage: async () => {
      sidebarRow(LONG_PAGE).click();
      const editor = () => document.querySelector(`${sheet} .rte-host .ProseMirror[contenteditable="true"]`);
      await untilDrawn(() => editor() && editor().querySelectorAll('p').length >= LONG_PARAGRAPHS, 120000);
      return editor();
    },
    leaveLongPage: () => {},
    toOverview: async () => {
      navButton('Overview').click();
      await untilDrawn(() => document.querySelector('.project-main .pm-view .task-card'), 60000);
      return document.querySelector('.project-main .pm-view');
    },
    // A change no store of the page made, then the refresh that reads it.
    changeAndReread: async () => {
      const base = location.protocol === 'ombrel:' ? 'ipc://localhost/' : '/ipc/';
      const seen = answered.length;
      const response = await realFetch(base + 'set_workspace_setting', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ key: 'bench.relecture', value: String(Date.now()) })
      });
      if (!response.ok) throw new Error(`set_workspace_setting : ${response.status}`);
      // The forced refresh comes within its period (30 s).
      const end = performance.now() + 60000;
      // The project's step asks its revision first (and reads the state only
      // when the project changed, which a setting is not).
      while (!answered.slice(seen).includes('pm_state_revision')) {
        if (performance.now() > end) throw new Error('jamais relu');
        await pause(100);
      }
      await pause(1000);
    },
    toMine: async () => {
      navButton('Mes tâches').click();
      // As a board or as a list, whichever it was left as.
      await untilDrawn(() => document.querySelector('.project-main .scoped-view .task-card, .project-main .scoped-view tr[data-task-id]'), 60000);
      return document.querySelector('.project-main .scoped-view');
    }
  };
  const plain = {
    ready: () => document.querySelector('#plain-open'),
    open: () => document.querySelector('#plain-open').click(),
    rows: () => document.querySelectorAll('#plain-table tbody tr').length,
    drawn: () => plain.rows() > 0,
    box: () => document.querySelector('.box'),
    openSearch: () => {},
    input: () => document.querySelector('#plain-filter'),
    results: () => document.querySelectorAll('#plain-results li').length,
    closeSearch: () => {},
    toMilestones: async () => {},
    expand: () => document.querySelector('#plain-cards-open').click(),
    cards: () => document.querySelectorAll('#plain-cards .card').length,
    cardsBox: () => document.querySelector('#plain-cards'),
    toLongPage: async () => {
      document.querySelector('#plain-long-open').click();
      await untilDrawn(() => document.querySelectorAll('#plain-long p').length >= LONG_PARAGRAPHS, 60000);
      return document.querySelector('#plain-long');
    },
    leaveLongPage: () => (document.querySelector('#plain-long').hidden = true),
    toOverview: async () => plain.box(),
    toMine: async () => plain.box(),
    changeAndReread: () => pause(REREAD_IDLE_MS)
  };

  // A box scrolled one step a frame for SCROLL_MS from its top, then back
  // to it; the bench reads the program's processor time as the scrolling
  // starts and ends (the step named `as`), so that its cost per frame is known
  // where no display paces the frames.
  const scrolled = async (box, as) => {
    box.scrollTop = 0;
    await frame();
    say('processeur', { as, at: 'début' });
    const from = performance.now();
    let to = from;
    while (to - from < SCROLL_MS) {
      box.scrollTop += SCROLL_STEP;
      to = await frame();
    }
    say('processeur', { as, at: 'fin' });
    box.scrollTop = 0;
    const counted = framesBetween(from, to);
    // What a 60 Hz display shows of them: at most one new frame per refresh,
    // none in a refresh no frame reached. Under Xvfb a page that draws little
    // per frame makes more than 60 a second, which no screen would show.
    const refresh = 1000 / 60;
    const shown = new Set(window.__sonde.frames.filter((at) => at > from && at <= to).map((at) => Math.floor((at - from) / refresh))).size;
    return { perSecond: Math.round((counted.frames * 10000) / (to - from)) / 10, at60Hz: Math.round((shown * 10000) / (to - from)) / 10, ...counted };
  };

  const steps = async () => {
    await untilDrawn(() => plain.ready() || program.ready(), 120000);
    const on = plain.ready() ? plain : program;
    // What runs after a workspace opens (index passes, first reads) is left to end.
    await pause(3000);

    const openFrom = performance.now();
    on.open();
    await untilDrawn(on.drawn, 120000);
    // The frame after the one that laid the rows out and painted them.
    const openTo = await frame();
    say('ouverture', { ms: Math.round(openTo - openFrom), rows: on.rows(), ...framesBetween(openFrom, openTo) });

    await pause(500);
    say('défilement', { ...(await scrolled(on.box(), 'défilement')), rows: on.rows() });

    await pause(500);
    on.openSearch();
    await untilDrawn(on.input, 10000);
    await pause(500);
    // Each key timed until the frame after the one that shows it; the first
    // frame's start too: what comes before it is the key's own work, what
    // comes between it and the next is painting and what ran after.
    const typeQuery = async (paceMs) => {
      const keys = [];
      const firstFrames = [];
      const scripts = [];
      const typeFrom = performance.now();
      for (let i = 1; i <= QUERY.length; i += 1) {
        if (paceMs > 0 && i > 1) await pause(paceMs);
        const from = performance.now();
        on.input().value = QUERY.slice(0, i);
        on.input().dispatchEvent(new Event('input', { bubbles: true }));
        // The page's own work on the key: the microtasks it queued run before this one's continuation.
        await Promise.resolve();
        scripts.push(Math.round(performance.now() - from));
        firstFrames.push(Math.round((await frame()) - from));
        keys.push(Math.round((await frame()) - from));
      }
      const typeTo = performance.now();
      return { keysMs: keys, firstFramesMs: firstFrames, scriptsMs: scripts, slowestMs: Math.max(...keys), results: on.results(), ...framesBetween(typeFrom, typeTo) };
    };
    // The keys of `text` from the X server, asked for (the bench sends them
    // on a beat of `gapMs` and knows when each left) and heard as `type`
    // events on `target`: each one's frame after the one that follows it,
    // and the page's clock against the epoch, read at once (the keys'
    // sending times are the epoch's). `as` names their sending times.
    // With `inputs`, each key's input event and first frame are kept too:
    // what the engine's insertion takes, what comes until a frame starts,
    // and that frame.
    const keysFromX = async ({ target, type, capture = false, text, gapMs, as, what, inputs = null }) => {
      const heardAt = [];
      const painted = [];
      const inputAt = [];
      const firstFrames = [];
      const heard = () => {
        const i = heardAt.length;
        heardAt.push(performance.now());
        frame()
          .then((at) => ((firstFrames[i] = at), frame()))
          .then((at) => (painted[i] = at));
      };
      const input = () => {
        if (heardAt.length > 0 && inputAt[heardAt.length - 1] === undefined) inputAt[heardAt.length - 1] = performance.now();
      };
      target.addEventListener(type, heard, capture);
      inputs?.addEventListener('input', input, true);
      const epochOfZero = Date.now() - performance.now();
      // The processor time of the whole typing, the beats between the keys included.
      const cpuStep = `touches ${as ?? `à ${gapMs} ms`}`;
      say('processeur', { as: cpuStep, at: 'début' });
      say('taper', { gapMs, text, ...(as ? { as } : {}) });
      const end = performance.now() + 30000;
      while (painted.filter((at) => at !== undefined).length < text.length) {
        if (performance.now() > end) throw new Error(`touches X ${what()} : ${heardAt.length} sur ${text.length} reçues`);
        await pause(50);
      }
      say('processeur', { as: cpuStep, at: 'fin' });
      target.removeEventListener(type, heard, capture);
      inputs?.removeEventListener('input', input, true);
      await pause(300);
      const kept = inputs ? { heardMs: heardAt.map(Math.round), inputMs: heardAt.map((_, i) => (inputAt[i] === undefined ? null : Math.round(inputAt[i]))), firstFrameMs: firstFrames.map(Math.round) } : {};
      return { epochOfZero, paintedMs: painted.map(Math.round), ...kept, received: heardAt.length };
    };
    const typeFromX = async (gapMs) => {
      on.input().value = '';
      on.input().dispatchEvent(new Event('input', { bubbles: true }));
      on.input().focus();
      await pause(1000);
      const field = on.input();
      const keys = await keysFromX({ target: field, type: 'input', text: QUERY, gapMs, what: () => `(« ${field.value} »)` });
      // Short: the window's console cuts long lines.
      return { ...keys, shown: field.value, results: on.results() };
    };
    // Keys from the X server typed in an editable page, at the end of its
    // tenth paragraph: each from its sending to the frame after the one that
    // follows its keydown (what the engine and the page do with it until
    // the echo is painted).
    const typeInPage = async (editable, gapMs) => {
      const paragraph = editable.querySelectorAll('p')[9];
      editable.focus();
      const range = document.createRange();
      range.selectNodeContents(paragraph);
      range.collapse(false);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      await pause(1000);
      const keys = await keysFromX({ target: window, type: 'keydown', capture: true, text: PAGE_TEXT, gapMs, as: `page à ${gapMs} ms`, what: () => 'dans la page', inputs: editable });
      return { ...keys, shown: paragraph.textContent.endsWith(PAGE_TEXT.trimEnd()) };
    };
    // A record whose times are too many for one line of the window's
    // console (it cuts long lines): its times in lines of their own.
    // Twelve times a line, whatever lists of times the record holds.
    const TIMES = ['paintedMs', 'heardMs', 'inputMs', 'firstFrameMs'];
    const sayTimes = (step, record) => {
      const lists = TIMES.filter((name) => record[name]);
      const perLine = Math.floor(12 / lists.length);
      const rest = Object.fromEntries(Object.entries(record).filter(([name]) => !TIMES.includes(name)));
      const count = record.paintedMs.length;
      for (let at = 0; at < count; at += perLine)
        say(`${step}, ${at / perLine}`, Object.fromEntries(lists.map((name) => [name, record[name].slice(at, at + perLine)])));
      say(step, { ...rest, lines: Math.ceil(count / perLine) });
    };
    say('accès rapide', await typeQuery(0));
    // Emptied, then typed again at a person's pace.
    on.input().value = '';
    on.input().dispatchEvent(new Event('input', { bubbles: true }));
    await pause(1000);
    say('accès rapide, au rythme', await typeQuery(PACE_MS));
    // The same query from the X server's keyboard, as a user types it (the
    // bench sends the keys through XTest once asked, on a fixed beat): each
    // key timed from its sending (the bench's clock, the same as Date.now())
    // to the frame after the one that shows it, the first key included.
    for (const gapMs of X_KEY_GAPS_MS) {
      await window.__sondeProfile?.('start');
      const typed = await typeFromX(gapMs);
      await window.__sondeProfile?.('stop');
      say(`accès rapide, touches X à ${gapMs} ms`, typed);
    }

    on.closeSearch();
    await untilDrawn(() => on === plain || !on.input(), 10000);
    const editable = await on.toLongPage();
    await pause(1000);
    for (const gapMs of X_KEY_GAPS_MS) {
      await window.__sondeProfile?.('start');
      const typed = await typeInPage(editable, gapMs);
      await window.__sondeProfile?.('stop');
      sayTimes(`page, touches X à ${gapMs} ms`, typed);
    }
    // The second after it, before any key (the typing waits as long after the focus).
    if (firstEditFocus !== null) say('première prise de focus', framesBetween(firstEditFocus, firstEditFocus + FOCUS_WATCH_MS));
    on.leaveLongPage();
    await on.toMilestones();
    await pause(1000);
    const expandFrom = performance.now();
    on.expand();
    await untilDrawn(() => on.cards() > 0, 120000);
    const expandTo = await frame();
    say('milestone', { ms: Math.round(expandTo - expandFrom), cards: on.cards(), ...framesBetween(expandFrom, expandTo) });
    await pause(500);
    say('milestone, défilement', await scrolled(on.cardsBox(), 'milestone, défilement'));

    // The project's own lists of every task, scrolled as the view was (the
    // plain page scrolls its table again: their baseline, as in Chromium's bench).
    for (const [step, box] of [['Overview', on.toOverview], ['« Mes tâches »', on.toMine]]) {
      const shown = await box();
      await pause(500);
      say(step, await scrolled(shown, step));
    }

    await pause(500);
    const changeFrom = performance.now();
    await on.changeAndReread();
    const changeTo = performance.now();
    say('relecture', { ms: Math.round(changeTo - changeFrom), ...framesBetween(changeFrom, changeTo) });
  };
  addEventListener('load', () => {
    steps()
      .catch((error) => say('échec', { error: String(error && error.message ? error.message : error) }))
      .finally(() => say('fin', {}));
  });
})();
