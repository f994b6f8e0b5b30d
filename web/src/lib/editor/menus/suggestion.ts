// A suggestion of the editor (a trigger text, the rows it offers, what a
// choice does) with its floating menu. The highlighted row belongs to the
// extension, so one editor has one highlight; the arrow keys move it, and a
// list that narrows below it pulls it back to its last row.

import { Extension, type Editor, type Range } from '@tiptap/core';
import { PluginKey } from '@tiptap/pm/state';
import { Suggestion, type SuggestionKeyDownProps, type SuggestionProps } from '@tiptap/suggestion';
import { mountFloating, type Floating } from '$lib/ui/floating';
import type { MenuItem } from '$lib/ui/menu';
import type { Anchor } from '$lib/ui/placement';
import SuggestionMenu from './SuggestionMenu.svelte';

export type SuggestionMenuLook = { items: MenuItem[]; emptyMessage?: string; minWidth: string; maxHeight?: string };

export type SuggestionSpec<I> = {
  name: string;
  char: string;
  /** Spaces in the query: never, always, or while the query with its spaces still answers true. */
  allowSpaces?: boolean | ((query: string, editor: Editor) => boolean);
  items(query: string, editor: Editor): I[] | Promise<I[]>;
  menu(items: readonly I[]): SuggestionMenuLook;
  select(editor: Editor, range: Range, item: I): void;
  /** A press outside the menu deletes the trigger and the query. */
  clearOnOutsidePress?: boolean;
};

type MenuProps = SuggestionMenuLook & { selectedIndex: number; onSelect: (index: number) => void };
type Storage = { highlight: number };

/** ArrowDown and ArrowUp walk the rows, wrapping; every other key leaves the highlight alone. */
export function nextHighlight(index: number, key: string, count: number): number {
  const size = Math.max(count, 1);
  if (key === 'ArrowDown') return (index + 1) % size;
  if (key === 'ArrowUp') return (index - 1 + size) % size;
  return index;
}

const anchorOf = (rect: DOMRect | null | undefined): Anchor | null =>
  rect ? { top: rect.top, bottom: rect.bottom, left: rect.left, right: rect.right } : null;

function renderer<I>(config: SuggestionSpec<I>, storage: Storage) {
  let floating: Floating<MenuProps> | null = null;
  let current: SuggestionProps<I, I> | null = null;
  let stopOutside: (() => void) | null = null;

  const propsOf = (props: SuggestionProps<I, I>): MenuProps => ({
    ...config.menu(props.items),
    selectedIndex: storage.highlight,
    onSelect: (index) => {
      const item = props.items[index];
      if (item !== undefined) props.command(item);
    }
  });
  const redraw = () => {
    if (!floating || !current) return;
    floating.update(propsOf(current));
    floating.reposition();
  };
  const close = () => {
    stopOutside?.();
    stopOutside = null;
    floating?.close();
    floating = null;
    current = null;
  };

  return {
    onStart(props: SuggestionProps<I, I>) {
      storage.highlight = 0;
      current = props;
      floating = mountFloating(SuggestionMenu, propsOf(props), { getRect: () => anchorOf(current?.clientRect?.()) }, { placement: 'flip' });
      if (config.clearOnOutsidePress) {
        const onPress = (event: MouseEvent) => {
          if (!floating || !current || (event.target instanceof Node && floating.el.contains(event.target))) return;
          const { editor, range } = current;
          editor.chain().deleteRange(range).run();
        };
        document.addEventListener('mousedown', onPress, true);
        stopOutside = () => document.removeEventListener('mousedown', onPress, true);
      }
    },
    onUpdate(props: SuggestionProps<I, I>) {
      current = props;
      // A narrower list keeps a row highlighted: the last one when the highlight was below it.
      // (The rows of a query still being fetched are not known yet.)
      if (!props.loading) storage.highlight = Math.min(storage.highlight, Math.max(props.items.length - 1, 0));
      redraw();
    },
    onKeyDown({ event }: SuggestionKeyDownProps): boolean {
      if (!current) return false;
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        storage.highlight = nextHighlight(storage.highlight, event.key, current.items.length);
        redraw();
        return true;
      }
      if (event.key === 'Enter') {
        const item = current.items[storage.highlight];
        if (item !== undefined) current.command(item);
        return true;
      }
      return false;
    },
    onExit: close
  };
}

export function createSuggestionExtension<I>(config: SuggestionSpec<I>) {
  return Extension.create<Record<string, never>, Storage>({
    name: config.name,
    addStorage: () => ({ highlight: 0 }),
    addProseMirrorPlugins() {
      const storage = this.storage;
      const spaces = config.allowSpaces;
      return [
        Suggestion<I, I>({
          pluginKey: new PluginKey(config.name),
          editor: this.editor,
          char: config.char,
          allowSpaces: spaces !== undefined && spaces !== false,
          // A query with a space that answers false ends the suggestion, so Enter goes to the text again.
          shouldShow: typeof spaces === 'function' ? ({ query, editor }) => !/\s/.test(query) || spaces(query, editor) : undefined,
          dismissOnOutsideClick: !config.clearOnOutsidePress,
          items: ({ query, editor }) => config.items(query, editor),
          command: ({ editor, range, props }) => config.select(editor, range, props),
          render: () => renderer(config, storage)
        })
      ];
    }
  });
}
