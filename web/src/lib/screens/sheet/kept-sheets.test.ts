import { describe, expect, it, vi } from 'vitest';
import {
  createScrollMemory,
  keptSheetsToEvict,
  restoreScroll,
  SCROLL_RESTORE_ENDING_INPUTS,
  type FrameClock,
  type KeptSheetState
} from './kept-sheets';
import { singleLineCaret, singleLineTitle } from './title';

// The pure parts only: no sheet is mounted here.
vi.mock('./mount-sheet.svelte', () => ({ mountObjectSheet: vi.fn() }));

const tabs = (count: number) => Array.from({ length: count }, (_, index) => `o${index + 1}`);

describe('which kept sheets are destroyed', () => {
  // o1…o10 visited in order, o10 on screen.
  const visited = (ids: string[], attached: string[] = [ids[ids.length - 1]]): KeptSheetState[] =>
    ids.map((id, index) => ({ id, attached: attached.includes(id), lastUsed: index + 1 }));

  it.each<[string, KeptSheetState[], string[], string[]]>([
    ['ten tabs leave eight: the two used longest ago go', visited(tabs(10)), tabs(10), ['o1', 'o2']],
    ['eight tabs keep every sheet', visited(tabs(8)), tabs(8), []],
    ['a closed tab drops its detached sheet at once', visited(tabs(3)), ['o1', 'o3'], ['o2']],
    ['a closed tab keeps its sheet while it is on screen', visited(tabs(3)), ['o1', 'o2'], []],
    ['attached sheets are never destroyed, even past the bound', visited(tabs(10), tabs(10)), tabs(10), []],
    [
      'past the bound only detached sheets go, oldest first',
      visited(tabs(10), ['o1', 'o2', 'o3']),
      tabs(10),
      ['o4', 'o5']
    ],
    ['closed tabs go first, then the bound counts the rest', visited(tabs(10)), tabs(10).slice(1), ['o1', 'o2']]
  ])('%s', (_name, entries, kept, evicted) => {
    expect(keptSheetsToEvict(entries, new Set(kept)).sort()).toEqual(evicted.sort());
  });

  it('uses the order of use, not the order of the entries', () => {
    const entries: KeptSheetState[] = tabs(10).map((id, index) => ({ id, attached: id === 'o1', lastUsed: 100 - index }));
    expect(keptSheetsToEvict(entries, new Set(tabs(10))).sort()).toEqual(['o10', 'o9']);
  });
});

describe('the scroll memory', () => {
  it('forgets a position of 0 or less instead of storing it', () => {
    const memory = createScrollMemory();
    memory.remember('w:a', 120);
    memory.remember('w:a', 0);
    memory.remember('w:b', -4);
    expect(memory.size).toBe(0);
  });

  it('keeps only the keys of the open workspace and of the given objects', () => {
    const memory = createScrollMemory();
    for (const key of ['w1:a', 'w1:b', 'w2:a', 'w10:a']) memory.remember(key, 50);
    memory.retain('w1', new Set(['a']));
    expect([memory.read('w1:a'), memory.read('w1:b'), memory.read('w2:a'), memory.read('w10:a')]).toEqual([50, 0, 0, 0]);
  });
});

// ---- restoring a position on fake frames ----------------------------------------------

type Listener = () => void;

function fakeScroller(scrollHeight = 2000) {
  const listeners = new Map<string, Set<Listener>>();
  const options: { type: string; passive: boolean | undefined }[] = [];
  const element = {
    scrollTop: 0,
    scrollHeight,
    clientHeight: 600,
    addEventListener(type: string, listener: Listener, opts?: AddEventListenerOptions) {
      options.push({ type, passive: opts?.passive });
      (listeners.get(type) ?? listeners.set(type, new Set()).get(type)!).add(listener);
    },
    removeEventListener(type: string, listener: Listener) {
      listeners.get(type)?.delete(listener);
    },
    fire(type: string) {
      for (const listener of [...(listeners.get(type) ?? [])]) listener();
    },
    /** The reader (or the page) scrolls: the position changes, then the event comes. */
    scrollTo(top: number) {
      element.scrollTop = top;
      element.fire('scroll');
    },
    listening(type: string) {
      return listeners.get(type)?.size ?? 0;
    }
  };
  return { element, options };
}

function fakeFrames(start = 0) {
  let time = start;
  let handles = 0;
  const queue = new Map<number, () => void>();
  const frames: FrameClock & { advance(ms: number, each?: () => void): void; readonly pending: number; readonly time: number } = {
    requestFrame(step) {
      queue.set(++handles, step);
      return handles;
    },
    cancelFrame: (handle) => void queue.delete(handle),
    now: () => time,
    /** Runs one frame every 16 ms for `ms` milliseconds. */
    advance(ms, each) {
      const end = time + ms;
      while (time + 16 <= end) {
        time += 16;
        each?.();
        const steps = [...queue.values()];
        queue.clear();
        for (const step of steps) step();
      }
      time = end;
    },
    get pending() {
      return queue.size;
    },
    get time() {
      return time;
    }
  };
  return frames;
}

function restoring(saved: number, scrollHeight = 2000, start = 0) {
  const memory = createScrollMemory();
  memory.remember('w:o', saved);
  const { element, options } = fakeScroller(scrollHeight);
  const frames = fakeFrames(start);
  const restore = restoreScroll(element as unknown as HTMLElement, 'w:o', memory, frames);
  return { memory, element, options, frames, restore };
}

describe('restoring a remembered position', () => {
  it('holds the position until the height has been stable for 350 ms', () => {
    const { element, frames } = restoring(800);
    frames.advance(16);
    expect(element.scrollTop).toBe(800);
    // The text loads: the editor sets the top back while the height grows.
    frames.advance(300, () => {
      element.scrollHeight += 40;
      element.scrollTop = 0;
    });
    expect(element.scrollTop).toBe(800);
    frames.advance(330);
    expect(frames.pending).toBe(1);
    frames.advance(40);
    expect(frames.pending).toBe(0);
  });

  it('waits for a text that comes late: a short sheet staying short does not end it', () => {
    // Title and empty text only: the remembered position is out of reach.
    const { element, frames } = restoring(800, 900);
    frames.advance(1200);
    expect(frames.pending).toBe(1);
    element.scrollHeight = 6000;
    frames.advance(16);
    expect(element.scrollTop).toBe(800);
    frames.advance(330);
    expect(frames.pending).toBe(1);
    frames.advance(40);
    expect(frames.pending).toBe(0);
  });

  // The sheet's view is 600 px high: a position of 800 is in reach from a height of 1,400.
  it.each([
    ['one pixel short of reach counts as reached', 1399, 0],
    ['two pixels short of reach does not', 1398, 1]
  ])('a position %s', (_label, scrollHeight, pending) => {
    const { frames } = restoring(800, scrollHeight);
    frames.advance(400);
    expect(frames.pending).toBe(pending);
  });

  it('holds the position on a page open for long: the cap counts from the restore', () => {
    const { element, frames } = restoring(800, 2000, 120_000);
    frames.advance(200, () => (element.scrollTop = 0));
    expect([element.scrollTop, frames.pending]).toEqual([800, 1]);
  });

  it('leaves a position a pixel off as the page put it', () => {
    const { element, frames } = restoring(800);
    frames.advance(16);
    frames.advance(100, () => (element.scrollTop = 801));
    expect(element.scrollTop).toBe(801);
  });

  it('gives up after 3 s on a sheet that never gets long enough', () => {
    const { frames } = restoring(800, 900);
    frames.advance(2980);
    expect(frames.pending).toBe(1);
    frames.advance(40);
    expect(frames.pending).toBe(0);
  });

  it('gives up after 3 s while the content keeps growing', () => {
    const { element, frames } = restoring(800);
    frames.advance(2980, () => (element.scrollHeight += 10));
    expect(frames.pending).toBe(1);
    frames.advance(40, () => (element.scrollHeight += 10));
    expect(frames.pending).toBe(0);
  });

  it.each(SCROLL_RESTORE_ENDING_INPUTS)('a %s ends it and leaves the reader where they went', (input) => {
    const { memory, element, frames } = restoring(800);
    frames.advance(100, () => (element.scrollHeight += 10));
    element.fire(input);
    element.scrollTo(300);
    frames.advance(500, () => (element.scrollHeight += 10));
    expect(element.scrollTop).toBe(300);
    expect(frames.pending).toBe(0);
    expect(element.listening(input)).toBe(0);
    expect(memory.read('w:o')).toBe(300);
  });

  it('records nothing while restoring, then every scroll', () => {
    const { memory, element, frames } = restoring(800);
    element.scrollTo(0);
    expect(memory.read('w:o')).toBe(800);
    frames.advance(400);
    element.scrollTo(1200);
    expect(memory.read('w:o')).toBe(1200);
    element.scrollTo(0);
    expect(memory.read('w:o')).toBe(0);
    expect(memory.size).toBe(0);
  });

  it('tracks at once when nothing was remembered', () => {
    const { memory, element, frames } = restoring(0);
    expect(frames.pending).toBe(0);
    element.scrollTo(450);
    expect(memory.read('w:o')).toBe(450);
  });

  it('stop ends the restore without tracking', () => {
    const { memory, element, frames, restore } = restoring(800);
    frames.advance(50);
    restore.stop();
    element.scrollTo(100);
    expect(frames.pending).toBe(0);
    expect(memory.read('w:o')).toBe(800);
    expect(element.listening('scroll')).toBe(0);
  });

  it('listens passively only', () => {
    const { options } = restoring(800);
    expect(options.length).toBeGreaterThan(0);
    expect(options.every((option) => option.passive === true)).toBe(true);
  });
});

describe('a title is one line', () => {
  it.each([
    ['Première ligne\nseconde', 'Première ligne seconde'],
    ['  a  \r\n\r\n   b ', '  a b '],
    ['a\tb', 'a\tb'],
    ['un\n', 'un '],
    ['sans saut', 'sans saut']
  ])('%j becomes %j', (typed, shown) => {
    expect(singleLineTitle(typed)).toBe(shown);
  });

  it('keeps the caret after the text it followed', () => {
    expect(singleLineCaret('ab \n cd', 5)).toBe(3);
  });
});
