// One of every node and mark of the rich-text schema, every attribute set to
// something other than its default. The HTML sanitiser learns from what the
// schema writes for it which tags and attributes the editor's HTML holds, and
// the tests check it covers the whole schema, so a new node cannot be
// forgotten by the sanitiser.

import type { JSONContent } from '@tiptap/core';

const text = (value: string, marks?: JSONContent['marks']): JSONContent => (marks ? { type: 'text', text: value, marks } : { type: 'text', text: value });
const paragraph = (...content: JSONContent[]): JSONContent => ({ type: 'paragraph', content });

const cellAttributes = (colwidth: number[], colspan = 1, rowspan = 1) => ({
  colspan,
  rowspan,
  colwidth,
  align: null,
  backgroundColor: '#53361f',
  textColor: '#387dc9',
  fontSize: 'large',
  bold: true,
  italic: true,
  strike: true,
  textAlign: 'center'
});

/** Every node (the legacy ones apart, see below) and mark, with attributes. */
export const schemaSpecimen: JSONContent = {
  type: 'doc',
  content: [
    { type: 'heading', attrs: { level: 2, numbered: true }, content: [text('Titre')] },
    paragraph(
      text('gras', [{ type: 'bold' }]),
      text('penché', [{ type: 'italic' }]),
      text('barré', [{ type: 'strike' }]),
      text('souligné', [{ type: 'underline' }]),
      text('code', [{ type: 'code' }]),
      text('couleur', [{ type: 'textColor', attrs: { color: '#d27b2d' } }]),
      text('surligné', [{ type: 'highlight', attrs: { color: '#263d30' } }]),
      text('lien', [{ type: 'link', attrs: { href: 'https://exemple.fr/a', target: '_blank', rel: 'noopener noreferrer nofollow', class: 'lien', title: 'Un lien' } }]),
      { type: 'hardBreak' },
      { type: 'mention', attrs: { username: 'camille', displayName: 'Camille D.' } },
      { type: 'reference', attrs: { objectId: 'o1' } },
      { type: 'typeReference', attrs: { objectTypeId: 't1' } },
      { type: 'workstreamReference', attrs: { workstreamId: 'w1' } },
      { type: 'objectRef', attrs: { dbName: 'base', objectSlug: 'fiche' } },
      {
        type: 'image',
        attrs: { src: 'https://exemple.fr/i.png', alt: 'Image', title: 'Une image', width: 240, height: 120, dataSrc: 'ombrel-asset://w/a1', assetId: 'a1', backgroundColor: '#ffffff' }
      }
    ),
    { type: 'blockquote', content: [paragraph(text('citation'))] },
    { type: 'codeBlock', attrs: { language: 'ts' }, content: [text('const a = 1;')] },
    { type: 'horizontalRule' },
    { type: 'bulletItem', attrs: { level: 1 }, content: [text('puce')] },
    { type: 'numberedItem', attrs: { level: 2 }, content: [text('numéro')] },
    {
      type: 'collectionView',
      attrs: {
        objectTypeId: 't1', viewType: 'board', groupByPropertyId: 'p1', filters: '[]', source: 'type', items: '["o1"]', order: '["o2"]',
        sort: '[{"p":"p1"}]', autoSource: 'true', limit: '10', height: '320', cards: 'compact'
      }
    },
    { type: 'objectCardView', attrs: { objectId: 'o1', templateId: 'v1', displayMode: 'inline' } },
    { type: 'frame', attrs: { whiteboardId: 'b1', frameId: 'f1', frameName: 'Cadre : A' } },
    { type: 'callout', attrs: { type: 'warning', color: '#cb9434', icon: '⚠️', iconColor: '#cf5148', iconRemoved: false }, content: [paragraph(text('note'))] },
    { type: 'callout', attrs: { type: null, color: '#50946e', icon: '', iconColor: null, iconRemoved: true }, content: [paragraph(text('sans icône'))] },
    {
      type: 'columnList',
      content: [
        { type: 'column', attrs: { width: 40 }, content: [paragraph(text('gauche'))] },
        { type: 'column', attrs: { width: 60 }, content: [paragraph(text('droite'))] }
      ]
    },
    {
      type: 'table',
      content: [
        { type: 'tableRow', content: [{ type: 'tableHeader', attrs: cellAttributes([180, 90], 2), content: [paragraph(text('en-tête'))] }] },
        {
          type: 'tableRow',
          content: [
            { type: 'tableCell', attrs: cellAttributes([180]), content: [paragraph(text('cellule'))] },
            { type: 'tableCell', attrs: cellAttributes([90]), content: [paragraph(text('autre'))] }
          ]
        }
      ]
    },
    {
      type: 'table',
      content: [
        {
          type: 'tableRow',
          content: [
            { type: 'tableHeader', attrs: cellAttributes([120], 1, 2), content: [paragraph(text('haute'))] },
            { type: 'tableCell', attrs: cellAttributes([60, 40], 2), content: [paragraph(text('large'))] }
          ]
        },
        {
          type: 'tableRow',
          content: [
            { type: 'tableCell', attrs: cellAttributes([60], 1, 2), content: [paragraph(text('haute aussi'))] },
            { type: 'tableCell', attrs: cellAttributes([40]), content: [paragraph(text('d'))] }
          ]
        },
        {
          type: 'tableRow',
          content: [
            { type: 'tableHeader', attrs: cellAttributes([120]), content: [paragraph(text('e'))] },
            { type: 'tableCell', attrs: cellAttributes([40]), content: [paragraph(text('f'))] }
          ]
        }
      ]
    },
    { type: 'taskList', content: [{ type: 'taskItem', attrs: { checked: true }, content: [paragraph(text('fait'))] }] },
    { type: 'video', attrs: { assetId: 'a2', width: 480 } },
    { type: 'embed', attrs: { src: 'https://exemple.fr/page', assetId: 'a3', fileName: 'doc.pdf', height: 360 } },
    { type: 'tableOfContents' },
    { type: 'databaseView', attrs: { dbName: 'base', viewType: 'board', groupBy: 'statut' } },
    { type: 'objectInlineView', attrs: { dbName: 'base', slug: 'fiche', viewName: 'carte' } },
    // The editor keeps a paragraph last.
    { type: 'paragraph' }
  ]
};

/**
 * The legacy nodes that read no HTML: their markup parses into their
 * successors, so they are rendered for the sanitiser but cannot come back
 * from HTML as themselves.
 */
export const writeOnlySpecimen: JSONContent = {
  type: 'doc',
  content: [
    { type: 'toc' },
    paragraph({ type: 'workstreamRef', attrs: { workstreamId: 'w1' } }),
    { type: 'toggle', attrs: { title: 'Repli', open: false }, content: [paragraph(text('dedans'))] }
  ]
};
