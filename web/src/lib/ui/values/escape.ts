// Escape in a field drops what was typed there. A popover holding the field
// takes Escape on the window, before the field sees it, and closes: the
// field is taken away (or the focus moved out of it) and its blur would
// commit the text. The popover drops the field's text first
// (`dropTypedText`); listening on the window as well, in the same dispatch,
// covers any other closer.
import type { Attachment } from 'svelte/attachments';

const drops = new WeakMap<Element, () => void>();

export function escapeDrops(drop: () => void): Attachment<HTMLElement> {
  return (field) => {
    drops.set(field, drop);
    const listener = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && event.target === field) drop();
    };
    window.addEventListener('keydown', listener, true);
    return () => {
      if (drops.get(field) === drop) drops.delete(field);
      window.removeEventListener('keydown', listener, true);
    };
  };
}

/** Drops what is typed in the field Escape was pressed in, when Escape drops its text. */
export function dropTypedText(target: EventTarget | null): void {
  if (target instanceof Element) drops.get(target)?.();
}
