// Nodes whose views come later (chips, cards, views, media, legacy nodes):
// the schema holds them now, with the stored attributes and defaults, so that
// an editor opening a document never drops them. Their HTML form is a plain
// element with data attributes: no frame, no source-bearing element, so a
// pasted or copied node carries its attributes and nothing runs.

import { Heading } from '@tiptap/extension-heading';
import { Node } from '@tiptap/core';
import { legacyRichTextNodes, richTextNodes, type NodeSpec } from '$lib/content/model';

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

export { Callout, calloutColor, calloutIcon, calloutPresets, defaultCalloutColor, defaultCalloutIcon } from './callout';

export const storedNodeNames = {
  current: [
    'mention', 'reference', 'typeReference', 'workstreamReference', 'collectionView', 'objectCardView', 'frame', 'image', 'video',
    'embed', 'tableOfContents'
  ],
  legacy: ['objectRef', 'databaseView', 'objectInlineView', 'toc', 'workstreamRef', 'toggle']
} as const;
