// The editor side of the typographic shortcuts: one input rule per row of
// the shared table (the page's text fields use the listener beside it).

import { Extension, InputRule } from '@tiptap/core';
import { textShortcutTable } from './shortcut-table';

export { installTextShortcuts, matchTextShortcut, textShortcutTable, type ShortcutMatch } from './shortcut-table';

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\-]/g, '\\$&');

export const TextShortcuts = Extension.create({
  name: 'textShortcuts',
  addInputRules() {
    return textShortcutTable.map(
      ([sequence, replacement]) =>
        new InputRule({
          find: new RegExp(`${escapeRegExp(sequence)}$`),
          handler: ({ state, range }) => {
            state.tr.insertText(replacement, range.from, range.to);
          }
        })
    );
  }
});

