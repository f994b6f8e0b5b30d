// The table-of-contents block: the page's headings as a foldable tree that
// scrolls to a heading when clicked. It stores nothing but its presence;
// the list follows the document at every update, and the block is never
// remounted, so its folded rows survive the edits around it.

import { Node } from '@tiptap/core';
import { BROWSER } from 'esm-env';
import type { EditorView } from '@tiptap/pm/view';
import { componentNodeView } from './component-view';
import { headingOutline, type OutlineEntry } from './heading-outline';
import TableOfContentsBlock from './TableOfContentsBlock.svelte';

type TocProps = { entries: OutlineEntry[]; onNavigate(pos: number): void };

/** Scrolls the heading at `pos` to the top of its scroll area; a position that no longer holds one is ignored. */
export function scrollToHeading(view: EditorView, pos: number): void {
  try {
    const found = view.domAtPos(pos + 1).node;
    const element = found.nodeType === 3 ? found.parentElement : (found as HTMLElement);
    element?.scrollIntoView({ behavior: 'smooth', block: 'start' });
  } catch {
    // The document changed under the click: nothing to scroll to.
  }
}

export const TableOfContents = Node.create({
  name: 'tableOfContents',
  group: 'block',
  atom: true,
  selectable: true,
  draggable: true,
  parseHTML: () => [{ tag: 'div[data-toc]' }],
  renderHTML: () => ['div', { 'data-toc': '' }, ['span', { style: 'display:none', 'aria-hidden': 'true' }, 'sommaire']],
  addNodeView() {
    // A page component: where Svelte runs without a browser build the HTML form is drawn.
    if (!BROWSER || typeof document === 'undefined') return null;
    return componentNodeView<TocProps>({
      className: 'toc-embed-wrapper',
      component: TableOfContentsBlock,
      shouldRemount: () => false,
      buildProps(context) {
        const props = $state<TocProps>({
          entries: headingOutline(context.editor.state.doc),
          onNavigate: (pos) => scrollToHeading(context.editor.view, pos)
        });
        return props;
      },
      setup(context, props) {
        let doc = context.editor.state.doc;
        const follow = () => {
          if (context.editor.state.doc === doc) return;
          doc = context.editor.state.doc;
          props.entries = headingOutline(doc);
        };
        context.editor.on('update', follow);
        return () => context.editor.off('update', follow);
      }
    });
  }
});
