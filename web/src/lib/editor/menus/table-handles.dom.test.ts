import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import type { Editor, JSONContent } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { CellSelection } from '@tiptap/pm/tables';
import { openRichTextEditor } from '../schema/rich-text';
import { cleanup, click, query, render, settle } from '$lib/ui/testing/dom';
import { clipToWrapper, moveTableRow } from './table-handles';
import TableRowColumnHandles from './TableRowColumnHandles.svelte';

const p = (text: string): JSONContent => ({ type: 'paragraph', content: [{ type: 'text', text }] });
const c = (text: string, type = 'tableCell'): JSONContent => ({ type, content: [p(text)] });
const row = (...cells: JSONContent[]): JSONContent => ({ type: 'tableRow', content: cells });
const table = (...rows: JSONContent[]): JSONContent => ({ type: 'table', content: rows });

let editors: Editor[] = [];
afterEach(() => {
  cleanup();
  for (const e of editors) e.destroy();
  editors = [];
  vi.restoreAllMocks();
});

function open(content: JSONContent[], host?: HTMLElement): Editor {
  const element = document.createElement('div');
  (host ?? document.body).append(element);
  const { editor } = openRichTextEditor({ element, document: new Y.Doc() });
  editor.commands.setContent({ type: 'doc', content });
  vi.spyOn(editor.view, 'focus').mockImplementation(() => {});
  editors.push(editor);
  return editor;
}
const kids = (node: JSONContent | undefined): JSONContent[] => (node?.content as JSONContent[] | undefined) ?? [];
const firstColumn = (editor: Editor) => kids(editor.getJSON().content![0]).map((r) => kids(kids(kids(r)[0])[0])[0].text);

describe('moving a table row', () => {
  const withHeader = () => [table(row(c('h', 'tableHeader'), c('h2', 'tableHeader')), row(c('a'), c('1')), row(c('b'), c('2')), row(c('c'), c('3')))];
  it.each([
    ['down', 1, 3, ['h', 'b', 'c', 'a']],
    ['up', 3, 1, ['h', 'c', 'a', 'b']],
    ['above the header: first among the body rows', 3, 0, ['h', 'c', 'a', 'b']],
    ['past the end: last', 1, 9, ['h', 'b', 'c', 'a']]
  ])('%s', (_name, from, to, order) => {
    const editor = open(withHeader());
    const tr = moveTableRow(editor.state, 0, from, to);
    expect(tr?.steps.length).toBe(2);
    editor.view.dispatch(tr!);
    expect(firstColumn(editor)).toEqual(order);
  });

  it.each([
    ['the header row', 0, 2],
    ['onto itself', 2, 2],
    ['out of range', 7, 1],
    ['onto the header slot from the first body row', 1, 0]
  ])('moves nothing: %s', (_name, from, to) => {
    const editor = open(withHeader());
    expect(moveTableRow(editor.state, 0, from, to)).toBeNull();
  });

  it('a table without a header row lets its first row move; another node moves nothing', () => {
    const editor = open([table(row(c('a')), row(c('b'))), p('x')]);
    editor.view.dispatch(moveTableRow(editor.state, 0, 0, 1)!);
    expect(firstColumn(editor)).toEqual(['b', 'a']);
    expect(moveTableRow(editor.state, editor.state.doc.child(0).nodeSize, 0, 1)).toBeNull();
  });

  it.each([
    [{ left: 0, right: 500, top: 0, bottom: 10 }, { left: 100, right: 300 }, { left: 100, right: 300, top: 0, bottom: 10 }],
    [{ left: 300, right: 500, top: 0, bottom: 10 }, { left: 100, right: 300.5 }, null],
    [{ left: 0, right: 50, top: 0, bottom: 10 }, null, { left: 0, right: 50, top: 0, bottom: 10 }]
  ])('clips %j to %j', (rect, wrapper, clipped) => {
    expect(clipToWrapper(rect, wrapper)).toEqual(clipped);
  });
});

describe('table overlay', () => {
  // happy-dom lays nothing out: every element gets one box.
  const laidOut = () =>
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockReturnValue({ left: 10, top: 10, right: 210, bottom: 40, width: 200, height: 30, x: 10, y: 10, toJSON: () => ({}) } as DOMRect);
  const hover = async (el: Element) => {
    el.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
    await settle();
  };

  it('hovering a cell shows both handles and the strips; a short press on the row handle opens its menu, which deletes the row', async () => {
    const editor = open([table(row(c('a'), c('1')), row(c('b'), c('2')))]);
    laidOut();
    render(TableRowColumnHandles, { editor, editorElement: editor.view.dom as HTMLElement });
    await hover(editor.view.dom.querySelectorAll('td')[2]);
    expect(document.querySelector('.table-row-handle')?.getAttribute('title')).toBe('Glisser pour déplacer · cliquer pour les options');
    expect(document.querySelector('.table-col-handle')?.getAttribute('title')).toBe('Options de colonne');
    expect(query('.table-add-row').title).toBe('Ajouter une ligne');
    const handle = query('.table-row-handle');
    handle.dispatchEvent(new PointerEvent('pointerdown', { button: 0, clientY: 100, bubbles: true }));
    window.dispatchEvent(new PointerEvent('pointermove', { clientY: 103 }));
    window.dispatchEvent(new PointerEvent('pointerup', { clientY: 103 }));
    await click(handle);
    expect(query('.table-ctx-item').textContent).toBe('Supprimer la ligne');
    await click(query('.table-ctx-item'));
    expect(firstColumn(editor)).toEqual(['a']);
  });

  it('puts its overlay in the pane that scrolls the editor, to scroll with its tables, and in the body when the page itself scrolls', () => {
    const pane = document.createElement('div');
    pane.style.overflowY = 'auto';
    document.body.append(pane);
    const inPane = open([table(row(c('a')))], pane);
    render(TableRowColumnHandles, { editor: inPane, editorElement: inPane.view.dom as HTMLElement });
    const onPage = open([table(row(c('b')))]);
    render(TableRowColumnHandles, { editor: onPage, editorElement: onPage.view.dom as HTMLElement });
    expect([...document.querySelectorAll('.table-overlay')].map((overlay) => overlay.parentElement)).toEqual([pane, document.body]);
  });

  it("a click elsewhere closes a row's menu", async () => {
    const editor = open([table(row(c('a'), c('1')), row(c('b'), c('2')))]);
    laidOut();
    render(TableRowColumnHandles, { editor, editorElement: editor.view.dom as HTMLElement });
    await hover(editor.view.dom.querySelectorAll('td')[2]);
    await click(query('.table-row-handle'));
    expect(document.querySelector('.table-ctx-menu')).not.toBeNull();
    await click(document.body);
    expect(document.querySelector('.table-ctx-menu')).toBeNull();
    expect(firstColumn(editor)).toEqual(['a', 'b']);
  });

  it('the strips add a row after the last and a column after the last cell', async () => {
    const editor = open([table(row(c('a'), c('1')), row(c('b'), c('2')))]);
    laidOut();
    render(TableRowColumnHandles, { editor, editorElement: editor.view.dom as HTMLElement });
    await hover(editor.view.dom.querySelector('td')!);
    await click(query('.table-add-row'));
    expect(editor.getJSON().content![0].content).toHaveLength(3);
    await hover(editor.view.dom.querySelector('td')!);
    await click(query('.table-add-col'));
    expect(kids(kids(editor.getJSON().content![0])[0])).toHaveLength(3);
  });

  it('in a collection table "+" asks the view for an object, rows without an object get no handle, no column handle or strip', async () => {
    const view = document.createElement('div');
    view.setAttribute('data-collectionview', '');
    document.body.append(view);
    view.innerHTML = '<div class="tableWrapper"><table><tbody><tr data-object-id="o1"><td>A</td></tr><tr><td>B</td></tr></tbody></table></div>';
    const editor = open([p('x')]);
    laidOut();
    const added = vi.fn();
    view.addEventListener('collectionaddobject', added);
    render(TableRowColumnHandles, { editor, editorElement: view });
    const cells = view.querySelectorAll('td');
    await hover(cells[0]);
    expect(document.querySelector('.table-row-handle')).not.toBeNull();
    expect(document.querySelector('.table-col-handle')).toBeNull();
    expect(document.querySelector('.table-add-col')).toBeNull();
    expect(query('.table-add-row').title).toBe('Ajouter un objet');
    await click(query('.table-add-row'));
    expect(added).toHaveBeenCalledOnce();
    const trashed = vi.fn();
    view.addEventListener('collectiontrashobject', (e) => trashed((e as CustomEvent).detail));
    await click(query('.table-row-handle'));
    expect(query('.table-ctx-item').textContent).toBe('Mettre à la corbeille');
    await click(query('.table-ctx-item'));
    expect(trashed).toHaveBeenCalledWith({ objectId: 'o1' });
    await hover(cells[1]);
    expect(document.querySelector('.table-row-handle')).toBeNull();
  });

  it('while the live editor is hidden behind a read-only past version, the pointer over the version\'s table brings no strip', async () => {
    const live = document.createElement('div');
    document.body.append(live);
    const editor = open([table(row(c('a'), c('1')))], live);
    const past = open([table(row(c('ancien'), c('0')))]);
    past.setEditable(false);
    laidOut();
    render(TableRowColumnHandles, { editor, editorElement: editor.view.dom as HTMLElement });
    await hover(editor.view.dom.querySelector('td')!);
    expect(document.querySelector('.table-add-row')).not.toBeNull();
    live.hidden = true;
    await hover(past.view.dom.querySelector('td')!);
    expect(document.querySelector('.table-handle, .table-add-btn, .table-selection-overlay')).toBeNull();
    live.hidden = false;
    await hover(editor.view.dom.querySelector('td')!);
    expect(document.querySelector('.table-add-row')).not.toBeNull();
  });

  it('frames the selected cells, else the cell holding the caret, and nothing while the caret is outside a table', async () => {
    // « avant » (0–7), then the cells a (9), 1 (14), b (21), 2 (26), each 100 × 30 in a grid; the rest one large box.
    const editor = open([p('avant'), table(row(c('a'), c('1')), row(c('b'), c('2')))]);
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      const i = [...document.querySelectorAll('td')].indexOf(this as HTMLTableCellElement);
      const [left, top, right, bottom] = i < 0 ? [0, 0, 1000, 1000] : [10 + 100 * (i % 2), 10 + 30 * Math.floor(i / 2), 110 + 100 * (i % 2), 40 + 30 * Math.floor(i / 2)];
      return { left, top, right, bottom, width: right - left, height: bottom - top, x: left, y: top, toJSON: () => ({}) } as DOMRect;
    });
    render(TableRowColumnHandles, { editor, editorElement: editor.view.dom as HTMLElement });
    const framed = async (selection: (doc: Editor['state']['doc']) => Editor['state']['selection']) => {
      editor.view.dispatch(editor.state.tr.setSelection(selection(editor.state.doc)));
      await settle();
      const overlay = document.querySelector<HTMLElement>('.table-selection-overlay');
      return overlay && [overlay.style.left, overlay.style.top, overlay.style.width, overlay.style.height].join(' ');
    };
    expect(await framed((doc) => CellSelection.create(doc, 9, 26))).toBe('10px 10px 200px 60px');
    expect(await framed((doc) => TextSelection.create(doc, 28))).toBe('110px 40px 100px 30px');
    expect(await framed((doc) => TextSelection.create(doc, 3))).toBeNull();
    editor.view.dispatch(editor.state.tr.insertText('!', 6));
    await settle();
    expect(document.querySelector('.table-selection-overlay')).toBeNull();
  });

  it('a read-only editor shows no handle or strip on hover', async () => {
    const editor = open([table(row(c('a')))]);
    editor.setEditable(false);
    render(TableRowColumnHandles, { editor, editorElement: editor.view.dom as HTMLElement });
    await hover(editor.view.dom.querySelector('td')!);
    expect(document.querySelector('.table-handle, .table-add-btn')).toBeNull();
  });
});
