import Konva from 'konva';
import { describe, expect, it } from 'vitest';
import { insertElement } from '../model/document';
import { NODE_ATTRS } from '../render/element-base';
import { rangeRects, type TextLayout } from '../render/text-layout';
import { inputOf } from './input';
import { searchLineWidth } from './search-highlight';
import type { TestBoard } from './testing/board';
import { boardsPerTest } from './testing/each-test';

const board = boardsPerTest();
const identity = () => new Konva.Transform();

function noteWith(made: TestBoard, id: string, text: string): void {
  insertElement(made.doc, { id, type: 'note', x: 0, y: 0, width: 400, height: 140, text }, 'seed');
}

/** The marks of a note, as the layout's own rectangles of the expected ranges would place them. */
function expectedMarks(made: TestBoard, id: string, ranges: [number, number][]): number[][] {
  const node = made.controller.nodes.get(id)!;
  const text = node.findOne((n: Konva.Node) => n.getAttr(NODE_ATTRS.richLayout) !== undefined)!;
  const layout = text.getAttr(NODE_ATTRS.richLayout) as TextLayout;
  const offsetY = Number(text.getAttr(NODE_ATTRS.richOffsetY)) || 0;
  const transform = text.getAbsoluteTransform();
  return rangeRects(layout, ranges).map((r) =>
    [
      transform.point({ x: r.x, y: r.y + offsetY }),
      transform.point({ x: r.x + r.width, y: r.y + offsetY }),
      transform.point({ x: r.x + r.width, y: r.y + offsetY + r.height }),
      transform.point({ x: r.x, y: r.y + offsetY + r.height })
    ].flatMap((p) => [p.x, p.y])
  );
}

describe('search marks', () => {
  it.each([
    ['ete on Été 2024 marks the accented word as written', 'Été 2024', 'ete', [[0, 3]]],
    ['two words mark each occurrence', 'plan du projet, plan final', 'plan projet', [[0, 4], [8, 14], [16, 20]]],
    ['overlapping words give one merged mark', 'planification', 'plan lani', [[0, 5]]],
    ['a Hangul syllable folds to several letters yet its mark covers the one character', '가한글', '한', [[1, 2]]],
    ['a blank query marks nothing', 'texte', '   ', []]
  ] as const)('%s', (_name, text, query, ranges) => {
    const made = board();
    noteWith(made, 'n', text);
    const marks = made.controller.searchMarks('n', query, identity());
    expect(marks).toEqual(expectedMarks(made, 'n', ranges as unknown as [number, number][]));
  });

  it('a plain text part (a frame title) is marked over its matching characters; a shape placeholder is never marked', () => {
    const made = board();
    insertElement(made.doc, { id: 'f', type: 'frame', x: 0, y: 0, width: 400, height: 300, name: 'Le planning' }, 'seed');
    insertElement(made.doc, { id: 's', type: 'shape', shape: 'rect', x: 500, y: 0, width: 120, height: 80, mindmapRoot: 's' }, 'seed');
    made.controller.shapePlaceholders.refreshShapePlaceholders();
    const title = made.controller.nodes.get('f')!.findOne((n: Konva.Node) => n instanceof Konva.Text) as Konva.Text;
    const [mark] = made.controller.searchMarks('f', 'plan', identity());
    const width = (text: string) => (title.measureSize(text) as { width: number }).width;
    const origin = title.getAbsoluteTransform().point({ x: title.padding(), y: title.padding() });
    expect(mark.slice(0, 2).map((v) => Math.round(v * 100) / 100)).toEqual([Math.round((origin.x + width('Le ')) * 100) / 100, Math.round(origin.y * 100) / 100]);
    expect(made.controller.searchMarks('s', 'texte', identity())).toEqual([]);
  });

  it('a hit hidden in a folded mind-map branch gets no marks, but an unknown id is simply skipped', () => {
    const made = board();
    noteWith(made, 'n', 'caché');
    made.controller.nodes.get('n')!.visible(false);
    expect(made.controller.searchMarks('n', 'caché', identity())).toEqual([]);
    expect(made.controller.searchMarks('absent', 'caché', identity())).toEqual([]);
  });
});

describe('the highlight on the board', () => {
  const group = (made: TestBoard) => made.controller.overlayLayer.findOne('.wb-search-highlight') as Konva.Group | undefined;
  const strokeWidths = (made: TestBoard) =>
    group(made)!
      .find((n: Konva.Node) => n instanceof Konva.Shape && n.strokeEnabled() && typeof (n as Konva.Shape).stroke() === 'string')
      .map((n) => (n as Konva.Shape).strokeWidth());

  it.each([
    [0.25, [0.625, 0.5, 0.875, 0.5]],
    [2, [2.5, 1, 3.5, 2]]
  ])('at zoom %s the halos and outlines are %j board units wide', (zoom, widths) => {
    const made = board();
    noteWith(made, 'a', 'plan');
    noteWith(made, 'b', 'plan');
    made.controller.setViewport({ x: 0, y: 0, scale: zoom });
    made.controller.setSearchHighlight(['a', 'b'], 'b', 'plan');
    expect(strokeWidths(made).map((w) => Math.round(w * 1000) / 1000)).toEqual(widths);
    expect(searchLineWidth(1, 0.25)).toBe(0.5);
  });

  it('marks the current hit more strongly, sits under the other overlays and goes away with an empty list', () => {
    const made = board();
    noteWith(made, 'a', 'plan');
    noteWith(made, 'b', 'plan');
    made.controller.setSearchHighlight(['a', 'b', 'gone'], 'a', 'plan');
    const highlight = group(made)!;
    expect(highlight.zIndex()).toBe(0);
    const fills = highlight.find((n: Konva.Node) => n instanceof Konva.Line && (n as Konva.Line).closed() && !!(n as Konva.Line).fill()).map((n) => n.opacity());
    expect(fills).toEqual([0.45, 0.22]);
    made.controller.setSearchHighlight([], null);
    expect(group(made)).toBeUndefined();
  });

  it("follows a hit this view drags, at each step and after the drop", () => {
    const made = board();
    noteWith(made, 'a', 'plan');
    made.controller.setSelection(['a']);
    made.controller.setSearchHighlight(['a'], 'a', 'plan');
    const place = () => {
      const box = group(made)!.getClientRect();
      return [Math.round(box.x), Math.round(box.y)];
    };
    const [x, y] = place();
    const node = made.controller.nodes.get('a')!;
    const input = inputOf(made.controller)!;
    input.onNodeDragStart({ target: node, evt: { buttons: 1, shiftKey: false, altKey: false } } as never);
    node.position({ x: 200, y: 100 });
    input.onNodeDragMove({ target: node, evt: { buttons: 1, shiftKey: false } } as never);
    expect(place()).toEqual([x + 200, y + 100]);
    input.onNodeDragEnd({ target: node, evt: { buttons: 0 } } as never);
    expect(place()).toEqual([x + 200, y + 100]);
  });
});
