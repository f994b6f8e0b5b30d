// Renaming in place: the input opens with the text selected; Enter or
// leaving commits, Escape cancels. A rename the store refuses opens the
// input again with what was typed, so nothing typed is lost.

import { tick } from 'svelte';
import { titleToSend } from './task-fields';

export function createInlineRename(stored: () => string, save: (text: string) => Promise<boolean>) {
  let editing = $state(false);
  let draft = $state('');
  let input = $state<HTMLInputElement | null>(null);

  const rename = {
    get editing() {
      return editing;
    },
    get draft() {
      return draft;
    },
    set draft(text: string) {
      draft = text;
    },
    get input() {
      return input;
    },
    set input(element: HTMLInputElement | null) {
      input = element;
    },
    async start(text = stored()) {
      draft = text;
      editing = true;
      await tick();
      input?.focus();
      input?.select();
    },
    async commit() {
      if (!editing) return;
      editing = false;
      const text = titleToSend(draft, stored());
      if (text === null) return;
      const typed = draft;
      if (!(await save(text))) void rename.start(typed);
    },
    onKey(event: KeyboardEvent) {
      event.stopPropagation();
      if (event.key === 'Enter') {
        event.preventDefault();
        void rename.commit();
      } else if (event.key === 'Escape') {
        event.preventDefault();
        editing = false;
      }
    }
  };
  return rename;
}
