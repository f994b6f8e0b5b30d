// The rich-text editor's schema and its binding to a stored document. The
// schema holds every node and mark of the stored layout, legacy ones too:
// the binding deletes, for every peer, any element the schema cannot build.
// That is why a document that holds such an element (one written by a newer
// version) is opened read-only, unbound, instead of being bound writable.

import { Editor, getSchema, type AnyExtension, type EditorOptions, type JSONContent } from '@tiptap/core';
import { TaskItem } from '@tiptap/extension-list/task-item';
import { TaskList } from '@tiptap/extension-list/task-list';
import type { Node as PmNode, Schema } from '@tiptap/pm/model';
import type { Component } from 'svelte';
import * as Y from 'yjs';
import { RICH_TEXT_ROOT } from '$lib/content/model';
import { HeadingNumbering } from '../extensions/heading-numbering';
import { TextShortcuts } from '../extensions/text-shortcuts';
import { Highlight, TextColor } from '../marks/colors';
import { SafeLink, setLinkEditingLoader } from '../marks/link';
import { Callout, legacyNodeExtensions, NumberedHeading } from '../nodes/atoms';
import { documentFrameNode, documentImageNode, documentObjectCardNode, documentVideoNode, type FrameViewProps, type ObjectCardViewProps } from '../nodes/media-nodes';
import { Mention, Reference, TypeReference, WorkstreamReference } from '../nodes/chips';
import { collectionViewNode, type CollectionViewProps } from '../nodes/collection-view.svelte';
import { Embed } from '../nodes/embed.svelte';
import { TableOfContents } from '../nodes/table-of-contents.svelte';
import { Column, ColumnList } from '../nodes/columns';
import { BulletItem, NumberedItem } from '../nodes/list-items';
import { CellFormatKeys, ResizableTable, setTableEditingLoader, StyledTableCell, StyledTableHeader, TableRow, TableWidthFreeze } from '../nodes/table';
import { BoundCollaboration } from './bound-collaboration';
import { buildFragment, type UnbuildableElement } from './fragment-reading';
import { textKit } from './kit';
import { taskLabel } from './task-label';

export type { UnbuildableElement } from './fragment-reading';

// The tables' and the links' editing parts come after the first load (see nodes/table.ts and marks/link.ts).
setTableEditingLoader(() => import('../nodes/table-editing'));
setLinkEditingLoader(() => import('../marks/link-editing'));

/** Components a host mounts in the nodes that show live page content (they live above the editor). */
export type RichTextViews = {
  collectionView?: Component<{ props: CollectionViewProps }>;
  frame?: Component<FrameViewProps>;
  objectCard?: Component<ObjectCardViewProps>;
  /** Images and videos drawn from the workspace's assets. */
  media?: boolean;
};

/** The extensions of the page's rich-text editor, without the binding; `views` fills the nodes' views. */
export function richTextExtensions(views: RichTextViews = {}): AnyExtension[] {
  const objectCardView = documentObjectCardNode(views.objectCard);
  const frame = documentFrameNode(views.frame);
  const image = documentImageNode({ view: views.media === true });
  const video = documentVideoNode({ view: views.media === true });
  return [
    ...textKit(),
    NumberedHeading,
    HeadingNumbering,
    BulletItem,
    NumberedItem,
    Mention,
    Reference,
    TypeReference,
    WorkstreamReference,
    collectionViewNode(views.collectionView),
    objectCardView,
    frame,
    Callout,
    ColumnList,
    Column,
    TextColor,
    Highlight,
    ResizableTable,
    TableWidthFreeze,
    TableRow,
    StyledTableHeader,
    StyledTableCell,
    CellFormatKeys,
    SafeLink,
    TaskList,
    TaskItem.configure({ nested: true, a11y: { checkboxLabel: taskCheckboxLabel } }),
    image,
    video,
    Embed,
    TableOfContents,
    ...legacyNodeExtensions(),
    TextShortcuts
  ];
}

/** What a screen reader says of a task's box. */
export function taskCheckboxLabel(node: PmNode): string {
  return taskLabel(node.textContent);
}

let schema: Schema | null = null;

/** The rich-text schema, built once. */
export function richTextSchema(): Schema {
  schema ??= getSchema(richTextExtensions());
  return schema;
}

/**
 * The elements of a stored fragment that the schema cannot build: unknown
 * names, unknown marks, content that breaks a content rule. The binding
 * would delete each of them from the shared document.
 */
export function unbuildableElements(fragment: Y.XmlFragment, target: Schema = richTextSchema()): UnbuildableElement[] {
  return readFragment(fragment, target).problems;
}

/** The document a fragment stands for in the rich-text schema (or `target`), leaving out what it cannot build; never writes. */
export function readFragment(fragment: Y.XmlFragment, target: Schema = richTextSchema()): { doc: PmNode; problems: UnbuildableElement[] } {
  return buildFragment(fragment, target);
}

export type RichTextEditorHost = {
  editor: Editor;
  /** True when the document was opened read-only because some of it cannot be built. */
  readOnly: boolean;
  unbuildable: UnbuildableElement[];
};

export type RichTextEditorOptions = {
  document: Y.Doc;
  element?: HTMLElement | null;
  editable?: boolean;
  /** Extensions of the editor add-ons, after the schema's. */
  extensions?: AnyExtension[];
  /** Extensions placed before the schema's (a guard that must see every transaction first). */
  leading?: AnyExtension[];
  /** Extensions that need the binding (carets of the room): after it, and left out of an unbound copy. */
  bound?: AnyExtension[];
  /** Further editor options (callbacks, injected styles). */
  editorOptions?: Partial<EditorOptions>;
  /** The components of the nodes' live views; without them those nodes draw as empty blocks. */
  views?: RichTextViews;
};

/**
 * An editor on a stored document: bound to its fragment when every element
 * can be built, else an unbound read-only copy so that nothing is deleted.
 */
export function openRichTextEditor(options: RichTextEditorOptions): RichTextEditorHost {
  const fragment = options.document.getXmlFragment(RICH_TEXT_ROOT);
  const { doc, problems } = readFragment(fragment);
  const extra = options.extensions ?? [];
  const leading = options.leading ?? [];
  if (problems.length > 0) {
    const editor = new Editor({
      ...options.editorOptions,
      ...(options.element !== undefined ? { element: options.element } : {}),
      editable: false,
      extensions: [...leading, ...richTextExtensions(options.views), ...extra],
      content: doc.toJSON() as JSONContent
    });
    return { editor, readOnly: true, unbuildable: problems };
  }
  const editor = new Editor({
    ...options.editorOptions,
    ...(options.element !== undefined ? { element: options.element } : {}),
    editable: options.editable ?? true,
    extensions: [
      ...leading,
      ...richTextExtensions(options.views),
      ...extra,
      BoundCollaboration.configure({ document: options.document, field: RICH_TEXT_ROOT }),
      ...(options.bound ?? [])
    ]
  });
  return { editor, readOnly: false, unbuildable: [] };
}
