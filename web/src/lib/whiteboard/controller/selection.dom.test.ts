import type Konva from 'konva';
import { describe, expect, it, vi } from 'vitest';
import type * as Y from 'yjs';
import { insertElement, updateElement } from '../model/document';
import { NODE_NAMES } from '../render/element-base';
import type { TestBoard } from './testing/board';
import { boardsPerTest } from './testing/each-test';

const board = boardsPerTest();

const add = (doc: Y.Doc, element: Record<string, unknown> & { id: string; type: string }) => insertElement(doc, { width: 100, height: 80, ...element }, 'seed');
/** Outline groups on the overlay layer (the transformer, previews and handles left out). */
const outlineGroups = (made: TestBoard) =>
  made.controller.overlayLayer.getChildren().filter((child) => child.getClassName() === 'Group' && child.name() !== 'wb-connect-handle') as Konva.Group[];

describe('hover', () => {
  it('outlines the whole group of the hovered element, and nothing over a selected one', () => {
    const made = board();
    add(made.doc, { id: 'a', type: 'note', x: 0, y: 0, groupId: 'G' });
    add(made.doc, { id: 'b', type: 'shape', x: 200, y: 0, groupId: 'G' });
    add(made.doc, { id: 'c', type: 'note', x: 400, y: 0 });
    const selection = made.controller.selection;
    selection.updateHover(made.controller.nodes.get('a')!, { idle: true, pointer: null });
    expect(selection.hoverId).toBe('a');
    expect(outlineGroups(made).map((group) => group.getChildren().length)).toEqual([2]);
    selection.selectIds(['c']);
    selection.updateHover(made.controller.nodes.get('c')!, { idle: true, pointer: null });
    expect(selection.hoverId).toBeNull();
    expect(outlineGroups(made)).toHaveLength(0);
  });

  it('shows no outline while a gesture runs or on a read-only board', () => {
    const made = board();
    add(made.doc, { id: 'a', type: 'note', x: 0, y: 0 });
    made.controller.selection.updateHover(made.controller.nodes.get('a')!, { idle: false, pointer: null });
    expect(made.controller.selection.hoverId).toBeNull();
    const viewer = board({ readonly: true });
    add(viewer.doc, { id: 'a', type: 'note', x: 0, y: 0 });
    viewer.controller.selection.updateHover(viewer.controller.nodes.get('a')!, { idle: true, pointer: null });
    expect(viewer.controller.selection.hoverId).toBeNull();
  });

  // The vote icon a member may press shows on the note under the pointer, only while nothing else is under way.
  it.each([
    ['at rest', {}, true, 'n'],
    ['while a gesture runs', {}, false, null],
    ['on a read-only board', { readonly: true }, true, null],
    ['for no known member', { userKey: null }, true, null]
  ])('offers the vote on a hovered note %s', (_label, options, idle, expected) => {
    const made = board({ userKey: 'u1', ...options });
    add(made.doc, { id: 'n', type: 'note', x: 0, y: 0 });
    made.controller.selection.updateHover(made.controller.nodes.get('n')!, { idle, pointer: null });
    expect(made.controller.selection.voteHoverId).toBe(expected);
  });
});

describe('the cursor over a control', () => {
  it.each([
    ['select', 'pointer'],
    ['pen', 'crosshair']
  ])('under the %s tool shows the %s cursor', (tool, cursor) => {
    const made = board();
    add(made.doc, { id: 'u', type: 'note', x: 0, y: 0, linkUrl: 'https://exemple.fr/' });
    made.controller.setTool(tool);
    const badge = made.controller.nodes.get('u')!.findOne(`.${NODE_NAMES.linkBadge}`)!;
    made.controller.selection.updateHover(badge, { idle: true, pointer: null });
    expect(made.container.style.cursor).toBe(cursor);
  });

  it("a member's vote icon shows the pointer, the note's body does not", () => {
    const made = board({ userKey: 'u1' });
    add(made.doc, { id: 'n', type: 'note', x: 0, y: 0 });
    const note = made.controller.nodes.get('n')!;
    made.controller.selection.updateHover(note.findOne(`.${NODE_NAMES.voteIcon}`)!, { idle: true, pointer: null });
    expect(made.container.style.cursor).toBe('pointer');
    made.controller.selection.updateHover(note, { idle: true, pointer: null });
    expect(made.container.style.cursor).toBe('default');
  });
});

describe('the marquee preview', () => {
  it('outlines would-be hits not yet selected, nothing for 2 × 2, and redraws only when the hits change', () => {
    const made = board();
    add(made.doc, { id: 'a', type: 'note', x: 0, y: 0 });
    add(made.doc, { id: 'b', type: 'note', x: 150, y: 0 });
    const selection = made.controller.selection;
    selection.selectIds(['b']);
    selection.previewMarqueeHits({ x: 50, y: 50, width: 2, height: 2 });
    expect(outlineGroups(made)).toHaveLength(0);
    selection.previewMarqueeHits({ x: 50, y: 50, width: 150, height: 10 });
    const first = outlineGroups(made);
    expect(first.map((group) => group.getChildren().length)).toEqual([1]);
    selection.previewMarqueeHits({ x: 40, y: 40, width: 160, height: 12 });
    expect(outlineGroups(made)[0]).toBe(first[0]);
    selection.clearMarqueeOutline();
    expect(outlineGroups(made)).toHaveLength(0);
  });
});

describe('the transformer after a selection change', () => {
  it('holds a single text by its two side anchors, restyled as edge bars, and tells the screen', () => {
    const onSelectionChange = vi.fn();
    const made = board({ onSelectionChange });
    add(made.doc, { id: 't', type: 'text', x: 0, y: 0, width: 200, text: 'bonjour' });
    made.controller.selection.selectIds(['t']);
    const transformer = made.controller.transformer;
    expect(transformer.nodes().map((node) => node.id())).toEqual(['t']);
    expect(transformer.enabledAnchors()).toEqual(['middle-left', 'middle-right']);
    expect(made.controller.selection.rotateAllowed).toBe(true);
    const edge = transformer.findOne('.middle-left') as Konva.Rect;
    expect([edge.width(), edge.fill()]).toEqual([10, 'rgba(0,0,0,0.001)']);
    expect(onSelectionChange.mock.calls.at(-1)?.[0].map((element: { id: string }) => element.id)).toEqual(['t']);
    expect(made.controller.selection.readingCursorId).toBe('t');
  });

  it('lets a locked element leave the frame as soon as a peer locks it', () => {
    const made = board();
    add(made.doc, { id: 'n', type: 'note', x: 0, y: 0 });
    made.controller.selection.selectIds(['n']);
    expect(made.controller.transformer.nodes()).toHaveLength(1);
    expect(made.controller.selection.rotateAllowed).toBe(false);
    updateElement(made.doc, 'n', { locked: true }, 'peer');
    expect(made.controller.transformer.nodes()).toHaveLength(0);
    expect([...made.controller.selection.ids]).toEqual(['n']);
  });

  it('drops an element a peer deleted', () => {
    const made = board();
    add(made.doc, { id: 'n', type: 'note', x: 0, y: 0 });
    made.controller.selection.selectIds(['n']);
    made.doc.transact(() => made.doc.getMap('elements').delete('n'), 'peer');
    expect([...made.controller.selection.ids]).toEqual([]);
    expect(made.controller.transformer.nodes()).toHaveLength(0);
  });
});

describe('group focus', () => {
  it('frames the focused group and ends when its members are gone', () => {
    const made = board();
    add(made.doc, { id: 'a', type: 'note', x: 0, y: 0, groupId: 'G' });
    add(made.doc, { id: 'b', type: 'note', x: 200, y: 0, groupId: 'G' });
    const selection = made.controller.selection;
    selection.enterGroupFocus('G', 'a');
    const frame = made.controller.overlayLayer.getChildren().find((child) => child.getClassName() === 'Rect') as Konva.Rect;
    expect([frame.x(), frame.width(), frame.listening()]).toEqual([-8, 316, false]);
    expect(selection.expandGroups(['a'])).toEqual(new Set(['a']));
    made.doc.transact(() => {
      made.doc.getMap('elements').delete('a');
      made.doc.getMap('elements').delete('b');
    }, 'peer');
    selection.refreshGroupFocusFrame();
    expect(selection.focusedGroup).toBeNull();
  });
});
