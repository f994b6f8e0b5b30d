// @vitest-environment happy-dom
import { Editor, type JSONContent } from '@tiptap/core';
import { afterEach, describe, expect, it } from 'vitest';
import { richTextExtensions } from '../schema/rich-text';
import { calloutColor, calloutColors, calloutIcon, calloutPalette, safeCalloutColor, updateCalloutAttrs } from './callout';

const para = (t: string): JSONContent => ({ type: 'paragraph', content: [{ type: 'text', text: t }] });
const callout = (attrs: Record<string, unknown>): JSONContent => ({ type: 'callout', attrs, content: [para('c')] });

let editors: Editor[] = [];
afterEach(() => {
  for (const e of editors) e.destroy();
  editors = [];
  document.body.replaceChildren();
});

function editorWith(content: JSONContent[] | string, editable = true): Editor {
  const element = document.createElement('div');
  document.body.append(element);
  const editor = new Editor({ element, editable, extensions: richTextExtensions(), content: typeof content === 'string' ? content : { type: 'doc', content } });
  editors.push(editor);
  return editor;
}

describe('callout colour and icon', () => {
  it.each([
    ['nothing set', {}, '#9e9e9e', 'reicon:info-circle'],
    ['a preset', { type: 'warning' }, '#f9a825', '⚠️'],
    ['a colour over a preset keeps its icon', { type: 'warning', color: '#60a6eb' }, '#60a6eb', '⚠️'],
    ['a chosen icon over a preset', { type: 'danger', icon: '⭐' }, '#c62828', '⭐'],
    ['removed wins over icon and type', { type: 'info', icon: '⭐', iconRemoved: true }, '#1976d2', ''],
    ['a retired icon set falls back to the preset', { type: 'success', icon: 'lucide:home' }, '#2e7d32', '✅'],
    ['"reicon:" alone falls back to the default', { icon: 'reicon:' }, '#9e9e9e', 'reicon:info-circle'],
    ['an unknown type is no preset', { type: 'toString' }, '#9e9e9e', 'reicon:info-circle']
  ])('%s', (_label, attrs, color, icon) => {
    expect(calloutColor(attrs)).toBe(color);
    expect(calloutIcon(attrs)).toBe(icon);
  });

  it('offers the eight background colours, grey first', () => {
    expect(calloutColors[0]).toEqual({ value: '#9e9e9e', label: 'Fond gris' });
    expect(calloutPalette).toEqual(['#9e9e9e', '#60a6eb', '#60eb67', '#ebbb60', '#eb6060', '#cd60eb', '#60e0eb', '#eb8160']);
  });
});

describe('callout HTML form', () => {
  it('writes colour, icon and icon colour', () => {
    const html = editorWith([callout({ color: '#60a6eb', icon: '⭐', iconColor: '#d97d7d' })]).getHTML();
    expect(html).toContain('data-callout-color="#60a6eb"');
    expect(html).toContain('data-callout-icon="⭐"');
    expect(html).toContain('data-callout-icon-color="#d97d7d"');
    expect(html).toMatch(/style="--callout-color: ?#60a6eb;?"/);
  });

  it('refused colours never reach a style: grey instead, and no icon colour', () => {
    const editor = editorWith([callout({ color: 'red;background:url(https://x/y)', iconColor: 'url(https://x/z)' })]);
    const html = editor.getHTML();
    expect(html).not.toContain('url(');
    expect(html).toContain('data-callout-color="#9e9e9e"');
    expect(html).not.toContain('data-callout-icon-color');
    const block = editor.view.dom.querySelector<HTMLElement>('.callout-block')!;
    expect(block.style.getPropertyValue('--callout-color')).toBe('#9e9e9e');
    expect(safeCalloutColor({ color: 'rgb(1, 2, 3)' })).toBe('rgb(1, 2, 3)');
  });

  it.each([
    ['colour and icon', '<div data-callout-color="#60eb67" data-callout-icon="⭐" data-callout-icon-color="#000"><p>a</p></div>', { color: '#60eb67', icon: '⭐', iconColor: '#000', iconRemoved: false, type: null }],
    ['no icon attribute means removed', '<div data-callout-color="#60eb67"><p>a</p></div>', { color: '#60eb67', icon: '', iconRemoved: true, iconColor: null, type: null }],
    ['an empty colour reads as grey', '<div data-callout-color="" data-callout-icon="⭐"><p>a</p></div>', { color: '#9e9e9e', icon: '⭐', iconRemoved: false }],
    ['the older typed form', '<div data-callout-type="warning"><p>a</p></div>', { type: 'warning', color: null, iconRemoved: false }],
    ['the older form without a type is info', '<div data-callout-type=""><p>a</p></div>', { type: 'info' }]
  ])('reads %s', (_label, html, attrs) => {
    const node = editorWith(html).state.doc.firstChild!;
    expect(node.type.name).toBe('callout');
    expect(node.attrs).toMatchObject(attrs);
  });
});

describe('callout node view', () => {
  it('draws the colour and the icon, and redraws on a change', () => {
    const editor = editorWith([callout({ type: 'warning' })]);
    const block = editor.view.dom.querySelector<HTMLElement>('.callout-block')!;
    const button = block.querySelector<HTMLButtonElement>('button.callout-emoji-btn')!;
    expect(block.style.getPropertyValue('--callout-color')).toBe('#f9a825');
    expect(block.classList.contains('has-icon')).toBe(true);
    expect(button.textContent).toBe('⚠️');
    expect(button.title).toBe("Changer l'icône");
    expect(button.tabIndex).toBe(-1);
    expect(block.querySelector('.callout-content p')?.textContent).toBe('c');
    expect(updateCalloutAttrs(editor, 0, { iconRemoved: true })).toBe(true);
    expect(block.classList.contains('has-icon')).toBe(false);
    expect(button.childNodes).toHaveLength(0);
    expect(updateCalloutAttrs(editor, 3, { iconRemoved: false })).toBe(false);
  });

  it('an emoji icon from a peer stays text', () => {
    const editor = editorWith([callout({ icon: '<img src=x onerror="window.__ran=1">' })]);
    const button = editor.view.dom.querySelector('button.callout-emoji-btn')!;
    expect(button.querySelector('img')).toBeNull();
    expect(button.textContent).toBe('<img src=x onerror="window.__ran=1">');
  });

  it('in a read-only editor a click on the icon opens nothing', () => {
    const editor = editorWith([callout({})], false);
    const button = editor.view.dom.querySelector<HTMLButtonElement>('button.callout-emoji-btn')!;
    const before = document.body.children.length;
    button.click();
    expect(document.body.children.length).toBe(before);
    expect(editor.state.doc.firstChild!.attrs.icon).toBeNull();
  });
});
