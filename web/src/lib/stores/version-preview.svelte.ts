// The past state of an object shown in place of its page: what the first
// screen reads of the history (the sheet turns read-only under it, the ⋯ menu
// is off) and closes when another object shows. The history's lists and
// restorations (versions.svelte.ts) come with the history screens and show
// their previews here.

import type { FullVersion } from './history';

export type HistoryAnchor = { snapshot: unknown; takenAtMs: number };
export type HistoryPreviewText = { kind: 'version'; meta: FullVersion; rawHtml: string } | { kind: 'no_text' } | { kind: 'not_viewable' };
/** `sheetFailure`: why the past sheet is missing, when its reconstruction failed. */
export type HistoryPreview = {
  targetId: string;
  atMs: number;
  entryKey: string;
  text: HistoryPreviewText;
  sheet: unknown;
  sheetFailure?: unknown;
  anchor: HistoryAnchor | null;
};

export function createVersionPreview() {
  let preview = $state<HistoryPreview | null>(null);
  let sequence = 0;
  return {
    get preview(): HistoryPreview | null {
      return preview;
    },
    /** A preview is being prepared: the number it is shown under, if still the latest. */
    begin(): number {
      return ++sequence;
    },
    isLatest(asked: number): boolean {
      return asked === sequence;
    },
    show(shown: HistoryPreview): void {
      preview = shown;
    },
    /** Closes the preview; one still being prepared is not shown. */
    closePreview(): void {
      sequence += 1;
      preview = null;
    }
  };
}

export type VersionPreview = ReturnType<typeof createVersionPreview>;

/** The page's one preview, shared by the versions store. */
export const versionPreview: VersionPreview = createVersionPreview();
