import Konva from 'konva';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buildVoteBadge } from '../render/element-nodes';
import { measureText } from '../render/text-layout';
import { NodeBinding } from './binding';
import { ElementsLayer } from './elements-layer';
import { installBoardEnvironment } from './testing/board';
import { warmBoardCode } from './warm-up';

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
    expect(warmBoardCode().sort()).toEqual(['connector', 'draw', 'frame', 'note', 'shape', 'shape', 'text']);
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
      expect(warmBoardCode()).toHaveLength(7);
    } finally {
      delete (document as { fonts?: unknown }).fonts;
    }
    expect(cleared).toHaveBeenCalledTimes(forgets ? 1 : 0);
  });
});
