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

/** Markup of a legacy node that its successor reads, so a pasted legacy chip comes back as the successor. */
const successorMarkup: Readonly<Record<string, readonly string[]>> = { tableOfContents: ['div[data-toc]'] };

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

function layoutOf(name: string): NodeSpec {
  const layout = richTextNodes.get(name) ?? legacyRichTextNodes.get(name);
  if (!layout) throw new Error(`unknown stored node ${name}`);
  return layout;
}

/** A node of the stored layout with a data-attribute HTML form. */
export function storedNode(name: string) {
  const layout = layoutOf(name);
  const inline = layout.group === 'inline';
  const tag = inline ? 'span' : 'div';
  return Node.create({
    name,
    group: layout.group ?? undefined,
    inline,
    atom: layout.atom ?? false,
    content: layout.content ?? undefined,
    selectable: true,
    draggable: !inline,
    addAttributes() {
      const attrs: Record<string, object> = {};
      for (const [attr, fallback] of Object.entries(layout.attrs)) {
        attrs[attr] = {
          default: fallback,
          rendered: false,
          parseHTML: (el: HTMLElement) => readAttribute(name, attr, fallback, el.getAttribute(`data-${kebab(attr)}`))
        };
      }
      return attrs;
    },
    parseHTML: () => [{ tag: `${tag}[data-node="${name}"]` }, ...(successorMarkup[name] ?? []).map((rule) => ({ tag: rule }))],
    renderHTML({ node }) {
      const html: Record<string, string> = { 'data-node': name };
      for (const [attr, value] of Object.entries(node.attrs)) {
        if (value !== null && value !== undefined && value !== '') html[`data-${kebab(attr)}`] = String(value);
      }
      return layout.content ? [tag, html, 0] : [tag, html];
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

// ---- legacy nodes ------------------------------------------------------------
// Names older documents still hold. They load as chips that say the content
// is not migrated, and keep their data until the content migrations replace
// them. `toc`, `workstreamRef` and `toggle` read no HTML: their markup parses
// into their successors, so a paste never brings them back.

export const LEGACY_CHIP_CLASS = 'legacy-node-chip';
export const legacyTooltip = (label: string): string => `${label} — contenu non migré (Phase 2)`;

type Attrs = Record<string, unknown>;
const text = (value: unknown): string => (typeof value === 'string' ? value : value === null || value === undefined ? '' : String(value));
const attr = (fallback: unknown, read: ((el: HTMLElement) => unknown) | null) =>
  read ? { default: fallback, rendered: false, parseHTML: read } : { default: fallback, rendered: false, parseHTML: () => fallback };
const hidden = (content: string) => ['span', { style: 'display:none', 'aria-hidden': 'true' }, content] as const;
const chip = (label: string) => ({ class: LEGACY_CHIP_CLASS, title: legacyTooltip(label) });
/** The data attribute only when it holds something. */
const optional = (name: string, value: unknown): Record<string, string> => (text(value) !== '' ? { [name]: text(value) } : {});

const inlineLegacy = { group: 'inline', inline: true, atom: true, selectable: true } as const;
const blockLegacy = { group: 'block', atom: true, selectable: true, draggable: true } as const;

const ObjectRef = Node.create({
  name: 'objectRef',
  ...inlineLegacy,
  addAttributes: () => ({
    dbName: attr('', (el) => el.getAttribute('data-objectref') ?? ''),
    objectSlug: attr('', (el) => el.getAttribute('data-objectslug') ?? '')
  }),
  parseHTML: () => [{ tag: 'span[data-objectref]' }],
  renderHTML: ({ node }) => [
    'span',
    { 'data-objectref': text(node.attrs.dbName), 'data-objectslug': text(node.attrs.objectSlug), ...chip('Référence'), contenteditable: 'false' },
    text(node.attrs.objectSlug)
  ],
  renderText: ({ node }) => text(node.attrs.objectSlug)
});

const DatabaseView = Node.create({
  name: 'databaseView',
  ...blockLegacy,
  addAttributes: () => ({
    dbName: attr('', (el) => el.getAttribute('data-dbview') ?? ''),
    viewType: attr('table', (el) => el.getAttribute('data-viewtype') || 'table'),
    groupBy: attr('', (el) => el.getAttribute('data-groupby') ?? '')
  }),
  parseHTML: () => [{ tag: 'div[data-dbview]' }],
  renderHTML: ({ node }) => [
    'div',
    {
      'data-dbview': text(node.attrs.dbName),
      'data-viewtype': text(node.attrs.viewType),
      ...optional('data-groupby', node.attrs.groupBy),
      ...chip('Vue'),
      contenteditable: 'false'
    },
    hidden(text(node.attrs.dbName))
  ]
});

const ObjectInlineView = Node.create({
  name: 'objectInlineView',
  ...blockLegacy,
  addAttributes: () => ({
    dbName: attr('', (el) => el.getAttribute('data-objview') ?? ''),
    slug: attr('', (el) => el.getAttribute('data-objview-slug') ?? ''),
    viewName: attr('', (el) => el.getAttribute('data-objview-view') ?? '')
  }),
  parseHTML: () => [{ tag: 'div[data-objview]' }],
  renderHTML: ({ node }) => [
    'div',
    {
      'data-objview': text(node.attrs.dbName),
      'data-objview-slug': text(node.attrs.slug),
      ...optional('data-objview-view', node.attrs.viewName),
      ...chip('Fiche')
    },
    hidden(`${text(node.attrs.dbName)}::${text(node.attrs.slug)}`)
  ]
});

const Toc = Node.create({
  name: 'toc',
  ...blockLegacy,
  parseHTML: () => [],
  renderHTML: () => ['div', { 'data-toc': '', ...chip('Sommaire') }, hidden('sommaire')]
});

const WorkstreamRef = Node.create({
  name: 'workstreamRef',
  ...inlineLegacy,
  addAttributes: () => ({ workstreamId: attr('', null) }),
  parseHTML: () => [],
  renderHTML: ({ node }) => [
    'span',
    { 'data-workstreamref': text(node.attrs.workstreamId), ...chip('Chantier'), contenteditable: 'false' },
    text(node.attrs.workstreamId)
  ],
  renderText: ({ node }) => text(node.attrs.workstreamId)
});

const Toggle = Node.create({
  name: 'toggle',
  group: 'block',
  content: 'block+',
  defining: true,
  addAttributes: () => ({ title: attr('', null), open: attr(true, null) }),
  // Its markup is walked through, never made into a toggle: the blocks inside
  // are read as they are, and an editor that checks its content accepts it.
  parseHTML: () => [{ tag: 'div[data-toggle-title]', skip: true }],
  renderHTML: ({ node }) => {
    const attrs = node.attrs as Attrs;
    const title = text(attrs.title);
    return [
      'div',
      {
        'data-toggle-title': title,
        'data-toggle-open': attrs.open === false ? 'false' : 'true',
        class: 'legacy-toggle',
        title: `${title === '' ? 'Toggle' : title} — bloc non converti`
      },
      0
    ];
  }
});

/** The six legacy nodes, in the list's order. */
export function legacyNodeExtensions() {
  return [ObjectRef, DatabaseView, ObjectInlineView, Toc, WorkstreamRef, Toggle];
}

export const storedNodeNames = {
  current: [
    'mention', 'reference', 'typeReference', 'workstreamReference', 'collectionView', 'objectCardView', 'frame', 'image', 'video',
    'embed', 'tableOfContents'
  ],
  legacy: ['objectRef', 'databaseView', 'objectInlineView', 'toc', 'workstreamRef', 'toggle']
} as const;
