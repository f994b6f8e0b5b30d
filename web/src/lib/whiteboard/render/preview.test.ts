import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { render } from 'svelte/server';
import { insertElement } from '../model/document';
import WhiteboardPreview from './WhiteboardPreview.svelte';
import { arrowHead, buildPreviewScene, highlightSegments, previewBounds, previewTableGrid, previewTextLayout, previewViewBox, wrapPreviewText } from './preview';

function board(elements: Record<string, unknown>[]): Y.Doc {
  const doc = new Y.Doc();
  for (const element of elements) insertElement(doc, element as never);
  return doc;
}
const note = (id: string, size: number, x = 0) => ({ id, type: 'note', x, y: 0, width: size, height: size, color: '#fff3b0' });

describe('preview text', () => {
  it.each([
    ['10 characters per line at width 110 and size 20', 'aaaa bbbbb cccc dd', 110, 20, ['aaaa bbbbb', 'cccc dd']],
    ['long words cut by the count', 'abcdefghijklmnopqrstuvwxyz', 110, 20, ['abcdefghij', 'klmnopqrst', 'uvwxyz']],
    ['empty lines kept inside, dropped at the end', 'a\n\nb\n\n', 110, 20, ['a', '', 'b']],
    ['at least one character per line', 'ab', 1, 20, ['a', 'b']]
  ])('%s', (_name, text, width, size, lines) => {
    expect(wrapPreviewText(text, width, size)).toEqual(lines);
  });

  it('caps at twelve lines', () => {
    expect(wrapPreviewText(Array.from({ length: 30 }, (_, i) => `l${i}`).join('\n'), 100, 10)).toHaveLength(12);
    expect(wrapPreviewText('a '.repeat(200), 11, 20)).toHaveLength(12);
  });

  it('grows a text box to its wrapped lines', () => {
    expect(previewBounds({ id: 't', type: 'text', x: 0, y: 0, width: 110, fontSize: 20, text: 'aaaa bbbbb cccc dd' })).toEqual({ x: 0, y: 0, width: 110, height: 52 });
  });

  it('marks the words holding a searched term', () => {
    expect(highlightSegments('Le Budget annuel', ['budget'])).toEqual([
      { text: 'Le ', match: false },
      { text: 'Budget', match: true },
      { text: ' annuel', match: false }
    ]);
    expect(highlightSegments('rien', [])).toEqual([{ text: 'rien', match: false }]);
  });

  it('centres shape text vertically and puts a highlight behind it', () => {
    const layout = previewTextLayout({ id: 's', type: 'shape', shape: 'rect', x: 0, y: 0, width: 200, height: 100, text: 'budget' }, false, ['budget'])!;
    expect(layout.anchor).toBe('middle');
    expect(layout.lines[0]).toMatchObject({ x: 100, text: 'budget' });
    expect(layout.lines[0].y).toBeCloseTo(50 - 10.4 + 0.78 * 20.8);
    expect(layout.highlight).toEqual({ x: 4, y: 50 - 10.4 - 4, width: 192, height: 28.8 });
  });
});

describe('preview scene', () => {
  it('is empty for an empty board', () => {
    const scene = buildPreviewScene(new Y.Doc());
    expect(scene).toEqual({ bounds: null, items: [] });
    expect(previewViewBox(scene)).toBe('0 0 1 1');
    const { body } = render(WhiteboardPreview, { props: { scene } });
    expect(body).toContain('<svg class="whiteboard-preview" viewBox="0 0 1 1" preserveAspectRatio="xMidYMin meet" aria-hidden="true"');
    expect(body.replace(/<!--[^>]*-->/g, '')).toMatch(/<svg [^>]*><\/svg>$/);
  });

  it('keeps the 300 largest of 400 notes and the connectors between kept ends', () => {
    const notes = Array.from({ length: 400 }, (_, i) => note(`n${i}`, 10 + i, i * 500));
    const connectors = [
      { id: 'dropped', type: 'connector', from: 'n0', to: 'n399', x1: 0, y1: 0, x2: 0, y2: 0 },
      { id: 'kept', type: 'connector', from: 'n398', to: 'n399', x1: 0, y1: 0, x2: 0, y2: 0 },
      { id: 'free', type: 'connector', from: 'n399', to: null, x1: 0, y1: 0, x2: 199_000, y2: -300 }
    ];
    const scene = buildPreviewScene(board([...notes, ...connectors]));
    const ids = scene.items.map((item) => item.element.id);
    expect(ids.filter((id) => id.startsWith('n'))).toHaveLength(300);
    expect(ids).not.toContain('n99');
    expect(ids).toContain('n100');
    expect(ids).not.toContain('dropped');
    expect(ids.slice(-2)).toEqual(['kept', 'free']);
    expect(scene.items.find((i) => i.element.id === 'kept')!.points!.length).toBeGreaterThanOrEqual(4);
    expect(scene.bounds!.y).toBe(-324);
  });

  it('ranks frames above every other element', () => {
    const scene = buildPreviewScene(board([note('big', 1000), { id: 'f', type: 'frame', x: 0, y: 0, width: 1, height: 1, name: 'F' }]), 1);
    expect(scene.items.map((i) => i.element.id)).toEqual(['f']);
    expect(scene.bounds).toEqual({ x: -24, y: -24, width: 49, height: 49 });
  });

  it('leaves out an element whose box is not a number instead of losing the whole scene', () => {
    const scene = buildPreviewScene(board([note('good', 100), { id: 'bad', type: 'note', x: 'left', y: 0, width: 100, height: 100 }, { id: 'nowidth', type: 'shape', x: 0, y: 0 }]));
    expect(scene.items.map((i) => i.element.id)).toEqual(['good']);
    expect(previewViewBox(scene)).toBe('-24 -24 148 148');
  });
});

describe('peer entries', () => {
  it('draws an id held by two entries once and skips an entry without id', () => {
    const doc = board([note('a', 100)]);
    doc.transact(() => {
      const twin = new Y.Map<unknown>();
      for (const [key, value] of Object.entries({ id: 'a', type: 'note', x: 500, y: 0, width: 50, height: 50, z: 5 })) twin.set(key, value);
      doc.getMap('elements').set('twin', twin);
      const anonymous = new Y.Map<unknown>();
      for (const [key, value] of Object.entries({ type: 'note', x: 900, y: 0, width: 50, height: 50, z: 6 })) anonymous.set(key, value);
      doc.getMap('elements').set('anonymous', anonymous);
    });
    const scene = buildPreviewScene(doc);
    expect(scene.items.map((i) => i.element.id)).toEqual(['a']);
    expect(() => render(WhiteboardPreview, { props: { scene } })).not.toThrow();
  });
});

describe('preview drawing', () => {
  it('points arrow heads back along the last segment', () => {
    const [tip, a, b] = arrowHead([0, 0, 100, 0], 'end', 1).split(' ').map((p) => p.split(',').map(Number));
    expect(tip).toEqual([100, 0]);
    expect(a[0]).toBeCloseTo(100 - 8 * Math.cos(0.45));
    expect(a[1]).toBeCloseTo(-8 * Math.sin(0.45));
    expect(b[1]).toBeCloseTo(8 * Math.sin(0.45));
    expect(arrowHead([0, 0, 100, 0], 'start', 3).startsWith(`0,0 ${12 * Math.cos(0.45)}`)).toBe(true);
  });

  it('draws table lines from the column widths', () => {
    const grid = previewTableGrid({ id: 't', type: 'table', width: 300, height: 90, table: { columnWidths: [100, 200], rows: [[], [], []] } });
    expect(grid).toEqual({ rows: 3, rowLines: [30, 60], columnLines: [100], headerHeight: 30 });
    expect(previewTableGrid({ id: 't', type: 'table', width: 300, height: 90, table: { columnWidths: [0, 0], rows: [] } }).columnLines).toEqual([0]);
  });

  it('highlights the searched words given by the surrounding preview', () => {
    const scene = buildPreviewScene(board([{ id: 'n', type: 'note', x: 0, y: 0, width: 200, height: 100, color: '#fff3b0', text: 'Le budget annuel' }]));
    const context = new Map([['preview-highlight', ['BUDGET']]]);
    const { body } = render(WhiteboardPreview, { props: { scene }, context });
    expect(body).toMatch(/<tspan class="preview-highlight" fill="var\(--accent\)" font-weight="700">budget<\/tspan>/);
    expect(body).toContain('fill="color-mix(in srgb, var(--accent) 22%, transparent)"');
    expect(render(WhiteboardPreview, { props: { scene } }).body).not.toContain('preview-highlight');
  });

  it('draws caps, names, cards and placeholders', () => {
    const doc = board([
      note('n', 100),
      { id: 'c', type: 'connector', from: 'n', to: null, x1: 0, y1: 0, x2: 400, y2: 50, startCap: 'circle' },
      { id: 'd', type: 'connector', x1: 0, y1: 300, x2: 400, y2: 300, endCap: 'none' },
      { id: 'f', type: 'frame', x: -50, y: -50, width: 600, height: 500, name: 'Cadre <1>' },
      { id: 'k', type: 'card', x: 0, y: 200, objectId: 'absent' },
      { id: 'i', type: 'image', x: 200, y: 200, width: 50, height: 50, asset: 'a1' }
    ]);
    const { body } = render(WhiteboardPreview, { props: { scene: buildPreviewScene(doc) } });
    expect(body.match(/class="arrow-head"/g)).toHaveLength(2);
    expect(body).toContain('Cadre &lt;1>');
    expect(body).toContain('Objet introuvable');
    expect(body).toContain('class="media-placeholder"');
    const skeleton = render(WhiteboardPreview, { props: { scene: buildPreviewScene(doc), skeleton: true } }).body;
    expect(skeleton).not.toContain('Cadre');
    expect(skeleton).not.toContain('Objet introuvable');
  });
});
