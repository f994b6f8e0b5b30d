import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { flushSync, mount, unmount } from 'svelte';
import type { Editor, JSONContent } from '@tiptap/core';
import { yUndoPluginKey } from '@tiptap/y-tiptap';
import { openRichTextEditor } from '../schema/rich-text';
import { click, press, query, settle, type } from '$lib/ui/testing/dom';
import { ColorPreview } from './color-preview';
import BlockActionMenu from './BlockActionMenu.svelte';
import { menuRows, readBlock, type BlockInfo } from './block-menu';

const p = (...content: JSONContent[]): JSONContent => ({ type: 'paragraph', content });
const t = (text: string, marks?: JSONContent['marks']): JSONContent => ({ type: 'text', text, ...(marks ? { marks } : {}) });
const img = (backgroundColor: string | null = null): JSONContent => ({ type: 'image', attrs: { assetId: 'a1', backgroundColor } });
const callout = (color: string | null, text: string): JSONContent => ({ type: 'callout', attrs: { color }, content: [p(t(text))] });

let cleanups: (() => void)[] = [];
afterEach(() => {
  for (const c of cleanups.splice(0).reverse()) c();
  document.body.replaceChildren();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function setup(content: JSONContent[]) {
  const element = document.createElement('div');
  document.body.append(element);
  const { editor } = openRichTextEditor({ element, document: new Y.Doc(), extensions: [ColorPreview] });
  editor.commands.setContent({ type: 'doc', content });
  const undo = () => (yUndoPluginKey.getState(editor.state) as { undoManager: { stopCapturing(): void; undoStack: unknown[] } }).undoManager;
  undo().stopCapturing();
  vi.spyOn(editor.view, 'focus').mockImplementation(() => {});
  const target = document.createElement('div');
  document.body.append(target);
  const menu = mount(BlockActionMenu, { target, props: { editor } }) as { toggle(pos: number, anchor: HTMLElement, info: BlockInfo): void; close(): void };
  const handle = document.createElement('div');
  document.body.append(handle);
  cleanups.push(() => {
    unmount(menu);
    editor.destroy();
  });
  const open = async (pos: number, info: Partial<BlockInfo> = {}) => {
    const node = editor.state.doc.nodeAt(pos)!;
    menu.toggle(pos, handle, { type: node.type.name, level: node.attrs.level ?? 0, color: node.attrs.color ?? null, ...info });
    flushSync();
    await settle();
  };
  return { editor, open, undoDepth: () => undo().undoStack.length, menu };
}

const items = () => [...document.querySelectorAll('.block-menu > *')].map((el) => (el.tagName === 'HR' ? '—' : el.querySelector('.label')?.textContent));
const item = (label: string, root: ParentNode = document) => [...root.querySelectorAll<HTMLButtonElement>('.block-menu-item')].find((b) => b.querySelector('.label')?.textContent === label)!;
const enter = async (el: Element) => {
  el.dispatchEvent(new MouseEvent('mouseenter'));
  await settle();
};

describe('block menu rows', () => {
  it.each<[string, boolean, string[]]>([
    ['paragraph', false, ['transform', 'textColor', 'highlight', 'divider', 'duplicate', 'delete']],
    ['taskItem', false, ['duplicate', 'delete']],
    ['callout', false, ['transform', 'textColor', 'highlight', 'calloutColor', 'calloutIcon', 'divider', 'duplicate', 'delete']],
    ['paragraph', true, ['transform', 'textColor', 'highlight', 'imageBackground', 'divider', 'duplicate', 'delete']],
    ['codeBlock', false, ['transform', 'divider', 'duplicate', 'delete']],
    ...['heading', 'blockquote', 'bulletItem', 'numberedItem'].map((type): [string, boolean, string[]] => [type, false, ['transform', 'textColor', 'highlight', 'divider', 'duplicate', 'delete']])
  ])('%s (images %s)', (type, images, rows) => {
    expect(menuRows(type, images)).toEqual(rows);
  });

  it('reads the first colours and image background, safe ones only', () => {
    const editor = openRichTextEditor({ element: document.createElement('div'), document: new Y.Doc() }).editor;
    editor.commands.setContent({ type: 'doc', content: [p(t('a', [{ type: 'textColor', attrs: { color: 'x;url(y)' } }]), t('b', [{ type: 'textColor', attrs: { color: '#387dc9' } }, { type: 'highlight', attrs: { color: '#504425' } }]), img('#60a6eb'), img())] });
    expect(readBlock(editor.state.doc.child(0))).toEqual({ textColor: '#387dc9', highlight: '#504425', hasImages: true, imageBackground: '#60a6eb' });
    editor.destroy();
  });
});

describe('the block menu', () => {
  it('closes with its panels when its host asks, as when the page goes to the background', async () => {
    const { open, menu } = setup([p({ type: 'text', text: 'Un bloc' })]);
    await open(0);
    await enter(item('Transformer en'));
    expect(document.querySelector('.block-menu')).not.toBeNull();
    menu.close();
    flushSync();
    await settle();
    expect(document.querySelector('.block-menu, .block-menu-transform-panel')).toBeNull();
  });

  it('a task item has no transform and no divider; a paragraph has both', async () => {
    const { open, editor } = setup([{ type: 'taskList', content: [{ type: 'taskItem', attrs: { checked: false }, content: [p(t('t'))] }] }, p(t('x'))]);
    await open(1);
    expect(items()).toEqual(['Dupliquer', 'Supprimer']);
    await press(document.body, 'Escape');
    expect(document.querySelector('.block-menu')).toBeNull();
    await open(editor.state.doc.child(0).nodeSize);
    expect(items()).toEqual(['Transformer en', 'Couleur du texte', 'Couleurs du surlignage', '—', 'Dupliquer', 'Supprimer']);
  });

  it('turns a paragraph into a heading, with the current kind ticked', async () => {
    const { open, editor } = setup([p(t('titre'))]);
    await open(0);
    await click(item('Transformer en'));
    expect(query('.block-menu-transform-panel [aria-checked="true"] .label').textContent).toBe('Paragraphe');
    await click(item('Titre 2'));
    expect(editor.getJSON().content![0]).toMatchObject({ type: 'heading', attrs: { level: 2 } });
    expect(document.querySelector('.block-menu')).toBeNull();
  });

  it('recolours a callout live; Escape puts its colour back with no undo step, one level at a time', async () => {
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => frames.push(cb));
    const { open, editor, undoDepth } = setup([callout('#60a6eb', 'note')]);
    const depth = undoDepth();
    const element = editor.view.nodeDOM(0) as HTMLElement;
    const own = element.style.getPropertyValue('--callout-color');
    await open(0);
    expect(items()).toContain("Modifier l'icône");
    await click(item('Couleurs'));
    const panel = query('.block-menu-submenu-panel');
    expect(item('Aucun', panel)).toBeUndefined();
    expect(query('.current .label', panel).textContent).toBe('Fond bleu');
    await click(item('Personnalisée', panel));
    await type(query<HTMLInputElement>('.cp-hex'), '#ff0000');
    frames.splice(0).forEach((cb) => cb(0));
    expect(element.style.getPropertyValue('--callout-color')).toBe('#ff0000');
    // hovering the text colour row while the picker is open switches nothing
    await enter(item('Couleur du texte'));
    expect(document.querySelector('.block-menu-flyout')).toBeNull();
    await press(document.body, 'Escape');
    expect(element.style.getPropertyValue('--callout-color')).toBe(own);
    expect(document.querySelector('.cp-hex')).toBeNull();
    expect(document.querySelector('.block-menu-submenu-panel')).not.toBeNull();
    await press(document.body, 'Escape');
    expect(document.querySelector('.block-menu-submenu-panel')).toBeNull();
    expect(document.querySelector('.block-menu')).not.toBeNull();
    await press(document.body, 'Escape');
    expect(document.querySelector('.block-menu')).toBeNull();
    expect(editor.getJSON().content![0].attrs!.color).toBe('#60a6eb');
    expect(undoDepth()).toBe(depth);
  });

  it("entering a callout's colour row opens its colours; a key other than Escape leaves the menu open", async () => {
    const { open } = setup([callout('#60a6eb', 'note')]);
    await open(0);
    await enter(item('Couleurs'));
    expect(item('Couleurs').getAttribute('aria-expanded')).toBe('true');
    const key = new KeyboardEvent('keydown', { key: 'a', bubbles: true, cancelable: true });
    document.body.dispatchEvent(key);
    await settle();
    expect([key.defaultPrevented, document.querySelector('.block-menu') !== null]).toEqual([false, true]);
  });

  it('a click elsewhere commits the previewed callout colour; passing over another row before keeps the picker open', async () => {
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => frames.push(cb));
    const { open, editor } = setup([callout(null, 'note')]);
    await open(0);
    await click(item('Couleurs'));
    await click(item('Personnalisée', query('.block-menu-submenu-panel')));
    await type(query<HTMLInputElement>('.cp-hex'), '#123456');
    frames.splice(0).forEach((cb) => cb(0));
    await enter(item('Transformer en'));
    expect([document.querySelector('.cp-hex') !== null, document.querySelector('.block-menu-transform-panel')]).toEqual([true, null]);
    await click(document.body);
    expect(editor.getJSON().content![0].attrs!.color).toBe('#123456');
    expect(document.querySelector('.block-menu')).toBeNull();
  });

  it('a menu closed before its next turn leaves no key or click listener on the window', async () => {
    const { open, menu } = setup([p(t('a'))]);
    const added = vi.spyOn(window, 'addEventListener');
    await open(0);
    const opened = added.mock.calls.filter(([, , capture]) => capture === true);
    expect(opened.map(([kind]) => kind)).toEqual(['keydown', 'click']);
    menu.close();
    flushSync();
    added.mockClear();
    menu.toggle(0, document.body, { type: 'paragraph', level: 0, color: null });
    menu.close();
    flushSync();
    await new Promise((resolve) => setTimeout(resolve, 0));
    const listeners = opened.map(([, listener]) => listener);
    expect(added.mock.calls.filter(([, listener]) => listeners.includes(listener))).toEqual([]);
  });

  it('"Aucun" removes every image background in one step; a colour sets them all', async () => {
    const { open, editor } = setup([p(img('#60a6eb'), img('#eb6060'))]);
    const backgrounds = () => (editor.getJSON().content![0].content as JSONContent[]).map((n) => n.attrs!.backgroundColor);
    await open(0);
    await click(item('Couleur de fond'));
    await click(item('Aucun', query('.block-menu-submenu-panel')));
    expect(backgrounds()).toEqual([null, null]);
    await open(0);
    await click(item('Couleur de fond'));
    expect(query('.block-menu-submenu-panel .current .label').textContent).toBe('Aucun');
    await click(item('Fond vert', query('.block-menu-submenu-panel')));
    expect(backgrounds()).toEqual(['#60eb67', '#60eb67']);
  });

  it('colours the whole text of the block from the mark flyout', async () => {
    const { open, editor } = setup([p(t('tout le texte'))]);
    await open(0);
    await enter(item('Couleur du texte'));
    expect(document.querySelector('.block-menu-flyout')).not.toBeNull();
    await click(query('.block-menu-flyout .swatch[aria-label="Bleu"]'));
    expect(editor.getJSON().content![0].content).toEqual([t('tout le texte', [{ type: 'textColor', attrs: { color: '#387dc9' } }])]);
  });

  it('duplicates, and deletes the only paragraph of a column with its column', async () => {
    const col = (...content: JSONContent[]): JSONContent => ({ type: 'column', content });
    const { open, editor } = setup([p(t('a')), { type: 'columnList', content: [col(p(t('x'))), col(p(t('y'))), col(p(t('z')))] }]);
    await open(0);
    await click(item('Dupliquer'));
    expect(editor.getJSON().content!.slice(0, 2).map((b) => (b.content as JSONContent[])[0].text)).toEqual(['a', 'a']);
    const listPos = editor.state.doc.child(0).nodeSize * 2;
    await open(listPos + 2);
    await click(item('Supprimer'));
    expect(editor.getJSON().content![2].content).toHaveLength(2);
  });

  it('entering "Dupliquer" closes an open submenu after 150 ms; entering the submenu keeps it', async () => {
    const { open } = setup([p(t('a'))]);
    await open(0);
    await enter(item('Transformer en'));
    expect(document.querySelector('.block-menu-transform-panel')).not.toBeNull();
    // The delay runs on a fake clock, which a loaded machine cannot stretch.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const hover = (el: Element) => {
        el.dispatchEvent(new MouseEvent('mouseenter'));
        flushSync();
      };
      const after = (ms: number) => {
        vi.advanceTimersByTime(ms);
        flushSync();
      };
      hover(item('Dupliquer'));
      after(60);
      hover(query('.block-menu-transform-panel'));
      after(160);
      expect(document.querySelector('.block-menu-transform-panel')).not.toBeNull();
      hover(item('Supprimer'));
      after(100);
      expect(document.querySelector('.block-menu-transform-panel')).not.toBeNull();
      after(80);
      expect(document.querySelector('.block-menu-transform-panel')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('a second toggle closes it; a read-only editor opens nothing', async () => {
    const { open, editor, menu } = setup([p(t('a'))]);
    await open(0);
    menu.toggle(0, document.body, { type: 'paragraph', level: 0, color: null });
    flushSync();
    expect(document.querySelector('.block-menu')).toBeNull();
    editor.setEditable(false);
    await open(0);
    expect(document.querySelector('.block-menu')).toBeNull();
  });
});
