import { Editor } from '@tiptap/core';
import { Collaboration } from '@tiptap/extension-collaboration';
import { TextSelection } from '@tiptap/pm/state';
import { CellSelection } from '@tiptap/pm/tables';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { writeBlocksToFragment, type RichTextBlock } from '$lib/editor/blocks/model';
import { basicRichTextExtensions, emptyTableDocument, writeTableJson } from '$lib/editor/schema/small';
import { WhiteboardSyncedChangesWithoutAutolink } from './auto-links';
import { placeOverlayBox } from './dom';
import { overlayTextExtensions } from './extensions';
import { RichTextOverlay } from './rich-text-overlay';
import { TableEditorOverlay } from './table-editor-overlay';
import { linkedRuns, typeText } from './testing/typing';

const made: { destroy(): void }[] = [];
afterEach(() => {
  for (const thing of made.splice(0)) thing.destroy();
  document.body.replaceChildren();
  vi.restoreAllMocks();
});

function fragmentWith(blocks: RichTextBlock[]): Y.XmlFragment {
  const doc = new Y.Doc();
  const fragment = doc.getXmlFragment('text');
  writeBlocksToFragment(fragment, blocks, null);
  return fragment;
}

function overlay(blocks: RichTextBlock[] = [], extra: Partial<ConstructorParameters<typeof RichTextOverlay>[0]> = {}) {
  const layer = document.createElement('div');
  document.body.append(layer);
  const onExit = vi.fn();
  const fragment = fragmentWith(blocks);
  const made_ = new RichTextOverlay({ layer, fragment, onExit, ...extra });
  made.push(made_);
  return { overlay: made_, onExit, fragment, layer };
}

const key = (target: { handleKeyDown(event: KeyboardEvent): boolean }, init: KeyboardEventInit) => {
  const event = new KeyboardEvent('keydown', { cancelable: true, ...init });
  return { handled: target.handleKeyDown(event), prevented: event.defaultPrevented };
};
const blur = (overlayEditor: { editor: Editor }, next: EventTarget | null) =>
  overlayEditor.editor.emit('blur', { editor: overlayEditor.editor, event: new FocusEvent('blur', { relatedTarget: next as Element | null }), transaction: overlayEditor.editor.state.tr });
const microtask = () => new Promise<void>((resolve) => queueMicrotask(resolve));
const para = (text: string): RichTextBlock => ({ kind: 'paragraph', runs: [{ text }] });

const links = linkedRuns;

describe('the rich-text overlay', () => {
  it('stays open for a companion and another window, exits on Escape and a focus elsewhere, in a microtask', async () => {
    const { overlay: o, onExit } = overlay([para('texte')]);
    const bar = document.createElement('div');
    bar.setAttribute('data-rich-editor-companion', '');
    const button = document.createElement('button');
    bar.append(button);
    const elsewhere = document.createElement('button');
    document.body.append(bar, elsewhere);

    blur(o, button);
    await microtask();
    expect(onExit).not.toHaveBeenCalled();
    // Once watching, a press outside the editor and its companions exits.
    elsewhere.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    await microtask();
    expect(onExit).toHaveBeenCalledTimes(1);

    vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    blur(o, null);
    await microtask();
    expect(onExit).toHaveBeenCalledTimes(1);
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    blur(o, elsewhere);
    expect(onExit).toHaveBeenCalledTimes(1);
    await microtask();
    expect(onExit).toHaveBeenCalledTimes(2);

    expect(key(o, { key: 'Escape' })).toEqual({ handled: true, prevented: true });
    await microtask();
    expect(onExit).toHaveBeenCalledTimes(3);
  });

  it.each([
    ['a bullet item', [{ kind: 'bullet', level: 0, runs: [{ text: 'puce' }] }], { handled: false, prevented: false }, false],
    ['a task item', [{ kind: 'task', checked: false, runs: [{ text: 'tâche' }] }], { handled: true, prevented: true }, false],
    ['a plain paragraph', [para('note')], { handled: true, prevented: false }, true]
  ] as const)('Tab in %s', (_name, blocks, expected, toController) => {
    const onKeyDown = vi.fn(() => true);
    const { overlay: o } = overlay(blocks as unknown as RichTextBlock[], { onKeyDown });
    o.editor.commands.setTextSelection(2);
    expect(key(o, { key: 'Tab' })).toEqual(expected);
    expect(onKeyDown).toHaveBeenCalledTimes(toController ? 1 : 0);
  });

  it('Ctrl+Z undoes through the binding, Ctrl+Shift+Z and Cmd+Y redo, Ctrl+Alt+Z is left to the editor', () => {
    const { overlay: o } = overlay([para('a')]);
    o.editor.commands.focus('end');
    typeText(o.editor, 'bc');
    expect(key(o, { key: 'z', ctrlKey: true, altKey: true }).handled).toBe(false);
    expect(key(o, { key: 'z', ctrlKey: true })).toEqual({ handled: true, prevented: true });
    expect(o.editor.getText()).toBe('a');
    expect(key(o, { key: 'Z', ctrlKey: true, shiftKey: true }).handled).toBe(true);
    expect(o.editor.getText()).toBe('abc');
    key(o, { key: 'z', ctrlKey: true });
    expect(key(o, { key: 'y', metaKey: true }).handled).toBe(true);
    expect(o.editor.getText()).toBe('abc');
  });

  it('does nothing once destroyed; links in it never navigate; its blocks read back through the binding', () => {
    const { overlay: o, layer } = overlay([para('lien')]);
    o.editor.commands.selectAll();
    o.setLink('https://exemple.fr/');
    const anchor = o.element.querySelector('a')!;
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    anchor.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(o.blocks()).toEqual([{ kind: 'paragraph', runs: [{ text: 'lien', marks: { link: 'https://exemple.fr/' } }] }]);
    o.destroy();
    expect(() => o.toggleMark('bold')).not.toThrow();
    expect(o.focused).toBe(false);
    expect(layer.children.length).toBe(0);
  });

  it('turns about the element origin, the text box inside it', () => {
    const element = document.createElement('div');
    placeOverlayBox(element, { x: 10, y: 20, rotation: 45 }, { x: 8, y: 6, width: 100, height: 40 });
    expect([element.style.left, element.style.top, element.style.width, element.style.height, element.style.transformOrigin, element.style.transform]).toEqual([
      '10px',
      '20px',
      '100px',
      '40px',
      '0 0',
      'rotate(45deg) translate(8px, 6px)'
    ]);
    placeOverlayBox(element, { x: 0, y: 0 }, { x: 1, y: 2, width: 3 });
    expect([element.style.height, element.style.transform]).toEqual(['', 'translate(1px, 2px)']);
  });

  it('sets a peer colour property by property, never as style text', () => {
    const { overlay: o } = overlay([para('x')]);
    const style = { fontSize: 14, fontFamily: 'Inter', fontWeight: 'bold', fontStyle: 'normal', align: 'left', verticalAlign: 'top' as const, lineHeight: 1.3, box: { x: 0, y: 0, width: 10 } };
    o.place({ x: 0, y: 0 }, { x: 0, y: 0, width: 10 }, { ...style, color: 'red; background: url(https://x)' }, 'blue; display: none');
    expect(o.element.style.background).toBe('');
    expect(o.element.style.display).toBe('');
    expect(o.element.style.getPropertyValue('--wb-link-color')).toBe('');
    expect(o.element.style.fontWeight).toBe('700');
  });
});

describe('automatic links', () => {
  it.each([
    ['a space after the address', 'voir https://exemple.fr ', ['https://exemple.fr→https://exemple.fr/']],
    ['the caret still at its end', 'voir https://exemple.fr', []],
    ['www with a full stop after it', 'lire www.exemple.fr. ', ['www.exemple.fr→https://www.exemple.fr/']],
    ['nested parentheses', '(voir https://fr.wikipedia.org/wiki/Pomme_(fruit)) ', ['https://fr.wikipedia.org/wiki/Pomme_(fruit)→https://fr.wikipedia.org/wiki/Pomme_(fruit)']]
  ])('%s', (_name, typed, expected) => {
    const { overlay: o } = overlay([]);
    o.editor.commands.focus('end');
    typeText(o.editor, typed);
    expect(links(o.editor)).toEqual(expected);
  });

  it('a click elsewhere links the address the caret left, and undo takes the link off', () => {
    const { overlay: o } = overlay([]);
    o.editor.commands.focus('end');
    typeText(o.editor, 'début https://exemple.fr');
    expect(links(o.editor)).toEqual([]);
    o.editor.commands.setTextSelection(2);
    expect(links(o.editor)).toEqual(['https://exemple.fr→https://exemple.fr/']);
    o.editor.commands.undo();
    expect(links(o.editor)).toEqual([]);
  });

  it('an address that already has a link keeps it', () => {
    const { overlay: o } = overlay([{ kind: 'paragraph', runs: [{ text: 'https://exemple.fr', marks: { link: 'https://autre.fr/' } }] }]);
    o.editor.commands.focus('end');
    typeText(o.editor, ' ');
    expect(links(o.editor)).toEqual(['https://exemple.fr→https://autre.fr/']);
  });

  it('what is typed right after a link is no part of it', () => {
    const { overlay: o } = overlay([{ kind: 'paragraph', runs: [{ text: 'la doc', marks: { link: 'https://exemple.fr/' } }] }]);
    o.editor.commands.focus('end');
    typeText(o.editor, ' suite');
    expect([o.editor.getText(), links(o.editor)]).toEqual(['la doc suite', ['la doc→https://exemple.fr/']]);
  });

  it("a peer's address is never linked here, even with a space typed right after it", () => {
    const { overlay: o, fragment } = overlay([para('')]);
    const peer = new Y.Doc();
    Y.applyUpdate(peer, Y.encodeStateAsUpdate(fragment.doc!));
    peer.on('update', (update: Uint8Array) => Y.applyUpdate(fragment.doc!, update, 'remote'));
    writeBlocksToFragment(peer.getXmlFragment('text'), [para('https://pair.fr')], 'peer');
    expect(o.editor.getText()).toBe('https://pair.fr');
    o.editor.commands.focus('end');
    typeText(o.editor, ' ');
    expect(links(o.editor)).toEqual([]);
  });

  it.each([
    [true, []],
    [false, ['https://pair.fr→https://pair.fr']]
  ])("with the synced-changes guard %s, the library's own rule links a peer's address: %j", (guarded, expected) => {
    const doc = new Y.Doc();
    const fragment = doc.getXmlFragment('text');
    const editor = new Editor({
      element: document.createElement('div'),
      extensions: [...basicRichTextExtensions(), ...(guarded ? [WhiteboardSyncedChangesWithoutAutolink] : []), Collaboration.configure({ fragment })]
    });
    made.push(editor);
    const peer = new Y.Doc();
    Y.applyUpdate(peer, Y.encodeStateAsUpdate(doc));
    peer.on('update', (update: Uint8Array) => Y.applyUpdate(doc, update, 'remote'));
    const peerText = peer.getXmlFragment('text');
    writeBlocksToFragment(peerText, [para('voir https://pair.fr')], 'peer');
    writeBlocksToFragment(peerText, [para('voir https://pair.fr ')], 'peer');
    expect(links(editor).map((l) => l.replace(/\/$/, ''))).toEqual(expected);
  });
});

describe('the table editor overlay', () => {
  function tableOverlay() {
    const doc = new Y.Doc();
    const fragment = doc.getXmlFragment('table');
    writeTableJson(fragment, emptyTableDocument());
    const layer = document.createElement('div');
    document.body.append(layer);
    const onExit = vi.fn();
    const o = new TableEditorOverlay({ layer, fragment, theme: { fontFamily: 'Inter, sans-serif', color: '#000000', linkColor: '#1a66d2' }, accent: 'url(x)', onExit });
    made.push(o);
    return { o, onExit };
  }

  it('opens on the first cell, zooms with the table, and Escape leaves the text for the cell, then the cell for the board', async () => {
    const { o, onExit } = tableOverlay();
    expect(o.element.style.getPropertyValue('--accent')).toBe('#4a90d9');
    o.selectCellAt(null);
    expect((o.editor.state.selection as CellSelection).$anchorCell.pos).toBe(2);
    o.place({ x: 5, y: 6 }, 2);
    expect(o.element.style.transform).toBe('translate(0px, 0px) scale(2)');
    expect(o.element.style.width).toBe('max-content');
    o.editor.view.dispatch(o.editor.state.tr.setSelection(TextSelection.create(o.editor.state.doc, 4)));
    // The overlay leaves Escape in text to the cell selection, which selects the cell.
    expect(key(o, { key: 'Escape' }).handled).toBe(false);
    o.editor.view.dispatch(o.editor.state.tr.setSelection(CellSelection.create(o.editor.state.doc, 2)));
    expect(key(o, { key: 'Escape' })).toEqual({ handled: true, prevented: true });
    await microtask();
    expect(onExit).toHaveBeenCalledTimes(1);
  });

  it('a focus that goes nowhere (a press on a bar that takes no focus) keeps it open until a press outside', async () => {
    const { o, onExit } = tableOverlay();
    blur(o, null);
    await microtask();
    expect(onExit).not.toHaveBeenCalled();
    const bar = document.createElement('div');
    bar.className = 'x';
    bar.setAttribute('data-rich-editor-companion', '');
    document.body.append(bar);
    bar.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    await microtask();
    expect(onExit).toHaveBeenCalledTimes(1);
  });
});
