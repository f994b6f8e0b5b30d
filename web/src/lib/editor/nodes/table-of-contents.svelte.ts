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

/** The same headings with the same numbers, wherever they now stand. */
export function sameOutline(a: readonly OutlineEntry[], b: readonly OutlineEntry[]): boolean {
  return a.length === b.length && a.every((entry, i) => entry.level === b[i].level && entry.text === b[i].text && entry.numberPrefix === b[i].numberPrefix);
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
        // Shallow state: the entries are replaced as a whole, never proxied.
        let entries = $state.raw(headingOutline(context.editor.state.doc));
        return {
          get entries() {
            return entries;
          },
          set entries(next: OutlineEntry[]) {
            entries = next;
          },
          onNavigate: (pos: number) => scrollToHeading(context.editor.view, pos)
        };
      },
      setup(context, props) {
        let doc = context.editor.state.doc;
        const follow = () => {
          if (context.editor.state.doc === doc) return;
          doc = context.editor.state.doc;
          const next = headingOutline(doc);
          // Typing moves the headings below the caret: the list stays, its positions follow.
          if (sameOutline(props.entries, next)) next.forEach((entry, i) => (props.entries[i].pos = entry.pos));
          else props.entries = next;
        };
        context.editor.on('update', follow);
        return () => context.editor.off('update', follow);
      }
    });
  }
});
