// The rich-text editor's schema and its binding to a stored document. The
// schema holds every node and mark of the stored layout, legacy ones too:
// the binding deletes, for every peer, any element the schema cannot build.
// That is why a document that holds such an element (one written by a newer
// version) is opened read-only, unbound, instead of being bound writable.

import { Editor, getSchema, type AnyExtension, type EditorOptions, type JSONContent } from '@tiptap/core';
import { Collaboration } from '@tiptap/extension-collaboration';
import { TaskItem, TaskList } from '@tiptap/extension-list';
import { StarterKit } from '@tiptap/starter-kit';
import { Fragment, type Mark, type Node as PmNode, type Schema } from '@tiptap/pm/model';
import * as Y from 'yjs';
import { markNameOf, RICH_TEXT_ROOT } from '$lib/content/model';
import { TextShortcuts } from '../extensions/text-shortcuts';
import { Highlight, TextColor } from '../marks/colors';
import { SafeLink } from '../marks/link';
import { Callout, legacyNodeExtensions, NumberedHeading, storedNode, storedNodeNames } from '../nodes/atoms';
import { Mention, Reference, TypeReference, WorkstreamReference } from '../nodes/chips';
import { collectionViewNode } from '../nodes/collection-view.svelte';
import { Column, ColumnList } from '../nodes/columns';
import { BulletItem, NumberedItem } from '../nodes/list-items';
import { CellFormatKeys, ResizableTable, StyledTableCell, StyledTableHeader, TableRow, TableWidthFreeze } from '../nodes/table';

/** The extensions of the page's rich-text editor, without the binding. */
export function richTextExtensions(): AnyExtension[] {
  const stored = (names: readonly string[]) => names.map((name) => storedNode(name));
  const [, , , , , objectCardView, frame, image, video, embed, tableOfContents] =
    stored(storedNodeNames.current);
  return [
    StarterKit.configure({ heading: false, link: false, bulletList: false, orderedList: false, listItem: false, undoRedo: false }),
    NumberedHeading,
    BulletItem,
    NumberedItem,
    Mention,
    Reference,
    TypeReference,
    WorkstreamReference,
    collectionViewNode(),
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
    TaskItem.configure({ nested: true }),
    image,
    video,
    embed,
    tableOfContents,
    ...legacyNodeExtensions(),
    TextShortcuts
  ];
}

let schema: Schema | null = null;

/** The rich-text schema, built once. */
export function richTextSchema(): Schema {
  schema ??= getSchema(richTextExtensions());
  return schema;
}

export type UnbuildableElement = { path: number[]; name: string; reason: string };

type Built = { node: PmNode | null; problems: UnbuildableElement[] };

function textNodes(text: Y.XmlText, schema: Schema, path: number[], problems: UnbuildableElement[]): PmNode[] {
  const nodes: PmNode[] = [];
  for (const entry of text.toDelta() as { insert: unknown; attributes?: Record<string, Record<string, unknown>> }[]) {
    if (typeof entry.insert !== 'string') {
      problems.push({ path, name: '#text', reason: 'contenu incorporé dans un texte' });
      continue;
    }
    const marks: Mark[] = [];
    let ok = true;
    for (const [key, attrs] of Object.entries(entry.attributes ?? {})) {
      const type = schema.marks[markNameOf(key)];
      if (!type) {
        problems.push({ path, name: markNameOf(key), reason: 'marque inconnue' });
        ok = false;
        continue;
      }
      marks.push(type.create(attrs ?? null));
    }
    if (ok && entry.insert !== '') nodes.push(schema.text(entry.insert, marks));
  }
  return nodes;
}

function childrenOf(parent: Y.XmlFragment | Y.XmlElement, schema: Schema, path: number[], problems: UnbuildableElement[]): PmNode[] {
  const children: PmNode[] = [];
  parent.toArray().forEach((child, index) => {
    const at = [...path, index];
    if (child instanceof Y.XmlElement) {
      const built = buildElement(child, schema, at);
      problems.push(...built.problems);
      if (built.node) children.push(built.node);
    } else if (child instanceof Y.XmlText) {
      children.push(...textNodes(child, schema, at, problems));
    } else {
      problems.push({ path: at, name: child?.constructor?.name ?? typeof child, reason: 'nœud non pris en charge' });
    }
  });
  return children;
}

function buildElement(element: Y.XmlElement, schema: Schema, path: number[]): Built {
  const type = schema.nodes[element.nodeName];
  if (!type || type === schema.topNodeType || type.isText) {
    return { node: null, problems: [{ path, name: element.nodeName, reason: 'élément inconnu' }] };
  }
  const problems: UnbuildableElement[] = [];
  const children = childrenOf(element, schema, path, problems);
  try {
    const node = type.create(element.getAttributes(), children);
    node.check();
    return { node, problems };
  } catch (error) {
    problems.push({ path, name: element.nodeName, reason: error instanceof Error ? error.message : String(error) });
    return { node: null, problems };
  }
}

/**
 * The elements of a stored fragment that the schema cannot build: unknown
 * names, unknown marks, content that breaks a content rule. The binding
 * would delete each of them from the shared document.
 */
export function unbuildableElements(fragment: Y.XmlFragment, target: Schema = richTextSchema()): UnbuildableElement[] {
  return readFragment(fragment, target).problems;
}

/** The document a fragment stands for, leaving out what the schema cannot build; never writes. */
export function readFragment(fragment: Y.XmlFragment, target: Schema = richTextSchema()): { doc: PmNode; problems: UnbuildableElement[] } {
  const problems: UnbuildableElement[] = [];
  const children = childrenOf(fragment, target, [], problems);
  const top = target.topNodeType;
  if (children.length > 0 && !top.validContent(Fragment.from(children))) {
    problems.push({ path: [], name: top.name, reason: 'contenu du document hors schéma' });
  }
  const doc = top.validContent(Fragment.from(children)) ? top.create(null, children) : top.createAndFill()!;
  return { doc, problems };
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
      extensions: [...leading, ...richTextExtensions(), ...extra],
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
      ...richTextExtensions(),
      ...extra,
      Collaboration.configure({ document: options.document, field: RICH_TEXT_ROOT }),
      ...(options.bound ?? [])
    ]
  });
  return { editor, readOnly: false, unbuildable: [] };
}
