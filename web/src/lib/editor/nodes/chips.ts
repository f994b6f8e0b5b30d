// The four inline atoms that point to things of the workspace. A mention is
// drawn by its HTML form; the three references are chips showing the
// target's current name. Each still reads the generic stored-node form that
// earlier copies carried.

import { Node, type NodeViewRenderer } from '@tiptap/core';
import { BROWSER } from 'esm-env';
import type { Component } from 'svelte';
import { mentionText } from './chip-labels';
import { componentNodeView } from './component-view';
import ReferenceChip from './ReferenceChip.svelte';
import TypeReferenceChip from './TypeReferenceChip.svelte';
import WorkstreamChip from './WorkstreamChip.svelte';

const textAttr = (read: (el: HTMLElement) => string | null) => ({ default: '', rendered: false, parseHTML: (el: HTMLElement) => read(el) ?? '' });
const kebab = (name: string) => name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`);

const inlineAtom = { group: 'inline', inline: true, atom: true, selectable: true } as const;

export const Mention = Node.create({
  name: 'mention',
  ...inlineAtom,
  addAttributes() {
    return {
      username: textAttr((el) => el.getAttribute('data-mention') ?? el.getAttribute('data-username')),
      displayName: textAttr((el) => el.getAttribute('data-mention-name') ?? el.getAttribute('data-mention') ?? el.getAttribute('data-display-name'))
    };
  },
  parseHTML: () => [{ tag: 'span[data-mention]' }, { tag: 'span[data-node="mention"]' }],
  renderHTML: ({ node }) => [
    'span',
    { 'data-mention': String(node.attrs.username ?? ''), 'data-mention-name': String(node.attrs.displayName ?? ''), class: 'mention-chip', contenteditable: 'false' },
    mentionText(node.attrs)
  ],
  renderText: ({ node }) => mentionText(node.attrs)
});

function referenceNode(options: {
  name: string;
  attr: string;
  dataKey: string;
  chipClass: string;
  wrapperClass: string;
  component: Component<Record<string, string>>;
}) {
  return Node.create({
    name: options.name,
    ...inlineAtom,
    addAttributes() {
      return { [options.attr]: textAttr((el) => el.getAttribute(`data-${options.dataKey}`) ?? el.getAttribute(`data-${kebab(options.attr)}`)) };
    },
    parseHTML: () => [{ tag: `span[data-${options.dataKey}]` }, { tag: `span[data-node="${options.name}"]` }],
    renderHTML: ({ node }) => {
      const id = String(node.attrs[options.attr] ?? '');
      return ['span', { [`data-${options.dataKey}`]: id, class: options.chipClass, contenteditable: 'false' }, id];
    },
    addNodeView(): NodeViewRenderer | null {
      // Chips are page components: where Svelte runs without a browser
      // build (server-side tools, headless tests) the HTML form is drawn.
      if (!BROWSER || typeof document === 'undefined') return null;
      return componentNodeView({
        tag: 'span',
        className: options.wrapperClass,
        component: options.component,
        buildProps: (context) => ({ [options.attr]: String(context.node.attrs[options.attr] ?? '') }),
        stopEvent: (event) => event.type === 'click' || event.type === 'mousedown' || event.type.startsWith('pointer')
      });
    }
  });
}

export const Reference = referenceNode({
  name: 'reference', attr: 'objectId', dataKey: 'reference', chipClass: 'objectref-chip', wrapperClass: 'objectref-wrapper',
  component: ReferenceChip as unknown as Component<Record<string, string>>
});
export const TypeReference = referenceNode({
  name: 'typeReference', attr: 'objectTypeId', dataKey: 'typereference', chipClass: 'objectref-chip', wrapperClass: 'typeref-wrapper',
  component: TypeReferenceChip as unknown as Component<Record<string, string>>
});
export const WorkstreamReference = referenceNode({
  name: 'workstreamReference', attr: 'workstreamId', dataKey: 'workstreamref', chipClass: 'workstreamref-chip', wrapperClass: 'workstreamref-wrapper',
  component: WorkstreamChip as unknown as Component<Record<string, string>>
});
