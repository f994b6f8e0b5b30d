// Saving a view's objects as a CSV or JSON file chosen in the native dialog.

import { CommandError, invokeCommand } from '$lib/api/command';
import { exportViewAsCsv, exportViewAsJson } from '$lib/api/commands/export';
import type { ViewFilters } from '$lib/api/records';
import { showToast } from '$lib/ui/toasts.svelte';
import { withPointerRestore } from '../values/pointer';

export type ExportFormat = 'csv' | 'json';

/** The native text of a refused command, not the bridge's wrapping of it. */
function messageOf(error: unknown): string {
  const cause = error instanceof CommandError ? error.cause : error;
  if (typeof cause === 'string') return cause;
  return cause instanceof Error ? cause.message : String(cause);
}

export async function exportCollectionView(format: ExportFormat, filters: ViewFilters, hostObjectId: string | null, baseName: string): Promise<void> {
  const label = format.toUpperCase();
  try {
    const contents = format === 'csv' ? await exportViewAsCsv(filters, hostObjectId) : await exportViewAsJson(filters, hostObjectId);
    const base = baseName.trim() === '' ? 'vue' : baseName;
    const saved = await withPointerRestore(() =>
      invokeCommand<string | null>('save_text_file', { fileName: `${base}.${format}`, extension: format, contents: String(contents ?? '') })
    );
    if (saved === null || saved === undefined) return;
    showToast(`Vue exportée en ${label}.`, 'success');
  } catch (error) {
    console.error(`[export view ${format}]`, error);
    showToast(`Export ${label} impossible : ${messageOf(error)}`, 'error');
  }
}
