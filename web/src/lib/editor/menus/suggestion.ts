// A suggestion of the editor (a trigger text, the rows it offers, what a
// choice does) with its floating menu. The highlighted row belongs to the
// extension, so one editor has one highlight; the arrow keys move it, and a
// list that narrows below it pulls it back to its last row.
//
// The kit's plugin and the menu (suggestion-part.ts) arrive when an editor is
// first focused, or with the preload. Until then each editor holds a plugin
// under the key the kit's will use, with the state the kit's starts from,
// that hands everything to the kit's once it is there: the editor's plugins
// never change (changing them would rebuild their views, the shared
// document's binding among them), and a trigger typed meanwhile opens its
// menu as the part arrives.

import { Extension, type Editor, type Range } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import type { MenuItem } from '$lib/ui/menu';
import { pluginPart, pluginStandIn } from '../later-part';

export type SuggestionMenuLook = { items: MenuItem[]; emptyMessage?: string; minWidth: string; maxHeight?: string };

export type SuggestionSpec<I> = {
  name: string;
  char: string;
  allowSpaces?: boolean;
  items(query: string, editor: Editor): I[] | Promise<I[]>;
  menu(items: readonly I[]): SuggestionMenuLook;
  select(editor: Editor, range: Range, item: I): void;
  /** A press outside the menu deletes the trigger and the query. */
  clearOnOutsidePress?: boolean;
};

type Storage = { highlight: number };

const suggestionPart = pluginPart(() => import('./suggestion-part'));

/** Fetches the suggestions' part once; resolves when it is there (or has failed, said on the console). */
export const loadSuggestions = suggestionPart.load;

/** The kit's state of a suggestion not under way, as its plugin starts. */
const idle = () => ({ active: false, range: { from: 0, to: 0 }, query: null, text: null, composing: false, dismissedRange: null });

export function createSuggestionExtension<I>(config: SuggestionSpec<I>) {
  return Extension.create<Record<string, never>, Storage>({
    name: config.name,
    addStorage: () => ({ highlight: 0 }),
    addProseMirrorPlugins() {
      const storage = this.storage;
      const editor = this.editor;
      const key = new PluginKey(config.name);
      const standIn = pluginStandIn(
        suggestionPart,
        (part) => part.suggestionPlugin(config, { key, editor, storage }),
        (view, kit) => {
          if (editor.isDestroyed) return;
          // The kit's state reads the text before the cursor afresh: a trigger
          // typed meanwhile is under way now, and a step with no change shows it.
          const now = kit.spec.state?.apply.call(kit, view.state.tr, idle(), view.state, view.state) as { active?: boolean } | undefined;
          if (now?.active) view.dispatch(view.state.tr.setMeta('addToHistory', false));
        }
      );

      return [
        new Plugin({
          key,
          state: {
            init: idle,
            apply(tr, prev, oldState, newState) {
              const plugin = standIn.real();
              return plugin?.spec.state ? plugin.spec.state.apply.call(plugin, tr, prev, oldState, newState) : prev;
            }
          },
          view: (mounted) => standIn.view(mounted),
          props: {
            handleKeyDown(current, event) {
              const plugin = standIn.real();
              return (plugin && plugin.props.handleKeyDown?.call(plugin, current, event)) || false;
            },
            decorations(state) {
              const plugin = standIn.real();
              return plugin ? (plugin.props.decorations?.call(plugin, state) ?? null) : null;
            },
            handleDOMEvents: {
              focus: () => {
                if (!suggestionPart.module) void loadSuggestions();
                return false;
              }
            }
          }
        })
      ];
    }
  });
}
