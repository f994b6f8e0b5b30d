// What the trash screen shows of an entry: its deletion line and the
// read-only preview of its kept text. The text was written by peers, so the
// preview is only ever the sanitised HTML of the versions' renderer.

import { safeVersionHtml } from '$lib/editor/history/version-html';
import { formatDateTime } from '$lib/ui/values/format';

export const NO_PREVIEW_HTML = '<p><em>Aucun aperçu disponible.</em></p>';
export const BROKEN_PREVIEW_HTML = '<p><em>Impossible de reconstruire ce document.</em></p>';

/** "Supprimé le 05/03/2026 14:07" for a deletion time in seconds, or null without one. */
export function deletionLine(deletedAt: unknown): string | null {
  if (typeof deletedAt !== 'number' || !Number.isFinite(deletedAt) || deletedAt <= 0) return null;
  const text = formatDateTime(deletedAt * 1000);
  return text === '' ? null : `Supprimé le ${text}`;
}

/**
 * The kept content as bytes: null when there is none (absent or empty).
 * A list holding anything but bytes is a corrupt content and throws.
 */
export function contentBytes(state: unknown): Uint8Array | null {
  if (state === null || state === undefined) return null;
  if (state instanceof Uint8Array) return state.length === 0 ? null : state;
  if (!Array.isArray(state)) throw new Error('contenu de corbeille illisible');
  if (state.length === 0) return null;
  const bytes = new Uint8Array(state.length);
  state.forEach((value, index) => {
    if (typeof value !== 'number' || !Number.isInteger(value) || value < 0 || value > 255) throw new Error('contenu de corbeille illisible');
    bytes[index] = value;
  });
  return bytes;
}

/** The preview of an entry's content; `render` is the sanitising renderer (replaceable in tests). */
export function previewHtml(state: unknown, render: (bytes: Uint8Array) => string = safeVersionHtml): string {
  try {
    const bytes = contentBytes(state);
    return bytes === null ? NO_PREVIEW_HTML : render(bytes);
  } catch (error) {
    console.warn('[corbeille] aperçu impossible à reconstruire :', error);
    return BROKEN_PREVIEW_HTML;
  }
}
