import { readFileSync } from 'node:fs';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import type { Editor, JSONContent } from '@tiptap/core';
import { NodeSelection, TextSelection } from '@tiptap/pm/state';
import { CellSelection } from '@tiptap/pm/tables';
import { yUndoPluginKey } from '@tiptap/y-tiptap';
import { openRichTextEditor } from '../schema/rich-text';
import { cleanup, click, press, query, render, settle, type } from '$lib/ui/testing/dom';
import { allCells, cellFormattingState, toggleCellsBlockType } from '../nodes/table';
import { pushPopover } from '$lib/ui/placement';
import { chooseBar, selectionLook, typedLinkAddress } from './bubble';
import { ColorPreview, colorPreviewKey, setColorPreview } from './color-preview';
import RichTextBubbleMenu from './RichTextBubbleMenu.svelte';

const p = (...content: JSONContent[]): JSONContent => ({ type: 'paragraph', content });
const t = (text: string, marks?: JSONContent['marks']): JSONContent => ({ type: 'text', text, ...(marks ? { marks } : {}) });
const cell = (text: string, attrs: Record<string, unknown> = {}): JSONContent => ({ type: 'tableCell', attrs, content: [p(t(text))] });
const table = (...rows: JSONContent[][]): JSONContent => ({ type: 'table', content: rows.map((cells) => ({ type: 'tableRow', content: cells })) });

/** A computed colour as #rrggbb, whether the engine gives it as written or as rgb(). */
function cssHex(value: string): string {
  const rgb = /^rgba?\((\d+),\s*(\d+),\s*(\d+)/.exec(value);
  return rgb ? '#' + rgb.slice(1, 4).map((n) => Number(n).toString(16).padStart(2, '0')).join('') : value.toLowerCase();
}

let editors: Editor[] = [];
afterEach(() => {
  cleanup();
  for (const e of editors) e.destroy();
  editors = [];
  vi.restoreAllMocks();
});

function open(content: JSONContent[]): Editor {
  const element = document.createElement('div');
  document.body.append(element);
  const { editor } = openRichTextEditor({ element, document: new Y.Doc(), extensions: [ColorPreview] });
  editor.commands.setContent({ type: 'doc', content });
  (yUndoPluginKey.getState(editor.state) as { undoManager: { stopCapturing(): void } }).undoManager.stopCapturing();
  editors.push(editor);
  return editor;
}
const undoDepth = (editor: Editor) => (yUndoPluginKey.getState(editor.state) as { undoManager: { undoStack: unknown[] } }).undoManager.undoStack.length;
const select = (editor: Editor, from: number, to: number) => editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, from, to)));
function selectCells(editor: Editor, first: number, last: number) {
  const cells = allCells(editor.state.doc);
  editor.view.dispatch(editor.state.tr.setSelection(CellSelection.create(editor.state.doc, cells[first].pos, cells[last].pos)));
}

describe('which bar a selection shows', () => {
  it('an empty selection shows nothing and forgets the dismissal; the dismissed range stays hidden until it changes', () => {
    const editor = open([p(t('un mot ici'))]);
    select(editor, 1, 1);
    expect(chooseBar(editor.state, true, { from: 1, to: 3 }, false)).toEqual({ bar: 'none', dismissed: null });
    select(editor, 4, 7);
    expect(chooseBar(editor.state, true, null, false)).toEqual({ bar: 'text', dismissed: null });
    expect(chooseBar(editor.state, true, { from: 4, to: 7 }, false)).toEqual({ bar: 'none', dismissed: { from: 4, to: 7 } });
    expect(chooseBar(editor.state, true, { from: 4, to: 8 }, false)).toEqual({ bar: 'text', dismissed: null });
    expect(chooseBar(editor.state, false, null, false).bar).toBe('none');
  });

  it('a block with no text of its own, picked whole, shows no text bar; a picked paragraph still does', () => {
    const editor = open([
      p(t('avant')),
      { type: 'collectionView', attrs: { viewType: 'table', source: 'manual' } },
      { type: 'horizontalRule' },
      p(t('après'))
    ]);
    const cases: [string, string][] = [
      ['collectionView', 'none'],
      ['horizontalRule', 'none'],
      ['paragraph', 'text']
    ];
    for (const [name, bar] of cases) {
      let at = -1;
      editor.state.doc.forEach((node, offset) => {
        if (at < 0 && node.type.name === name) at = offset;
      });
      editor.view.dispatch(editor.state.tr.setSelection(NodeSelection.create(editor.state.doc, at)));
      expect(chooseBar(editor.state, true, null, false).bar, name).toBe(bar);
    }
  });

  it('selected cells show the cell bar, only when they are marked on screen', () => {
    const editor = open([table([cell('a'), cell('b')], [cell('c'), cell('d')])]);
    selectCells(editor, 0, 3);
    expect(chooseBar(editor.state, true, null, true).bar).toBe('cell');
    expect(chooseBar(editor.state, true, null, false).bar).toBe('none');
  });

  it('a selection inside one cell takes bold, italic, strike and colour from the cell style', () => {
    const editor = open([table([cell('abc', { bold: true, textColor: '#387dc9' }), cell('d')]), p(t('x', [{ type: 'italic' }]))]);
    select(editor, 4, 6);
    const look = selectionLook(editor);
    expect(look.fmt).toMatchObject({ bold: true, italic: false, code: false });
    expect(look.textColor).toBe('#387dc9');
  });

  it('colours reach the bar only when safe', () => {
    const editor = open([p(t('rouge', [{ type: 'textColor', attrs: { color: 'red;background:url(x)' } }, { type: 'highlight', attrs: { color: '#ffee00' } }]))]);
    select(editor, 2, 4);
    expect(selectionLook(editor)).toMatchObject({ textColor: null, highlight: '#ffee00' });
  });
});

describe('typed link addresses', () => {
  it.each([
    ['example.org', 'https://example.org/'],
    ['  HTTP://Example.org/a ', 'http://example.org/a'],
    ['https://x.fr', 'https://x.fr/'],
    ['javascript:alert(1)', null],
    ['', null],
    ['   ', null]
  ])('the typed address %j links to %j', (text, address) => {
    expect(typedLinkAddress(text)).toBe(address);
  });
});

describe('colour preview', () => {
  it('draws the colour over the range without a document change or an undo step; edits map it; an unsafe colour draws nothing', () => {
    const editor = open([p(t('bonjour le monde'))]);
    const before = JSON.stringify(editor.getJSON());
    const depth = undoDepth(editor);
    setColorPreview(editor, { from: 1, to: 8, mark: 'textColor', color: '#ff0000' });
    const span = editor.view.dom.querySelector<HTMLElement>('.color-preview.color-preview-text')!;
    expect(span.textContent).toBe('bonjour');
    expect(span.style.getPropertyValue('--preview-color')).toBe('#ff0000');
    expect(JSON.stringify(editor.getJSON())).toBe(before);
    expect(undoDepth(editor)).toBe(depth);
    editor.view.dispatch(editor.state.tr.insertText('XX', 1));
    expect(colorPreviewKey.getState(editor.state)).toMatchObject({ from: 3, to: 10 });
    editor.view.dispatch(editor.state.tr.delete(3, 10));
    expect(colorPreviewKey.getState(editor.state)).toBeNull();
    setColorPreview(editor, { from: 1, to: 3, mark: 'highlight', color: 'red;x:url(y)' });
    expect(editor.view.dom.querySelector('.color-preview')).toBeNull();
    setColorPreview(null, null);
  });
});

describe('the bubble menu', () => {
  const bar = () => document.querySelector('.bubble-menu.visible');
  const button = (label: string) => query<HTMLButtonElement>(`.bubble-menu button[aria-label="${label}"]`);

  it('shows over a selected word, Escape hides it until the selection changes, and bold is one undo step', async () => {
    const editor = open([p(t('un mot ici'))]);
    // happy-dom's own selection would be read back on focus, at its own time
    vi.spyOn(editor.view, 'focus').mockImplementation(() => {});
    render(RichTextBubbleMenu, { editor });
    select(editor, 4, 7);
    await settle();
    expect(bar()).not.toBeNull();
    expect(button('Gras (Ctrl+B)').getAttribute('aria-pressed')).toBe('false');
    await click(button('Gras (Ctrl+B)'));
    expect(editor.isActive('bold')).toBe(true);
    expect(button('Gras (Ctrl+B)').getAttribute('aria-pressed')).toBe('true');
    await press(document.body, 'Escape');
    expect(bar()).toBeNull();
    select(editor, 4, 7);
    await settle();
    expect(bar()).toBeNull();
    select(editor, 1, 3);
    await settle();
    expect(bar()).not.toBeNull();
    editor.commands.undo();
    expect(editor.getJSON().content![0].content).toEqual([t('un mot ici')]);
  });

  it.each([
    ['light', 'Encre', '#e8e8e6', 'Jaune', '#504425', '#2e2e2e', '#f9efc2'],
    ['light', 'Rouge', '#cf5148', 'Bleu', '#233850', '#c0392f', '#dbe8f7'],
    ['dark', 'Encre', '#e8e8e6', 'Jaune', '#504425', '#e8e8e6', '#504425'],
    ['light', 'a colour of its own', '#00aaff', 'a colour of its own', '#ffeeaa', '#00aaff', '#ffeeaa']
  ])('in the %s theme the colour buttons draw text %s (%s) and highlight %s (%s) in the theme shade', async (theme, _text, textCode, _mark, highlightCode, letter, highlight) => {
    const sheet = document.createElement('style');
    sheet.textContent = readFileSync('src/lib/styles/rich-text.css', 'utf8');
    document.head.append(sheet);
    if (theme === 'dark') document.documentElement.setAttribute('data-theme', 'dark');
    try {
      const marks = [{ type: 'textColor', attrs: { color: textCode } }, { type: 'highlight', attrs: { color: highlightCode } }];
      const editor = open([p(t('un '), t('mot', marks), t(' ici'))]);
      render(RichTextBubbleMenu, { editor });
      select(editor, 4, 7);
      await settle();
      // currentColor resolved as a browser does (happy-dom leaves the keyword).
      const drawn = (label: string, part: string, property: 'color' | 'backgroundColor') => {
        const style = getComputedStyle(query(`.bubble-menu button[aria-label="${label}"] ${part}`));
        return cssHex(style[property].toLowerCase() === 'currentcolor' ? style.color : style[property]);
      };
      expect(drawn('Couleur du texte', '.letter', 'color')).toBe(letter);
      expect(drawn('Couleur du texte', '.bar', 'backgroundColor')).toBe(letter);
      expect(drawn('Surligner le texte', '.letter', 'color')).toBe(letter);
      expect(drawn('Surligner le texte', '.letter', 'backgroundColor')).toBe(highlight);
      expect(drawn('Surligner le texte', '.bar', 'backgroundColor')).toBe(highlight);
    } finally {
      sheet.remove();
      document.documentElement.removeAttribute('data-theme');
    }
  });

  it('a menu opened over the bubble takes the Escape; the next one hides the bubble', async () => {
    const editor = open([p(t('un mot ici'))]);
    render(RichTextBubbleMenu, { editor });
    select(editor, 4, 7);
    await settle();
    const menu = pushPopover();
    await press(document.body, 'Escape');
    expect(bar()).not.toBeNull();
    menu.release();
    await press(document.body, 'Escape');
    expect(bar()).toBeNull();
  });

  it('links a bare host with https:// in front; Escape in the field only hides it', async () => {
    const editor = open([p(t('voir le site'))]);
    render(RichTextBubbleMenu, { editor });
    select(editor, 9, 13);
    await settle();
    await click(button('Ajouter un lien'));
    const input = query<HTMLInputElement>('.link-input');
    expect(input.placeholder).toBe('https://…');
    await type(input, 'example.org');
    await press(input, 'Enter');
    expect(editor.getAttributes('link').href).toBe('https://example.org/');
    expect(button('Retirer le lien')).toBeTruthy();
    await click(button('Retirer le lien'));
    expect(editor.isActive('link')).toBe(false);
    await click(button('Ajouter un lien'));
    await type(query<HTMLInputElement>('.link-input'), 'javascript:alert(1)');
    await press(query('.link-input'), 'Enter');
    expect(editor.isActive('link')).toBe(false);
  });

  it('the colour flyout moves up to stay above its button when it grows', async () => {
    const observed: ResizeObserverCallback[] = [];
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(measure: ResizeObserverCallback) {
          observed.push(measure);
        }
        observe() {}
        disconnect() {}
      }
    );
    try {
      const editor = open([p(t('un mot ici'))]);
      render(RichTextBubbleMenu, { editor });
      select(editor, 4, 7);
      await settle();
      const opener = button('Couleur du texte');
      opener.getBoundingClientRect = () => ({ left: 20, top: 500, bottom: 520, right: 50, width: 30, height: 20, x: 20, y: 500, toJSON: () => ({}) });
      opener.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
      await settle();
      const flyout = query<HTMLElement>('.text-color-flyout');
      expect(flyout.style.top).toBe('488px');
      Object.defineProperty(flyout, 'offsetHeight', { configurable: true, value: 300 });
      for (const measure of observed) measure([], {} as ResizeObserver);
      await settle();
      expect(flyout.style.top).toBe('188px');
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('a previewed colour is live on the text, cancelling leaves the text and the history as they were', async () => {
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => frames.push(cb));
    const editor = open([p(t('un mot ici'))]);
    render(RichTextBubbleMenu, { editor });
    select(editor, 4, 7);
    await settle();
    const before = JSON.stringify(editor.getJSON());
    const depth = undoDepth(editor);
    button('Couleur du texte').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    await settle();
    await click(query('.text-color-flyout .swatch-custom'));
    await type(query<HTMLInputElement>('.cp-hex'), '#00aaff');
    frames.splice(0).forEach((cb) => cb(0));
    await settle();
    expect(editor.view.dom.querySelector('.color-preview-text')?.textContent).toBe('mot');
    await click(query('.cp-cancel'));
    expect(document.querySelector('.text-color-flyout')).toBeNull();
    expect(editor.view.dom.querySelector('.color-preview')).toBeNull();
    expect(JSON.stringify(editor.getJSON())).toBe(before);
    expect(undoDepth(editor)).toBe(depth);
  });

  it('a press outside with a previewed colour applies it; a transparent highlight removes the mark', async () => {
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => frames.push(cb));
    const editor = open([p(t('un '), t('mot', [{ type: 'highlight', attrs: { color: '#504425' } }]), t(' ici'))]);
    render(RichTextBubbleMenu, { editor });
    select(editor, 1, 3);
    await settle();
    button('Couleur du texte').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    await settle();
    await click(query('.text-color-flyout .swatch-custom'));
    await type(query<HTMLInputElement>('.cp-hex'), '#00aaff');
    frames.splice(0).forEach((cb) => cb(0));
    document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    await settle();
    expect(editor.getJSON().content![0].content![0]).toEqual(t('un', [{ type: 'textColor', attrs: { color: '#00aaff' } }]));
    select(editor, 4, 7);
    await settle();
    button('Surligner le texte').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    await settle();
    expect(query('.text-color-flyout .swatch.active').getAttribute('aria-label')).toBe('Jaune');
    await click(query('.text-color-flyout .swatch.transparent'));
    expect(editor.getJSON().content![0].content!.some((n) => n.marks?.some((m) => m.type === 'highlight'))).toBe(false);
  });

  it.each([
    ['a press outside', () => document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))],
    ['a scroll of the page', () => document.body.dispatchEvent(new Event('scroll', { bubbles: false }))]
  ])('%s closes the colour flyout, and a later colour goes to the new selection', async (_, leave) => {
    const editor = open([p(t('un mot ici'))]);
    render(RichTextBubbleMenu, { editor });
    select(editor, 1, 3);
    await settle();
    button('Couleur du texte').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    await settle();
    expect(document.querySelector('.text-color-flyout')).not.toBeNull();
    leave();
    await settle();
    expect(document.querySelector('.text-color-flyout')).toBeNull();
    select(editor, 4, 7);
    await settle();
    button('Couleur du texte').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    await settle();
    await click(query('.text-color-flyout .swatch:not(.swatch-custom):not(.active)'));
    const coloured = editor.getJSON().content![0].content!.filter((n) => n.marks?.some((m) => m.type === 'textColor')).map((n) => (n as { text?: string }).text);
    expect(coloured).toEqual(['mot']);
  });

  it('a selection moved while the flyout is open closes it', async () => {
    const editor = open([p(t('un mot ici'))]);
    render(RichTextBubbleMenu, { editor });
    select(editor, 1, 3);
    await settle();
    button('Couleur du texte').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    await settle();
    select(editor, 4, 7);
    await settle();
    expect(document.querySelector('.text-color-flyout')).toBeNull();
  });

  it('selected cells show the cell bar: a background for all, bullets twice give paragraphs back', async () => {
    const editor = open([table([cell('a'), cell('b')], [cell('c'), cell('d')])]);
    render(RichTextBubbleMenu, { editor });
    selectCells(editor, 0, 1);
    // happy-dom lays nothing out; the cells still carry their on-screen mark
    await settle();
    expect(editor.view.dom.querySelectorAll('.selectedCell')).toHaveLength(2);
    expect(document.querySelector('.cell-style-bar.visible')).not.toBeNull();
    expect(bar()).toBeNull();
    query('.cell-style-bar button[aria-label="Couleur de fond"]').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    await settle();
    await click(query('.csb-flyout .swatch[aria-label="#60a6eb"]'));
    const cells = () => allCells(editor.state.doc);
    expect(cells().map((c) => c.node.attrs.backgroundColor)).toEqual(['#60a6eb', '#60a6eb', null, null]);
    await click(query('.cell-style-bar button[aria-label="Centrer"]'));
    expect(cellFormattingState(cells().slice(0, 2))?.textAlign).toBe('center');
    const two = cells().slice(0, 2);
    editor.view.dispatch(toggleCellsBlockType(editor.state.tr, two, 'bullet'));
    expect(cellFormattingState(cells().slice(0, 2))?.blockType).toBe('bullet');
    editor.view.dispatch(toggleCellsBlockType(editor.state.tr, cells().slice(0, 2), 'bullet'));
    expect(cellFormattingState(cells().slice(0, 2))?.blockType).toBe('paragraph');
  });

  it('keys typed at the caret neither look through the page for marked cells nor read the formats; a selection then shows them', async () => {
    const editor = open([p(t('un mot ici'))]);
    render(RichTextBubbleMenu, { editor });
    select(editor, 11, 11);
    await settle();
    const searches = vi.spyOn(editor.view.dom, 'querySelectorAll');
    const reads = vi.spyOn(editor, 'isActive');
    for (const key of ' et gras') editor.view.dispatch(editor.state.tr.insertText(key));
    await settle();
    expect(editor.getText()).toBe('un mot ici et gras');
    expect(bar()).toBeNull();
    expect([searches.mock.calls.length, reads.mock.calls.length]).toEqual([0, 0]);
    editor.view.dispatch(editor.state.tr.addMark(15, 19, editor.schema.marks.bold.create()));
    select(editor, 15, 19);
    await settle();
    expect(bar()).not.toBeNull();
    expect(button('Gras (Ctrl+B)').getAttribute('aria-pressed')).toBe('true');
    select(editor, 1, 3);
    await settle();
    expect(button('Gras (Ctrl+B)').getAttribute('aria-pressed')).toBe('false');
  });

  it('a read-only editor shows no bar', async () => {
    const editor = open([p(t('un mot ici'))]);
    editor.setEditable(false);
    render(RichTextBubbleMenu, { editor });
    select(editor, 4, 7);
    await settle();
    expect(bar()).toBeNull();
  });
});
