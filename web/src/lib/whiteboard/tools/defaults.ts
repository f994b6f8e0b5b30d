// The style each drawing tool gives new elements: the last one the user chose
// for that kind of element, remembered in the page's local storage. A stored
// record may be old, hand-edited or broken, and its values reach the canvas
// and the style pill, so it is read key by key: whatever is not a known key
// with a valid value is dropped and the built-in value stands.

import { safeCssColor } from '$lib/editor/marks/css';

export const TOOL_DEFAULTS_KEY = 'ombrel.wb.toolDefaults';

export const toolKinds = ['shape', 'note', 'draw', 'highlighter', 'text', 'frame', 'connector', 'eraser'] as const;
export type ToolKind = (typeof toolKinds)[number];
export type StyleValue = string | number | boolean;
export type ToolStyle = Record<string, StyleValue>;
export type ToolDefaults = Record<ToolKind, ToolStyle>;
export type StyleValueKind =
  | 'colour'
  | 'font'
  | 'width'
  | 'radius'
  | 'fontSize'
  | 'strokeStyle'
  | 'route'
  | 'cap'
  | 'eraserMode'
  | 'textAlign'
  | 'fontWeight'
  | 'fontStyle'
  | 'boolean'
  | 'fillStyle';
export type StorageLike = { getItem(key: string): string | null; setItem(key: string, value: string): void };

const MAX_TEXT_LENGTH = 200;
const MAX_WIDTH = 200;
const MIN_FONT_SIZE = 6;
const MAX_FONT_SIZE = 200;

const choices: Partial<Record<StyleValueKind, readonly string[]>> = {
  strokeStyle: ['solid', 'dashed', 'none'],
  route: ['elbow', 'curve', 'straight'],
  cap: ['none', 'arrow', 'triangle', 'circle', 'diamond'],
  eraserMode: ['partial', 'object'],
  textAlign: ['left', 'center', 'right'],
  fontWeight: ['normal', 'bold'],
  fontStyle: ['normal', 'italic'],
  fillStyle: ['solid', 'hachure', 'cross']
};

type KeyKinds = Readonly<Record<string, StyleValueKind>>;

const textKeys: KeyKinds = { fontSize: 'fontSize', fontFamily: 'font', textAlign: 'textAlign', fontWeight: 'fontWeight', fontStyle: 'fontStyle' };
const strokeKeys: KeyKinds = { stroke: 'colour', strokeWidth: 'width' };

const acceptedKeys: Readonly<Record<ToolKind, KeyKinds>> = {
  shape: { fill: 'colour', ...strokeKeys, strokeStyle: 'strokeStyle', textColor: 'colour', sketch: 'boolean', fillStyle: 'fillStyle', ...textKeys },
  note: { color: 'colour', textColor: 'colour', ...textKeys },
  draw: strokeKeys,
  highlighter: strokeKeys,
  text: { fill: 'colour', ...textKeys },
  frame: { fill: 'colour', ...strokeKeys, strokeStyle: 'strokeStyle' },
  connector: { ...strokeKeys, strokeStyle: 'strokeStyle', route: 'route', startCap: 'cap', endCap: 'cap' },
  eraser: { radius: 'radius', mode: 'eraserMode' }
};

export const isToolKind = (value: unknown): value is ToolKind => typeof value === 'string' && (toolKinds as readonly string[]).includes(value);

export function builtInToolDefaults(): ToolDefaults {
  return {
    shape: { fill: '#ffffff', stroke: 'auto', strokeWidth: 2, strokeStyle: 'solid' },
    note: { color: '#fff3b0' },
    draw: { stroke: 'auto', strokeWidth: 4 },
    highlighter: { stroke: '#fde047', strokeWidth: 16 },
    text: { fill: 'auto' },
    frame: { strokeStyle: 'dashed' },
    connector: { stroke: 'auto', strokeWidth: 2, strokeStyle: 'solid', route: 'elbow', startCap: 'none', endCap: 'arrow' },
    eraser: { radius: 16, mode: 'partial' }
  };
}

const shortText = (value: unknown): value is string => typeof value === 'string' && value !== '' && [...value].length <= MAX_TEXT_LENGTH;
const finiteNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

export function isValidStyleValue(kind: StyleValueKind, value: unknown): boolean {
  switch (kind) {
    case 'colour':
      return shortText(value) && safeCssColor(value) === value;
    case 'font':
      return shortText(value);
    case 'width':
    case 'radius':
      return finiteNumber(value) && value > 0 && value <= MAX_WIDTH;
    case 'fontSize':
      return finiteNumber(value) && value >= MIN_FONT_SIZE && value <= MAX_FONT_SIZE;
    case 'boolean':
      return typeof value === 'boolean';
    default:
      return typeof value === 'string' && (choices[kind] ?? []).includes(value);
  }
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/** The keys of the patch that the tool accepts with a valid value; null when none is left. */
export function sanitizeToolStyle(tool: ToolKind, patch: unknown): ToolStyle | null {
  if (!isToolKind(tool) || !isRecord(patch)) return null;
  const clean: ToolStyle = {};
  let any = false;
  for (const [key, kind] of Object.entries(acceptedKeys[tool])) {
    if (!Object.hasOwn(patch, key)) continue;
    const value = patch[key];
    if (!isValidStyleValue(kind, value)) continue;
    clean[key] = value as StyleValue;
    any = true;
  }
  return any ? clean : null;
}

/** Writes the valid values of the patch; true when one of them changed what was stored. */
export function mergeToolDefaults(defaults: ToolDefaults, tool: ToolKind, patch: unknown): boolean {
  const clean = sanitizeToolStyle(tool, patch);
  if (!clean) return false;
  const style = defaults[tool];
  let changed = false;
  for (const [key, value] of Object.entries(clean)) {
    if (style[key] === value) continue;
    style[key] = value;
    changed = true;
  }
  return changed;
}

/** The tool whose style an element follows; null for kinds no tool draws. */
export function toolKindOfElement(element: { type?: unknown; highlighter?: unknown }): ToolKind | null {
  switch (element.type) {
    case 'shape':
    case 'note':
    case 'text':
    case 'frame':
    case 'connector':
      return element.type;
    case 'draw':
      return element.highlighter === true ? 'highlighter' : 'draw';
    default:
      return null;
  }
}

export function commonToolKind(elements: readonly { type?: unknown; highlighter?: unknown }[]): ToolKind | null {
  let common: ToolKind | null = null;
  for (const element of elements) {
    const kind = toolKindOfElement(element);
    if (kind === null || (common !== null && kind !== common)) return null;
    common = kind;
  }
  return common;
}

const pickedTextKeys = ['fontSize', 'fontFamily', 'textAlign', 'fontWeight', 'fontStyle', 'textColor'] as const;

/** The text styling a tool's style defines, so that a new element carries only what was chosen. */
export function pickTextStyle(style: Readonly<Record<string, unknown>>): Partial<Record<(typeof pickedTextKeys)[number], unknown>> {
  const picked: Partial<Record<(typeof pickedTextKeys)[number], unknown>> = {};
  for (const key of pickedTextKeys) if (style[key] !== undefined) picked[key] = style[key];
  return picked;
}

export function pickSketchStyle(style: Readonly<Record<string, unknown>>): { sketch?: true; fillStyle?: unknown } {
  const picked: { sketch?: true; fillStyle?: unknown } = {};
  if (style.sketch === true) picked.sketch = true;
  if (style.fillStyle !== undefined && style.fillStyle !== 'solid') picked.fillStyle = style.fillStyle;
  return picked;
}

/** The page's local storage, or null where it cannot be reached (privacy settings, no window). */
export function pageStorage(): StorageLike | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function loadToolDefaults(storage: StorageLike | null | undefined = pageStorage()): ToolDefaults {
  const defaults = builtInToolDefaults();
  if (!storage) return defaults;
  let stored: unknown;
  try {
    const text = storage.getItem(TOOL_DEFAULTS_KEY);
    if (text === null) return defaults;
    stored = JSON.parse(text);
  } catch {
    return defaults;
  }
  if (!isRecord(stored)) return defaults;
  for (const tool of toolKinds) if (Object.hasOwn(stored, tool)) mergeToolDefaults(defaults, tool, stored[tool]);
  return defaults;
}

export function saveToolDefaults(defaults: ToolDefaults, storage: StorageLike | null | undefined = pageStorage()): void {
  try {
    storage?.setItem(TOOL_DEFAULTS_KEY, JSON.stringify(defaults));
  } catch {
    // A full or refused storage only costs the memory of the last style.
  }
}

/** The patch without its link fields, for the kinds of elements that hold no link; the same patch when it has none. */
export function withoutLinkFields<T extends Record<string, unknown>>(patch: T): Omit<T, 'linkUrl' | 'linkObjectId'> {
  if (!('linkUrl' in patch) && !('linkObjectId' in patch)) return patch;
  const { linkUrl: _url, linkObjectId: _object, ...rest } = patch;
  return rest;
}
