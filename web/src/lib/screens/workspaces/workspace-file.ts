// The import step's rules about the chosen file: which drops are taken, and
// the label and workspace name a file gives.

import type { PickedWorkspaceFile } from '$lib/api/commands/workspaces';
import { addWorkspaceTexts } from './add-workspace';

/** Dropped files are read whole in the page; bigger ones go through the native dialog. */
export const MAX_DROP_BYTES = 256 * 1024 * 1024;

const DB_SUFFIX = /\.db$/i;

/** The dropped file's refusal text, or null when it may be staged. */
export function dropRefusal(file: { name: string; size: number }): string | null {
  if (!DB_SUFFIX.test(file.name)) return addWorkspaceTexts.file.notADb;
  if (file.size > MAX_DROP_BYTES) return addWorkspaceTexts.file.tooBigToDrop;
  return null;
}

/** A blank name takes the file's, less a final ".db"; a typed name stays. */
export function nameFromFile(current: string, fileName: string): string {
  return current.trim() === '' ? fileName.replace(DB_SUFFIX, '') : current;
}

/** The name the dialog gives, else the path's last segment. */
export function pickedLabel(picked: PickedWorkspaceFile): string {
  if (picked.file_name) return picked.file_name;
  const segments = picked.path.split(/[/\\]/);
  return segments[segments.length - 1] ?? picked.path;
}
