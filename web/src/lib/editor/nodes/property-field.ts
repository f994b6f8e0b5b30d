// The placeholder of a property in a view template: an inline chip with the
// property's name and an "Editable" check box. It lives only in the template
// editor's own extension list, never in a page's schema.

import { Node } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import type { NodeView } from '@tiptap/pm/view';
import { objectTypeStore } from '$lib/stores/object-types.svelte';

type Definitions = { all: readonly { id: string }[]; definitionsOf(typeId: string): readonly { id: string; name: string }[] };

/** The name shown for a definition id: the first definition of that id over the types in order, else the id; "?" for none. */
export function propertyDefinitionName(id: string, types: Definitions = objectTypeStore): string {
  if (id === '') return '?';
  for (const type of types.all) {
    const found = types.definitionsOf(type.id).find((definition) => definition.id === id);
    if (found) return found.name;
  }
  return id;
}

/** The placeholder's text in the template dialect. */
export const placeholderText = (id: string, editable: boolean): string => `{prop:${id}${editable ? ' editable=true' : ''}}`;

export const PropertyField = Node.create({
  name: 'propertyField',
  group: 'inline',
  inline: true,
  atom: true,
  selectable: true,
  addAttributes: () => ({
    propertyDefinitionId: { default: '', rendered: false, parseHTML: (el: HTMLElement) => el.getAttribute('data-property') ?? '' },
    editable: { default: false, rendered: false, parseHTML: (el: HTMLElement) => el.getAttribute('data-editable') === 'true' }
  }),
  parseHTML: () => [{ tag: 'span[data-property]' }],
  renderHTML: ({ node }) => {
    const id = String(node.attrs.propertyDefinitionId ?? '');
    const editable = node.attrs.editable === true;
    return ['span', { 'data-property': id, ...(editable ? { 'data-editable': 'true' } : {}) }, placeholderText(id, editable)];
  },
  renderText: ({ node }) => placeholderText(String(node.attrs.propertyDefinitionId ?? ''), node.attrs.editable === true),
  addNodeView() {
    return ({ node, editor, getPos }) => propertyFieldView(node, (editable) => {
      const pos = typeof getPos === 'function' ? getPos() : undefined;
      if (typeof pos !== 'number') return;
      editor.commands.command(({ tr }) => {
        const current = tr.doc.nodeAt(pos);
        if (current?.type.name !== 'propertyField') return false;
        tr.setNodeMarkup(pos, undefined, { ...current.attrs, editable });
        return true;
      });
    });
  }
});

function propertyFieldView(initial: PmNode, setEditable: (editable: boolean) => void): NodeView {
  const dom = document.createElement('span');
  dom.className = 'property-block-chip';
  dom.contentEditable = 'false';
  const label = document.createElement('span');
  label.className = 'prop-chip-label';
  const toggle = document.createElement('label');
  toggle.className = 'prop-chip-editable';
  toggle.title = 'Champ éditable';
  const box = document.createElement('input');
  box.type = 'checkbox';
  toggle.append(box, 'Editable');
  dom.append(label, toggle);
  box.addEventListener('change', (event) => {
    event.stopPropagation();
    setEditable(box.checked);
  });
  const show = (node: PmNode) => {
    label.textContent = `{${propertyDefinitionName(String(node.attrs.propertyDefinitionId ?? ''))}}`;
    box.checked = node.attrs.editable === true;
  };
  show(initial);
  return {
    dom,
    update(node) {
      if (node.type.name !== 'propertyField') return false;
      show(node);
      return true;
    },
    stopEvent: (event) => event.target instanceof HTMLInputElement,
    ignoreMutation: () => true
  };
}
