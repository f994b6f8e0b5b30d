// Escape in a field drops what was typed there. A popover holding the field
// takes Escape on the window, before the field sees it, and closes: the
// field is taken away and its blur would commit the text. Listening on the
// window as well, in the same dispatch, drops the text before that blur.
import type { Attachment } from 'svelte/attachments';

export function escapeDrops(drop: () => void): Attachment<HTMLElement> {
  return (field) => {
    const listener = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && event.target === field) drop();
    };
    window.addEventListener('keydown', listener, true);
    return () => window.removeEventListener('keydown', listener, true);
  };
}
