// The handle beside a page's blocks. The kit's drag handle and the block drag
// it starts (drag-handle-part.ts) arrive on the first pointer move over an
// editor, or with the preload. Until then each editor holds a plugin that
// stands where the kit's would and hands everything to it once it is there,
// moving it to where the pointer was last seen, so the first hover shows the
// handle all the same: the editor's plugins never change (changing them
// would rebuild their views, the shared document's binding among them).

import { Extension } from '@tiptap/core';
import type { DragHandleOptions } from '@tiptap/extension-drag-handle';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';
import { pluginPart, pluginStandIn } from '../later-part';

const handlePart = pluginPart(() => import('./drag-handle-part'));

/** Fetches the handle's part once; resolves when it is there (or has failed, said on the console). */
export const loadDragHandle = handlePart.load;
/** The handle's part once it has arrived, else null. */
export const dragHandlePart = () => handlePart.module;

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
    let lastMove: Move | null = null;

    const standIn = pluginStandIn(
      handlePart,
      (part) =>
        part.DragHandlePlugin({
          computePositionConfig: { ...part.defaultComputePositionConfig, ...options.computePositionConfig },
          getReferencedVirtualElement: options.getReferencedVirtualElement,
          element,
          editor,
          onNodeChange: options.onNodeChange,
          onElementDragStart: options.onElementDragStart,
          onElementDragEnd: options.onElementDragEnd,
          nestedOptions: part.normalizeNestedOptions(options.nested),
          dragImageProperties: options.dragImageProperties
        }).plugin,
      (view) => {
        if (editor.isDestroyed) return;
        if (options.locked) view.dispatch(view.state.tr.setMeta('lockDragHandle', true));
        const move = lastMove;
        lastMove = null;
        if (move) handle('mousemove', view, move);
      }
    );
    /** The kit's handler of a pointer or key event, once it is there. */
    const handle = (name: 'keydown' | 'mouseleave' | 'mousemove', current: EditorView, event: Move | Event): boolean => {
      const plugin = standIn.real();
      const handler = plugin?.props.handleDOMEvents?.[name] as ((this: Plugin, view: EditorView, event: unknown) => boolean | void) | undefined;
      return (plugin && handler?.call(plugin, current, event)) || false;
    };

    return [
      new Plugin({
        key: new PluginKey('dragHandle'),
        state: {
          init: () => ({ locked: false }),
          apply(tr, value, oldState, newState) {
            const kit = standIn.real();
            kit?.spec.state?.apply.call(kit, tr, value, oldState, newState);
            return value;
          }
        },
        appendTransaction(transactions, oldState, newState) {
          const kit = standIn.real();
          return kit?.spec.appendTransaction?.call(kit, transactions, oldState, newState) ?? null;
        },
        view: (mounted) => standIn.view(mounted),
        props: {
          handleDOMEvents: {
            keydown: (current, event) => handle('keydown', current, event),
            mouseleave(current, event) {
              lastMove = null;
              return handle('mouseleave', current, event);
            },
            mousemove(current, event) {
              if (standIn.real()) return handle('mousemove', current, event);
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
