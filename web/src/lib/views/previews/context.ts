// The search terms a preview highlights, handed to everything drawn inside
// it (the whiteboard renderer reads the same context).
import { getContext } from 'svelte';

export const PREVIEW_HIGHLIGHT = 'preview-highlight';

export function previewTerms(): () => string[] {
  const provided = getContext<unknown>(PREVIEW_HIGHLIGHT);
  return () => {
    const value = typeof provided === 'function' ? (provided as () => unknown)() : provided;
    return Array.isArray(value) ? value.filter((t): t is string => typeof t === 'string') : [];
  };
}
