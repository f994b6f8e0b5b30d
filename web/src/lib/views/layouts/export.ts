// Saving a view's objects, or all objects of a type, as a CSV or JSON file
// chosen in the native dialog. A cancelled dialog is silent; a failure is
// logged and shown with the command's own text.

import { failureText } from '$lib/api/command';
import { exportViewAsCsv, exportViewAsJson, saveTextFile } from '$lib/api/commands/export';
import type { ViewFilters } from '$lib/api/records';
import { exportObjectTypeText } from '$lib/stores/object-types.svelte';
import { showToast } from '$lib/ui/toasts.svelte';
import { withPointerRestore } from '../values/pointer';

export type ExportFormat = 'csv' | 'json';


type DataExport = { format: ExportFormat; read: () => Promise<string>; baseName: string; fallbackName: string; saved: string; logArea: string };

async function exportData({ format, read, baseName, fallbackName, saved, logArea }: DataExport): Promise<void> {
  const label = format.toUpperCase();
  try {
    const contents = await read();
    const base = baseName.trim() === '' ? fallbackName : baseName.trim();
    const written = await withPointerRestore(() => saveTextFile(`${base}.${format}`, format, String(contents ?? '')));
    if (written === null || written === undefined) return;
    showToast(`${saved} ${label}.`, 'success');
  } catch (error) {
    console.error(`[${logArea}]`, error);
    showToast(`Export ${label} impossible : ${failureText(error)}`, 'error');
  }
}

/** The objects a view shows, named after the view's type ("vue" without a name). */
export function exportCollectionView(format: ExportFormat, filters: ViewFilters, hostObjectId: string | null, baseName: string): Promise<void> {
  const read = () => (format === 'csv' ? exportViewAsCsv(filters, hostObjectId) : exportViewAsJson(filters, hostObjectId));
  return exportData({ format, read, baseName, fallbackName: 'vue', saved: 'Vue exportée en', logArea: `export view ${format}` });
}

/** Every object of a type, named after the type ("base" without a name). */
export function exportObjectTypeData(format: ExportFormat, objectTypeId: string, name: string): Promise<void> {
  const read = () => exportObjectTypeText(format, objectTypeId);
  return exportData({ format, read, baseName: name, fallbackName: 'base', saved: 'Base exportée en', logArea: `export ${format}` });
}
