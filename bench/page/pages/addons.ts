// The editor add-ons' measure page (bench/page/addons_bench.mjs): one editor
// of the page's schema bound to a shared document, with the add-ons
// (heading numbers, ten folds, a 500-word dictionary, autocomplete over
// 10,000 names) or without them, typed into; and one ranking of 10,000 names.
import '$lib/../app.css';
import { keyInteractions } from './key-timing';
import { Editor, type AnyExtension, type JSONContent } from '@tiptap/core';
import { Collaboration } from '@tiptap/extension-collaboration';
import * as Y from 'yjs';
import { setDictionaryWords } from '$lib/api/dictionary';
import { RICH_TEXT_ROOT } from '$lib/content/model';
import { CustomDictionary } from '$lib/editor/extensions/custom-dictionary';
import { HeadingFold, toggleFoldTransaction } from '$lib/editor/extensions/heading-fold';
import { MentionAutocomplete, type MentionAutocompleteSettings } from '$lib/editor/extensions/mention-autocomplete';
import { rankMentionCandidates, type MentionCandidate } from '$lib/editor/extensions/mention-ranking';
import { richTextExtensions } from '$lib/editor/schema/rich-text';

const words = 'le projet avance selon le plan prévu avec quelques retards sur la partie technique et des échanges réguliers'.split(' ');
const sentence = (i: number, n: number) => Array.from({ length: n }, (_, k) => words[(i * 7 + k) % words.length]).join(' ');
const text = (t: string) => [{ type: 'text', text: t }];

/** About fifty printed pages, each under a numbered H2 with numbered H3 sections; a table of contents on top. */
function pagesDocument(pages: number, contents: boolean): JSONContent {
  const content: JSONContent[] = contents ? [{ type: 'tableOfContents' }] : [];
  for (let p = 0; p < pages; p++) {
    content.push({ type: 'heading', attrs: { level: 2, numbered: true }, content: text(`Partie ${p + 1}`) });
    for (let s = 0; s < 2; s++) {
      content.push({ type: 'heading', attrs: { level: 3, numbered: true }, content: text(`Section ${p + 1}.${s + 1}`) });
      for (let i = 0; i < 4; i++) content.push({ type: 'paragraph', content: text(`${i === 0 ? 'Ombrelle ' : ''}${sentence(p * 10 + s * 4 + i, 60)}`) });
    }
    for (let i = 0; i < 5; i++) content.push({ type: 'bulletItem', attrs: { level: i % 2 }, content: text(sentence(i, 10)) });
  }
  return { type: 'doc', content };
}

/** 10,000 names of objects, as a workspace's would be. */
const candidates: MentionCandidate[] = Array.from({ length: 10000 }, (_, i) => ({
  kind: 'object',
  id: `o${i}`,
  name: `${words[i % words.length]} ${words[(i * 3 + 1) % words.length]} ${i}`,
  objectTypeId: 'page',
  updatedAt: i
}));
const settings: MentionAutocompleteSettings = {
  enabled: () => true,
  delayMs: () => 200,
  candidates: () => candidates,
  typeNameOf: () => 'Page',
  typeIconOf: () => null
};
// The user's own words: names and jargon, one of which each page holds.
const dictionary = Array.from({ length: 499 }, (_, i) => `jargon${i}`).concat(['Ombrelle']);

const target = document.getElementById('editors')!;
let editor: Editor | null = null;
let doc: Y.Doc | null = null;

function clear() {
  editor?.destroy();
  doc?.destroy();
  editor = null;
  doc = null;
  target.replaceChildren();
}

const nextPaint = () => new Promise<number>((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0)));


const bench = {
  /** The editor with the add-ons ('ours') or without them ('plain') on the same document, caret in the middle; ms to load. */
  async typingEditor(kind: 'ours' | 'plain', pages: number): Promise<number> {
    clear();
    setDictionaryWords(kind === 'ours' ? dictionary : []);
    localStorage.clear();
    const start = performance.now();
    doc = new Y.Doc();
    const element = document.createElement('div');
    element.className = 'rte-host rte-document';
    target.append(element);
    // The editor host's list: the schema, the add-ons, the binding; without
    // the add-ons the schema goes without its heading numbers too.
    const schema = richTextExtensions().filter((extension) => kind === 'ours' || extension.name !== 'headingNumbering');
    const addOns: AnyExtension[] =
      kind === 'ours' ? [CustomDictionary, MentionAutocomplete.configure({ settings }), HeadingFold.configure({ storageKey: 'ombrel:folds:bench:page' })] : [];
    editor = new Editor({ element, extensions: [...schema, ...addOns, Collaboration.configure({ document: doc, field: RICH_TEXT_ROOT })] });
    editor.commands.setContent(pagesDocument(pages, kind === 'ours'));
    if (kind === 'ours') {
      // Ten folds spread over the document.
      const headings: number[] = [];
      editor.state.doc.forEach((node, offset) => {
        if (node.type.name === 'heading' && node.attrs.level === 3) headings.push(offset);
      });
      for (let i = 0; i < 10; i++) {
        const at = headings[Math.floor(((i + 0.5) * headings.length) / 10)];
        editor.view.dispatch(toggleFoldTransaction(editor.state, at));
      }
    }
    await nextPaint();
    const ms = performance.now() - start;
    const e = editor;
    const middle = Math.floor(e.state.doc.childCount / 2) + 3;
    let pos = 0;
    for (let i = 0; i < middle; i++) pos += e.state.doc.child(i).nodeSize;
    e.view.focus();
    e.commands.setTextSelection(pos + e.state.doc.child(middle).nodeSize - 1);
    return ms;
  },
  startKeys() {
    keyInteractions.clear();
  },
  keyFigures: () => ({ slow: [...keyInteractions.values()], blocks: editor?.state.doc.childCount ?? 0 }),
  /** The fastest of `rounds` rankings of the 10,000 names for `typed`, in ms, and how many came out. */
  ranking(typed: string, rounds: number): { ms: number; found: number } {
    let best = Infinity;
    let found = 0;
    for (let r = 0; r < rounds; r++) {
      const start = performance.now();
      found = rankMentionCandidates(typed, candidates).length;
      best = Math.min(best, performance.now() - start);
    }
    return { ms: best, found };
  },
  clear
};
(window as unknown as { bench: typeof bench }).bench = bench;
document.body.dataset.ready = 'true';
