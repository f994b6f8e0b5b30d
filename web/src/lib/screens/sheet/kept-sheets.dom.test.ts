import { afterEach, describe, expect, it, vi } from 'vitest';

// Sheets stand in for the object sheet: these tests are about keeping them.
vi.mock('./mount-sheet.svelte', async () => ({ mountObjectSheet: (await import('./testing/fake-sheets')).fakeSheets.mount }));

import { cleanup, render, settle } from '../../ui/testing/dom';
import KeptSheet from './KeptSheet.svelte';
import { createKeptSheets, createScrollMemory, MAX_KEPT_SHEETS, setKeptObjectIds, type AfterLayout, type FrameClock } from './kept-sheets';
import { fakeSheets } from './testing/fake-sheets';
import { changingProps } from './testing/props.svelte';

afterEach(() => {
  cleanup();
  fakeSheets.reset();
});

const tabs = (count: number) => Array.from({ length: count }, (_, index) => `o${index + 1}`);

/** Frames the test runs by hand, 16 ms apart. */
function manualFrames() {
  let time = 0;
  let handles = 0;
  const queue = new Map<number, () => void>();
  const frames: FrameClock & { run(ms: number): void } = {
    requestFrame(step) {
      queue.set(++handles, step);
      return handles;
    },
    cancelFrame: (handle) => void queue.delete(handle),
    now: () => time,
    run(ms) {
      for (const end = time + ms; time < end; ) {
        time += 16;
        const steps = [...queue.values()];
        queue.clear();
        for (const step of steps) step();
      }
    }
  };
  return frames;
}

/** The page's layout passes, run by hand: each runs what waited for the elements it laid out. */
function manualLayout() {
  const waiting = new Set<() => void>();
  const afterLayout: AfterLayout = (_element, step) => {
    waiting.add(step);
    return () => void waiting.delete(step);
  };
  return {
    afterLayout,
    run() {
      const steps = [...waiting];
      waiting.clear();
      for (const step of steps) step();
    }
  };
}

function registry() {
  const memory = createScrollMemory();
  const frames = manualFrames();
  const layout = manualLayout();
  let workspace = 'w1';
  const sheets = createKeptSheets({ mountSheet: fakeSheets.mount, workspaceId: () => workspace, memory, frames, afterLayout: layout.afterLayout });
  const container = document.createElement('div');
  document.body.append(container);
  let detach: (() => void) | null = null;
  /** Shows one object, as the page does when its tab is chosen. */
  const show = (id: string) => {
    detach?.();
    detach = sheets.attach(container, id);
  };
  const hostOf = (id: string) => fakeSheets.live(id)?.host;
  const scroll = (id: string, top: number) => {
    const host = hostOf(id)!;
    host.scrollTop = top;
    host.dispatchEvent(new Event('scroll'));
  };
  return {
    sheets,
    memory,
    frames,
    layout,
    container,
    show,
    hostOf,
    scroll,
    hide: () => {
      detach?.();
      detach = null;
    },
    switchWorkspace: (id: string) => (workspace = id)
  };
}

describe('the kept sheets', () => {
  it('ten object tabs visited in turn leave eight sheets: the shown one and the seven used last', () => {
    const kept = registry();
    kept.sheets.setKeptObjectIds(new Set(tabs(10)));
    for (const id of tabs(10)) kept.show(id);
    expect(MAX_KEPT_SHEETS).toBe(8);
    expect(kept.sheets.builtIds().sort()).toEqual(tabs(10).slice(2).sort());
    expect(fakeSheets.destroyedIds()).toEqual(['o1', 'o2']);
    expect([...kept.container.children]).toEqual([kept.hostOf('o10')]);
    expect(kept.hostOf('o10')!.className).toBe('kept-sheet-host');
  });

  it('coming back to a kept sheet moves its host back, built once, at its position, active again', () => {
    const kept = registry();
    kept.sheets.setKeptObjectIds(new Set(['o1', 'o2']));
    kept.show('o1');
    const host = kept.hostOf('o1');
    kept.scroll('o1', 300);
    kept.show('o2');
    expect(host!.isConnected).toBe(false);
    expect(fakeSheets.live('o1')!.active).toBe(false);
    kept.show('o1');
    kept.layout.run();
    expect(kept.hostOf('o1')).toBe(host);
    expect(host!.parentElement).toBe(kept.container);
    expect(host!.scrollTop).toBe(300);
    expect(fakeSheets.live('o1')!.active).toBe(true);
    expect(fakeSheets.mountCount('o1')).toBe(1);
  });

  it('gives a kept sheet its position back once the page has laid it out, reading no layout when it leaves or comes back', () => {
    const kept = registry();
    kept.sheets.setKeptObjectIds(new Set(['o1', 'o2']));
    kept.show('o1');
    kept.scroll('o1', 300);
    // In a browser each of these reads, and a position set, lays the sheet out there and then.
    const host = kept.hostOf('o1')!;
    const touched: string[] = [];
    let top = 0;
    Object.defineProperty(host, 'scrollTop', {
      get: () => (touched.push('scrollTop read'), top),
      set: (value: number) => (touched.push(`scrollTop ${value}`), (top = value))
    });
    for (const name of ['scrollHeight', 'clientHeight', 'offsetHeight'] as const) {
      Object.defineProperty(host, name, { get: () => (touched.push(`${name} read`), 0) });
    }
    kept.show('o2');
    kept.show('o1');
    expect(touched).toEqual([]);
    kept.layout.run();
    expect(touched).toEqual(['scrollTop 300']);
    // Left again before the page laid it out, it keeps the position it had.
    kept.show('o2');
    kept.show('o1');
    kept.show('o2');
    kept.layout.run();
    expect(touched).toEqual(['scrollTop 300']);
    kept.show('o1');
    kept.layout.run();
    expect(touched).toEqual(['scrollTop 300', 'scrollTop 300']);
  });

  it('a scroll reaching a host once it has left, as the browser sends when it takes the host out, keeps the position it had on screen', () => {
    const kept = registry();
    kept.sheets.setKeptObjectIds(new Set(['o1', 'o2']));
    kept.show('o1');
    kept.scroll('o1', 300);
    kept.show('o2');
    kept.scroll('o1', 0);
    kept.show('o1');
    kept.layout.run();
    expect(kept.hostOf('o1')!.scrollTop).toBe(300);
  });

  it("closing a tab destroys its detached sheet and forgets its position", () => {
    const kept = registry();
    kept.sheets.setKeptObjectIds(new Set(['o1', 'o2']));
    kept.show('o1');
    kept.scroll('o1', 420);
    kept.show('o2');
    expect(kept.memory.read('w1:o1')).toBe(420);
    kept.sheets.setKeptObjectIds(new Set(['o2']));
    expect(fakeSheets.destroyedIds()).toEqual(['o1']);
    expect(kept.memory.read('w1:o1')).toBe(0);
    expect(kept.sheets.builtIds()).toEqual(['o2']);
  });

  it('a sheet on screen outlives its closed tab until it is left', () => {
    const kept = registry();
    kept.sheets.setKeptObjectIds(new Set(['o1']));
    kept.show('o1');
    kept.scroll('o1', 90);
    kept.sheets.setKeptObjectIds(new Set());
    expect(kept.sheets.builtIds()).toEqual(['o1']);
    kept.hide();
    expect(kept.sheets.builtIds()).toEqual([]);
    expect(kept.memory.size).toBe(0);
  });

  it('a sheet destroyed past the bound is built again at its remembered position', () => {
    const kept = registry();
    kept.sheets.setKeptObjectIds(new Set(tabs(9)));
    kept.show('o1');
    kept.scroll('o1', 640);
    for (const id of tabs(9).slice(1)) kept.show(id);
    expect(fakeSheets.destroyedIds()).toEqual(['o1']);
    kept.show('o1');
    const host = kept.hostOf('o1')!;
    expect(fakeSheets.mountCount('o1')).toBe(2);
    // The fresh sheet starts at the top; the restore brings it back.
    host.scrollTop = 0;
    kept.frames.run(100);
    expect(host.scrollTop).toBe(640);
  });

  it('switching workspaces drops the previous one’s positions at the next tab list', () => {
    const kept = registry();
    kept.sheets.setKeptObjectIds(new Set(['o1', 'o2']));
    kept.show('o1');
    kept.scroll('o1', 200);
    kept.show('o2');
    kept.switchWorkspace('w2');
    kept.sheets.setKeptObjectIds(new Set(['o1', 'o2']));
    expect(kept.memory.size).toBe(0);
  });

  it('a detach step used twice does nothing the second time', () => {
    const kept = registry();
    kept.sheets.setKeptObjectIds(new Set(['o1']));
    const first = kept.sheets.attach(kept.container, 'o1');
    first();
    const second = kept.sheets.attach(kept.container, 'o1');
    first();
    expect(kept.hostOf('o1')!.isConnected).toBe(true);
    expect(fakeSheets.live('o1')!.active).toBe(true);
    second();
    expect(kept.hostOf('o1')!.isConnected).toBe(false);
  });
});

describe('the kept sheet in place', () => {
  it('attaches the object’s sheet in its box and takes it out when the object changes or it goes', async () => {
    setKeptObjectIds(new Set(['k1', 'k2']));
    const props = changingProps({ objectId: 'k1' });
    const view = render(KeptSheet, props);
    const box = view.target.querySelector('.kept-sheet')!;
    const first = fakeSheets.live('k1')!.host;
    expect(first.parentElement).toBe(box);
    props.objectId = 'k2';
    await settle();
    expect(first.isConnected).toBe(false);
    expect(fakeSheets.live('k2')!.host.parentElement).toBe(box);
    props.objectId = 'k1';
    await settle();
    expect(fakeSheets.live('k1')!.host).toBe(first);
    expect(fakeSheets.mountCount('k1')).toBe(1);
    cleanup();
    expect(first.isConnected).toBe(false);
    expect(fakeSheets.live('k1')!.active).toBe(false);
    setKeptObjectIds(new Set());
    expect(fakeSheets.destroyedIds().sort()).toEqual(['k1', 'k2']);
  });
});
