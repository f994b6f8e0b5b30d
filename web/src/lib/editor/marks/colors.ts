// Text colour and highlight marks. The stored colour is kept as a peer wrote
// it; only a colour that passes `safeCssColor` ever reaches a style.

import { Mark } from '@tiptap/core';
import type { PaletteEntry } from '$lib/ui/option-popover';
import { safeCssColor } from './css';

// The palette colours are stored as written below, the same in either theme;
// each theme draws them in its own shade (the --mark-text-N and
// --mark-highlight-N tokens of the page's styles), readable on its sheets.
export const textColorPalette = [
  '#e8e8e6', '#7d7a75', '#9f765a', '#d27b2d', '#cb9434', '#50946e', '#387dc9', '#9a6bb4', '#c14c8a', '#cf5148'
] as const;

export const highlightPalette = [
  'rgb(100% 100% 100% / 0%)', '#383836', '#45362d', '#53361f', '#504425', '#263d30', '#233850', '#2f2338', '#3a202c', '#502c29'
] as const;

const textColorNames = ['Encre', 'Gris', 'Brun', 'Orange', 'Jaune', 'Vert', 'Bleu', 'Violet', 'Rose', 'Rouge'] as const;
const highlightNames = ['Aucun surlignage', 'Gris', 'Brun', 'Orange', 'Jaune', 'Vert', 'Bleu', 'Violet', 'Rose', 'Rouge'] as const;

/** The swatches of the text colour menus: named in French, drawn in the theme's shade. */
export const textColorSwatches: readonly PaletteEntry[] = textColorPalette.map((value, i) => ({
  value, label: textColorNames[i], background: `var(--mark-text-${i})`, named: true
}));

/** The swatches of the highlight menus, pale in the light theme: outlined. */
export const highlightSwatches: readonly PaletteEntry[] = highlightPalette.map((value, i) => ({
  value, label: highlightNames[i], background: `var(--mark-highlight-${i})`, named: true, outlined: true
}));

function emptyToNull(value: string | null): string | null {
  return value === null || value === '' ? null : value;
}

export const TextColor = Mark.create({
  name: 'textColor',
  addAttributes: () => ({ color: { default: null, rendered: false } }),
  parseHTML: () => [
    { tag: 'span[data-text-color]', getAttrs: (el: HTMLElement) => ({ color: emptyToNull(el.getAttribute('data-text-color')) }) },
    {
      tag: 'span[style*="color"]',
      getAttrs: (el: HTMLElement) => {
        const color = el.style.color;
        return color ? { color } : false;
      }
    }
  ],
  renderHTML: ({ mark }) => {
    const color = safeCssColor(mark.attrs.color);
    return color === null ? ['span', {}, 0] : ['span', { 'data-text-color': color, style: `color:${color}` }, 0];
  }
});

export const Highlight = Mark.create({
  name: 'highlight',
  addAttributes: () => ({ color: { default: null, rendered: false } }),
  parseHTML: () => [
    { tag: 'span[data-highlight]', getAttrs: (el: HTMLElement) => ({ color: emptyToNull(el.getAttribute('data-highlight')) }) },
    { tag: 'mark', attrs: { color: null } },
    {
      tag: 'span[style*="background-color"]',
      getAttrs: (el: HTMLElement) => {
        const color = el.style.backgroundColor;
        return color ? { color } : false;
      }
    }
  ],
  renderHTML: ({ mark }) => {
    const color = safeCssColor(mark.attrs.color);
    return color === null
      ? ['span', { 'data-highlight': '' }, 0]
      : ['span', { 'data-highlight': color, style: `background-color:${color}` }, 0];
  }
});
