// Exports of a view's objects as text, and the two native save dialogs that
// write what the page hands them: a text, or the bytes of a PNG image.

import { invokeCommand, invokeCommandWithBytes } from '../command';
import { fromViewFilters, type ViewFilters } from '../records';
import type { CommandKeys } from './keys';

export const exportKeys = {
  export_view_as_csv: ['filters', 'hostObjectId'],
  export_view_as_json: ['filters', 'hostObjectId'],
  save_text_file: ['fileName', 'extension', 'contents'],
  save_png_file: { raw: ['x-file-name'] }
} as const satisfies CommandKeys;

export const exportViewAsCsv = (filters: Partial<ViewFilters>, hostObjectId: string | null = null) =>
  invokeCommand<string>('export_view_as_csv', { filters: fromViewFilters(filters), hostObjectId });
export const exportViewAsJson = (filters: Partial<ViewFilters>, hostObjectId: string | null = null) =>
  invokeCommand<string>('export_view_as_json', { filters: fromViewFilters(filters), hostObjectId });

/** Asks where to save `contents`: null when the user cancelled, a value once the file is written. */
export const saveTextFile = (fileName: string, extension: string, contents: string) =>
  invokeCommand<string | null>('save_text_file', { fileName, extension, contents });

/** Asks where to save a PNG image: the written file's path, or null when the user cancelled. */
export const savePngFile = (bytes: Uint8Array, fileName: string) =>
  invokeCommandWithBytes<string | null>('save_png_file', bytes, { 'x-file-name': encodeURIComponent(fileName) });
