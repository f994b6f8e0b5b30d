import Konva from 'konva';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buildVoteBadge } from '../render/element-nodes';
import { measureText } from '../render/text-layout';
import { NodeBinding } from './binding';
import { ElementsLayer } from './elements-layer';
import { installBoardEnvironment } from './testing/board';
import * as Y from 'yjs';
import { storedElementSnapshot } from '../model/document';
import { createTestBoard } from './testing/board';
import { WARM_COPIES, WARM_ROUNDS, warmBoardCode, warmBoardCodeWhenIdle, warmBoardElements } from './warm-up';

// The listeners the window holds from now on, by kind: what is added and not taken away stays.
function heldListeners(): () => Map<string, number> {
  const held = new Map<string, number>();
  const count = (type: string, by: number) => held.set(type, (held.get(type) ?? 0) + by);
  const add = window.addEventListener.bind(window);
  const remove = window.removeEventListener.bind(window);
  type Rest = [EventListenerOrEventListenerObject, (boolean | AddEventListenerOptions)?];
  vi.spyOn(window, 'addEventListener').mockImplementation((type: string, ...rest: Rest) => (count(type, 1), add(type, ...rest)));
  vi.spyOn(window, 'removeEventListener').mockImplementation((type: string, ...rest: Rest) => (count(type, -1), remove(type, ...rest)));
  return () => new Map([...held].filter(([, n]) => n !== 0));
}

/** What the page holds that the warm-up could leave behind. */
function pageState() {
  return { body: document.body.innerHTML, stages: [...Konva.stages], timers: vi.getTimerCount() };
}

describe('the board code warmed out of sight', () => {
  beforeEach(() => {
    installBoardEnvironment();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
    document.body.innerHTML = '<main>la page<div id="open-board"></div></main>';
    // A board open on the page: its stage stays. The canvas library listens to the window for the first stage, once.
    new Konva.Stage({ container: document.getElementById('open-board') as HTMLDivElement, width: 10, height: 10 });
  });
  afterEach(() => {
    for (const stage of [...Konva.stages]) stage.destroy();
    vi.useRealTimers();
    vi.restoreAllMocks();
    document.body.innerHTML = '';
  });

  it('builds and draws a node of each common kind, then leaves the page as it found it', () => {
    const before = pageState();
    const listeners = heldListeners();
    const drawn = vi.spyOn(ElementsLayer.prototype, 'drawScene');
    const kinds = warmBoardCode();
    expect([...new Set(kinds)].sort()).toEqual(['connector', 'draw', 'frame', 'note', 'shape', 'text']);
    expect(kinds).toHaveLength(7 * WARM_COPIES);
    expect(drawn).toHaveBeenCalled();
    // The presence's check of stale peers, the view's timers and the window's listeners went with it.
    expect(pageState()).toEqual(before);
    expect(listeners()).toEqual(new Map());
  });

  it('reads the icon of the notes\' votes ahead: the first voted note opened reads it no more', () => {
    warmBoardCode();
    const parsed = vi.spyOn(Konva.Path, 'parsePathData');
    buildVoteBadge({ x: 0, y: 0, width: 30, height: 18, count: 2, interactive: false, mine: false }, '#fff3b0');
    expect(parsed).not.toHaveBeenCalled();
  });

  it.each([
    ['its construction', () => vi.spyOn(ElementsLayer.prototype, 'draw')],
    ['the build of its elements', () => vi.spyOn(NodeBinding.prototype, 'showStored')]
  ])('says why it failed in %s and still takes its board away', (_where, failing) => {
    const before = pageState();
    failing().mockImplementation(() => {
      throw new Error('canevas perdu');
    });
    const warned = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(warmBoardCode()).toEqual([]);
    expect(warned).toHaveBeenCalledWith(expect.stringContaining('[whiteboard]'), expect.objectContaining({ message: 'canevas perdu' }));
    expect(pageState()).toEqual(before);
  });

  it.each([
    ['loading', true],
    ['loaded', false]
  ])('forgets the texts it measured only when the page fonts are %s', (status, forgets) => {
    Object.defineProperty(document, 'fonts', { configurable: true, value: { status, addEventListener() {}, removeEventListener() {}, ready: new Promise(() => {}) } });
    const cleared = vi.spyOn(measureText, 'clear');
    try {
      expect(warmBoardCode()).toHaveLength(7 * WARM_COPIES);
    } finally {
      delete (document as { fonts?: unknown }).fonts;
    }
    expect(cleared).toHaveBeenCalledTimes(forgets ? 1 : 0);
  });
  it('holds copies of each kind, each with ids and texts of its own, each connector between the ends of its own copy', () => {
    const elements = warmBoardElements(3);
    expect(elements).toHaveLength(21);
    expect(new Set(elements.map((element) => element.id)).size).toBe(21);
    // Texts seen for the first time each: the measure of a new text runs once per copy.
    const texts = elements.map((element) => JSON.stringify(element.text)).filter((text) => text !== 'null');
    expect(new Set(texts).size).toBe(texts.length);
    const ids = new Set(elements.map((element) => element.id));
    for (const link of elements.filter((element) => element.fields.type === 'connector')) {
      const copy = link.id.slice(link.id.lastIndexOf('-'));
      expect([link.fields.from, link.fields.to].every((end) => ids.has(end as string) && (end as string).endsWith(copy)), link.id).toBe(true);
    }
  });

  it('builds the warm board once in each idle moment, as many times as its rounds, and stops at a build that failed', async () => {
    const idle: (() => void)[] = [];
    const page = { document, requestIdleCallback: (run: () => void) => idle.push(run), setTimeout: () => 0 } as unknown as Window;
    const built = vi.spyOn(NodeBinding.prototype, 'showStored');
    const done = warmBoardCodeWhenIdle(page, 3);
    expect(built).not.toHaveBeenCalled();
    for (let round = 1; round <= 3; round++) {
      expect(idle, `round ${round}`).toHaveLength(1);
      idle.shift()!();
      expect(built).toHaveBeenCalledTimes(round);
    }
    expect(idle).toHaveLength(0);
    expect((await done).length).toBe(7 * WARM_COPIES);

    built.mockImplementation(() => {
      throw new Error('canevas perdu');
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const failed = warmBoardCodeWhenIdle(page, 3);
    idle.shift()!();
    expect(idle).toHaveLength(0);
    expect(await failed).toEqual([]);
    expect(WARM_ROUNDS).toBeGreaterThan(1);
  });

  it('leaves a board shown from what is stored as it is without the warm-up: every element in view in place, nothing written', () => {
    const stored = warmBoardElements(2).map((element) => ({ ...element, id: `b-${element.id}`, fields: { ...element.fields, ...(element.fields.from ? { from: `b-${element.fields.from}`, to: `b-${element.fields.to}` } : {}) } }));
    const shown = () => {
      const made = createTestBoard();
      const written: Uint8Array[] = [];
      made.doc.on('update', (update: Uint8Array) => written.push(update));
      expect(made.controller.showStored(stored.map(storedElementSnapshot), new Promise<void>(() => {}))).toBe(true);
      made.controller.elementsLayer.draw();
      const picture = [...made.controller.nodes].map(([id, node]) => [id, node.getClientRect({ relativeTo: made.controller.elementsLayer }), node.isVisible()]);
      made.controller.destroy();
      made.container.parentElement?.remove();
      return { picture, written: written.length, stored: Y.encodeStateAsUpdate(made.doc).length };
    };
    const cold = shown();
    for (let round = 0; round < WARM_ROUNDS; round++) warmBoardCode();
    const warm = shown();
    expect(cold.picture).toHaveLength(stored.length);
    expect(warm).toEqual(cold);
    expect(warm.written).toBe(0);
  });
});
