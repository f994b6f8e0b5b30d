import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { Awareness, applyAwarenessUpdate, encodeAwarenessUpdate } from 'y-protocols/awareness';
import { createTestBoard, installBoardEnvironment } from './testing/board';
import { CursorLayer, DEFAULT_CURSOR_COLOR, PUBLISH_INTERVAL_MS, STALE_AFTER_MS, visibleRemoteCursors } from './presence';

let layers: CursorLayer[] = [];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'setInterval', 'clearInterval', 'clearTimeout', 'performance', 'Date'] });
});

afterEach(() => {
  for (const layer of layers.splice(0)) layer.destroy();
  vi.useRealTimers();
});

/** Our awareness and a peer's, joined as the provider would join them. */
function pair() {
  const own = new Awareness(new Y.Doc());
  const peer = new Awareness(new Y.Doc());
  const forward = (from: Awareness, to: Awareness) => (changes: { added: number[]; updated: number[]; removed: number[] }) => {
    const ids = [...changes.added, ...changes.updated, ...changes.removed];
    applyAwarenessUpdate(to, encodeAwarenessUpdate(from, ids), 'remote');
  };
  own.on('update', forward(own, peer));
  peer.on('update', forward(peer, own));
  return { own, peer };
}

function layerOn(awareness: Awareness, options: { readonly?: boolean; pointerAreaEl?: HTMLElement } = {}) {
  const el = document.createElement('div');
  const layer = new CursorLayer(awareness, el, options);
  layers.push(layer);
  return { layer, el };
}

/** An opaque colour as the page writes it back (#hex or rgb()), else null. */
function parseColour(text: string): [number, number, number] | null {
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(text.trim());
  if (hex) {
    const digits = hex[1].length === 3 ? [...hex[1]].map((c) => c + c).join('') : hex[1];
    return [0, 2, 4].map((i) => parseInt(digits.slice(i, i + 2), 16)) as [number, number, number];
  }
  const rgb = /^rgb\((\d+),\s*(\d+),\s*(\d+)\)$/.exec(text.trim());
  return rgb ? [Number(rgb[1]), Number(rgb[2]), Number(rgb[3])] : null;
}

function contrast(a: [number, number, number], b: [number, number, number]): number {
  const luminance = (rgb: [number, number, number]) => {
    const [r, g, b] = rgb.map((c) => {
      const v = c / 255;
      return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

describe('publishing the local pointer', () => {
  it('sends at most one position per 40 ms, and a leave once', () => {
    const { own, peer } = pair();
    const { layer } = layerOn(own);
    const seen: unknown[] = [];
    const times: number[] = [];
    peer.on('change', () => {
      seen.push(peer.getStates().get(own.clientID)?.cursor);
      times.push(performance.now());
    });
    for (let i = 0; i < 50; i++) {
      layer.publish({ x: i, y: i });
      vi.advanceTimersByTime(4);
    }
    // 200 ms of moves: the first one, one per 40 ms, and the last one held when its interval ends.
    expect(times).toEqual([0, 40, 80, 120, 160, 200].map((t) => times[0] + t));
    expect(seen.at(-1)).toEqual({ x: 49, y: 49 });
    layer.publish(null);
    layer.publish(null);
    expect(seen.length).toBe(7);
    expect(seen.at(-1)).toBeNull();
  });

  it('sends the position the pointer came to rest on when its interval ends, and none after a leave', () => {
    const { own, peer } = pair();
    const { layer } = layerOn(own);
    const remote = () => peer.getStates().get(own.clientID)?.cursor;
    layer.publish({ x: 0, y: 0 });
    vi.advanceTimersByTime(10);
    layer.publish({ x: 15, y: 0 });
    vi.advanceTimersByTime(10);
    layer.publish({ x: 30, y: 0 });
    expect(remote()).toEqual({ x: 0, y: 0 });
    vi.advanceTimersByTime(19);
    expect(remote()).toEqual({ x: 0, y: 0 });
    vi.advanceTimersByTime(1);
    expect(remote()).toEqual({ x: 30, y: 0 });
    // A move held back, then the pointer leaves: the leave stands.
    vi.advanceTimersByTime(100);
    layer.publish({ x: 40, y: 0 });
    vi.advanceTimersByTime(5);
    layer.publish({ x: 50, y: 0 });
    layer.publish(null);
    vi.advanceTimersByTime(100);
    expect(remote()).toBeNull();
  });

  // A page too busy to run the timer on time sends no more for it: the
  // caret in the text keeps the same rhythm.
  it('holds a move while one waits, whatever the clock says, and sends the last one once', () => {
    const { own, peer } = pair();
    let clock = 0;
    const layer = new CursorLayer(own, document.createElement('div'), { now: () => clock });
    layers.push(layer);
    const sent: unknown[] = [];
    peer.on('change', () => sent.push(peer.getStates().get(own.clientID)?.cursor));
    layer.publish({ x: 1, y: 1 });
    clock += 1;
    layer.publish({ x: 2, y: 2 });
    clock += PUBLISH_INTERVAL_MS * 3;
    layer.publish({ x: 3, y: 3 });
    expect(sent).toEqual([{ x: 1, y: 1 }]);
    vi.advanceTimersByTime(PUBLISH_INTERVAL_MS);
    expect(sent).toEqual([{ x: 1, y: 1 }, { x: 3, y: 3 }]);
    vi.advanceTimersByTime(PUBLISH_INTERVAL_MS * 2);
    expect(sent).toHaveLength(2);
  });

  // Each write of the local state goes to every peer, a changed one or not.
  it.each([
    { what: 'with no pointer ever shown', before: [] as ({ x: number; y: number } | null)[] },
    { what: 'twice after the pointer left', before: [{ x: 1, y: 1 }, null] },
    { what: 'once the presence is cleared', before: [{ x: 1, y: 1 }], cleared: true }
  ])('sends nothing for a leave $what', ({ before, cleared }) => {
    const { own } = pair();
    const { layer } = layerOn(own);
    for (const point of before) layer.publish(point);
    if (cleared) own.setLocalState(null);
    let sent = 0;
    own.on('update', (_: unknown, origin: unknown) => origin === 'local' && sent++);
    layer.publish(null);
    expect(sent).toBe(0);
  });

  it('publishes nothing from a viewer', () => {
    const { own } = pair();
    const { layer } = layerOn(own, { readonly: true });
    layer.publish({ x: 1, y: 2 });
    expect(own.getLocalState()?.cursor).toBeUndefined();
  });

  it.each(['pointerleave', 'blur', 'hidden'])('clears the cursor on %s', (what) => {
    const { own } = pair();
    const area = document.createElement('div');
    const { layer } = layerOn(own, { pointerAreaEl: area });
    layer.publish({ x: 1, y: 2 });
    if (what === 'pointerleave') area.dispatchEvent(new Event('pointerleave'));
    if (what === 'blur') window.dispatchEvent(new Event('blur'));
    if (what === 'hidden') {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      document.dispatchEvent(new Event('visibilitychange'));
      delete (document as { visibilityState?: string }).visibilityState;
    }
    expect(own.getLocalState()?.cursor).toBeNull();
  });

  it('never publishes a position that is not finite', () => {
    const { own } = pair();
    const { layer } = layerOn(own);
    layer.publish({ x: Number.NaN, y: 3 });
    expect(own.getLocalState()?.cursor).toBeUndefined();
  });
});

describe('drawing the others', () => {
  it('draws a peer through the projection, never ourselves', () => {
    const { own, peer } = pair();
    const { layer, el } = layerOn(own);
    layer.setProjection((p) => ({ x: p.x * 2 + 10, y: p.y * 2 + 20 }));
    own.setLocalStateField('cursor', { x: 1, y: 1 });
    peer.setLocalState({ cursor: { x: 5, y: 7 }, color: '#ff0000', user: { name: 'Ana' } });
    const cursors = el.querySelectorAll('.wb-cursor');
    expect(cursors).toHaveLength(1);
    const cursor = cursors[0] as HTMLElement;
    expect(cursor.style.transform).toBe('translate(20px, 34px)');
    expect(cursor.querySelector('.wb-cursor-label')!.textContent).toBe('Ana');
    expect(cursor.querySelector('svg path')!.getAttribute('d')).toBe('M2 2 L7 16 L9.5 9.5 L16 7 Z');
  });

  it.each([['#4a90d9'], ['#ffeb3b'], ['#1b1b1b'], ['#ffffff'], ['#e53935'], ['#0b8'], ['navy'], ['rgb(255, 235, 59)'], ['hsl(280 60% 40%)']])(
    'writes the name of a peer coloured %s readably over its label (contrast of at least 4.5)',
    (color) => {
      const { own, peer } = pair();
      const { el } = layerOn(own);
      peer.setLocalState({ cursor: { x: 5, y: 7 }, color, user: { name: 'Ana' } });
      const label = el.querySelector('.wb-cursor-label') as HTMLElement;
      const ink = parseColour(label.style.color);
      const background = parseColour(label.style.backgroundColor || label.style.background);
      expect(ink, `encre ${label.style.color}`).not.toBeNull();
      expect(background, `fond ${label.style.background}`).not.toBeNull();
      expect(contrast(ink!, background!)).toBeGreaterThanOrEqual(4.5);
    }
  );

  it('hides a cursor resting for a minute, within five more seconds, and shows it again on the next move', () => {
    const { own, peer } = pair();
    const { el } = layerOn(own);
    peer.setLocalState({ cursor: { x: 5, y: 7 } });
    expect(el.children).toHaveLength(1);
    vi.advanceTimersByTime(59_000);
    expect(el.children).toHaveLength(1);
    vi.advanceTimersByTime(6_000);
    expect(el.children).toHaveLength(0);
    peer.setLocalStateField('cursor', { x: 6, y: 7 });
    expect(el.children).toHaveLength(1);
  });

  it('forgets a peer that leaves', () => {
    const { own, peer } = pair();
    const { el } = layerOn(own);
    peer.setLocalState({ cursor: { x: 5, y: 7 } });
    peer.setLocalState(null);
    expect(el.children).toHaveLength(0);
  });

  it('removes its cursors and listeners when destroyed', () => {
    const { own, peer } = pair();
    const { layer, el } = layerOn(own);
    peer.setLocalState({ cursor: { x: 5, y: 7 } });
    layer.publish({ x: 1, y: 1 });
    layer.publish({ x: 2, y: 2 });
    layer.destroy();
    expect(el.children).toHaveLength(0);
    expect(own.getLocalState()?.cursor).toBeNull();
    vi.advanceTimersByTime(100);
    expect(own.getLocalState()?.cursor).toBeNull();
    peer.setLocalStateField('cursor', { x: 8, y: 8 });
    expect(el.children).toHaveLength(0);
  });
});

describe('what peers send', () => {
  const states = (state: Record<string, unknown>) => new Map([[2, state]]);
  const seen = new Map([[2, 0]]);

  it.each([
    { what: 'a name made of markup is text', state: { cursor: { x: 1, y: 1 }, user: { name: '<img src=x onerror=alert(1)>' } }, name: '<img src=x onerror=alert(1)>', color: DEFAULT_CURSOR_COLOR },
    { what: 'no name is a guest', state: { cursor: { x: 1, y: 1 } }, name: 'Invité', color: DEFAULT_CURSOR_COLOR },
    { what: 'a name that is no text is a guest', state: { cursor: { x: 1, y: 1 }, user: { name: { toString: 1 } } }, name: 'Invité', color: DEFAULT_CURSOR_COLOR },
    { what: 'a colour carrying CSS is refused', state: { cursor: { x: 1, y: 1 }, color: 'red; background: url(https://x.invalid/t)' }, name: 'Invité', color: DEFAULT_CURSOR_COLOR },
    { what: 'a colour that is no text is refused', state: { cursor: { x: 1, y: 1 }, color: 42 }, name: 'Invité', color: DEFAULT_CURSOR_COLOR },
    { what: 'a plain colour is kept', state: { cursor: { x: 1, y: 1 }, color: '#12ab34' }, name: 'Invité', color: '#12ab34' }
  ])('$what', ({ state, name, color }) => {
    const [cursor] = visibleRemoteCursors(states(state), seen, 10, 1);
    expect({ name: cursor.name, color: cursor.color }).toEqual({ name, color });
  });

  it.each([
    { cursor: { x: Number.NaN, y: 1 } },
    { cursor: { x: 1, y: Number.POSITIVE_INFINITY } },
    { cursor: { x: '1', y: 2 } },
    { cursor: [1, 2] },
    { cursor: 'here' },
    { cursor: null }
  ])('ignores the cursor $cursor', (state) => {
    expect(visibleRemoteCursors(states(state), seen, 10, 1)).toEqual([]);
  });

  it.each([
    { ago: STALE_AFTER_MS - 1, shown: true },
    { ago: STALE_AFTER_MS, shown: false }
  ])('a cursor last moved $ago ms ago is shown: $shown', ({ ago, shown }) => {
    expect(visibleRemoteCursors(states({ cursor: { x: 1, y: 1 } }), seen, ago, 1)).toHaveLength(shown ? 1 : 0);
  });

  it('shows the markup of a name as text in the page', () => {
    const { own, peer } = pair();
    const { el } = layerOn(own);
    peer.setLocalState({ cursor: { x: 1, y: 1 }, user: { name: '<b>Zoé</b>' }, color: 'url(javascript:x)' });
    const label = el.querySelector('.wb-cursor-label')!;
    expect(label.children).toHaveLength(0);
    expect(label.textContent).toBe('<b>Zoé</b>');
    expect((el.querySelector('.wb-cursor') as HTMLElement).style.color).toBe(DEFAULT_CURSOR_COLOR);
  });
});

describe('the board publishing its pointer', () => {
  it('publishes where a press lands, with no move before it', () => {
    installBoardEnvironment();
    const made = createTestBoard();
    try {
      made.container.dispatchEvent(new PointerEvent('pointerdown', { clientX: 120, clientY: 80, pointerId: 1, bubbles: true }));
      vi.advanceTimersByTime(PUBLISH_INTERVAL_MS);
      expect(made.awareness.getLocalState()?.cursor).toEqual({ x: 120, y: 80 });
    } finally {
      made.controller.destroy();
    }
  });
});
