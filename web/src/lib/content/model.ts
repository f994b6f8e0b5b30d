// The stored layout of a rich-text document, shared with the native side and
// the server: one XML fragment "default" whose children are the top-level
// blocks. Every node other than text is an XML element named after the node,
// with its non-null attributes keeping their JSON types (a level 0 stays the
// number 0); runs of text are XML texts whose formatting attributes are the
// marks. These tables are the one description of that layout.

/** The only root of a rich-text document. */
export const RICH_TEXT_ROOT = 'default';

type AttrDefault = string | number | boolean | null | readonly number[];
export type NodeSpec = {
  group: 'block' | 'inline' | 'block list' | null;
  content: string | null;
  attrs: Readonly<Record<string, AttrDefault>>;
  atom?: boolean;
};

const cellAttrs = {
  colspan: 1, rowspan: 1, colwidth: null, align: null, backgroundColor: null, textColor: null, fontSize: null,
  bold: null, italic: false, strike: false, textAlign: null
} as const;

const viewAttrs = {
  objectTypeId: '', viewType: 'table', groupByPropertyId: '', filters: '', source: '', items: '', order: '', sort: '',
  autoSource: '', limit: '', height: '', cards: ''
} as const;

/** Nodes of the current layout, by element name. */
export const richTextNodes: ReadonlyMap<string, NodeSpec> = new Map<string, NodeSpec>([
  ['paragraph', { group: 'block', content: 'inline*', attrs: {} }],
  ['heading', { group: 'block', content: 'inline*', attrs: { level: 1, numbered: false } }],
  ['blockquote', { group: 'block', content: 'block+', attrs: {} }],
  ['codeBlock', { group: 'block', content: 'text*', attrs: { language: null } }],
  ['horizontalRule', { group: 'block', content: null, attrs: {} }],
  ['bulletItem', { group: 'block', content: 'inline*', attrs: { level: 0 } }],
  ['numberedItem', { group: 'block', content: 'inline*', attrs: { level: 0 } }],
  ['taskList', { group: 'block list', content: 'taskItem+', attrs: {} }],
  ['taskItem', { group: null, content: 'paragraph block*', attrs: { checked: false } }],
  ['callout', { group: 'block', content: 'block+', attrs: { type: null, color: null, icon: null, iconColor: null, iconRemoved: false } }],
  ['columnList', { group: 'block', content: 'column+', attrs: {} }],
  ['column', { group: null, content: 'block+', attrs: { width: null } }],
  ['table', { group: 'block', content: 'tableRow+', attrs: {} }],
  ['tableRow', { group: null, content: '(tableCell | tableHeader)*', attrs: {} }],
  ['tableCell', { group: null, content: 'block+', attrs: cellAttrs }],
  ['tableHeader', { group: null, content: 'block+', attrs: cellAttrs }],
  ['collectionView', { group: 'block', content: null, attrs: viewAttrs, atom: true }],
  ['objectCardView', { group: 'block', content: null, attrs: { objectId: '', templateId: '', displayMode: 'card' }, atom: true }],
  ['frame', { group: 'block', content: null, attrs: { whiteboardId: '', frameId: '', frameName: '' }, atom: true }],
  ['video', { group: 'block', content: null, attrs: { assetId: null, width: null }, atom: true }],
  ['embed', { group: 'block', content: null, attrs: { src: null, assetId: null, fileName: null, height: 480 }, atom: true }],
  ['tableOfContents', { group: 'block', content: null, attrs: {}, atom: true }],
  ['hardBreak', { group: 'inline', content: null, attrs: {} }],
  [
    'image',
    { group: 'inline', content: null, attrs: { src: null, alt: null, title: null, width: null, height: null, dataSrc: null, assetId: null, backgroundColor: null } }
  ],
  ['mention', { group: 'inline', content: null, attrs: { username: '', displayName: '' }, atom: true }],
  ['reference', { group: 'inline', content: null, attrs: { objectId: '' }, atom: true }],
  ['typeReference', { group: 'inline', content: null, attrs: { objectTypeId: '' }, atom: true }],
  ['workstreamReference', { group: 'inline', content: null, attrs: { workstreamId: '' }, atom: true }],
  // Lives only in view templates, never in a content document.
  ['propertyField', { group: 'inline', content: null, attrs: { propertyDefinitionId: '', editable: false }, atom: true }]
]);

/** Nodes that older documents still hold; the schema keeps them so such documents open. */
export const legacyRichTextNodes: ReadonlyMap<string, NodeSpec> = new Map<string, NodeSpec>([
  ['objectRef', { group: 'inline', content: null, attrs: { dbName: '', objectSlug: '' }, atom: true }],
  ['databaseView', { group: 'block', content: null, attrs: { dbName: '', viewType: 'table', groupBy: '' }, atom: true }],
  ['objectInlineView', { group: 'block', content: null, attrs: { dbName: '', slug: '', viewName: '' }, atom: true }],
  ['toc', { group: 'block', content: null, attrs: {}, atom: true }],
  ['workstreamRef', { group: 'inline', content: null, attrs: { workstreamId: '' }, atom: true }],
  ['toggle', { group: 'block', content: 'block+', attrs: { title: '', open: true } }]
]);

export type MarkSpec = { attrs: Readonly<Record<string, AttrDefault>> };

export const richTextMarks: ReadonlyMap<string, MarkSpec> = new Map<string, MarkSpec>([
  ['bold', { attrs: {} }],
  ['italic', { attrs: {} }],
  ['underline', { attrs: {} }],
  ['strike', { attrs: {} }],
  ['code', { attrs: {} }],
  ['link', { attrs: { href: '', target: '_blank', rel: 'noopener noreferrer nofollow', class: null, title: null } }],
  ['textColor', { attrs: { color: null } }],
  ['highlight', { attrs: { color: null } }]
]);

/** Legacy node name → its successor, in the order the model migration knows them. */
export const legacyNodeSuccessors: ReadonlyMap<string, string> = new Map([
  ['objectRef', 'reference'],
  ['databaseView', 'collectionView'],
  ['objectInlineView', 'objectCardView'],
  ['propertyBlock', 'propertyField'],
  ['toc', 'tableOfContents'],
  ['workstreamRef', 'workstreamReference']
]);

/** The attribute under which any node points at an object; the native side indexes it as a reference. */
export const OBJECT_REFERENCE_ATTR = 'objectId';

/** A mark key with the overlap suffix ("--" and 8 base64 characters) taken off. */
export function markNameOf(key: string): string {
  return key.replace(/--[A-Za-z0-9+/=]{8}$/, '');
}

/** An attribute as a reader sees it: absent means the node's default. */
export function attributeOf(node: string, attrs: Readonly<Record<string, unknown>>, name: string): unknown {
  if (attrs[name] !== undefined && attrs[name] !== null) return attrs[name];
  const layout = richTextNodes.get(node) ?? legacyRichTextNodes.get(node);
  return layout?.attrs[name] ?? null;
}

/** The element attributes stored for a node: null-valued attributes are left out, types kept. */
export function storedAttributes(attrs: Readonly<Record<string, unknown>>): Record<string, unknown> {
  const stored: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(attrs)) if (value !== null && value !== undefined) stored[name] = value;
  return stored;
}
