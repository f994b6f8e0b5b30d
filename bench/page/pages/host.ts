// The editor host's measure page (bench/page/editor_bench.mjs, host cases,
// and bench/page/paste_bench.mjs): the page's rich-text host (every
// extension of its session) against an editor of the plain kit on the same
// document: typed into, pasted into (beside a plain editable box too), and
// opened from a cached state of a workspace held on a server.
import '$lib/../app.css';
import { keyInteractions } from './key-timing';
import { Editor, Node, type JSONContent } from '@tiptap/core';
import { Collaboration } from '@tiptap/extension-collaboration';
import { TaskItem, TaskList } from '@tiptap/extension-list';
import { TableKit } from '@tiptap/extension-table';
import { StarterKit } from '@tiptap/starter-kit';
import * as Y from 'yjs';
import { RICH_TEXT_ROOT } from '$lib/content/model';
import { mountRichTextHost, nextPaint, REMOTE_WORKSPACE, startBenchHost, type MountedHost } from './rich-text-host';

let cachedState = new Uint8Array(0);
// The workspace's entry says it lives on a server: its documents open from the cache.
await startBenchHost(() => cachedState);

const words = 'le projet avance selon le plan prévu avec quelques retards sur la partie technique et des échanges réguliers'.split(' ');
const sentence = (i: number, n: number) => Array.from({ length: n }, (_, k) => words[(i * 7 + k) % words.length]).join(' ');
const text = (t: string) => [{ type: 'text', text: t }];

/** About fifty printed pages: per page a heading, paragraphs, a flat list, tasks and a small table. */
function pagesDocument(pages: number): JSONContent {
  const content: JSONContent[] = [];
  for (let p = 0; p < pages; p++) {
    content.push({ type: 'heading', attrs: { level: 2 }, content: text(`Partie ${p + 1}`) });
    for (let i = 0; i < 8; i++) content.push({ type: 'paragraph', content: text(sentence(p * 10 + i, 60)) });
    for (let i = 0; i < 5; i++) content.push({ type: 'bulletItem', attrs: { level: i % 2 }, content: text(sentence(i, 10)) });
    content.push({
      type: 'taskList',
      content: [0, 1, 2].map((i) => ({ type: 'taskItem', attrs: { checked: i === 0 }, content: [{ type: 'paragraph', content: text(sentence(i, 8)) }] }))
    });
    const cell = (type: string, t: string) => ({ type, content: [{ type: 'paragraph', content: text(t) }] });
    content.push({
      type: 'table',
      content: [0, 1, 2].map((r) => ({ type: 'tableRow', content: [0, 1, 2].map((c) => cell(r === 0 ? 'tableHeader' : 'tableCell', `${r}-${c}`)) }))
    });
  }
  return { type: 'doc', content };
}
const paragraphsDocument = (n: number): JSONContent => ({ type: 'doc', content: Array.from({ length: n }, (_, i) => ({ type: 'paragraph', content: text(`${i + 1}. ${sentence(i, 12)}`) })) });

// The plain kit knows no flat list item; a bare node of the same name and elements holds the same document.
const PlainBulletItem = Node.create({
  name: 'bulletItem',
  group: 'block',
  content: 'inline*',
  addAttributes: () => ({ level: { default: 0 } }),
  parseHTML: () => [{ tag: 'div[data-bullet-item]' }],
  renderHTML: ({ node }) => ['div', { 'data-bullet-item': '', class: 'bullet-item', style: `--list-level:${node.attrs.level}` }, ['div', { class: 'list-item-content' }, 0]]
});
const plainExtensions = (doc: Y.Doc) => [
  StarterKit.configure({ undoRedo: false }),
  TableKit.configure({ table: { resizable: true } }),
  TaskList,
  TaskItem.configure({ nested: true }),
  PlainBulletItem,
  Collaboration.configure({ document: doc, field: RICH_TEXT_ROOT })
];

const target = document.getElementById('editors')!;
let host: MountedHost | null = null;
let plain: { editor: Editor; doc: Y.Doc } | null = null;
let editor: Editor | null = null;
let box: HTMLElement | null = null;

function clear() {
  host?.unmount();
  host = null;
  plain?.editor.destroy();
  plain?.doc.destroy();
  plain = null;
  editor = null;
  box = null;
  target.replaceChildren();
}

/** The shared document an editor is bound to (its collaboration's). */
const boundDocument = (e: Editor): Y.Doc =>
  (e.extensionManager.extensions.find((extension) => extension.name === 'collaboration')?.options as { document: Y.Doc }).document;

/** Hands `html` to `element` as the system clipboard does on a paste. */
function pasteEvent(element: HTMLElement, html: string) {
  const data = new DataTransfer();
  data.setData('text/html', html);
  data.setData('text/plain', element.ownerDocument.createRange().createContextualFragment(html).textContent ?? '');
  element.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
}

/** The host mounted on a new document of the workspace; resolves with its editor. */
function mountHost(workspaceId: string): Promise<Editor> {
  host = mountRichTextHost(target, workspaceId);
  return host.editor;
}
function mountPlain(doc: Y.Doc): Editor {
  const element = document.createElement('div');
  target.append(element);
  const next = new Editor({ element, extensions: plainExtensions(doc) });
  plain = { editor: next, doc };
  return next;
}

const longTasks: number[] = [];
new PerformanceObserver((list) => longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask' });

const bench = {
  /** An editor ('ours' is the host) holding about `pages` pages, the caret in the middle; ms to load. */
  async typingEditor(kind: 'ours' | 'plain', pages: number): Promise<number> {
    clear();
    const start = performance.now();
    editor = kind === 'ours' ? await mountHost('local') : mountPlain(new Y.Doc());
    editor.commands.setContent(pagesDocument(pages));
    await nextPaint();
    const ms = performance.now() - start;
    const e = editor;
    const middle = Math.floor(e.state.doc.childCount / 2);
    let pos = 0;
    for (let i = 0; i < middle; i++) pos += e.state.doc.child(i).nodeSize;
    e.view.focus();
    e.commands.setTextSelection(pos + e.state.doc.child(middle).nodeSize - 1);
    return ms;
  },
  startKeys() {
    keyInteractions.clear();
    longTasks.length = 0;
  },
  /** The Event Timing durations of the interactions since startKeys (those of 16 ms and more), and the long tasks. */
  keyFigures: () => ({ slow: [...keyInteractions.values()], longTasks: [...longTasks], blocks: editor?.state.doc.childCount ?? 0 }),
  /** Builds the cached state of a document of `n` paragraphs; its size in bytes. */
  prepareCached(n: number): number {
    const doc = new Y.Doc();
    const element = document.createElement('div');
    const e = new Editor({ element, extensions: plainExtensions(doc) });
    e.commands.setContent(paragraphsDocument(n));
    cachedState = Y.encodeStateAsUpdate(doc);
    e.destroy();
    doc.destroy();
    return cachedState.length;
  },
  /** From nothing to the first paint of the cached document: the host ('ours') or yjs applying the state and a plain-kit editor binding it; ms. */
  async openCached(kind: 'ours' | 'plain', blocks: number): Promise<{ ms: number; blocks: number }> {
    clear();
    await nextPaint();
    const start = performance.now();
    if (kind === 'ours') editor = await mountHost(REMOTE_WORKSPACE);
    else {
      const doc = new Y.Doc();
      Y.applyUpdate(doc, cachedState);
      editor = mountPlain(doc);
    }
    // The binding may fill the editor after it is built: the paint that counts shows the document.
    const e = editor;
    for (let i = 0; i < 600 && e.state.doc.childCount < blocks; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
    const end = await nextPaint();
    return { ms: end - start, blocks: e.state.doc.childCount };
  },
  /** An empty editor ('ours', 'plain' for the kit's) or a plain editable box ('box'), focused, ready to take a paste. */
  async pasteTarget(kind: 'ours' | 'plain' | 'box'): Promise<void> {
    clear();
    if (kind === 'box') {
      box = document.createElement('div');
      box.contentEditable = 'true';
      box.className = 'plain-box';
      target.append(box);
      box.focus();
    } else {
      // Ours from an empty cached state of the workspace held on a server: editable at once, as a page opened offline.
      cachedState = Y.encodeStateAsUpdate(new Y.Doc());
      editor = kind === 'ours' ? await mountHost(REMOTE_WORKSPACE) : mountPlain(new Y.Doc());
      const e = editor;
      for (let i = 0; i < 300 && !e.isEditable; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
      editor.view.focus();
    }
    await nextPaint();
    longTasks.length = 0;
  },
  /**
   * Pastes `html` into the target, until the next paint: an editor through
   * the paste event its view answers; the box as the browser pastes into
   * one (the same insertion, by the editing command). The ms, the longest
   * long task and the blocks made.
   */
  async paste(html: string): Promise<{ ms: number; longest: number; blocks: number }> {
    const start = performance.now();
    if (editor) pasteEvent(editor.view.dom, html);
    else document.execCommand('insertHTML', false, html);
    const end = await nextPaint();
    await new Promise((resolve) => setTimeout(resolve, 50));
    return { ms: end - start, longest: Math.max(0, ...longTasks), blocks: editor ? editor.state.doc.childCount : box!.childElementCount };
  },
  /** Keeps the state of the document the last paste filled as the cached state openCached opens; its size in bytes. */
  keepPastedState(): number {
    cachedState = Y.encodeStateAsUpdate(boundDocument(editor!));
    return cachedState.length;
  },
  clear
};
(window as unknown as { bench: typeof bench }).bench = bench;
document.body.dataset.ready = 'true';
