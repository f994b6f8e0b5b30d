// Page components as editor node views. The component is mounted in a
// non-editable element and remounted only when the node's attributes
// change, so a chip keeps its state across unrelated transactions.

import type { Editor, NodeViewRenderer, NodeViewRendererProps } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { mount, unmount, type Component } from 'svelte';

export type NodeViewContext = {
  readonly node: PmNode;
  editor: Editor;
  getPos(): number | undefined;
  updateAttrs(changes: Record<string, unknown>): void;
  replaceWithBlock(content: unknown): void;
};

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type AnyProps = Record<string, any>;

export type ComponentNodeViewOptions<P extends AnyProps> = {
  tag?: string;
  className?: string;
  component?: Component<P>;
  resolveComponent?: (context: NodeViewContext) => Component<P>;
  buildProps(context: NodeViewContext): P;
  syncDom?: (element: HTMLElement, node: PmNode) => void;
  setup?: (context: NodeViewContext, props: P) => (() => void) | void;
  shouldRemount?: (previous: PmNode, next: PmNode) => boolean;
  stopEvent?: (event: Event, element: HTMLElement) => boolean;
};

/** True when some attribute differs between the two nodes (shallow, over both attribute sets). */
export function attributesDiffer(previous: PmNode, next: PmNode): boolean {
  const keys = new Set([...Object.keys(previous.attrs), ...Object.keys(next.attrs)]);
  for (const key of keys) if (previous.attrs[key] !== next.attrs[key]) return true;
  return false;
}

export function componentNodeView<P extends AnyProps>(options: ComponentNodeViewOptions<P>): NodeViewRenderer {
  return (props: NodeViewRendererProps) => {
    let node = props.node;
    const editor = props.editor;
    const element = document.createElement(options.tag ?? 'div');
    if (options.className) element.className = options.className;
    element.contentEditable = 'false';

    const position = () => {
      const at = typeof props.getPos === 'function' ? props.getPos() : undefined;
      return typeof at === 'number' ? at : undefined;
    };
    const context: NodeViewContext = {
      get node() {
        return node;
      },
      editor,
      getPos: position,
      updateAttrs(changes) {
        const at = position();
        if (at === undefined) return;
        editor.view.dispatch(editor.state.tr.setNodeMarkup(at, undefined, { ...node.attrs, ...changes }));
      },
      replaceWithBlock(content) {
        const at = position();
        if (at === undefined) return;
        editor.chain().insertContentAt({ from: at, to: at + node.nodeSize }, content as never).run();
      }
    };

    let instance: ReturnType<typeof mount> | null = null;
    let cleanup: (() => void) | void = undefined;
    const mountComponent = () => {
      const component = options.component ?? options.resolveComponent?.(context);
      if (!component) return;
      const built = options.buildProps(context);
      instance = mount(component, { target: element, props: built });
      cleanup = options.setup?.(context, built);
    };
    const unmountComponent = () => {
      if (typeof cleanup === 'function') cleanup();
      cleanup = undefined;
      if (instance) void unmount(instance);
      instance = null;
    };

    options.syncDom?.(element, node);
    mountComponent();

    return {
      dom: element,
      update(next: PmNode) {
        if (next.type !== node.type) return false;
        const previous = node;
        node = next;
        options.syncDom?.(element, node);
        if ((options.shouldRemount ?? attributesDiffer)(previous, next)) {
          unmountComponent();
          mountComponent();
        }
        return true;
      },
      stopEvent: (event: Event) => (options.stopEvent ? options.stopEvent(event, element) : true),
      ignoreMutation: () => true,
      destroy: unmountComponent
    };
  };
}
