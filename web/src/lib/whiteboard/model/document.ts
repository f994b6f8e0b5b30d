// The whiteboard document: one map "elements" (element id → a map of its
// fields) and one map "meta" (schema progress). The native search reads the
// same layout without the page (the text under `name`, `text`, `label` and
// `table`), so every write goes through these functions: rich text and tables
// live in nested XML fragments, everything else is a plain JSON value written
// whole. Writes carry an origin so the history records only the user's own.

import * as Y from 'yjs';
import type { StoredBoardElement } from '$lib/api/commands/content';
import {
  blocksFromPlainText,
  blocksFromStoredNodes,
  blocksFromValue,
  plainTextFromBlocks,
  writeBlocksToFragment,
  type RichTextBlock
} from '$lib/editor/blocks/model';
import {
  tableJsonFromFragment,
  tableModelFromFragment,
  tablePlainText,
  writeTableJson,
  type TableModel
} from '$lib/editor/schema/small';

/** Origin of the user's own edits: the only one the history always records. */
export const whiteboardLocalOrigin = Symbol('whiteboard local');
/** Origin of schema migrations: never undone. */
export const whiteboardMigrationOrigin = Symbol('whiteboard migration');
/** Origin of the automatic size corrections of tables: never undone. */
export const whiteboardTableSizeOrigin = Symbol('whiteboard table size');

export const ELEMENTS_KEY = 'elements';
export const META_KEY = 'meta';

export type ElementKind = 'note' | 'shape' | 'text' | 'draw' | 'connector' | 'image' | 'video' | 'frame' | 'card' | 'table';

/** The plain snapshot of one element: its fields as stored, text and table read out. */
export type WhiteboardElement = {
  id: string;
  type: ElementKind | string;
  z?: number;
  text?: string;
  rich?: RichTextBlock[];
  table?: TableModel;
  tableJson?: unknown;
  [field: string]: unknown;
};

/** What a creator hands to `insertElement`: fields, plus `text`/`rich` or `tableJson`. */
export type ElementInput = { type: string; id?: string; z?: number; [field: string]: unknown };

const textKinds: ReadonlySet<string> = new Set(['note', 'shape', 'text']);
export const hasRichText = (kind: unknown): boolean => typeof kind === 'string' && textKinds.has(kind);

export const newElementId = (): string => crypto.randomUUID();

export function boardElements(doc: Y.Doc): Y.Map<Y.Map<unknown>> {
  return doc.getMap<Y.Map<unknown>>(ELEMENTS_KEY);
}

export function boardMeta(doc: Y.Doc): Y.Map<unknown> {
  return doc.getMap<unknown>(META_KEY);
}

function zOf(map: Y.Map<unknown>): number {
  const z = map.get('z');
  return typeof z === 'number' && Number.isFinite(z) ? z : 0;
}

/** The highest `z` on the board, -1 when it is empty. */
export function maxElementZ(doc: Y.Doc): number {
  let max = -1;
  let any = false;
  for (const map of boardElements(doc).values()) {
    const z = zOf(map);
    if (!any || z > max) max = z;
    any = true;
  }
  return any ? max : -1;
}

/** The lowest `z` on the board, 0 when it is empty. */
export function minElementZ(doc: Y.Doc): number {
  let min = 0;
  let any = false;
  for (const map of boardElements(doc).values()) {
    const z = zOf(map);
    if (!any || z < min) min = z;
    any = true;
  }
  return any ? min : 0;
}

export function insertElement(doc: Y.Doc, element: ElementInput, origin: unknown = whiteboardLocalOrigin): string {
  const id = typeof element.id === 'string' && element.id !== '' ? element.id : newElementId();
  doc.transact(() => {
    const z = typeof element.z === 'number' && Number.isFinite(element.z) ? element.z : maxElementZ(doc) + 1;
    const isText = hasRichText(element.type);
    const isTable = element.type === 'table';
    const map = new Y.Map<unknown>();
    for (const [key, value] of Object.entries({ ...element, id, z })) {
      if (value === undefined) continue;
      if (isText && (key === 'text' || key === 'rich')) continue;
      if (isTable && (key === 'table' || key === 'tableJson')) continue;
      map.set(key, value);
    }
    if (isTable) {
      const fragment = new Y.XmlFragment();
      map.set('table', fragment);
      boardElements(doc).set(id, map);
      writeTableJson(fragment, element.tableJson);
    } else if (isText) {
      const fragment = new Y.XmlFragment();
      map.set('text', fragment);
      boardElements(doc).set(id, map);
      const blocks = Array.isArray(element.rich)
        ? (element.rich as RichTextBlock[])
        : typeof element.text === 'string'
          ? blocksFromPlainText(element.text)
          : null;
      if (blocks) writeBlocksToFragment(fragment, blocks, origin);
    } else {
      boardElements(doc).set(id, map);
    }
  }, origin);
  return id;
}

const refusedPatchKeys: ReadonlySet<string> = new Set(['text', 'rich', 'table', 'tableJson']);
export const REFUSED_PATCH_WARNING = '[whiteboard] updateElement : `text` / `rich` / `table` refusés, passer par setElementText ou tables.ts';

export function updateElement(doc: Y.Doc, id: string, patch: Record<string, unknown>, origin: unknown = whiteboardLocalOrigin): void {
  const map = boardElements(doc).get(id);
  if (!map) return;
  doc.transact(() => {
    for (const [key, value] of Object.entries(patch)) {
      if (value === undefined) continue;
      if (refusedPatchKeys.has(key)) {
        console.warn(REFUSED_PATCH_WARNING);
        continue;
      }
      map.set(key, value);
    }
  }, origin);
}

/** Replaces the rich text of a note, shape or text; other kinds are left alone. */
export function setElementText(elementMap: Y.Map<unknown>, textOrBlocks: string | readonly RichTextBlock[], origin: unknown = whiteboardLocalOrigin): void {
  if (!hasRichText(elementMap.get('type'))) return;
  const blocks = typeof textOrBlocks === 'string' ? blocksFromPlainText(textOrBlocks) : textOrBlocks;
  const write = () => {
    let fragment = elementMap.get('text');
    if (!(fragment instanceof Y.XmlFragment)) {
      fragment = new Y.XmlFragment();
      elementMap.set('text', fragment);
    }
    writeBlocksToFragment(fragment as Y.XmlFragment, blocks, origin);
  };
  if (elementMap.doc) elementMap.doc.transact(write, origin);
  else write();
}

export function deleteElement(doc: Y.Doc, id: string, origin: unknown = whiteboardLocalOrigin): void {
  doc.transact(() => boardElements(doc).delete(id), origin);
}

export function elementTextFragment(elementMap: Y.Map<unknown>): Y.XmlFragment | null {
  const value = elementMap.get('text');
  return value instanceof Y.XmlFragment ? value : null;
}

export function elementTableFragment(elementMap: Y.Map<unknown>): Y.XmlFragment | null {
  if (elementMap.get('type') !== 'table') return null;
  const value = elementMap.get('table');
  return value instanceof Y.XmlFragment ? value : null;
}

function plainValue(value: unknown): unknown {
  return value instanceof Y.AbstractType ? value.toJSON() : value;
}

/** What an element's stored box is read from, by its type (see `elementRect`); any other type, its place and size. */
const BOX_KEYS: ReadonlyMap<unknown, readonly string[]> = new Map([
  ['connector', ['x1', 'y1', 'x2', 'y2']],
  ['text', ['x', 'y', 'width', 'fontSize']],
  ['draw', ['x', 'y', 'points']]
]);
const AREA_KEYS = ['x', 'y', 'width', 'height'] as const;

/**
 * The fields of an element its stored box is read from, without the rest:
 * a whole snapshot reads its rich text too, which a box never needs, and a
 * board arriving whole reads the box of each of its elements.
 */
export function elementBoxFields(elementMap: Y.Map<unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  const type = elementMap.get('type');
  if (type !== undefined) out.type = type;
  for (const key of BOX_KEYS.get(type) ?? AREA_KEYS) {
    const value = elementMap.get(key);
    if (value !== undefined) out[key] = plainValue(value);
  }
  return out;
}

export function elementSnapshot(elementMap: Y.Map<unknown>): WhiteboardElement {
  const out: Record<string, unknown> = {};
  const kind = elementMap.get('type');
  for (const [key, value] of elementMap.entries()) {
    if (hasRichText(kind) && key === 'text') continue;
    if (kind === 'table' && key === 'table') continue;
    out[key] = plainValue(value);
  }
  if (hasRichText(kind)) {
    const rich = blocksFromValue(elementMap.get('text'));
    out.rich = rich;
    out.text = plainTextFromBlocks(rich);
  } else if (kind === 'table') {
    const fragment = elementMap.get('table');
    out.table = fragment instanceof Y.XmlFragment ? tableModelFromFragment(fragment) : { columnWidths: [], rows: [] };
  }
  return out as WhiteboardElement;
}

/**
 * The snapshot of an element as the workspace stores it, read without the
 * live document (`read_stored_board_elements`): what `elementSnapshot` reads
 * from the same stored element.
 */
export function storedElementSnapshot(stored: StoredBoardElement): WhiteboardElement {
  const out: Record<string, unknown> = { ...stored.fields };
  if (hasRichText(out.type)) {
    const text = stored.text;
    const rich = Array.isArray(text) ? blocksFromStoredNodes(text) : typeof text === 'string' ? blocksFromPlainText(text) : [];
    out.rich = rich;
    out.text = plainTextFromBlocks(rich);
  }
  out.id = stored.id;
  return out as WhiteboardElement;
}

/** A snapshot a copy can be rebuilt from: a table also carries its document. */
export function elementCopySnapshot(elementMap: Y.Map<unknown>): WhiteboardElement {
  const snapshot = elementSnapshot(elementMap);
  const fragment = elementTableFragment(elementMap);
  if (fragment) snapshot.tableJson = tableJsonFromFragment(fragment);
  return snapshot;
}

/** Every element's snapshot, lowest `z` first; ties keep the map's order. */
export function sortedElementSnapshots(elements: Y.Map<Y.Map<unknown>>): WhiteboardElement[] {
  const all: { z: number; at: number; snapshot: WhiteboardElement }[] = [];
  let at = 0;
  for (const map of elements.values()) all.push({ z: zOf(map), at: at++, snapshot: elementSnapshot(map) });
  all.sort((a, b) => a.z - b.z || a.at - b.at);
  return all.map((entry) => entry.snapshot);
}

export function elementPlainText(element: WhiteboardElement): string {
  switch (element.type) {
    case 'frame':
      return typeof element.name === 'string' ? element.name : '';
    case 'note':
    case 'text':
    case 'shape':
      return typeof element.text === 'string' ? element.text : '';
    case 'connector':
      return typeof element.label === 'string' ? element.label : '';
    case 'table':
      return element.table && Array.isArray((element.table as TableModel).rows) ? tablePlainText(element.table as TableModel) : '';
    case 'card':
      return typeof element.title === 'string' ? element.title : '';
    default:
      return '';
  }
}

/** Per-point pressures of a stroke, or null when their count does not match the points. */
export function strokePressures(element: WhiteboardElement): number[] | null {
  const points = element.points;
  const pressures = element.pressures;
  if (!Array.isArray(points) || !Array.isArray(pressures)) return null;
  return pressures.length * 2 === points.length ? (pressures as number[]) : null;
}

// Frames

export type FrameEntry = { id: string; name: string };

const collator = new Intl.Collator('fr');

export function listFrames(doc: Y.Doc): FrameEntry[] {
  const frames: FrameEntry[] = [];
  for (const [id, map] of boardElements(doc).entries()) {
    const name = map.get('name');
    if (map.get('type') === 'frame' && typeof name === 'string' && name !== '') frames.push({ id, name });
  }
  return frames.sort((a, b) => collator.compare(a.name, b.name));
}

export function frameById(doc: Y.Doc, id: string): WhiteboardElement | null {
  const map = boardElements(doc).get(id);
  return map && map.get('type') === 'frame' ? elementSnapshot(map) : null;
}

export function frameByName(doc: Y.Doc, name: string): WhiteboardElement | null {
  for (const map of boardElements(doc).values()) {
    if (map.get('type') === 'frame' && map.get('name') === name) return elementSnapshot(map);
  }
  return null;
}

// Votes: "react:" + the voter's profile id holds the time of the vote.

export const VOTE_PREFIX = 'react:';

export function voteKey(userKey: string | null | undefined): string | null {
  if (typeof userKey !== 'string' || userKey.trim() === '') return null;
  return VOTE_PREFIX + userKey;
}

export const acceptsVotes = (element: { type?: unknown }): boolean => element.type === 'note';

export function voteCount(element: Record<string, unknown>): number {
  let count = 0;
  for (const [key, value] of Object.entries(element)) {
    if (key.length > VOTE_PREFIX.length && key.startsWith(VOTE_PREFIX) && value !== null && value !== undefined) count++;
  }
  return count;
}

export function hasVoted(element: Record<string, unknown>, userKey: string | null | undefined): boolean {
  const key = voteKey(userKey);
  return key !== null && element[key] !== null && element[key] !== undefined;
}

/** Toggles the user's vote on a note's map; false when refused (another kind, no user). */
export function voteToggle(elementMap: Y.Map<unknown>, userKey: string | null | undefined, nowMs: number, origin: unknown = whiteboardLocalOrigin): boolean {
  const key = voteKey(userKey);
  if (key === null || !acceptsVotes({ type: elementMap.get('type') })) return false;
  const write = () => {
    const current = elementMap.get(key);
    if (current !== null && current !== undefined) elementMap.delete(key);
    else elementMap.set(key, nowMs);
  };
  if (elementMap.doc) elementMap.doc.transact(write, origin);
  else write();
  return true;
}

/** A copy without vote fields: copies and pastes never carry them. */
export function withoutVotes<T extends Record<string, unknown>>(element: T): T {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(element)) if (!key.startsWith(VOTE_PREFIX)) out[key] = value;
  return out as T;
}
