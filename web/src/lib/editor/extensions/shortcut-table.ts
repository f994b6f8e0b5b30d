// Typographic shortcuts: typed arrows and dashes become their characters.
// The table and the page-wide listener of ordinary text fields live here,
// apart from the editor extension, so the page's start-up pulls no editor code.

/** Typed sequence → result; the first row that matches wins. */
export const textShortcutTable: readonly (readonly [string, string])[] = [
  ['←>', '↔'],
  ['<->', '↔'],
  ['⇐>', '⇔'],
  ['<=>', '⇔'],
  ['—>', '→'],
  ['-->', '→'],
  ['←-', '←'],
  ['<--', '←'],
  ['==>', '⇒'],
  ['⇐=', '⇐'],
  ['<==', '⇐'],
  ['->', '→'],
  ['<-', '←'],
  ['=>', '⇒'],
  ['<=', '⇐'],
  ['--', '—']
];

export type ShortcutMatch = { deleteCount: number; replacement: string };

/** The replacement due when `typed` is typed after `before`, or null. */
export function matchTextShortcut(before: string, typed: string): ShortcutMatch | null {
  const joined = before + typed;
  for (const [sequence, replacement] of textShortcutTable) {
    if (sequence.length > typed.length && joined.endsWith(sequence)) {
      return { deleteCount: sequence.length - typed.length, replacement };
    }
  }
  return null;
}

const fieldTypes = new Set(['text', 'search']);

function announceInput(target: EventTarget, replacement: string, view: Window): void {
  target.dispatchEvent(new (view as Window & typeof globalThis).InputEvent('input', { bubbles: true, inputType: 'insertText', data: replacement }));
}

function insertThroughCommand(doc: Document, replacement: string): boolean {
  try {
    return doc.execCommand('insertText', false, replacement);
  } catch {
    return false;
  }
}

/** Listens for typed text on the whole document; returns the listener's remover. */
export function installTextShortcuts(doc: Document = document): () => void {
  const view = doc.defaultView;
  if (!view) return () => {};
  const onBeforeInput = (event: Event) => {
    const input = event as InputEvent;
    if (input.inputType !== 'insertText' || !input.data || input.isComposing) return;
    const target = input.target;
    if (!(target instanceof view.HTMLElement) || target.closest('[data-no-text-shortcuts]')) return;

    const isField =
      target instanceof view.HTMLTextAreaElement || (target instanceof view.HTMLInputElement && fieldTypes.has(target.type));
    if (isField) {
      const field = target as HTMLInputElement | HTMLTextAreaElement;
      if (field.readOnly || field.disabled) return;
      const caret = field.selectionStart;
      if (caret === null || caret !== field.selectionEnd) return;
      const match = matchTextShortcut(field.value.slice(0, caret), input.data);
      if (!match) return;
      event.preventDefault();
      field.setSelectionRange(caret - match.deleteCount, caret);
      if (!insertThroughCommand(doc, match.replacement)) {
        field.setRangeText(match.replacement, caret - match.deleteCount, caret, 'end');
        announceInput(field, match.replacement, view);
      }
      return;
    }

    if (!target.isContentEditable || target.closest('.ProseMirror')) return;
    const selection = doc.getSelection();
    if (!selection || !selection.isCollapsed || !selection.anchorNode) return;
    const node = selection.anchorNode;
    if (node.nodeType !== view.Node.TEXT_NODE) return;
    const text = node as Text;
    const offset = selection.anchorOffset;
    const match = matchTextShortcut(text.data.slice(0, offset), input.data);
    if (!match) return;
    event.preventDefault();
    const range = doc.createRange();
    range.setStart(text, offset - match.deleteCount);
    range.setEnd(text, offset);
    selection.removeAllRanges();
    selection.addRange(range);
    if (!insertThroughCommand(doc, match.replacement)) {
      text.replaceData(offset - match.deleteCount, match.deleteCount, match.replacement);
      const caret = doc.createRange();
      caret.setStart(text, offset - match.deleteCount + match.replacement.length);
      selection.removeAllRanges();
      selection.addRange(caret);
      const host = text.parentElement?.closest('[contenteditable="true"]');
      if (host) announceInput(host, match.replacement, view);
    }
  };
  doc.addEventListener('beforeinput', onBeforeInput, true);
  return () => doc.removeEventListener('beforeinput', onBeforeInput, true);
}
