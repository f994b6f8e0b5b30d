// The editor menus' measure page (bench/page/menus_bench.mjs): a page of
// about fifty printed pages in the page's rich-text editor, a block dragged
// across it by its handle, and the editor's updates with and without the
// text bubble listening.
import '$lib/../app.css';
import type { Editor, JSONContent } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { flushSync, mount, unmount } from 'svelte';
import * as Y from 'yjs';
import { createBlockDrag } from '$lib/editor/menus/block-drag';
import { ColorPreview } from '$lib/editor/menus/color-preview';
import RichTextBubbleMenu from '$lib/editor/menus/RichTextBubbleMenu.svelte';
import { openRichTextEditor } from '$lib/editor/schema/rich-text';

const words = 'le projet avance selon le plan prévu avec quelques retards sur la partie technique et des échanges réguliers'.split(' ');
const sentence = (i: number, n: number) => Array.from({ length: n }, (_, k) => words[(i * 7 + k) % words.length]).join(' ');
const text = (t: string) => [{ type: 'text', text: t }];

function pagesDocument(pages: number): JSONContent {
  const content: JSONContent[] = [];
  for (let p = 0; p < pages; p++) {
    content.push({ type: 'heading', attrs: { level: 2 }, content: text(`Partie ${p + 1}`) });
    for (let i = 0; i < 8; i++) content.push({ type: 'paragraph', content: text(sentence(p * 10 + i, 60)) });
    content.push({
      type: 'columnList',
      content: [0, 1].map((c) => ({ type: 'column', content: [{ type: 'paragraph', content: text(sentence(c, 20)) }] }))
    });
    content.push({
      type: 'taskList',
      content: [0, 1, 2].map((i) => ({ type: 'taskItem', attrs: { checked: i === 0 }, content: [{ type: 'paragraph', content: text(sentence(i, 8)) }] }))
    });
  }
  return { type: 'doc', content };
}

let editor: Editor | null = null;
const root = document.getElementById('editor')!;

function open(pages: number) {
  editor?.destroy();
  root.replaceChildren();
  const element = document.createElement('div');
  root.append(element);
  editor = openRichTextEditor({ element, document: new Y.Doc(), extensions: [ColorPreview] }).editor;
  editor.commands.setContent(pagesDocument(pages));
}

const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

/** Drags the first paragraph's block by a handle down the whole page, one move per frame; the times of each move. */
async function dragAcross(moves: number): Promise<number[]> {
  const current = editor!;
  const drag = createBlockDrag({ getEditor: () => current, onShortClick: () => {} });
  const first = current.view.nodeDOM(0) as HTMLElement;
  const box = first.getBoundingClientRect();
  const handle = document.createElement('div');
  document.body.append(handle);
  const press = new MouseEvent('mousedown', { button: 0, clientX: box.left - 20, clientY: box.top + 5, bubbles: true, cancelable: true });
  handle.addEventListener('mousedown', (event) => drag.startMouseDrag(event, 0), { once: true });
  handle.dispatchEvent(press);
  const times: number[] = [];
  const scroller = document.scrollingElement!;
  const height = scroller.scrollHeight - innerHeight;
  for (let i = 0; i < moves; i++) {
    scroller.scrollTop = (height * i) / moves;
    const x = box.left + ((i * 37) % Math.round(box.width));
    const y = 20 + ((i * 53) % (innerHeight - 40));
    const start = performance.now();
    window.dispatchEvent(new PointerEvent('pointermove', { clientX: x, clientY: y }));
    times.push(performance.now() - start);
    await frame();
  }
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
  handle.remove();
  return times;
}

/** The time of `count` editor updates (a letter typed far from a selected word), with or without the bubble listening. */
async function updates(count: number, withBubble: boolean): Promise<number[]> {
  const current = editor!;
  const bubble = withBubble ? mount(RichTextBubbleMenu, { target: document.body, props: { editor: current } }) : null;
  flushSync();
  // A word of the tenth block selected: the bar is shown and placed on every update.
  let at = 0;
  current.state.doc.forEach((node, pos, index) => {
    if (index === 10) at = pos + 1;
  });
  current.view.dispatch(current.state.tr.setSelection(TextSelection.create(current.state.doc, at, at + 5)));
  const times: number[] = [];
  for (let i = 0; i < count; i++) {
    const end = current.state.doc.content.size - 2;
    const start = performance.now();
    current.view.dispatch(current.state.tr.insertText('x', end));
    times.push(performance.now() - start);
    if (i % 10 === 9) await frame();
  }
  if (bubble) unmount(bubble);
  return times;
}

(window as unknown as { bench: unknown }).bench = {
  open,
  dragAcross,
  updates
};
