// The handle beside a page's blocks. The kit's drag handle and the block drag
// it starts (drag-handle-part.ts) arrive on the first pointer move over an
// editor, or with the preload. Until then each editor holds a plugin that
// stands where the kit's would and hands everything to it once it is there,
// moving it to where the pointer was last seen, so the first hover shows the
// handle all the same: the editor's plugins never change (changing them
// would rebuild their views, the shared document's binding among them).

import { Extension } from '@tiptap/core';
import type { DragHandleOptions } from '@tiptap/extension-drag-handle';
import { Plugin, PluginKey, type PluginView } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';
import { laterPart } from '../later-part';

type DragHandlePart = typeof import('./drag-handle-part');

let part: DragHandlePart | null = null;
/** Editors shown before the part arrived: each takes the kit's handle when it does. */
const waiting = new Set<() => void>();

const handlePart = laterPart(() => part !== null);
handlePart.setLoader(() =>
  import('./drag-handle-part').then((module) => {
    part = module;
    for (const arrive of [...waiting]) arrive();
    waiting.clear();
  })
);

/** Fetches the handle's part once; resolves when it is there (or has failed, said on the console). */
export const loadDragHandle = handlePart.load;
/** The handle's part once it has arrived, else null. */
export const dragHandlePart = (): DragHandlePart | null => part;

type Move = Pick<MouseEvent, 'clientX' | 'clientY'>;

/** The kit's drag handle under its own name, options and commands, its plugin made once its part is there. */
export const LazyDragHandle = Extension.create<DragHandleOptions>({
  name: 'dragHandle',

  addOptions() {
    return {
      render() {
        const element = document.createElement('div');
        element.classList.add('drag-handle');
        return element;
      },
      computePositionConfig: {},
      locked: false,
      onNodeChange: () => null,
      onElementDragStart: undefined,
      onElementDragEnd: undefined,
      nested: false,
      dragImageProperties: undefined
    };
  },

  addCommands() {
    return {
      lockDragHandle:
        () =>
        ({ editor }) => {
          this.options.locked = true;
          return editor.commands.setMeta('lockDragHandle', this.options.locked);
        },
      unlockDragHandle:
        () =>
        ({ editor }) => {
          this.options.locked = false;
          return editor.commands.setMeta('lockDragHandle', this.options.locked);
        },
      toggleDragHandle:
        () =>
        ({ editor }) => {
          this.options.locked = !this.options.locked;
          return editor.commands.setMeta('lockDragHandle', this.options.locked);
        }
    };
  },

  addProseMirrorPlugins() {
    const editor = this.editor;
    const options = this.options;
    // Made at once, as the kit does: the host keeps it from the start.
    const element = options.render();
    let kit: Plugin | null = null;
    let view: EditorView | null = null;
    let kitView: PluginView | null = null;
    let lastMove: Move | null = null;

    const real = (): Plugin | null => {
      if (kit || !part) return kit;
      kit = part.DragHandlePlugin({
        computePositionConfig: { ...part.defaultComputePositionConfig, ...options.computePositionConfig },
        getReferencedVirtualElement: options.getReferencedVirtualElement,
        element,
        editor,
        onNodeChange: options.onNodeChange,
        onElementDragStart: options.onElementDragStart,
        onElementDragEnd: options.onElementDragEnd,
        nestedOptions: part.normalizeNestedOptions(options.nested),
        dragImageProperties: options.dragImageProperties
      }).plugin;
      if (view) kitView = kit.spec.view?.(view) ?? null;
      return kit;
    };
    /** The kit's handler of a pointer or key event, once it is there. */
    const handle = (name: 'keydown' | 'mouseleave' | 'mousemove', current: EditorView, event: Move | Event): boolean => {
      const plugin = real();
      const handler = plugin?.props.handleDOMEvents?.[name] as ((this: Plugin, view: EditorView, event: unknown) => boolean | void) | undefined;
      return (plugin && handler?.call(plugin, current, event)) || false;
    };

    const arrive = () => {
      if (!view || editor.isDestroyed) return;
      const current = view;
      real();
      if (options.locked) current.dispatch(current.state.tr.setMeta('lockDragHandle', true));
      const move = lastMove;
      lastMove = null;
      if (move) handle('mousemove', current, move);
    };

    return [
      new Plugin({
        key: new PluginKey('dragHandle'),
        state: {
          init: () => ({ locked: false }),
          apply(tr, value, oldState, newState) {
            kit?.spec.state?.apply.call(kit, tr, value, oldState, newState);
            return value;
          }
        },
        appendTransaction(transactions, oldState, newState) {
          return kit?.spec.appendTransaction?.call(kit, transactions, oldState, newState) ?? null;
        },
        view(mounted) {
          view = mounted;
          const plugin = real();
          if (plugin) kitView ??= plugin.spec.view?.(mounted) ?? null;
          else waiting.add(arrive);
          return {
            update: (updated, prev) => kitView?.update?.(updated, prev),
            destroy() {
              waiting.delete(arrive);
              kitView?.destroy?.();
              kitView = null;
              view = null;
            }
          };
        },
        props: {
          handleDOMEvents: {
            keydown: (current, event) => handle('keydown', current, event),
            mouseleave(current, event) {
              lastMove = null;
              return handle('mouseleave', current, event);
            },
            mousemove(current, event) {
              if (real()) return handle('mousemove', current, event);
              lastMove = { clientX: event.clientX, clientY: event.clientY };
              void loadDragHandle();
              return false;
            }
          }
        }
      })
    ];
  }
});
