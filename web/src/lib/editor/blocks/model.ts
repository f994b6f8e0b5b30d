// The flat model of rich text that the whiteboard, the clipboard, search and
// previews read without an editor: blocks made of runs with a few marks, read
// from and written to the stored XML layout, and from and to plain text.

import * as Y from 'yjs';
import type { StoredXmlNode } from '$lib/api/commands/content';
import { markNameOf } from '$lib/content/model';
import { findLinksInText, sanitizeLinkAddress } from './links';

export type RunMarks = {
  bold?: true;
  italic?: true;
  underline?: true;
  strike?: true;
  link?: string;
  color?: string;
  highlight?: string;
};

export type RichTextRun = { text: string; marks?: RunMarks } | { hardBreak: true };

export type RichTextBlock =
  | { kind: 'paragraph'; runs: RichTextRun[] }
  | { kind: 'bullet'; level: number; runs: RichTextRun[] }
  | { kind: 'numbered'; level: number; runs: RichTextRun[] }
  | { kind: 'task'; checked: boolean; runs: RichTextRun[]; continued?: true };

export const blockNodeNames = {
  paragraph: 'paragraph',
  bullet: 'bulletItem',
  numbered: 'numberedItem',
  taskList: 'taskList',
  taskItem: 'taskItem',
  hardBreak: 'hardBreak'
} as const;

export const simpleMarks = ['bold', 'italic', 'underline', 'strike'] as const;
export type SimpleMark = (typeof simpleMarks)[number];
export const MAX_LIST_LEVEL = 4;

export const linkMarkAttributes = (href: string) => ({
  href,
  target: '_blank',
  rel: 'noopener noreferrer nofollow',
  class: null,
  title: null
});

export function isTextRun(run: RichTextRun): run is { text: string; marks?: RunMarks } {
  return !('hardBreak' in run);
}

/** A list level as stored by any peer (number or text), as an integer 0..4. */
export function clampListLevel(value: unknown): number {
  const n =
    typeof value === 'number' ? value : value === undefined || value === null ? 0 : Number.parseInt(String(value), 10);
  if (!Number.isFinite(n)) return 0;
  return Math.min(MAX_LIST_LEVEL, Math.max(0, Math.round(n)));
}

function sameMarks(a: RunMarks | undefined, b: RunMarks | undefined): boolean {
  for (const mark of simpleMarks) if ((a?.[mark] ?? false) !== (b?.[mark] ?? false)) return false;
  return (a?.link ?? null) === (b?.link ?? null) && (a?.color ?? null) === (b?.color ?? null) && (a?.highlight ?? null) === (b?.highlight ?? null);
}

function appendText(runs: RichTextRun[], text: string, marks: RunMarks | undefined): void {
  if (text === '') return;
  const last = runs[runs.length - 1];
  if (last && isTextRun(last) && sameMarks(last.marks, marks)) {
    last.text += text;
    return;
  }
  runs.push(marks ? { text, marks: { ...marks } } : { text });
}

function nonEmptyText(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

/** The run marks of a text's formatting attributes; a refused link address is left out. */
export function marksFromAttributes(attributes: Readonly<Record<string, unknown>> | null | undefined): RunMarks | undefined {
  if (!attributes) return undefined;
  const marks: RunMarks = {};
  for (const [key, value] of Object.entries(attributes)) {
    const name = markNameOf(key);
    if (value === null || value === undefined) continue;
    if ((simpleMarks as readonly string[]).includes(name)) marks[name as SimpleMark] = true;
    const attrs = typeof value === 'object' ? (value as Record<string, unknown>) : {};
    if (name === 'link') {
      const href = sanitizeLinkAddress(nonEmptyText(attrs.href));
      if (href !== null) marks.link = href;
    } else if (name === 'textColor') {
      const color = nonEmptyText(attrs.color);
      if (color !== null) marks.color = color;
    } else if (name === 'highlight') {
      const color = nonEmptyText(attrs.color);
      if (color !== null) marks.highlight = color;
    }
  }
  return Object.keys(marks).length > 0 ? marks : undefined;
}

/**
 * How the readers below see stored XML nodes: the live document's, or the
 * same nodes as the workspace answers them without a document (a board's
 * first frame). One reading for both, so the two give the same blocks.
 */
type NodeReader<N> = {
  /** A text node's runs (string inserts only count), or null for an element. */
  delta(node: N): readonly { insert: unknown; attributes?: Record<string, unknown> }[] | null;
  /** An element's name, or null for anything that is no element. */
  name(node: N): string | null;
  attribute(node: N, key: string): unknown;
  children(node: N): readonly N[];
};

const liveNodes: NodeReader<unknown> = {
  delta: (node) => (node instanceof Y.XmlText ? (node.toDelta() as { insert: unknown; attributes?: Record<string, unknown> }[]) : null),
  name: (node) => (node instanceof Y.XmlElement ? node.nodeName : null),
  attribute: (node, key) => (node as Y.XmlElement).getAttribute(key),
  children: (node) => (node instanceof Y.XmlElement ? node.toArray() : [])
};

function runsOf<N>(reader: NodeReader<N>, nodes: readonly N[]): RichTextRun[] {
  const runs: RichTextRun[] = [];
  const walk = (list: readonly N[]) => {
    for (const node of list) {
      const delta = reader.delta(node);
      if (delta) {
        for (const entry of delta) {
          if (typeof entry.insert === 'string') appendText(runs, entry.insert, marksFromAttributes(entry.attributes));
        }
        continue;
      }
      const name = reader.name(node);
      if (name === blockNodeNames.hardBreak) runs.push({ hardBreak: true });
      else if (name !== null) walk(reader.children(node));
    }
  };
  walk(nodes);
  return runs;
}

function elementChildren(element: Y.XmlElement): Y.XmlElement[] {
  return element.toArray().filter((c): c is Y.XmlElement => c instanceof Y.XmlElement);
}

function isChecked(value: unknown): boolean {
  return value === true || value === 'true';
}

function blocksOf<N>(reader: NodeReader<N>, nodes: readonly N[]): RichTextBlock[] {
  const blocks: RichTextBlock[] = [];
  const elementsIn = (node: N) => reader.children(node).filter((child) => reader.name(child) !== null);
  for (const child of nodes) {
    if (reader.delta(child)) {
      blocks.push({ kind: 'paragraph', runs: runsOf(reader, [child]) });
      continue;
    }
    const name = reader.name(child);
    if (name === null) continue;
    if (name === blockNodeNames.bullet || name === blockNodeNames.numbered) {
      blocks.push({
        kind: name === blockNodeNames.bullet ? 'bullet' : 'numbered',
        level: clampListLevel(reader.attribute(child, 'level')),
        runs: runsOf(reader, reader.children(child))
      });
    } else if (name === blockNodeNames.taskList) {
      for (const item of elementsIn(child)) {
        const checked = isChecked(reader.attribute(item, 'checked'));
        const lines = elementsIn(item);
        if (lines.length === 0) blocks.push({ kind: 'task', checked, runs: [] });
        lines.forEach((line, i) => {
          const block: RichTextBlock = { kind: 'task', checked, runs: runsOf(reader, reader.children(line)) };
          if (i > 0) block.continued = true;
          blocks.push(block);
        });
      }
    } else {
      blocks.push({ kind: 'paragraph', runs: runsOf(reader, reader.children(child)) });
    }
  }
  return blocks;
}

/** The runs of a list of stored nodes; nested elements flatten into the line. */
export function runsFromNodes(nodes: readonly unknown[]): RichTextRun[] {
  return runsOf(liveNodes, nodes);
}

/** The blocks of a stored fragment (or of the children of an element, such as a table cell). */
export function blocksFromFragment(fragment: Y.XmlFragment | Y.XmlElement): RichTextBlock[] {
  return blocksOf(liveNodes, fragment.toArray());
}

const storedNodes: NodeReader<StoredXmlNode> = {
  delta: (node) => ('delta' in node && Array.isArray(node.delta) ? node.delta : null),
  name: (node) => ('name' in node && typeof node.name === 'string' ? node.name : null),
  attribute: (node, key) => ('attributes' in node ? node.attributes?.[key] : undefined),
  children: (node) => ('children' in node && Array.isArray(node.children) ? node.children : [])
};

/** The blocks of a fragment's nodes as the workspace answers them, read as `blocksFromFragment` reads the fragment. */
export function blocksFromStoredNodes(nodes: readonly StoredXmlNode[]): RichTextBlock[] {
  return blocksOf(storedNodes, nodes);
}

/** Formatting attributes of run marks for the small schema: colours are not written. */
export function attributesFromMarks(marks: RunMarks | undefined): Record<string, unknown> | undefined {
  if (!marks) return undefined;
  const attributes: Record<string, unknown> = {};
  for (const mark of simpleMarks) if (marks[mark] === true) attributes[mark] = {};
  if (typeof marks.link === 'string' && marks.link !== '') attributes.link = linkMarkAttributes(marks.link);
  return Object.keys(attributes).length > 0 ? attributes : undefined;
}

function nodesFromRuns(runs: readonly RichTextRun[]): (Y.XmlText | Y.XmlElement)[] {
  const nodes: (Y.XmlText | Y.XmlElement)[] = [];
  let delta: { insert: string; attributes: Record<string, unknown> }[] = [];
  const closeText = () => {
    if (delta.length === 0) return;
    const text = new Y.XmlText();
    text.applyDelta(delta);
    nodes.push(text);
    delta = [];
  };
  for (const run of runs) {
    if (isTextRun(run)) {
      if (run.text !== '') delta.push({ insert: run.text, attributes: attributesFromMarks(run.marks) ?? {} });
    } else {
      closeText();
      nodes.push(new Y.XmlElement(blockNodeNames.hardBreak));
    }
  }
  closeText();
  return nodes;
}

function elementWith(name: string, attrs: Record<string, unknown>, children: (Y.XmlText | Y.XmlElement)[]): Y.XmlElement {
  const element = new Y.XmlElement(name);
  for (const [key, value] of Object.entries(attrs)) element.setAttribute(key, value as never);
  if (children.length > 0) element.insert(0, children);
  return element;
}

/** The stored elements of a block list (numbered items are written as bullets). */
export function xmlFromBlocks(blocks: readonly RichTextBlock[]): Y.XmlElement[] {
  const out: Y.XmlElement[] = [];
  let items: { checked: boolean; lines: Y.XmlElement[] }[] | null = null;
  const closeList = () => {
    if (items === null) return;
    out.push(
      elementWith(
        blockNodeNames.taskList,
        {},
        items.map((item) => elementWith(blockNodeNames.taskItem, { checked: item.checked }, item.lines))
      )
    );
    items = null;
  };
  for (const block of blocks) {
    if (block.kind === 'task') {
      const line = elementWith(blockNodeNames.paragraph, {}, nodesFromRuns(block.runs));
      items ??= [];
      const open = items[items.length - 1];
      if (block.continued === true && open) open.lines.push(line);
      else items.push({ checked: block.checked === true, lines: [line] });
      continue;
    }
    closeList();
    if (block.kind === 'bullet' || block.kind === 'numbered') {
      out.push(elementWith(blockNodeNames.bullet, { level: clampListLevel(block.level) }, nodesFromRuns(block.runs)));
    } else {
      out.push(elementWith(blockNodeNames.paragraph, {}, nodesFromRuns(block.runs)));
    }
  }
  closeList();
  return out;
}

function inTransaction(fragment: { doc: Y.Doc | null }, origin: unknown, run: () => void): void {
  if (fragment.doc) fragment.doc.transact(run, origin);
  else run();
}

/** Replaces the fragment's content by the blocks, in one transaction. */
export function writeBlocksToFragment(fragment: Y.XmlFragment, blocks: readonly RichTextBlock[], origin: unknown): void {
  inTransaction(fragment, origin, () => {
    if (fragment.length > 0) fragment.delete(0, fragment.length);
    const elements = xmlFromBlocks(blocks);
    if (elements.length > 0) fragment.insert(0, elements);
  });
}

/** Blocks of plain text: one paragraph per line, web addresses as links. */
export function blocksFromPlainText(text: string): RichTextBlock[] {
  if (text === '') return [];
  return text
    .replace(/\r\n?/g, '\n')
    .split('\n')
    .map((line) => {
      const runs: RichTextRun[] = [];
      let at = 0;
      for (const link of findLinksInText(line)) {
        appendText(runs, line.slice(at, link.start), undefined);
        appendText(runs, line.slice(link.start, link.end), { link: link.href });
        at = link.end;
      }
      appendText(runs, line.slice(at), undefined);
      return { kind: 'paragraph', runs } as RichTextBlock;
    });
}

export function plainTextFromBlocks(blocks: readonly RichTextBlock[]): string {
  return blocks.map((block) => block.runs.map((run) => (isTextRun(run) ? run.text : '\n')).join('')).join('\n');
}

/** Blocks of any stored text value: a fragment, a plain CRDT text or a text. */
export function blocksFromValue(value: unknown): RichTextBlock[] {
  if (value instanceof Y.XmlFragment) return blocksFromFragment(value);
  if (value instanceof Y.Text && !(value instanceof Y.XmlText)) return blocksFromPlainText(value.toString());
  if (typeof value === 'string') return blocksFromPlainText(value);
  return [];
}

export function plainTextOfElementText(element: Y.Map<unknown>): string {
  return plainTextFromBlocks(blocksFromValue(element.get('text')));
}

/** Sets `checked` on the task item holding the given line; false when that line is no task line. */
export function setTaskChecked(fragment: Y.XmlFragment, lineIndex: number, checked: boolean, origin: unknown): boolean {
  let line = 0;
  for (const child of fragment.toArray()) {
    if (child instanceof Y.XmlElement && child.nodeName === blockNodeNames.taskList) {
      for (const item of elementChildren(child)) {
        const lines = Math.max(1, elementChildren(item).length);
        if (lineIndex >= line && lineIndex < line + lines) {
          inTransaction(fragment, origin, () => item.setAttribute('checked', checked as never));
          return true;
        }
        line += lines;
      }
    } else if (child instanceof Y.XmlText || child instanceof Y.XmlElement) {
      if (line === lineIndex) return false;
      line++;
    }
  }
  return false;
}

function textRuns(blocks: readonly RichTextBlock[]) {
  return blocks.flatMap((b) => b.runs).filter((r): r is { text: string; marks?: RunMarks } => isTextRun(r) && r.text !== '');
}

export function allRunsHaveMark(blocks: readonly RichTextBlock[], mark: SimpleMark): boolean {
  const runs = textRuns(blocks);
  return runs.length > 0 && runs.every((run) => run.marks?.[mark] === true);
}

export function setMarkOnAllRuns(blocks: readonly RichTextBlock[], mark: SimpleMark, on: boolean): RichTextBlock[] {
  return blocks.map((block) => ({
    ...block,
    runs: block.runs.map((run) => {
      if (!isTextRun(run)) return run;
      const marks: RunMarks = { ...run.marks };
      if (on) marks[mark] = true;
      else delete marks[mark];
      return Object.keys(marks).length > 0 ? { text: run.text, marks } : { text: run.text };
    })
  })) as RichTextBlock[];
}

export function sharedLinkOf(blocks: readonly RichTextBlock[]): string | null {
  const runs = textRuns(blocks);
  if (runs.length === 0) return null;
  const link = runs[0].marks?.link ?? null;
  return link !== null && runs.every((run) => run.marks?.link === link) ? link : null;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function keysAmong(value: Record<string, unknown>, allowed: readonly string[]): boolean {
  return Object.keys(value).every((key) => allowed.includes(key));
}

function isValidMarks(marks: unknown): boolean {
  if (!isPlainObject(marks) || !keysAmong(marks, [...simpleMarks, 'link'])) return false;
  return Object.entries(marks).every(([key, value]) => (key === 'link' ? typeof value === 'string' && value !== '' : value === true));
}

function isValidRun(run: unknown): boolean {
  if (!isPlainObject(run)) return false;
  if ('hardBreak' in run) return Object.keys(run).length === 1 && run.hardBreak === true;
  return typeof run.text === 'string' && keysAmong(run, ['text', 'marks']) && (run.marks === undefined || isValidMarks(run.marks));
}

function isValidBlock(block: unknown): boolean {
  if (!isPlainObject(block) || !Array.isArray(block.runs) || !block.runs.every(isValidRun)) return false;
  switch (block.kind) {
    case 'paragraph':
      return keysAmong(block, ['kind', 'runs']);
    case 'bullet':
      return keysAmong(block, ['kind', 'runs', 'level']) && Number.isInteger(block.level) && (block.level as number) >= 0 && (block.level as number) <= MAX_LIST_LEVEL;
    case 'task':
      return keysAmong(block, ['kind', 'runs', 'checked', 'continued']) && typeof block.checked === 'boolean' && (block.continued === undefined || block.continued === true);
    default:
      return false;
  }
}

/** Whether a value received from outside (clipboard, peer) has the shape of a block list. */
export function isValidBlockList(value: unknown): value is RichTextBlock[] {
  return Array.isArray(value) && value.every(isValidBlock);
}

/**
 * A block list received from outside, ready to use: null when its shape is
 * wrong; a link whose address is refused loses its mark and keeps its text.
 */
export function acceptBlockList(value: unknown): RichTextBlock[] | null {
  if (!isValidBlockList(value)) return null;
  return value.map((block) => {
    const runs: RichTextRun[] = [];
    for (const run of block.runs) {
      if (!isTextRun(run)) {
        runs.push({ hardBreak: true });
        continue;
      }
      const marks: RunMarks = { ...run.marks };
      if (marks.link !== undefined) {
        const href = sanitizeLinkAddress(marks.link);
        if (href === null) delete marks.link;
        else marks.link = href;
      }
      appendText(runs, run.text, Object.keys(marks).length > 0 ? marks : undefined);
    }
    return { ...block, runs } as RichTextBlock;
  });
}
