// Nodes whose views come later (chips, cards, views, media, legacy nodes):
// the schema holds them now, with the stored attributes and defaults, so that
// an editor opening a document never drops them. Their HTML form is a plain
// element with data attributes: no frame, no source-bearing element, so a
// pasted or copied node carries its attributes and nothing runs.

import { Heading } from '@tiptap/extension-heading';
import { Node } from '@tiptap/core';
import { legacyRichTextNodes, richTextNodes, type NodeSpec } from '$lib/content/model';
import { safeCssColor } from '../marks/css';

const numericAttributes: Readonly<Record<string, readonly string[]>> = {
  video: ['width'],
  embed: ['height'],
  image: ['width', 'height']
};

const kebab = (name: string) => name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);

function readAttribute(node: string, name: string, fallback: unknown, raw: string | null): unknown {
  if (raw === null) return fallback;
  if (typeof fallback === 'boolean') return raw !== 'false';
  if (typeof fallback === 'number' || numericAttributes[node]?.includes(name)) {
    const n = Number(raw);
    return Number.isFinite(n) ? n : fallback;
  }
  return raw;
}

function specOf(name: string): NodeSpec {
  const spec = richTextNodes.get(name) ?? legacyRichTextNodes.get(name);
  if (!spec) throw new Error(`unknown stored node ${name}`);
  return spec;
}

/** A node of the stored layout with a data-attribute HTML form. */
export function storedNode(name: string) {
  const spec = specOf(name);
  const inline = spec.group === 'inline';
  const tag = inline ? 'span' : 'div';
  return Node.create({
    name,
    group: spec.group ?? undefined,
    inline,
    atom: spec.atom ?? false,
    content: spec.content ?? undefined,
    selectable: true,
    draggable: !inline,
    addAttributes() {
      const attrs: Record<string, object> = {};
      for (const [attr, fallback] of Object.entries(spec.attrs)) {
        attrs[attr] = {
          default: fallback,
          rendered: false,
          parseHTML: (el: HTMLElement) => readAttribute(name, attr, fallback, el.getAttribute(`data-${kebab(attr)}`))
        };
      }
      return attrs;
    },
    parseHTML: () => [{ tag: `${tag}[data-node="${name}"]` }],
    renderHTML({ node }) {
      const html: Record<string, string> = { 'data-node': name };
      for (const [attr, value] of Object.entries(node.attrs)) {
        if (value !== null && value !== undefined && value !== '') html[`data-${kebab(attr)}`] = String(value);
      }
      return spec.content ? [tag, html, 0] : [tag, html];
    }
  });
}

export const NumberedHeading = Heading.extend({
  addAttributes() {
    return {
      ...this.parent?.(),
      numbered: {
        default: false,
        parseHTML: (el: HTMLElement) => el.hasAttribute('data-numbered'),
        renderHTML: (attrs: Record<string, unknown>) => (attrs.numbered === true ? { 'data-numbered': '' } : {})
      }
    };
  }
});

export const calloutPresets: Readonly<Record<string, { color: string; icon: string }>> = {
  info: { color: '#1976d2', icon: 'ℹ️' },
  warning: { color: '#f9a825', icon: '⚠️' },
  danger: { color: '#c62828', icon: '🚫' },
  success: { color: '#2e7d32', icon: '✅' }
};
export const defaultCalloutColor = '#9e9e9e';
export const defaultCalloutIcon = 'reicon:info-circle';

function validIcon(icon: unknown): icon is string {
  return typeof icon === 'string' && icon !== '' && !icon.startsWith('lucide:');
}

export function calloutColor(attrs: Readonly<Record<string, unknown>>): string {
  if (typeof attrs.color === 'string' && attrs.color !== '') return attrs.color;
  const preset = typeof attrs.type === 'string' ? calloutPresets[attrs.type] : undefined;
  return preset?.color ?? defaultCalloutColor;
}

export function calloutIcon(attrs: Readonly<Record<string, unknown>>): string {
  if (attrs.iconRemoved === true) return '';
  if (validIcon(attrs.icon)) return attrs.icon;
  const preset = typeof attrs.type === 'string' ? calloutPresets[attrs.type] : undefined;
  return preset?.icon ?? defaultCalloutIcon;
}

export const Callout = Node.create({
  name: 'callout',
  group: 'block',
  content: 'block+',
  defining: true,
  addAttributes: () => ({
    type: { default: null, rendered: false, parseHTML: (el: HTMLElement) => (el.hasAttribute('data-callout-type') ? el.getAttribute('data-callout-type') || 'info' : null) },
    color: { default: null, rendered: false, parseHTML: (el: HTMLElement) => (el.hasAttribute('data-callout-color') ? el.getAttribute('data-callout-color') || defaultCalloutColor : null) },
    icon: { default: null, rendered: false, parseHTML: (el: HTMLElement) => el.getAttribute('data-callout-icon') ?? (el.hasAttribute('data-callout-color') ? '' : null) },
    iconColor: { default: null, rendered: false, parseHTML: (el: HTMLElement) => el.getAttribute('data-callout-icon-color') },
    iconRemoved: {
      default: false,
      rendered: false,
      parseHTML: (el: HTMLElement) => el.hasAttribute('data-callout-color') && !el.getAttribute('data-callout-icon')
    }
  }),
  parseHTML: () => [{ tag: 'div[data-callout-color]' }, { tag: 'div[data-callout-type]' }],
  renderHTML({ node }) {
    const color = safeCssColor(calloutColor(node.attrs)) ?? defaultCalloutColor;
    const html: Record<string, string> = { 'data-callout-color': color, 'data-callout-icon': calloutIcon(node.attrs), class: 'callout' };
    if (typeof node.attrs.iconColor === 'string' && node.attrs.iconColor !== '') html['data-callout-icon-color'] = node.attrs.iconColor;
    html.style = `--callout-color:${color}`;
    return ['div', html, 0];
  }
});

export const storedNodeNames = {
  current: [
    'mention', 'reference', 'typeReference', 'workstreamReference', 'collectionView', 'objectCardView', 'frame', 'image', 'video',
    'embed', 'tableOfContents'
  ],
  legacy: ['objectRef', 'databaseView', 'objectInlineView', 'toc', 'workstreamRef', 'toggle']
} as const;
