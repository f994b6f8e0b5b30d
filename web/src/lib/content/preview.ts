// Previews of objects never open an editor: the stored content is applied to
// a throw-away document and reduced to a short list of blocks. Every budget
// below bounds the work as well as the result, so a document of any length
// costs about as much as its first screenful.

import * as Y from 'yjs';
import { readPreviewState } from '../api/commands/content';
import { RICH_TEXT_ROOT } from './model';

export type PreviewInline =
  | { kind: 'text'; text: string; bold?: true; italic?: true; strike?: true; code?: true }
  | { kind: 'reference'; objectId: string }
  | { kind: 'typeReference'; typeId: string }
  | { kind: 'mention'; label: string };

export type PlaceholderKind = 'collection' | 'card' | 'embed' | 'video' | 'frame' | 'toc';

export type PreviewBlock =
  | { kind: 'paragraph'; inlines: PreviewInline[] }
  | { kind: 'heading'; level: number; inlines: PreviewInline[] }
  | { kind: 'listItem'; marker: 'bullet' | 'numbered' | 'task'; level: number; number?: number; checked?: boolean; inlines: PreviewInline[] }
  | { kind: 'quote'; blocks: PreviewBlock[] }
  | { kind: 'callout'; icon: string | null; color: string | null; blocks: PreviewBlock[] }
  | { kind: 'code'; text: string }
  | { kind: 'divider' }
  | { kind: 'table'; rows: PreviewInline[][][] }
  | { kind: 'image'; assetId: string | null; src: string | null }
  | { kind: 'placeholder'; placeholder: PlaceholderKind };

export const PREVIEW_BLOCK_BUDGET = 40;
export const PREVIEW_TEXT_BUDGET = 400;
export const PREVIEW_INLINE_NODE_COST = 12;
export const PREVIEW_TABLE_CUT = 3;
export const PREVIEW_CACHE_SIZE = 50;

const placeholders: ReadonlyMap<string, PlaceholderKind> = new Map([
  ['collectionView', 'collection'],
  ['databaseView', 'collection'],
  ['objectCardView', 'card'],
  ['objectInlineView', 'card'],
  ['embed', 'embed'],
  ['video', 'video'],
  ['frame', 'frame'],
  ['tableOfContents', 'toc'],
  ['toc', 'toc']
]);

const markNames = ['bold', 'italic', 'strike', 'code'] as const;

type Walk = { budget: number; numbers: number[] };
type Child = Y.XmlElement | Y.XmlText | Y.XmlHook;

/** Children in order without copying the list: a document's top level may hold many thousands. */
function* childrenOf(parent: Y.XmlFragment | Y.XmlElement): Generator<Child> {
  for (let child = parent.firstChild as Child | null; child; child = (child as Y.XmlElement).nextSibling as Child | null) yield child;
}

const nonEmptyText = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);
const textOrNull = (value: unknown): string | null => (typeof value === 'string' ? value : null);

function listLevel(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.trunc(value) : 0;
}

function headingLevel(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 1;
  return Math.min(6, Math.max(1, Math.trunc(value)));
}

const isEmptyParagraph = (block: PreviewBlock | undefined) => block?.kind === 'paragraph' && block.inlines.length === 0;

function addBlock(walk: Walk, list: PreviewBlock[], block: PreviewBlock): void {
  if (walk.budget <= 0) return;
  if (isEmptyParagraph(block) && isEmptyParagraph(list[list.length - 1])) return;
  list.push(block);
  walk.budget -= 1;
}

function markFlags(attributes: Record<string, unknown> | undefined): Partial<Record<(typeof markNames)[number], true>> {
  const flags: Partial<Record<(typeof markNames)[number], true>> = {};
  if (!attributes) return flags;
  for (const key of Object.keys(attributes)) {
    if (attributes[key] === null || attributes[key] === undefined) continue;
    for (const name of markNames) if (key === name || key.startsWith(`${name}--`)) flags[name] = true;
  }
  return flags;
}

function imageBlock(element: Y.XmlElement): PreviewBlock {
  const src = element.getAttribute('src') as unknown;
  return {
    kind: 'image',
    assetId: nonEmptyText(element.getAttribute('assetId') as unknown),
    src: textOrNull(src === undefined || src === null ? (element.getAttribute('dataSrc') as unknown) : src)
  };
}

/** The inlines of one line, and the images it held (drawn as blocks after it). */
function collectInlines(element: Y.XmlElement): { inlines: PreviewInline[]; images: PreviewBlock[] } {
  const inlines: PreviewInline[] = [];
  const images: PreviewBlock[] = [];
  let budget = PREVIEW_TEXT_BUDGET;
  for (const child of childrenOf(element)) {
    if (budget <= 0) break;
    if (child instanceof Y.XmlText) {
      for (const piece of child.toDelta() as { insert: unknown; attributes?: Record<string, unknown> }[]) {
        if (budget <= 0) break;
        if (typeof piece.insert !== 'string' || piece.insert === '') continue;
        const text = piece.insert.slice(0, budget);
        budget -= text.length;
        inlines.push({ kind: 'text', text, ...markFlags(piece.attributes) });
      }
      continue;
    }
    if (!(child instanceof Y.XmlElement)) continue;
    const attr = (name: string) => child.getAttribute(name) as unknown;
    switch (child.nodeName) {
      case 'reference':
        inlines.push({ kind: 'reference', objectId: textOrNull(attr('objectId')) ?? '' });
        break;
      case 'typeReference':
        inlines.push({ kind: 'typeReference', typeId: textOrNull(attr('objectTypeId')) ?? '' });
        break;
      case 'mention':
        inlines.push({ kind: 'mention', label: nonEmptyText(attr('displayName')) ?? nonEmptyText(attr('username')) ?? '' });
        break;
      case 'hardBreak':
        inlines.push({ kind: 'text', text: ' ' });
        break;
      case 'image':
        images.push(imageBlock(child));
        continue;
      default:
        continue;
    }
    budget -= PREVIEW_INLINE_NODE_COST;
  }
  return { inlines, images };
}

function addLine(walk: Walk, list: PreviewBlock[], element: Y.XmlElement, make: (inlines: PreviewInline[]) => PreviewBlock): void {
  const { inlines, images } = collectInlines(element);
  if (inlines.length > 0 || images.length === 0) addBlock(walk, list, make(inlines));
  for (const image of images) addBlock(walk, list, image);
}

function codeText(element: Y.XmlElement): string {
  let text = '';
  const visit = (parent: Y.XmlElement) => {
    for (const child of childrenOf(parent)) {
      if (text.length >= PREVIEW_TEXT_BUDGET) return;
      if (child instanceof Y.XmlText) {
        for (const piece of child.toDelta() as { insert: unknown }[]) if (typeof piece.insert === 'string') text += piece.insert;
      } else if (child instanceof Y.XmlElement) visit(child);
    }
  };
  visit(element);
  return text.slice(0, PREVIEW_TEXT_BUDGET);
}

function tableRows(table: Y.XmlElement): PreviewInline[][][] {
  const firstElements = (parent: Y.XmlElement): Y.XmlElement[] => {
    const kept: Y.XmlElement[] = [];
    let seen = 0;
    for (const child of childrenOf(parent)) {
      if (seen++ >= PREVIEW_TABLE_CUT) break;
      if (child instanceof Y.XmlElement) kept.push(child);
    }
    return kept;
  };
  return firstElements(table).map((row) =>
    firstElements(row).map((cell) => {
      const inlines: PreviewInline[] = [];
      let first = true;
      for (const child of childrenOf(cell)) {
        if (!(child instanceof Y.XmlElement)) continue;
        if (!first) inlines.push({ kind: 'text', text: ' ' });
        first = false;
        inlines.push(...collectInlines(child).inlines);
      }
      return inlines;
    })
  );
}

/**
 * The top-level blocks without turning the root into a typed fragment: a
 * document read from bytes holds it untyped, and typing it re-parents every
 * top-level block, a pass over the whole document just to read 40 blocks.
 */
function* rootChildren(document: Y.Doc): Generator<Child> {
  const root = document.share.get(RICH_TEXT_ROOT);
  if (!root) return;
  if (root instanceof Y.XmlFragment) {
    yield* childrenOf(root);
    return;
  }
  for (let item = root._start; item; item = item.right) {
    if (!item.deleted && item.content instanceof Y.ContentType) yield item.content.type as Child;
  }
}

function walkChildren(walk: Walk, children: Iterable<Child>, list: PreviewBlock[]): void {
  for (const child of children) {
    if (walk.budget <= 0) return;
    if (child instanceof Y.XmlElement) reduceElement(walk, child, list);
  }
}

function walkContainer(walk: Walk, parent: Y.XmlFragment | Y.XmlElement, list: PreviewBlock[]): void {
  for (const child of childrenOf(parent)) {
    if (walk.budget <= 0) return;
    if (child instanceof Y.XmlElement) reduceElement(walk, child, list);
  }
}

function walkTaskList(walk: Walk, taskList: Y.XmlElement, level: number, list: PreviewBlock[]): void {
  for (const item of childrenOf(taskList)) {
    if (walk.budget <= 0) return;
    if (!(item instanceof Y.XmlElement) || item.nodeName !== 'taskItem') continue;
    const checkedAttr = item.getAttribute('checked') as unknown;
    const checked = checkedAttr === true || checkedAttr === 'true';
    let lineDone = false;
    for (const child of childrenOf(item)) {
      if (walk.budget <= 0) return;
      if (!(child instanceof Y.XmlElement)) continue;
      if (child.nodeName === 'taskList') walkTaskList(walk, child, level + 1, list);
      else if (!lineDone) {
        lineDone = true;
        addLine(walk, list, child, (inlines) => ({ kind: 'listItem', marker: 'task', level, checked, inlines }));
      } else reduceElement(walk, child, list);
    }
  }
}

function reduceElement(walk: Walk, element: Y.XmlElement, list: PreviewBlock[]): void {
  const name = element.nodeName;
  const attr = (key: string) => element.getAttribute(key) as unknown;
  if (name !== 'numberedItem') walk.numbers = [];
  const placeholder = placeholders.get(name);
  if (placeholder) return addBlock(walk, list, { kind: 'placeholder', placeholder });
  switch (name) {
    case 'paragraph':
      return addLine(walk, list, element, (inlines) => ({ kind: 'paragraph', inlines }));
    case 'heading':
      return addLine(walk, list, element, (inlines) => ({ kind: 'heading', level: headingLevel(attr('level')), inlines }));
    case 'bulletItem':
      return addLine(walk, list, element, (inlines) => ({ kind: 'listItem', marker: 'bullet', level: listLevel(attr('level')), inlines }));
    case 'numberedItem': {
      const level = listLevel(attr('level'));
      walk.numbers = walk.numbers.slice(0, level + 1);
      while (walk.numbers.length <= level) walk.numbers.push(0);
      const number = ++walk.numbers[level];
      return addLine(walk, list, element, (inlines) => ({ kind: 'listItem', marker: 'numbered', level, number, inlines }));
    }
    case 'taskList':
      return walkTaskList(walk, element, 0, list);
    case 'blockquote': {
      const blocks: PreviewBlock[] = [];
      walkContainer(walk, element, blocks);
      return addBlock(walk, list, { kind: 'quote', blocks });
    }
    case 'callout': {
      const blocks: PreviewBlock[] = [];
      walkContainer(walk, element, blocks);
      return addBlock(walk, list, { kind: 'callout', icon: nonEmptyText(attr('icon')), color: nonEmptyText(attr('color')), blocks });
    }
    case 'codeBlock':
      return addBlock(walk, list, { kind: 'code', text: codeText(element) });
    case 'horizontalRule':
      return addBlock(walk, list, { kind: 'divider' });
    case 'table':
      return addBlock(walk, list, { kind: 'table', rows: tableRows(element) });
    case 'image':
      return addBlock(walk, list, imageBlock(element));
    default: {
      const inner: PreviewBlock[] = [];
      walkContainer(walk, element, inner);
      for (const block of inner) addBlock(walk, list, block);
    }
  }
}

/** The preview blocks of a rich-text document, at most `budget` of them. */
export function documentPreviewBlocks(document: Y.Doc, budget = PREVIEW_BLOCK_BUDGET): PreviewBlock[] {
  const walk: Walk = { budget, numbers: [] };
  const blocks: PreviewBlock[] = [];
  walkChildren(walk, rootChildren(document), blocks);
  while (isEmptyParagraph(blocks[blocks.length - 1])) blocks.pop();
  return blocks;
}

export type PreviewDoc<T> = { status: 'content'; value: T } | { status: 'empty' } | { status: 'missing' };

/** Reads an object's stored content into a short-lived document and maps it; the document never outlives the call. */
export async function readPreviewDoc<T>(targetId: string, map: (document: Y.Doc) => T): Promise<PreviewDoc<T>> {
  const stored = await readPreviewState(targetId);
  if (stored.status !== 'content') return { status: stored.status };
  const document = new Y.Doc();
  try {
    Y.applyUpdate(document, stored.state);
    return { status: 'content', value: map(document) };
  } finally {
    document.destroy();
  }
}

export type PreviewCache<T> = {
  get(key: string, version: number, make: () => Promise<T>): Promise<T>;
  clear(key?: string): void;
  readonly size: number;
};

/** Loaded previews by key, kept in recency order and versioned; a failure is never kept. */
export function createPreviewCache<T>(limit = PREVIEW_CACHE_SIZE): PreviewCache<T> {
  const entries = new Map<string, { version: number; promise: Promise<T> }>();
  return {
    get(key, version, make) {
      const found = entries.get(key);
      if (found && found.version === version) {
        entries.delete(key);
        entries.set(key, found);
        return found.promise;
      }
      entries.delete(key);
      let promise: Promise<T>;
      try {
        promise = make();
      } catch (error) {
        promise = Promise.reject(error);
      }
      const entry = { version, promise };
      entries.set(key, entry);
      while (entries.size > limit) entries.delete(entries.keys().next().value as string);
      entry.promise.catch(() => {
        if (entries.get(key) === entry) entries.delete(key);
      });
      return entry.promise;
    },
    clear(key) {
      if (key === undefined) entries.clear();
      else entries.delete(key);
    },
    get size() {
      return entries.size;
    }
  };
}
