// The rules around a PNG export of the board: the area drawn, a pixel size a
// browser canvas accepts, the remembered options of the export dialog and the
// file name proposed to the user, which must be a valid Windows file name
// whatever the board is called.

import { unionRect } from '../geometry/viewport';
import { isFiniteBox, type Box } from '../render/appearance';
import { pageStorage, type StorageLike } from '../tools/defaults';

export const EXPORT_MARGIN = 24;
export const MAX_EXPORT_SIDE = 16384;
export const MAX_EXPORT_PIXELS = 64 * 1024 * 1024;
export const EXPORT_SETTINGS_KEY = 'ombrel.wb.export';
export const MAX_FILE_NAME_LENGTH = 120;

export type ExportScale = 1 | 2;
export type ExportSettings = { background: boolean; scale: ExportScale };
export type RasterSize = { scale: number; width: number; height: number; reduced: boolean };

const DEFAULT_FILE_NAME = 'Whiteboard';
const EXTENSION = '.png';
const MIN_EXTENT = 0.000001;

/** The union of the drawable rectangles grown by the margin; null when nothing with an area is left. */
export function exportBounds(rects: readonly (Box | null | undefined)[], margin = EXPORT_MARGIN): Box | null {
  const union = unionRect(rects.filter((rect) => isFiniteBox(rect) && (rect.width > 0 || rect.height > 0)));
  if (!union) return null;
  const pad = Number.isFinite(margin) ? Math.max(0, margin) : 0;
  const box = { x: union.x - pad, y: union.y - pad, width: union.width + 2 * pad, height: union.height + 2 * pad };
  return box.width > 0 && box.height > 0 ? box : null;
}

/** The pixel size of the picture: the requested scale, lowered until the canvas limits hold. */
export function exportRasterSize(rect: Pick<Box, 'width' | 'height'>, requestedScale: number): RasterSize {
  const extent = (value: number) => (Number.isFinite(value) ? Math.max(value, MIN_EXTENT) : MIN_EXTENT);
  const w = extent(rect.width);
  const h = extent(rect.height);
  const requested = Number.isFinite(requestedScale) && requestedScale > 0 ? requestedScale : 1;
  const scale = Math.min(requested, MAX_EXPORT_SIDE / w, MAX_EXPORT_SIDE / h, Math.sqrt(MAX_EXPORT_PIXELS / (w * h)));
  const pixels = (size: number) => Math.min(MAX_EXPORT_SIDE, Math.max(1, Math.ceil(size * scale - 0.000000001)));
  let width = pixels(w);
  let height = pixels(h);
  while (width * height > MAX_EXPORT_PIXELS) {
    if (width >= height) width--;
    else height--;
  }
  return { scale, width, height, reduced: scale < requested };
}

const defaultSettings = (): ExportSettings => ({ background: true, scale: 2 });

/** The stored export options, field by field; anything unreadable gives the defaults. */
export function parseExportSettings(text: string | null | undefined): ExportSettings {
  const settings = defaultSettings();
  if (typeof text !== 'string') return settings;
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    return settings;
  }
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return settings;
  const { background, scale } = stored as { background?: unknown; scale?: unknown };
  if (typeof background === 'boolean') settings.background = background;
  if (scale === 1 || scale === 2) settings.scale = scale;
  return settings;
}

export function loadExportSettings(storage: StorageLike | null | undefined = pageStorage()): ExportSettings {
  try {
    return parseExportSettings(storage?.getItem(EXPORT_SETTINGS_KEY));
  } catch {
    return defaultSettings();
  }
}

export function saveExportSettings(settings: ExportSettings, storage: StorageLike | null | undefined = pageStorage()): void {
  try {
    storage?.setItem(EXPORT_SETTINGS_KEY, JSON.stringify({ background: settings.background, scale: settings.scale }));
  } catch {
    // The options are only a convenience for the next export.
  }
}

const refusedInFileNames = /[<>:"/\\|?*\u0000-\u001f\u007f]/g;
// Windows reserves these names with any extension too ("nul.txt").
const reservedDeviceName = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])(\.|$)/i;

function cleanFileNamePart(text: unknown): string {
  if (typeof text !== 'string') return '';
  return text.replace(refusedInFileNames, ' ').replace(/\s+/g, ' ').trim();
}

/** The proposed file name of an export: the board's name, then " - " and the suffix when there is one. */
export function pngExportFileName(boardName: string, suffix?: string | null): string {
  const base = cleanFileNamePart(boardName) || DEFAULT_FILE_NAME;
  const extra = cleanFileNamePart(suffix);
  let name = extra ? `${base} - ${extra}` : base;
  const codePoints = [...name];
  const room = MAX_FILE_NAME_LENGTH - EXTENSION.length;
  if (codePoints.length > room) name = codePoints.slice(0, room).join('');
  name = name.replace(/[. ]+$/, '') || DEFAULT_FILE_NAME;
  if (reservedDeviceName.test(name)) name = `_${name}`;
  return name + EXTENSION;
}
