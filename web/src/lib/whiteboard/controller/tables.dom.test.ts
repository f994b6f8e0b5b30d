import { describe, expect, it, vi } from 'vitest';
import type Konva from 'konva';
import { emptyTableDocument, tableModelFromFragment } from '$lib/editor/schema/small';
import { allCells, cellBlockType, loadTableEditing } from '$lib/editor/nodes/table';
import { CellSelection } from '@tiptap/pm/tables';
import * as Y from 'yjs';
import { TextSelection } from '@tiptap/pm/state';
import { tableSchema } from '$lib/editor/schema/small';
import { buildFragment } from '$lib/editor/schema/fragment-reading';
import { boardElements, elementSnapshot, elementTableFragment, insertElement } from '../model/document';
import { installBoardEnvironment } from './testing/board';
import { boardsPerTest } from './testing/each-test';
import { inputOf } from './input';
import type { TestBoard } from './testing/board';
import { keyDown, pointerEvent, PointerDriver } from './testing/pointer';

const board = boardsPerTest();

function withLayer(): TestBoard {
  const layer = document.createElement('div');
  document.body.append(layer);
  return board({ editorLayerEl: layer });
}

const seedTable = (made: TestBoard, id: string, x = 0) =>
  insertElement(made.doc, { id, type: 'table', x, y: 0, width: 480, height: 120, tableJson: emptyTableDocument() }, 'seed');
const stored = (made: TestBoard, id: string) => elementSnapshot(boardElements(made.doc).get(id)!);
const widths = (made: TestBoard, id: string) => tableModelFromFragment(elementTableFragment(boardElements(made.doc).get(id)!)!).columnWidths;

/** A finished transformer drag of one table: the node stretched by `scaleX` from the given anchor. */
function dragTable(made: TestBoard, id: string, anchor: string, scaleX: number, x?: number): void {
  const c = made.controller;
  const node = c.nodes.get(id)! as Konva.Group;
  c.transformer.nodes([node]);
  vi.spyOn(c.transformer, 'getActiveAnchor').mockReturnValue(anchor);
  c.transformer.fire('transformstart');
  node.scale({ x: scaleX, y: anchor.startsWith('middle') ? 1 : scaleX });
  if (x !== undefined) node.x(x);
  c.transformer.fire('transform');
  inputOf(c)!.commitResize();
}

describe('tables on the board', () => {
  it('a new table is 480 × 120 centred on the click, then takes its measured size without an undo step', () => {
    const frames = installBoardEnvironment();
    const made = withLayer();
    const id = made.controller.createTable({ x: 500, y: 300 });
    expect(stored(made, id)).toMatchObject({ x: 260, y: 240, width: 480, height: 120 });
    const steps = made.controller.history.undoManager.undoStack.length;
    frames.flushAll();
    const after = stored(made, id);
    expect(after.width).toBe(480);
    expect(after.height).not.toBe(120);
    expect(made.controller.history.undoManager.undoStack.length).toBe(steps);
    // The editor opened on the first cell meanwhile.
    expect(made.controller.editingTableId).toBe(id);
    made.controller.closeTableEditor();
    made.controller.undo();
    expect(boardElements(made.doc).has(id)).toBe(false);
  });

  it.each([
    ['right side +50', 'middle-right', 530 / 480, undefined, [160, 160, 210], 0, 530],
    ['left side −50', 'middle-left', 430 / 480, 50, [110, 160, 160], 50, 430],
    ['left side −200 stops at 40', 'middle-left', 280 / 480, 200, [40, 160, 160], 120, 360]
  ])('%s resizes the edge column, keeping the right edge for the first', (_name, anchor, scaleX, x, columns, left, width) => {
    const made = withLayer();
    seedTable(made, 't');
    dragTable(made, 't', anchor, scaleX, x);
    expect(widths(made, 't')).toEqual(columns);
    expect(stored(made, 't')).toMatchObject({ x: left, width });
    expect(made.controller.nodes.get('t')!.scaleX()).toBe(1);
  });

  it.each([
    [2, 2],
    [20, 8],
    [0.01, 0.2]
  ])('a corner drag by %s zooms the table to %s', (by, scale) => {
    const made = withLayer();
    seedTable(made, 't');
    dragTable(made, 't', 'bottom-right', by);
    expect(stored(made, 't')).toMatchObject({ scale, width: 480 * scale, height: 120 * scale });
  });

  it('a side drag draws the table with the column already resized, counter-scaled', () => {
    const made = withLayer();
    seedTable(made, 't');
    const c = made.controller;
    const node = c.nodes.get('t')! as Konva.Group;
    c.transformer.nodes([node]);
    vi.spyOn(c.transformer, 'getActiveAnchor').mockReturnValue('middle-right');
    c.transformer.fire('transformstart');
    node.scaleX(2);
    c.transformer.fire('transform');
    const drawn = node.findOne('.wb-table')!;
    expect([drawn.width(), drawn.scaleX()]).toEqual([960, 0.5]);
  });

  it('block types toggle back to paragraphs, lines need exactly one table, bold on two tables is one undo step', () => {
    const made = withLayer();
    seedTable(made, 'a');
    seedTable(made, 'b', 600);
    const c = made.controller;
    c.setSelection(['a', 'b']);
    const kinds = (id: string) => allCells(buildFragment(elementTableFragment(boardElements(made.doc).get(id)!)!, tableSchema()).doc).map((cell) => cellBlockType(cell.node));
    c.setTableBlockType('bullet');
    expect(new Set([...kinds('a'), ...kinds('b')])).toEqual(new Set(['bullet']));
    c.setTableBlockType('bullet');
    expect(new Set([...kinds('a'), ...kinds('b')])).toEqual(new Set(['paragraph']));

    expect(c.addTableLine('row')).toBe(false);
    c.setSelection(['a']);
    expect(c.addTableLine('row')).toBe(true);
    expect(tableModelFromFragment(elementTableFragment(boardElements(made.doc).get('a')!)!).rows.length).toBe(4);

    c.setSelection(['a', 'b']);
    c.history.undoManager.stopCapturing();
    c.applyTableStyle({ bold: false });
    expect([c.tableStyleOf('a')?.bold, c.tableStyleOf('b')?.bold]).toEqual([false, false]);
    c.undo();
    expect([c.tableStyleOf('a')?.bold, c.tableStyleOf('b')?.bold]).toEqual(['mixed', 'mixed']);
  });

  it.each([
    ['new style', (made: TestBoard) => made.controller.applyTableStyle({ bold: true })],
    ['new block type', (made: TestBoard) => made.controller.setTableBlockType('bullet')],
    ['new row', (made: TestBoard) => made.controller.addTableLine('row')]
  ])('a read-only board gives a selected table no %s', (_what, edit) => {
    const layer = document.createElement('div');
    document.body.append(layer);
    const made = board({ editorLayerEl: layer, readonly: true });
    seedTable(made, 'a');
    made.controller.setSelection(['a']);
    expect(made.controller.getSelection()).toEqual(['a']);
    const before = JSON.stringify(boardElements(made.doc).toJSON());
    expect(edit(made)).toBe(false);
    expect(JSON.stringify(boardElements(made.doc).toJSON())).toBe(before);
  });

  it.each([
    ['stores the size its content takes', false, true],
    ['on a read-only board stores nothing', true, false]
  ])('a table measured %s', (_label, readonly, changed) => {
    const frames = installBoardEnvironment();
    const made = board({ readonly });
    seedTable(made, 't');
    const size = () => [stored(made, 't').width, stored(made, 't').height];
    const before = size();
    made.controller.tables.scheduleTableSize('t');
    frames.flushAll();
    expect(size().join() !== before.join()).toBe(changed);
  });

  it('the stored size follows a content change, its undo and its redo, without an undo step of its own', () => {
    const frames = installBoardEnvironment();
    const made = withLayer();
    seedTable(made, 't');
    made.controller.tables.scheduleTableSize('t');
    frames.flushAll();
    const start = stored(made, 't').height as number;
    made.controller.setSelection(['t']);
    made.controller.addTableLine('row');
    frames.flushAll();
    const grown = stored(made, 't').height as number;
    expect(grown).toBeGreaterThan(start);
    made.controller.undo();
    frames.flushAll();
    expect(stored(made, 't').height).toBe(start);
    made.controller.redo();
    frames.flushAll();
    expect(stored(made, 't').height).toBe(grown);
    made.controller.undo();
    expect(made.controller.history.canUndo()).toBe(false);
  });

  it.each([
    ['at once', false],
    ['once the drag of the table here lets go', true]
  ])("a peer's content change is drawn here %s, its stored size left to the peer", (_label, dragged) => {
    const frames = installBoardEnvironment();
    const made = withLayer();
    seedTable(made, 't');
    const peerDoc = new Y.Doc();
    Y.applyUpdate(peerDoc, Y.encodeStateAsUpdate(made.doc));
    made.doc.on('update', (update: Uint8Array, origin: unknown) => {
      if (origin !== 'peer') Y.applyUpdate(peerDoc, update, 'here');
    });
    peerDoc.on('update', (update: Uint8Array, origin: unknown) => {
      if (origin !== 'here') Y.applyUpdate(made.doc, update, 'peer');
    });
    const peer = board({ doc: peerDoc });
    frames.flushAll();
    const node = made.controller.nodes.get('t');
    const written: unknown[] = [];
    made.doc.on('afterTransaction', (transaction: Y.Transaction) => {
      if (transaction.local && transaction.changed.size > 0) written.push(transaction.origin);
    });
    if (dragged) made.controller.setDragging(['t']);
    peer.controller.setSelection(['t']);
    peer.controller.addTableLine('row');
    expect(made.controller.nodes.get('t') === node).toBe(dragged);
    const height = stored(made, 't').height;
    // The peer leaves before it measures its change: the stored size stays as it wrote it.
    peer.controller.destroy();
    frames.flushAll();
    expect(made.controller.nodes.get('t') === node).toBe(dragged);
    made.controller.clearDragging();
    frames.flushAll();
    expect(made.controller.nodes.get('t')).not.toBe(node);
    expect(stored(made, 't').height).toBe(height);
    expect(written).toEqual([]);
  });

  it('the stored size follows typing in the open editor', () => {
    const frames = installBoardEnvironment();
    const made = withLayer();
    seedTable(made, 't');
    made.controller.tables.scheduleTableSize('t');
    frames.flushAll();
    const start = stored(made, 't').height as number;
    expect(made.controller.openTableEditor('t', null)).toBe(true);
    const editor = made.controller.tables.tableEditor!.overlay.editor;
    const cell = allCells(editor.state.doc)[0];
    editor.commands.insertContentAt(cell.pos + 2, 'une ligne<br>puis une autre<br>et une troisième');
    frames.flushAll();
    expect(made.controller.editingTableId).toBe('t');
    expect(stored(made, 't').height as number).toBeGreaterThan(start);
  });

  it('the editor opens over the table at its zoom and closing it ends one undo step', () => {
    const made = withLayer();
    seedTable(made, 't');
    boardElements(made.doc).get('t')!.set('scale', 2);
    const onTableEditorChange = vi.fn();
    (made.controller.options as { onTableEditorChange?: unknown }).onTableEditorChange = onTableEditorChange;
    expect(made.controller.openTableEditor('t', null)).toBe(true);
    const overlay = made.controller.tables.tableEditor!.overlay;
    expect(overlay.element.style.transform).toContain('scale(2)');
    expect(onTableEditorChange).toHaveBeenCalledWith(expect.objectContaining({ id: 't' }));
    expect(made.controller.history.isSessionOpen()).toBe(true);
    made.controller.closeEditors();
    expect(made.controller.history.isSessionOpen()).toBe(false);
    expect(onTableEditorChange).toHaveBeenLastCalledWith(null);
  });
});

describe('a double click on a filled cell, then Escape, then a tool key', () => {
  /** A table whose first cell holds "abc". */
  const filledTable = (made: TestBoard) => {
    const json = emptyTableDocument();
    json.content![0].content![0].content![0].content = [{ type: 'paragraph', content: [{ type: 'text', text: 'abc' }] }];
    insertElement(made.doc, { id: 't', type: 'table', x: 0, y: 0, width: 480, height: 120, tableJson: json }, 'seed');
  };
  const firstCellText = (made: TestBoard) => tableModelFromFragment(elementTableFragment(boardElements(made.doc).get('t')!)!).rows[0][0].blocks;

  // On a table already selected, the double click's first click opens the editor on the cell: its
  // second press then lands on that editor, on the cell it has just selected.
  it.each([
    ['the table not selected before', false],
    ['the table selected before', true]
  ])('%s: the cell is selected, Escape closes the editor, the key takes its tool and the cell keeps "abc"', async (_case, selected) => {
    await loadTableEditing();
    const made = withLayer();
    filledTable(made);
    const c = made.controller;
    if (selected) c.setSelection(['t']);
    const driver = new PointerDriver(c, inputOf(c)!);
    const at = { x: 20, y: 12 };
    const overlay = () => c.tables.tableEditor?.overlay ?? null;
    const onBoard = (type: 'click' | 'dblclick') => {
      if (type === 'click') driver.click('t', at);
      else inputOf(c)!.onDblClick({ evt: pointerEvent('dblclick', at), target: driver.targetOf('t') } as never);
    };
    onBoard('click');
    const open = overlay();
    if (open) {
      // The second press, on the editor: unless the page keeps it from doing so, the browser puts the caret there.
      const editor = open.editor;
      const cell = open.element.querySelector('th, td')!;
      const press = new MouseEvent('mousedown', { button: 0, buttons: 1, detail: 2, clientX: at.x, clientY: at.y, bubbles: true, cancelable: true });
      cell.dispatchEvent(press);
      if (!press.defaultPrevented) editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 5)));
      cell.dispatchEvent(new MouseEvent('mouseup', { button: 0, detail: 2, clientX: at.x, clientY: at.y, bubbles: true, cancelable: true }));
      cell.dispatchEvent(new MouseEvent('dblclick', { button: 0, detail: 2, clientX: at.x, clientY: at.y, bubbles: true, cancelable: true }));
    } else {
      onBoard('click');
      onBoard('dblclick');
    }
    expect(c.editingTableId).toBe('t');
    expect(overlay()!.editor.state.selection).toBeInstanceOf(CellSelection);
    overlay()!.editor.view.dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true, cancelable: true }));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(c.editingTableId).toBeNull();
    keyDown('n');
    expect(c.tool).toBe('note');
    expect(firstCellText(made)).toEqual([{ kind: 'paragraph', runs: [{ text: 'abc' }] }]);
  });
});
