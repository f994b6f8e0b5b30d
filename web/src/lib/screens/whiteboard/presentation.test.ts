import { describe, expect, it, vi } from 'vitest';
import { readingOrder } from '$lib/whiteboard/model/reading-order';
import type { FrameListEntry } from '$lib/whiteboard/controller/core';
import {
  afterFramesChange,
  bandsAround,
  fullscreenKeeper,
  idleWatch,
  IDLE_AFTER_MS,
  indicatorText,
  presentationKey,
  rectMoved,
  slideAfterKey,
  slideRect,
  startIndex,
  type Timers
} from './presentation';

const frame = (id: string, x: number, y: number, size = 100): FrameListEntry => ({ id, name: id.toUpperCase(), x, y, width: size, height: size });

describe('slide order', () => {
  it.each([
    ['tops 20 units apart share a row, read left to right', [frame('right', 300, 0), frame('left', 0, 20)], ['left', 'right']],
    ['tops 30 units apart: the higher one first', [frame('right', 300, 0), frame('left', 0, 30)], ['right', 'left']]
  ])('%s', (_name, frames, order) => {
    expect(readingOrder(frames.map((entry) => ({ id: entry.id, rect: entry })))).toEqual(order);
  });

  it('starts at the given frame, or the first when it is gone', () => {
    const frames = [frame('a', 0, 0), frame('b', 200, 0)];
    expect(startIndex(frames, 'b')).toBe(1);
    expect(startIndex(frames, 'gone')).toBe(0);
    expect(startIndex(frames, null)).toBe(0);
  });
});

describe('keys during the talk', () => {
  it.each([
    ['ArrowRight', false, 1, 3, 2],
    ['ArrowDown', false, 1, 3, 2],
    [' ', false, 1, 3, 2],
    ['PageDown', false, 2, 3, null],
    ['ArrowLeft', false, 1, 3, 0],
    ['PageUp', false, 0, 3, null],
    ['Home', false, 2, 3, 0],
    ['End', false, 0, 3, 2],
    ['Tab', false, 1, 3, null]
  ])('%j (repeat %s) at slide %i of %i goes to %s', (key, repeat, index, count, next) => {
    expect(slideAfterKey(presentationKey(key, repeat), index, count)).toBe(next);
  });

  it('leaves on one Escape and ignores the repeats of a held one', () => {
    expect(presentationKey('Escape', false)).toBe('exit');
    expect(presentationKey('Escape', true)).toBe('stay');
    expect(presentationKey('a', false)).toBeNull();
  });
});

describe('frames changing during the talk', () => {
  const before = [frame('a', 0, 0), frame('b', 200, 0), frame('c', 400, 0)];
  it.each([
    ['the shown frame deleted: the slide that took its place', before, [before[0], before[2]], 'b', 1, { kind: 'go', index: 1 }],
    ['the last frame deleted: the new last one', before, before.slice(0, 2), 'c', 2, { kind: 'go', index: 1 }],
    ['every frame deleted: the talk ends', before, [], 'a', 0, { kind: 'exit' }],
    ['the shown frame moved: fitted again', before, [before[0], { ...before[1], y: 40 }, before[2]], 'b', 1, { kind: 'refit' }],
    ['another frame renamed: nothing', before, [{ ...before[0], name: 'x' }, before[1], before[2]], 'b', 1, { kind: 'none' }]
  ])('%s', (_name, previous, next, current, index, change) => {
    expect(afterFramesChange(previous, next, current, index)).toEqual(change);
  });
});

describe('bands and indicator', () => {
  it('covers the overlay outside the slide, clamped to it', () => {
    expect(bandsAround({ left: 100, top: 50, width: 600, height: 400 }, { width: 800, height: 500 })).toEqual([
      { left: 0, top: 0, width: 800, height: 50 },
      { left: 0, top: 450, width: 800, height: 50 },
      { left: 0, top: 50, width: 100, height: 400 },
      { left: 700, top: 50, width: 100, height: 400 }
    ]);
    const outside = bandsAround({ left: -50, top: -20, width: 900, height: 600 }, { width: 800, height: 500 });
    expect(outside.map((band) => band.width * band.height)).toEqual([0, 0, 0, 0]);
  });

  it('stores a rectangle only when a side moved by more than a quarter pixel', () => {
    const rect = { left: 10, top: 10, width: 100, height: 100 };
    expect(rectMoved(null, rect)).toBe(true);
    expect(rectMoved(rect, { ...rect, left: 10.2, width: 99.9 })).toBe(false);
    expect(rectMoved(rect, { ...rect, width: 100.3 })).toBe(true);
  });

  it('places the slide on screen from the view: scaled, then moved by the view offset', () => {
    const view = { x: 40, y: -30, scale: 2.5 };
    expect(slideRect({ id: 'f', name: 'F', x: 100, y: 60, width: 320, height: 180 }, view)).toEqual({
      left: 290, top: 120, width: 800, height: 450
    });
    expect(slideRect({ id: 'g', name: 'G', x: -20, y: 0, width: 10, height: 10 }, { x: 0, y: 0, scale: 0.5 })).toEqual({
      left: -10, top: 0, width: 5, height: 5
    });
  });

  it('reads the slide number and the frame name', () => {
    expect(indicatorText(0, 3, 'Plan')).toBe('1 / 3 · Plan');
    expect(indicatorText(2, 3, ' ')).toBe('3 / 3');
  });
});

describe('idleness', () => {
  function manualTimers() {
    let now = 0;
    const pending = new Map<number, { at: number; run: () => void }>();
    let next = 1;
    const timers: Timers = {
      set: (run, ms) => (pending.set(next, { at: now + ms, run }), next++),
      clear: (handle) => pending.delete(handle as number)
    };
    const advance = (ms: number) => {
      now += ms;
      for (const [id, timer] of [...pending]) if (timer.at <= now) (pending.delete(id), timer.run());
    };
    return { timers, advance };
  }

  it('turns idle 2,000 ms after the last activity, and back on the next one', () => {
    const { timers, advance } = manualTimers();
    const changes: boolean[] = [];
    const watch = idleWatch((idle) => changes.push(idle), timers);
    watch.active();
    advance(IDLE_AFTER_MS - 1);
    watch.active();
    advance(IDLE_AFTER_MS - 1);
    expect(changes).toEqual([]);
    advance(1);
    expect(changes).toEqual([true]);
    watch.active();
    expect(changes).toEqual([true, false]);
    watch.stop();
    advance(IDLE_AFTER_MS * 2);
    expect(changes).toEqual([true, false]);
  });

  it("with the window's own timers, a move before the wait is over starts it again", () => {
    vi.useFakeTimers();
    try {
      const changes: boolean[] = [];
      const watch = idleWatch((idle) => changes.push(idle));
      watch.active();
      vi.advanceTimersByTime(IDLE_AFTER_MS - 500);
      watch.active();
      vi.advanceTimersByTime(IDLE_AFTER_MS - 500);
      expect(changes).toEqual([]);
      vi.advanceTimersByTime(500);
      expect(changes).toEqual([true]);
      watch.stop();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('full screen', () => {
  const windowScreen = (already: boolean, failSet = false) => {
    const calls: boolean[] = [];
    return {
      calls,
      isFullscreen: vi.fn(async () => already),
      setFullscreen: vi.fn(async (on: boolean) => {
        if (failSet) throw new Error('refusé');
        calls.push(on);
      })
    };
  };

  it('leaves only a full screen it set', async () => {
    const screen = windowScreen(false);
    const keeper = fullscreenKeeper(screen);
    await keeper.enter();
    await keeper.leave();
    expect(screen.calls).toEqual([true, false]);

    const already = windowScreen(true);
    const kept = fullscreenKeeper(already);
    await kept.enter();
    await kept.leave();
    expect(already.calls).toEqual([]);
  });

  it('leaves again when the talk ended while the window was going full screen', async () => {
    const screen = windowScreen(false);
    const keeper = fullscreenKeeper(screen);
    let answer: (value: boolean) => void = () => {};
    screen.isFullscreen.mockImplementationOnce(() => new Promise<boolean>((resolve) => (answer = resolve)));
    const entering = keeper.enter();
    await keeper.leave();
    answer(false);
    await entering;
    expect(screen.calls).toEqual([]);
  });

  it('only logs a refusal', async () => {
    const log = vi.fn();
    await fullscreenKeeper(windowScreen(false, true), log).enter();
    expect(log).toHaveBeenCalledWith('[whiteboard] plein écran indisponible :', expect.any(Error));
  });
});
