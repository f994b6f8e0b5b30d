// The page's half of the native spell-check menu. At each context menu the
// word under the pointer is remembered; the native menu then sends
// "spellcheck-menu-action" ("toggle" or "add-word") and the page acts on the
// remembered word. One remembered word for the whole page.

import type { Unlisten } from '$lib/api/bridge';
import { isValidDictionaryWord, wordAtOffset } from '$lib/api/dictionary';

type TextField = { tagName: string; type?: string; value: string; selectionStart: number | null; selectionEnd: number | null };
type CaretNode = { nodeType: number; textContent: string | null };
type CaretSpot = { node: CaretNode; offset: number } | null;

export type ContextMenuEvent = { target: unknown; clientX: number; clientY: number };

export interface SpellcheckDocument {
  addEventListener(type: 'contextmenu', listener: (event: ContextMenuEvent) => void, capture: boolean): void;
  removeEventListener(type: 'contextmenu', listener: (event: ContextMenuEvent) => void, capture: boolean): void;
  caretPositionFromPoint?(x: number, y: number): { offsetNode: CaretNode; offset: number } | null;
  caretRangeFromPoint?(x: number, y: number): { startContainer: CaretNode; startOffset: number } | null;
}

export type SpellcheckServices = {
  listen(name: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  /** Takes a step of the held value, so that a second toggle in flight flips what the first made. */
  saveSpellcheckEnabled(value: boolean | ((held: boolean) => boolean)): Promise<void>;
  addDictionaryWord(word: string): Promise<boolean>;
  showToast(message: string, type: 'info' | 'error'): void;
};

const TEXT_NODE = 3;
const TEXT_INPUT_TYPES = new Set(['', 'text', 'search', 'email', 'url', 'tel']);

function asTextField(target: unknown): TextField | null {
  if (typeof target !== 'object' || target === null) return null;
  const field = target as TextField;
  const tag = String(field.tagName ?? '').toUpperCase();
  if (tag === 'TEXTAREA') return field;
  if (tag === 'INPUT' && TEXT_INPUT_TYPES.has(String(field.type ?? '').toLowerCase())) return field;
  return null;
}

function caretSpot(doc: SpellcheckDocument, x: number, y: number): CaretSpot {
  const position = doc.caretPositionFromPoint?.(x, y);
  if (position) return { node: position.offsetNode, offset: position.offset };
  const range = doc.caretRangeFromPoint?.(x, y);
  if (range) return { node: range.startContainer, offset: range.startOffset };
  return null;
}

/** The word a context menu opened on, or null. */
export function wordUnderContextMenu(doc: SpellcheckDocument, event: ContextMenuEvent): string | null {
  const field = asTextField(event.target);
  if (field) {
    const start = field.selectionStart ?? 0;
    const selected = field.value.slice(start, field.selectionEnd ?? start);
    if (isValidDictionaryWord(selected)) return selected.trim();
    return wordAtOffset(field.value, start);
  }
  const spot = caretSpot(doc, event.clientX, event.clientY);
  if (!spot || !spot.node || spot.node.nodeType !== TEXT_NODE) return null;
  return wordAtOffset(spot.node.textContent ?? '', spot.offset);
}

export function createSpellcheckMenu(doc: SpellcheckDocument, services: SpellcheckServices) {
  let remembered: string | null = null;
  let installed = false;
  let unlisten: Unlisten | null = null;

  const onContextMenu = (event: ContextMenuEvent) => {
    remembered = wordUnderContextMenu(doc, event);
  };

  async function handleSpellcheckAction(action: unknown): Promise<void> {
    if (action === 'toggle') {
      await services.saveSpellcheckEnabled((held) => !held);
      return;
    }
    const word = remembered;
    remembered = null;
    if (!word) {
      services.showToast('Impossible de repérer le mot à ajouter.', 'error');
      return;
    }
    if (await services.addDictionaryWord(word)) services.showToast(`« ${word} » ajouté au dictionnaire.`, 'info');
  }

  return {
    handleSpellcheckAction,
    install(): void {
      installed = true;
      doc.addEventListener('contextmenu', onContextMenu, true);
      services
        .listen('spellcheck-menu-action', (payload) => void handleSpellcheckAction(payload))
        .then((stop) => {
          if (installed) unlisten = stop;
          else stop();
        })
        .catch((error: unknown) => console.error('[spellcheck-menu] écoute impossible', error));
    },
    uninstall(): void {
      installed = false;
      doc.removeEventListener('contextmenu', onContextMenu, true);
      unlisten?.();
      unlisten = null;
    }
  };
}
