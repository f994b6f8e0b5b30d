import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type Konva from 'konva';
import { insertElement } from '../model/document';
import type { CardInfo } from '../render/appearance';
import { canvasCalls } from '../render/testing/fake-canvas';
import { boardsPerTest } from './testing/each-test';

const board = boardsPerTest();

function cardBoard() {
  const titles: Record<string, string> = { a: 'Alpha', b: 'Beta', c: 'Gamma', d: 'Delta' };
  const resolveObjectCard = (id: string): CardInfo => ({ status: 'ok', kind: 'object', title: titles[id] ?? '…', icon: { kind: 'default', glyph: 'object' } });
  const onOpenObject = vi.fn();
  const made = board({ resolveObjectCard, onOpenObject });
  vi.spyOn(made.container, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, right: 800, bottom: 600, width: 800, height: 600, x: 0, y: 0 } as DOMRect);
  const cards = () =>
    [...made.doc.getMap('elements').values()]
      .map((map) => Object.fromEntries((map as unknown as Map<string, unknown>).entries()))
      .filter((e) => e.type === 'card')
      .sort((p, q) => (p.y as number) - (q.y as number) || (p.x as number) - (q.x as number));
  return { made, controller: made.controller, titles, cards, onOpenObject };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('inserting cards', () => {
  it('builds a 2 × 2 grid of 240 × 72 cards, 24 apart, centred on a drop point inside the board, selected', () => {
    const { controller, cards } = cardBoard();
    expect(controller.insertCards(['a', 'b', 'c', 'd'], { x: 400, y: 300 })).toBe(true);
    expect(cards().map(({ objectId, x, y, width, height }) => [objectId, x, y, width, height])).toEqual([
      ['a', 400 - 252, 300 - 84, 240, 72],
      ['b', 400 + 12, 300 - 84, 240, 72],
      ['c', 400 - 252, 300 + 12, 240, 72],
      ['d', 400 + 12, 300 + 12, 240, 72]
    ]);
    expect(controller.getSelection()).toHaveLength(4);
    controller.undo();
    expect(cards()).toEqual([]);
  });

  it.each([
    ['below and right of it', 5000, 5000],
    ['left of it', -10, 300],
    ['right of it', 810, 300],
    ['above it', 400, -10],
    ['below it', 400, 610]
  ])('puts cards dropped outside the board (%s) at the view centre, and refuses empty ids', (_where, clientX, clientY) => {
    const { controller, cards } = cardBoard();
    controller.setViewport({ x: -1000, y: 0, scale: 1 });
    expect(controller.insertCards(['', 7, null])).toBe(false);
    controller.insertCardAtClient('a', clientX, clientY);
    const centre = controller.viewCenterScene();
    expect(cards()[0]).toMatchObject({ x: centre.x - 120, y: centre.y - 36 });
  });

  it('leaves the tool and the selection alone during a gesture', () => {
    const { controller } = cardBoard();
    insertElement(controller.doc, { id: 'n', type: 'note', x: 0, y: 0, width: 10, height: 10 }, 'seed');
    controller.setSelection(['n']);
    controller.beginGesture({ kind: 'shape', start: { x: 0, y: 0 } });
    controller.insertCardAtClient('a', 10, 10);
    controller.cancelActiveGesture();
    expect(controller.getSelection()).toEqual(['n']);
  });

  it('is refused on a read-only board', () => {
    const made = board({ readonly: true });
    expect(made.controller.insertCards(['a'])).toBe(false);
  });
});

describe('drawing cards', () => {
  it("shows the title of each card's object as the board resolves it", () => {
    const { controller } = cardBoard();
    controller.insertCards(['a', 'b'], { x: 400, y: 300 });
    const layer = controller.elementsLayer;
    layer.draw();
    const texts = canvasCalls(layer.getCanvas()._canvas as HTMLCanvasElement)
      .filter((call) => call.op === 'fillText')
      .map((call) => String(call.args[0]));
    expect(['Alpha', 'Beta'].map((title) => texts.some((text) => text.includes(title)))).toEqual([true, true]);
  });
});

describe("a card's image icon", () => {
  it.each([
    ['ready at once', 'ready', { shown: true, drawn: false, rebuilt: false }],
    ['decoded later', 'later', { shown: true, drawn: true, rebuilt: false }],
    ['missing, asked again 30 s later', 'missing', { shown: false, drawn: false, rebuilt: true }],
    ['decoded once the board is gone', 'after the board', { shown: true, drawn: false, rebuilt: false }]
  ] as const)('%s', async (_label, arrival, expected) => {
    // The icons' source: the picture at once, later, never (null), or once the board is gone.
    const picture = document.createElement('canvas');
    const arrivals: ((value: HTMLCanvasElement | null) => void)[] = [];
    const cardIcons = { peek: () => (arrival === 'ready' ? picture : null), load: () => new Promise<HTMLCanvasElement | null>((resolve) => arrivals.push(resolve)) };
    const resolveObjectCard = (): CardInfo => ({ status: 'ok', kind: 'object', title: 'Alpha', icon: { kind: 'image', key: 'icon-a' } });
    const made = board({ resolveObjectCard, cardIcons });
    insertElement(made.doc, { id: 'card', type: 'card', objectId: 'a', x: 0, y: 0, width: 240, height: 72 }, 'seed');
    const built = made.controller.nodes.get('card')!;
    const icon = built.findOne('Image') as Konva.Image;
    if (arrival === 'after the board') made.controller.destroy();
    const draws = vi.spyOn(made.controller.elementsLayer, 'batchDraw');
    for (const arrive of arrivals) arrive(arrival === 'missing' ? null : picture);
    await Promise.resolve();
    const drawn = draws.mock.calls.length > 0;
    vi.advanceTimersByTime(30_000);
    expect({ shown: icon.image() === picture, drawn, rebuilt: (made.controller.nodes.get('card') ?? built) !== built }).toEqual(expected);
  });
});

describe('refreshing cards', () => {
  it('redraws a card whose object changed, keeps the others, and waits 400 ms while the pointer is pressed', () => {
    const { controller, titles } = cardBoard();
    controller.insertCards(['a', 'b'], { x: 400, y: 300 });
    const [first, second] = [...controller.nodes.entries()].filter(([, node]) => node.getAttr('wbType') === 'card');
    titles[controller.snapshot(first[0])!.objectId as string] = 'Nouveau titre';
    (controller as unknown as { pointerPressed: boolean }).pointerPressed = true;
    controller.refreshCards();
    expect(controller.nodes.get(first[0])).toBe(first[1]);
    (controller as unknown as { pointerPressed: boolean }).pointerPressed = false;
    vi.advanceTimersByTime(399);
    expect(controller.nodes.get(first[0])).toBe(first[1]);
    vi.advanceTimersByTime(1);
    expect(controller.nodes.get(first[0])).not.toBe(first[1]);
    expect(controller.nodes.get(second[0])).toBe(second[1]);
  });

  it('redraws the cards that asked for an icon retry together, 30 s after the first asked', () => {
    const { controller } = cardBoard();
    controller.insertCards(['a', 'b'], { x: 400, y: 300 });
    const ids = [...controller.nodes.keys()];
    const before = ids.map((id) => controller.nodes.get(id));
    controller.scheduleIconRetry(ids[0]);
    vi.advanceTimersByTime(20_000);
    controller.scheduleIconRetry(ids[1]);
    vi.advanceTimersByTime(10_000);
    expect(ids.map((id) => controller.nodes.get(id) !== before[ids.indexOf(id)])).toEqual([true, true]);
  });
});
