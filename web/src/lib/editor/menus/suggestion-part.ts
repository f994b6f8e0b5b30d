// The suggestions' own part, after the page's first load: the kit's
// suggestion plugin and the floating menu it draws. suggestion.ts stands in
// for it in each editor until it is there.

import type { Editor } from '@tiptap/core';
import type { PluginKey } from '@tiptap/pm/state';
import { Suggestion, type SuggestionKeyDownProps, type SuggestionProps } from '@tiptap/suggestion';
import { mountFloating, type Floating } from '$lib/ui/floating';
import type { Anchor } from '$lib/ui/placement';
import type { SuggestionMenuLook, SuggestionSpec } from './suggestion';
import SuggestionMenu from './SuggestionMenu.svelte';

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

/** The kit's plugin of one suggestion, under the key its stand-in holds its state by. */
export function suggestionPlugin<I>(config: SuggestionSpec<I>, { key, editor, storage }: { key: PluginKey; editor: Editor; storage: Storage }) {
  return Suggestion<I, I>({
    pluginKey: key,
    editor,
    char: config.char,
    allowSpaces: config.allowSpaces ?? false,
    dismissOnOutsideClick: !config.clearOnOutsidePress,
    items: ({ query, editor }) => config.items(query, editor),
    command: ({ editor, range, props }) => config.select(editor, range, props),
    render: () => renderer(config, storage)
  });
}
