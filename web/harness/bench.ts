// The editor measure (bench/page/editor_bench.mjs): one large document in
// our editor and in an editor of the plain kit, typed into the same way.
import { Editor, Node, type JSONContent } from '@tiptap/core';
import { Collaboration } from '@tiptap/extension-collaboration';
import { TaskItem, TaskList } from '@tiptap/extension-list';
import { TableKit } from '@tiptap/extension-table';
import { StarterKit } from '@tiptap/starter-kit';
import * as Y from 'yjs';
import { openRichTextEditor } from '$lib/editor/schema/rich-text';

function largeDocument(items: number, tables: number): JSONContent {
  const content: JSONContent[] = [];
  const every = Math.max(1, Math.floor(items / tables));
  const cell = (type: string, text: string) => ({ type, content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] });
  let tablesLeft = tables;
  for (let i = 0; i < items; i++) {
    content.push({ type: 'numberedItem', attrs: { level: i % 3 }, content: [{ type: 'text', text: `Élément numéro ${i + 1}` }] });
    if ((i + 1) % every === 0 && tablesLeft-- > 0) {
      content.push({
        type: 'table',
        content: [0, 1, 2].map((r) => ({ type: 'tableRow', content: [0, 1, 2].map((c) => cell(r === 0 ? 'tableHeader' : 'tableCell', `${r}-${c}`)) }))
      });
    }
  }
  return { type: 'doc', content };
}

// The plain kit knows no flat list item; a bare node of the same name holds the same document.
const PlainNumberedItem = Node.create({
  name: 'numberedItem',
  group: 'block',
  content: 'inline*',
  addAttributes: () => ({ level: { default: 0 } }),
  parseHTML: () => [{ tag: 'div[data-numbered-item]' }],
  // The same elements and classes as ours, so that both pay the same style and layout.
  renderHTML: ({ node }) => [
    'div',
    { 'data-numbered-item': '', 'data-level': String(node.attrs.level), class: 'numbered-item', style: `--list-level:${node.attrs.level}` },
    ['div', { class: 'list-item-content' }, 0]
  ]
});

let editor: Editor | null = null;

const bench = {
  mount(kind: 'ours' | 'plain', items: number, tables: number): number {
    editor?.destroy();
    document.getElementById('editors')!.replaceChildren();
    const element = document.createElement('div');
    document.getElementById('editors')!.append(element);
    const doc = new Y.Doc();
    const start = performance.now();
    if (kind === 'ours') {
      editor = openRichTextEditor({ element, document: doc }).editor;
    } else {
      editor = new Editor({
        element,
        extensions: [StarterKit.configure({ undoRedo: false }), TableKit.configure({ table: { resizable: true } }), TaskList, TaskItem, PlainNumberedItem, Collaboration.configure({ document: doc })]
      });
    }
    editor.commands.setContent(largeDocument(items, tables));
    return performance.now() - start;
  },
  /** Puts the caret at the end of the middle numbered item and focuses the view. */
  caretInMiddle(): void {
    const e = editor!;
    const target = Math.floor(e.state.doc.childCount / 2);
    let pos = 0;
    for (let i = 0; i < target; i++) pos += e.state.doc.child(i).nodeSize;
    e.view.focus();
    e.commands.setTextSelection(pos + e.state.doc.child(target).nodeSize - 1);
  },
  /** Types characters as the view receives text input, one at a time; each keystroke's time in ms. */
  typeTimed(text: string): number[] {
    const view = editor!.view;
    const times: number[] = [];
    for (const ch of text) {
      const start = performance.now();
      const { from, to } = view.state.selection;
      const handled = view.someProp('handleTextInput', (f) => f(view, from, to, ch, () => view.state.tr.insertText(ch, from, to)));
      if (!handled) view.dispatch(view.state.tr.insertText(ch, from, to));
      void view.dom.getBoundingClientRect(); // the layout the keystroke causes counts too
      times.push(performance.now() - start);
    }
    return times;
  },
  longTasks: [] as number[]
};

new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) bench.longTasks.push(entry.duration);
}).observe({ type: 'longtask', buffered: true });

(window as unknown as { bench: typeof bench }).bench = bench;
document.body.dataset.ready = 'true';
