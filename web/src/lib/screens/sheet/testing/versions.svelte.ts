// For tests: the part of the versions store the sheet reads, with a
// preview the test opens itself.
import type { HistoryPreview } from '$lib/stores/versions.svelte';

let preview = $state.raw<HistoryPreview | null>(null);

export const fakeVersionsStore = {
  get preview(): HistoryPreview | null {
    return preview;
  },
  show(next: HistoryPreview): void {
    preview = next;
  },
  closePreview(): void {
    preview = null;
  }
};
