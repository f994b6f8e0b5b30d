// The collection view as a document node: twelve text attributes that travel,
// synchronise and are undone with the document. Its view is mounted once;
// after every editor transaction the props that differ from the node are set,
// so undo, peers and the view's own writes show without a remount.

import { Node, type Editor } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { yUndoPluginKey } from '@tiptap/y-tiptap';
import type { Component } from 'svelte';
import type { ViewAttributes } from '$lib/views/state';
import { componentNodeView } from './component-view';

export const COLLECTION_VIEW_CLASS = 'dbview-block';

/** Attribute and its HTML attribute; the last eight are shared with other hosts of views. */
export const COLLECTION_VIEW_ATTRIBUTES: readonly (readonly [keyof ViewAttributes, string])[] = [
  ['objectTypeId', 'data-collectionview'],
  ['viewType', 'data-viewtype'],
  ['groupByPropertyId', 'data-groupbyproperty'],
  ['filters', 'data-filters'],
  ['source', 'data-source'],
  ['items', 'data-items'],
  ['order', 'data-order'],
  ['sort', 'data-sort'],
  ['autoSource', 'data-autosource'],
  ['limit', 'data-limit'],
  ['height', 'data-height'],
  ['cards', 'data-cards']
];

const defaultOf = (name: keyof ViewAttributes): string => (name === 'viewType' ? 'table' : '');
const text = (value: unknown): string => (typeof value === 'string' ? value : value === null || value === undefined ? '' : String(value));

/** The element's attributes: the type and layout always, the others only when not empty. */
export function collectionViewHtmlAttributes(attrs: Record<string, unknown>): Record<string, string> {
  const html: Record<string, string> = {
    'data-collectionview': text(attrs.objectTypeId),
    'data-viewtype': text(attrs.viewType),
    class: COLLECTION_VIEW_CLASS,
    contenteditable: 'false'
  };
  for (const [name, attribute] of COLLECTION_VIEW_ATTRIBUTES.slice(2)) {
    const value = text(attrs[name]);
    if (value !== '') html[attribute] = value;
  }
  return html;
}

export function readCollectionViewElement(element: HTMLElement): ViewAttributes {
  const attrs = {} as ViewAttributes;
  for (const [name, attribute] of COLLECTION_VIEW_ATTRIBUTES) {
    const raw = element.getAttribute(attribute);
    attrs[name] = raw === null ? defaultOf(name) : raw;
  }
  return attrs;
}

export const viewAttributesOf = (node: PmNode): ViewAttributes =>
  Object.fromEntries(COLLECTION_VIEW_ATTRIBUTES.map(([name]) => [name, text(node.attrs[name])])) as ViewAttributes;

/** Sets each prop that differs from the node's attributes; returns the names changed. */
export function syncViewProps(props: ViewAttributes, node: PmNode): (keyof ViewAttributes)[] {
  const changed: (keyof ViewAttributes)[] = [];
  for (const [name] of COLLECTION_VIEW_ATTRIBUTES) {
    const value = text(node.attrs[name]);
    if (props[name] !== value) {
      props[name] = value;
      changed.push(name);
    }
  }
  return changed;
}

/** Keeps the element's HTML attributes equal to the node's. */
export function syncCollectionViewElement(element: HTMLElement, node: PmNode): void {
  for (const [name, attribute] of COLLECTION_VIEW_ATTRIBUTES) {
    const value = text(node.attrs[name]);
    if (value === '') element.removeAttribute(attribute);
    else if (element.getAttribute(attribute) !== value) element.setAttribute(attribute, value);
  }
}

function isTextEntry(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  // The editor's own root is editable too: only an editable element inside the view counts.
  if (target.isContentEditable) return true;
  return target.closest('input, textarea, select') !== null;
}

/** Undo and redo keys outside fields, which must act on the document. */
export function isDocumentUndoKey(event: KeyboardEvent): boolean {
  if (event.type !== 'keydown' || !(event.ctrlKey || event.metaKey) || event.altKey) return false;
  const key = event.key.toLowerCase();
  if (key !== 'z' && !(key === 'y' && !event.shiftKey)) return false;
  return !isTextEntry(event.target);
}

/** Events inside the view stay out of the editor, except on the node's own element and undo keys. */
export function stopsCollectionViewEvent(event: Event, element: HTMLElement): boolean {
  if (event.target === element) return false;
  if (event instanceof KeyboardEvent && isDocumentUndoKey(event)) return false;
  return true;
}

/** Ends the editor's current undo step, so that what follows forms a step of its own. */
export function closeUndoStep(editor: Editor): void {
  const state = yUndoPluginKey.getState(editor.state) as { undoManager?: { stopCapturing(): void } } | undefined;
  state?.undoManager?.stopCapturing();
}

export type CollectionViewProps = ViewAttributes & {
  /** True while the host takes no writes (an editor that is not editable): the view then offers none. */
  readOnly?: boolean;
  onFiltersChange(filtersJson: string, objectTypeId: string): void;
  onGroupByChange(propertyDefinitionId: string): void;
  onAttributesChange(changes: Partial<ViewAttributes>): void;
};

/** The `collectionView` node; `view` is the host component mounted in its frame, when there is one. */
export function collectionViewNode(view?: Component<{ props: CollectionViewProps }>) {
  return Node.create({
    name: 'collectionView',
    group: 'block',
    atom: true,
    selectable: true,
    draggable: true,
    addAttributes() {
      return Object.fromEntries(
        COLLECTION_VIEW_ATTRIBUTES.map(([name, attribute]) => [
          name,
          {
            default: defaultOf(name),
            rendered: false,
            parseHTML: (element: HTMLElement) => element.getAttribute(attribute) ?? defaultOf(name)
          }
        ])
      );
    },
    parseHTML() {
      return [{ tag: 'div[data-collectionview]' }];
    },
    renderHTML({ node }) {
      const label = text(node.attrs.objectTypeId) || 'view';
      return ['div', collectionViewHtmlAttributes(node.attrs), ['span', { style: 'display:none', 'aria-hidden': 'true' }, label]];
    },
    addNodeView() {
      if (!view) return null;
      return collectionViewNodeView(view);
    }
  });
}

export function collectionViewNodeView(view: Component<{ props: CollectionViewProps }>) {
  return componentNodeView<{ props: CollectionViewProps }>({
    className: COLLECTION_VIEW_CLASS,
    component: view,
    shouldRemount: () => false,
    syncDom: syncCollectionViewElement,
    stopEvent: stopsCollectionViewEvent,
    buildProps(context) {
      const props = $state({
        ...viewAttributesOf(context.node),
        readOnly: !context.editor.isEditable,
        onFiltersChange: (filters: string, objectTypeId: string) => context.updateAttrs({ filters, objectTypeId }),
        onGroupByChange: (groupByPropertyId: string) => context.updateAttrs({ groupByPropertyId }),
        onAttributesChange: (changes: Partial<ViewAttributes>) => {
          closeUndoStep(context.editor);
          context.updateAttrs(changes);
          closeUndoStep(context.editor);
        }
      }) as CollectionViewProps;
      return { props };
    },
    setup(context, built) {
      const follow = () => {
        syncViewProps(built.props, context.node);
        const readOnly = !context.editor.isEditable;
        if (built.props.readOnly !== readOnly) built.props.readOnly = readOnly;
      };
      // A change of the editable state announces itself as an update without a transaction.
      context.editor.on('transaction', follow);
      context.editor.on('update', follow);
      return () => {
        context.editor.off('transaction', follow);
        context.editor.off('update', follow);
      };
    }
  });
}
