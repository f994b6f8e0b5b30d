// The whiteboard clipboard: copied elements travel as a base64 JSON payload
// in a data attribute of clipboard HTML whose body shows their texts, plus
// the texts as plain text. Whatever another program puts on the clipboard can
// carry that attribute, so a payload read back is outside input: decoded
// strictly, validated element by element (one bad element refuses it all),
// and nothing of it reaches markup without escaping.

import * as Y from 'yjs';
import { isValidBlockList, type RichTextBlock } from '$lib/editor/blocks/model';
import { linkAddressFromWord } from '$lib/editor/blocks/links';
import { blocksToHtml, isValidTableJson, tableModelFromFragment, tablePlainText, writeTableJson } from '$lib/editor/schema/small';
import { elementPlainText, withoutVotes, type WhiteboardElement } from '../model/document';
import { mapWithConcurrency } from '../media/geometry';

export const CLIPBOARD_KIND = 'ombrel-wb';
export const CLIPBOARD_FORMAT = 2;
export const CLIPBOARD_ATTRIBUTE = 'data-ombrel-wb';
export const PASTE_CASCADE_STEP = 16;
export const MAX_LIST_LINES = 50;
export const READING_LINE_TOLERANCE = 12;

export type Bounds = { x: number; y: number; width: number; height: number };
export type ConnectorEndPoints = { x1: number; y1: number; x2: number; y2: number };
export type ClipboardPayload = {
  kind: typeof CLIPBOARD_KIND;
  format: number;
  schemaVersion: number;
  workspaceId: string | null;
  boardId: string | null;
  bounds: Bounds;
  elements: WhiteboardElement[];
};
type Fields = Record<string, unknown>;

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const isText = (value: unknown): value is string => typeof value === 'string';
const num = (value: unknown): number => (finite(value) ? value : 0);
const isPlainObject = (value: unknown): value is Fields => typeof value === 'object' && value !== null && !Array.isArray(value);

// Building

/** The box of the elements, ignoring every number that is not finite; null when nothing is left. */
export function elementsBox(elements: readonly Fields[]): Bounds | null {
  const xs: number[] = [];
  const ys: number[] = [];
  const addX = (...values: unknown[]) => values.every(finite) && xs.push((values as number[]).reduce((a, b) => a + b, 0));
  const addY = (...values: unknown[]) => values.every(finite) && ys.push((values as number[]).reduce((a, b) => a + b, 0));
  for (const e of elements) {
    if (e.type === 'connector') {
      addX(e.x1);
      addX(e.x2);
      addY(e.y1);
      addY(e.y2);
    } else if (e.type === 'draw') {
      const points = Array.isArray(e.points) ? e.points : [];
      for (let i = 0; i + 1 < points.length; i += 2) {
        addX(e.x, points[i]);
        addY(e.y, points[i + 1]);
      }
    } else {
      addX(e.x);
      addX(e.x, e.width);
      addY(e.y);
      addY(e.y, e.type === 'text' ? (finite(e.fontSize) ? e.fontSize : 18) * 1.3 : e.height);
    }
  }
  if (xs.length === 0 || ys.length === 0) return null;
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, width: Math.max(...xs) - x, height: Math.max(...ys) - y };
}

const zeroBounds = (): Bounds => ({ x: 0, y: 0, width: 0, height: 0 });
const isBounds = (value: unknown): value is Bounds =>
  isPlainObject(value) && finite(value.x) && finite(value.y) && finite(value.width) && finite(value.height);

export type PayloadContext = {
  workspaceId?: string | null;
  boardId?: string | null;
  schemaVersion?: number;
  bounds?: Bounds | null;
  connectorEnds?: (connectorId: string) => ConnectorEndPoints | null | undefined;
};

export function buildClipboardPayload(elementCopies: readonly WhiteboardElement[], context: PayloadContext = {}): ClipboardPayload {
  const ids = new Set(elementCopies.map((e) => e.id));
  const kept = elementCopies
    .filter((e) => !(e.type === 'connector' && e.mindmap === true && !(ids.has(e.from as string) && ids.has(e.to as string))))
    .map((e, at) => ({ e, at }))
    .sort((a, b) => num(a.e.z) - num(b.e.z) || a.at - b.at)
    .map(({ e }) => e);
  const elements = kept.map((source) => {
    const copy: WhiteboardElement = withoutVotes({ ...source });
    delete copy.locked;
    if (copy.type === 'table') delete copy.table;
    if (copy.type === 'connector') {
      let detached = false;
      const ends = () => context.connectorEnds?.(copy.id) ?? null;
      for (const [end, anchor, t, px, py] of [['from', 'fromAnchor', 'fromT', 'x1', 'y1'], ['to', 'toAnchor', 'toT', 'x2', 'y2']] as const) {
        const target = copy[end];
        if (!isText(target) || ids.has(target)) continue;
        detached = true;
        copy[end] = null;
        copy[anchor] = null;
        delete copy[t];
        const points = ends();
        if (points) {
          copy[px] = points[px];
          copy[py] = points[py];
        }
      }
      if (detached) {
        delete copy.bends;
        delete copy.bendsSig;
      }
    }
    return copy;
  });
  return {
    kind: CLIPBOARD_KIND,
    format: CLIPBOARD_FORMAT,
    schemaVersion: finite(context.schemaVersion) ? context.schemaVersion : 0,
    workspaceId: context.workspaceId ?? null,
    boardId: context.boardId ?? null,
    bounds: isBounds(context.bounds) ? { ...context.bounds } : (elementsBox(elements) ?? zeroBounds()),
    elements
  };
}

// Reading order

type ReadingItem = { text: string; rich: RichTextBlock[] | null; x: number; y: number };

function tableTextOf(element: Fields): string {
  if (isPlainObject(element.table)) return elementPlainText(element as WhiteboardElement);
  if (!isValidTableJson(element.tableJson)) return '';
  const doc = new Y.Doc();
  try {
    const fragment = doc.getXmlFragment('table');
    writeTableJson(fragment, element.tableJson);
    return tablePlainText(tableModelFromFragment(fragment));
  } finally {
    doc.destroy();
  }
}

function readingAnchor(e: Fields): { x: number; y: number } {
  switch (e.type) {
    case 'connector':
      return { x: (num(e.x1) + num(e.x2)) / 2, y: (num(e.y1) + num(e.y2)) / 2 };
    case 'frame':
      return { x: num(e.x) + num(e.width) / 2, y: num(e.y) };
    case 'text':
      return { x: num(e.x) + num(e.width) / 2, y: num(e.y) + (finite(e.fontSize) ? e.fontSize : 18) * 0.65 };
    case 'draw':
      return { x: num(e.x), y: num(e.y) };
    default:
      return { x: num(e.x) + num(e.width) / 2, y: num(e.y) + num(e.height) / 2 };
  }
}

function readingItems(elements: readonly Fields[]): ReadingItem[] {
  const items: ReadingItem[] = [];
  for (const e of elements) {
    const text = (e.type === 'table' ? tableTextOf(e) : elementPlainText(e as WhiteboardElement)).trim();
    if (text === '') continue;
    const rich = Array.isArray(e.rich) && e.rich.length > 0 && isValidBlockList(e.rich) ? e.rich : null;
    items.push({ text, rich, ...readingAnchor(e) });
  }
  items.sort((a, b) => a.y - b.y || a.x - b.x);
  const ordered: ReadingItem[] = [];
  let line: ReadingItem[] = [];
  const closeLine = () => ordered.push(...line.sort((a, b) => a.x - b.x));
  for (const item of items) {
    if (line.length > 0 && item.y - line[0].y > READING_LINE_TOLERANCE) {
      closeLine();
      line = [];
    }
    line.push(item);
  }
  closeLine();
  return ordered;
}

export function clipboardPlainTexts(elements: readonly Fields[]): string[] {
  return readingItems(elements).map((item) => item.text);
}

export const clipboardPlainText = (elements: readonly Fields[]): string => clipboardPlainTexts(elements).join('\n\n');

const htmlEscapes: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
export const escapeHtml = (text: string): string => text.replace(/[&<>"']/g, (c) => htmlEscapes[c]);

function utf8ToBase64(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

export function clipboardHtml(payload: ClipboardPayload): string {
  const body = readingItems(payload.elements)
    .map((item) => (item.rich ? blocksToHtml(item.rich) : `<p>${item.text.split(/\r\n|\r|\n/).map(escapeHtml).join('<br>')}</p>`))
    .join('');
  return `<div ${CLIPBOARD_ATTRIBUTE}="${utf8ToBase64(JSON.stringify(payload))}">${body}</div>`;
}

// Reading back

const attributePattern = /data-ombrel-wb\s*=\s*(?:"([^"]*)"|'([^']*)')/gi;
const base64Pattern = /^[A-Za-z0-9+/=\s]*$/;
const strictUtf8 = new TextDecoder('utf-8', { fatal: true });

export function readClipboardHtml(html: unknown): ClipboardPayload | null {
  if (!isText(html)) return null;
  for (const match of html.matchAll(attributePattern)) {
    const value = match[1] ?? match[2] ?? '';
    if (!base64Pattern.test(value)) continue;
    try {
      const binary = atob(value.replace(/\s+/g, ''));
      const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
      return validateClipboardPayload(JSON.parse(strictUtf8.decode(bytes)));
    } catch {
      return null;
    }
  }
  return null;
}

const elementKinds: ReadonlySet<string> = new Set(['shape', 'draw', 'text', 'note', 'image', 'video', 'connector', 'frame', 'card', 'table']);
const richKinds: ReadonlySet<string> = new Set(['note', 'shape', 'text']);
const absentOr = (value: unknown, test: (v: unknown) => boolean) => value === undefined || test(value);
const isBoolean = (v: unknown) => typeof v === 'boolean';
const sizeOk = (e: Fields) => absentOr(e.width, finite) && absentOr(e.height, finite);
const placed = (e: Fields) => finite(e.x) && finite(e.y);

const kindRules: Record<string, (e: Fields) => boolean> = {
  connector: (e) =>
    absentOr(e.from, (v) => v === null || isText(v)) &&
    absentOr(e.to, (v) => v === null || isText(v)) &&
    ['label', 'labelFontFamily', 'labelFontWeight', 'labelFontStyle'].every((k) => absentOr(e[k], isText)) &&
    absentOr(e.labelFontSize, finite) &&
    absentOr(e.labelStrike, isBoolean) &&
    [e.x1, e.y1, e.x2, e.y2].every(finite),
  draw: (e) => placed(e) && Array.isArray(e.points) && e.points.every(finite),
  image: (e) => placed(e) && sizeOk(e) && isText(e.asset),
  video: (e) => placed(e) && sizeOk(e) && isText(e.asset) && absentOr(e.poster, isText) && absentOr(e.duration, finite),
  text: (e) => placed(e) && sizeOk(e) && absentOr(e.fontSize, finite) && absentOr(e.text, isText),
  frame: (e) => placed(e) && sizeOk(e) && absentOr(e.name, isText),
  card: (e) => placed(e) && sizeOk(e) && isText(e.objectId) && e.objectId !== '' && absentOr(e.title, isText),
  table: (e) => placed(e) && sizeOk(e) && e.table === undefined && isValidTableJson(e.tableJson),
  shape: (e) => placed(e) && sizeOk(e) && absentOr(e.text, isText),
  note: (e) => placed(e) && sizeOk(e) && absentOr(e.text, isText)
};

function isValidElement(e: unknown): e is WhiteboardElement {
  if (!isPlainObject(e) || !isText(e.id) || e.id === '' || !isText(e.type) || !elementKinds.has(e.type)) return false;
  if (e.rich !== undefined && !(richKinds.has(e.type) && isValidBlockList(e.rich))) return false;
  if (!['linkObjectId', 'linkUrl', 'mindmapRoot', 'mindmapParent'].every((k) => absentOr(e[k], isText))) return false;
  if (!absentOr(e.mindmapOrder, finite) || !absentOr(e.mindmapSide, (v) => v === 'left' || v === 'right')) return false;
  if (!['mindmapCollapsed', 'mindmapManual', 'mindmap'].every((k) => absentOr(e[k], isBoolean))) return false;
  return kindRules[e.type](e);
}

export function validateClipboardPayload(value: unknown): ClipboardPayload | null {
  if (!isPlainObject(value) || value.kind !== CLIPBOARD_KIND) return null;
  if (!finite(value.format) || value.format < 1 || value.format > CLIPBOARD_FORMAT) return null;
  if (!Array.isArray(value.elements) || value.elements.length === 0) return null;
  const elements: WhiteboardElement[] = [];
  for (const raw of value.elements) {
    if (!isPlainObject(raw)) return null;
    // A parsed "__proto__" key is an own field; spread later it would set the prototype.
    const element = { ...raw };
    if (Object.prototype.hasOwnProperty.call(raw, '__proto__')) {
      delete (element as Fields)['__proto__'];
      Object.setPrototypeOf(element, Object.prototype);
    }
    if (!isValidElement(element)) return null;
    elements.push(element);
  }
  return {
    kind: CLIPBOARD_KIND,
    format: value.format,
    schemaVersion: finite(value.schemaVersion) ? value.schemaVersion : 0,
    workspaceId: isText(value.workspaceId) ? value.workspaceId : null,
    boardId: isText(value.boardId) ? value.boardId : null,
    bounds: isBounds(value.bounds) ? { x: value.bounds.x, y: value.bounds.y, width: value.bounds.width, height: value.bounds.height } : (elementsBox(elements) ?? zeroBounds()),
    elements
  };
}

// Plain text

export type PastedText = { kind: 'url'; url: string; text: string } | { kind: 'text'; text: string } | { kind: 'lines'; lines: string[] };

const listMarker = /^(?:[-*•]\s+|\d+[.)]\s+)/;
const checkbox = /^\[(?: |x|X)\]\s*/;

export function classifyPastedText(text: unknown): PastedText | null {
  if (!isText(text)) return null;
  const trimmed = text.trim();
  if (trimmed === '') return null;
  const lines = trimmed.split(/\r\n|\r|\n/).map((l) => l.trim()).filter((l) => l !== '');
  if (lines.length === 1) {
    const url = linkAddressFromWord(lines[0]);
    return url !== null ? { kind: 'url', url, text: lines[0] } : { kind: 'text', text: lines[0] };
  }
  if (lines.length >= 2 && lines.length <= MAX_LIST_LINES) {
    const items = lines.map((l) => l.replace(listMarker, '').replace(checkbox, '').trim()).filter((l) => l !== '');
    if (items.length >= 2) return { kind: 'lines', lines: items };
    if (items.length === 1) return { kind: 'text', text: items[0] };
  }
  return { kind: 'text', text: trimmed.replace(/\r\n?/g, '\n') };
}

// Pasting

export function adaptPastedCards(elements: readonly WhiteboardElement[], sameWorkspace: boolean): WhiteboardElement[] {
  return elements.map((element) => {
    if (sameWorkspace) {
      if (element.type !== 'card') return { ...element };
      const { title: _title, ...rest } = element;
      return rest as WhiteboardElement;
    }
    if (element.type === 'card') {
      const title = isText(element.title) ? element.title.trim() : '';
      const text: WhiteboardElement = {
        id: element.id,
        type: 'text',
        x: element.x,
        y: element.y,
        z: element.z,
        text: title !== '' ? title : 'Objet',
        width: finite(element.width) && element.width > 0 ? element.width : 240,
        fontSize: 18,
        fill: 'auto'
      };
      if (element.z === undefined) delete text.z;
      for (const key of ['rotation', 'opacity', 'groupId'] as const) if (element[key] !== undefined) text[key] = element[key];
      return text;
    }
    const { linkObjectId: _link, ...rest } = element;
    return rest as WhiteboardElement;
  });
}

export type MediaImporter = {
  importAsset(fromWorkspaceId: string, assetId: string): Promise<{ asset: string; variants?: unknown } | null>;
  importVideo(fromWorkspaceId: string, assetId: string, posterId?: string | null): Promise<{ asset: string; poster?: string } | null>;
};

/**
 * Copies the media of a paste from another workspace, three at a time: each
 * distinct image asset once, and each distinct video once with the poster of
 * its first record; every record of an asset takes its copy. A failed copy
 * leaves its records on the source asset, and `failed` counts those records;
 * `error` is the first copy's failure, so that a refusal can be told in its
 * own words.
 */
export async function importPastedMedia(
  elements: readonly WhiteboardElement[],
  fromWorkspaceId: string,
  importer: MediaImporter
): Promise<{ elements: WhiteboardElement[]; failed: number; error?: unknown }> {
  type Copied = { asset: string; variants?: unknown; poster?: string } | null;
  const keyOf = (element: WhiteboardElement): string | null =>
    (element.type === 'image' || element.type === 'video') && isText(element.asset) ? `${element.type}:${element.asset}` : null;
  const firsts = new Map<string, WhiteboardElement>();
  for (const element of elements) {
    const key = keyOf(element);
    if (key !== null && !firsts.has(key)) firsts.set(key, element);
  }
  const sources = [...firsts.values()];
  let error: unknown;
  const results = await mapWithConcurrency(sources, 3, async (element): Promise<Copied> => {
    const asset = element.asset as string;
    const copying =
      element.type === 'image'
        ? importer.importAsset(fromWorkspaceId, asset)
        : importer.importVideo(fromWorkspaceId, asset, isText(element.poster) ? element.poster : null);
    return copying.catch((failure: unknown) => {
      if (error === undefined) error = failure;
      return null;
    });
  });
  const copies = new Map<string, Copied>();
  sources.forEach((element, at) => copies.set(keyOf(element)!, results[at]));
  let failed = 0;
  const adapted = elements.map((element) => {
    const key = keyOf(element);
    const copied = key === null ? null : copies.get(key);
    if (key !== null && !copied) failed += 1;
    if (!copied) return element;
    const next: WhiteboardElement = { ...element, asset: copied.asset };
    if (element.type === 'image') {
      if ('variants' in copied && copied.variants) next.variants = copied.variants;
      else delete next.variants;
    } else if ('poster' in copied && copied.poster) next.poster = copied.poster;
    else delete next.poster;
    return next;
  });
  return error === undefined ? { elements: adapted, failed } : { elements: adapted, failed, error };
}

export function pasteOffset(bounds: Bounds, target: { x: number; y: number }, mode: 'inPlace' | 'cursor'): { dx: number; dy: number } {
  if (mode === 'inPlace') return { dx: 0, dy: 0 };
  return { dx: target.x - (bounds.x + bounds.width / 2), dy: target.y - (bounds.y + bounds.height / 2) };
}

export type PasteCascade = { target: { x: number; y: number }; count: number };

export function nextPasteCascade(previous: PasteCascade | null | undefined, target: { x: number; y: number }): { state: PasteCascade; offset: number } {
  const again = !!previous && Math.abs(previous.target.x - target.x) <= 0.5 && Math.abs(previous.target.y - target.y) <= 0.5;
  const count = again ? previous!.count + 1 : 0;
  return { state: { target: { ...target }, count }, offset: count * PASTE_CASCADE_STEP };
}

function mindmapParents(elements: readonly WhiteboardElement[]): Map<string, string | null> {
  const links = new Set<string>();
  for (const e of elements) if (e.type === 'connector' && e.mindmap === true && isText(e.from) && isText(e.to)) links.add(`${e.from}\u0000${e.to}`);
  const nodes = new Set(elements.filter((e) => e.type === 'shape' && isText(e.mindmapRoot) && e.mindmapRoot !== '').map((e) => e.id));
  const parents = new Map<string, string | null>();
  for (const e of elements) {
    if (!nodes.has(e.id)) continue;
    const parent = e.mindmapParent;
    parents.set(e.id, isText(parent) && nodes.has(parent) && links.has(`${parent}\u0000${e.id}`) ? parent : null);
  }
  return parents;
}

function topAncestor(id: string, parents: Map<string, string | null>): string {
  const seen = new Set([id]);
  let current = id;
  for (let parent = parents.get(current); parent && !seen.has(parent); parent = parents.get(current)) {
    seen.add(parent);
    current = parent;
  }
  return current;
}

export function remapPastedElements(
  elements: readonly WhiteboardElement[],
  { dx, dy, genId }: { dx: number; dy: number; genId: () => string }
): { elements: WhiteboardElement[]; idMap: Map<string, string> } {
  const idMap = new Map<string, string>();
  const groupCounts = new Map<string, number>();
  for (const e of elements) {
    idMap.set(e.id, genId());
    if (isText(e.groupId)) groupCounts.set(e.groupId, (groupCounts.get(e.groupId) ?? 0) + 1);
  }
  const parents = mindmapParents(elements);
  const isParent = new Set([...parents.values()].filter((p): p is string => p !== null));
  const groupMap = new Map<string, string>();
  const out = elements.map((source) => {
    const e: WhiteboardElement = withoutVotes({ ...source });
    delete e.z;
    delete e.locked;
    e.id = idMap.get(source.id)!;
    if (isText(source.groupId)) {
      if ((groupCounts.get(source.groupId) ?? 0) < 2) delete e.groupId;
      else {
        if (!groupMap.has(source.groupId)) groupMap.set(source.groupId, genId());
        e.groupId = groupMap.get(source.groupId);
      }
    }
    if (e.type === 'connector') {
      const bothPasted = isText(source.from) && idMap.has(source.from) && isText(source.to) && idMap.has(source.to);
      if (isText(source.from) && idMap.has(source.from)) e.from = idMap.get(source.from);
      if (isText(source.to) && idMap.has(source.to)) e.to = idMap.get(source.to);
      e.x1 = num(source.x1) + dx;
      e.x2 = num(source.x2) + dx;
      e.y1 = num(source.y1) + dy;
      e.y2 = num(source.y2) + dy;
      if (e.mindmap === true && !bothPasted) delete e.mindmap;
    } else {
      e.x = num(source.x) + dx;
      e.y = num(source.y) + dy;
    }
    if (parents.has(source.id)) {
      e.mindmapRoot = idMap.get(topAncestor(source.id, parents));
      const parent = parents.get(source.id);
      if (parent) e.mindmapParent = idMap.get(parent);
      else for (const key of ['mindmapParent', 'mindmapOrder', 'mindmapSide', 'mindmapManual']) delete e[key];
      if (!isParent.has(source.id)) delete e.mindmapCollapsed;
    }
    return e;
  });
  return { elements: out, idMap };
}

export function gridPlacements(count: number, size: { width: number; height: number }, centre: { x: number; y: number }, gap = 24): { x: number; y: number }[] {
  if (!(count > 0)) return [];
  const columns = Math.ceil(Math.sqrt(count));
  const rows = Math.ceil(count / columns);
  const gridWidth = columns * size.width + (columns - 1) * gap;
  const gridHeight = rows * size.height + (rows - 1) * gap;
  const left = centre.x - gridWidth / 2;
  const top = centre.y - gridHeight / 2;
  return Array.from({ length: count }, (_, i) => ({
    x: left + (i % columns) * (size.width + gap),
    y: top + Math.floor(i / columns) * (size.height + gap)
  }));
}

// The last copy of the page, so that a paste from the context menu (which
// reads only the clipboard's text) can restore the whole payload.

export type RememberedCopy = { payload: ClipboardPayload; plainText: string };
let remembered: RememberedCopy | null = null;

export function rememberCopy(copy: RememberedCopy): void {
  remembered = copy;
}

export const lastCopy = (): RememberedCopy | null => remembered;

const normalisedText = (text: string) => text.replace(/\r\n?/g, '\n').trim();
export const sameClipboardText = (a: string, b: string): boolean => normalisedText(a) === normalisedText(b);
