// Text colour and highlight marks. The stored colour is kept as a peer wrote
// it; only a colour that passes `safeCssColor` ever reaches a style.

import { Mark } from '@tiptap/core';
import { safeCssColor } from './css';

export const textColorPalette = [
  '#e8e8e6', '#7d7a75', '#9f765a', '#d27b2d', '#cb9434', '#50946e', '#387dc9', '#9a6bb4', '#c14c8a', '#cf5148'
] as const;

export const highlightPalette = [
  'rgb(100% 100% 100% / 0%)', '#383836', '#45362d', '#53361f', '#504425', '#263d30', '#233850', '#2f2338', '#3a202c', '#502c29'
] as const;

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
