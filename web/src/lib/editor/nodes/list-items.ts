// Flat list items: each item is a block of its own with a nesting level, and
// the numbers of numbered items are computed for display, never stored.

import { InputRule, Node, type Editor } from '@tiptap/core';
import type { Node as PmNode, NodeType } from '@tiptap/pm/model';
import { Plugin, PluginKey, type Transaction } from '@tiptap/pm/state';
import { ReplaceStep, type Step } from '@tiptap/pm/transform';
import type { EditorView, NodeView, ViewMutationRecord } from '@tiptap/pm/view';
import { clampListLevel, MAX_LIST_LEVEL } from '../blocks/model';

function listItemHtml(kind: 'bullet' | 'numbered', level: unknown) {
  const safe = clampListLevel(level);
  return [
    'div',
    {
      [kind === 'bullet' ? 'data-bullet-item' : 'data-numbered-item']: '',
      'data-level': String(safe),
      class: kind === 'bullet' ? 'bullet-item' : 'numbered-item',
      style: `--list-level:${safe}`
    },
    ['div', { class: 'list-item-content' }, 0]
  ] as const;
}

/** The item block holding an empty-or-not selection, when it is of this type. */
function currentItem(editor: Editor, name: string): { node: PmNode; pos: number } | null {
  const { $from, $to } = editor.state.selection;
  if ($from.parent !== $to.parent || $from.parent.type.name !== name) return null;
  return { node: $from.parent, pos: $from.before() };
}

function setLevel(editor: Editor, pos: number, node: PmNode, level: number): boolean {
  editor.view.dispatch(editor.state.tr.setNodeMarkup(pos, undefined, { ...node.attrs, level }).scrollIntoView());
  return true;
}

function toParagraph(editor: Editor, pos: number): boolean {
  const paragraph = editor.schema.nodes.paragraph;
  editor.view.dispatch(editor.state.tr.setNodeMarkup(pos, paragraph, {}).scrollIntoView());
  return true;
}

function listItemKeys(editor: Editor, name: string) {
  return {
    Enter: () => {
      const item = currentItem(editor, name);
      if (!item || !editor.state.selection.empty) return false;
      const level = clampListLevel(item.node.attrs.level);
      if (item.node.content.size === 0) {
        return level === 0 ? toParagraph(editor, item.pos) : setLevel(editor, item.pos, item.node, level - 1);
      }
      const tr = editor.state.tr;
      tr.split(tr.selection.from, 1, [{ type: item.node.type, attrs: { ...item.node.attrs, level } }]);
      editor.view.dispatch(tr.scrollIntoView());
      return true;
    },
    Tab: () => {
      const item = currentItem(editor, name);
      if (!item) return false;
      const level = clampListLevel(item.node.attrs.level);
      return level >= MAX_LIST_LEVEL ? true : setLevel(editor, item.pos, item.node, level + 1);
    },
    'Shift-Tab': () => {
      const item = currentItem(editor, name);
      if (!item) return false;
      const level = clampListLevel(item.node.attrs.level);
      return level === 0 ? toParagraph(editor, item.pos) : setLevel(editor, item.pos, item.node, level - 1);
    },
    Backspace: () => {
      const item = currentItem(editor, name);
      const selection = editor.state.selection;
      if (!item || !selection.empty || selection.$from.parentOffset !== 0) return false;
      const level = clampListLevel(item.node.attrs.level);
      return level > 0 ? setLevel(editor, item.pos, item.node, level - 1) : toParagraph(editor, item.pos);
    }
  };
}

/** A marker typed at the start of a block turns the block into a list item at level 0. */
function itemInputRule(find: RegExp, type: NodeType, refuseIn: readonly string[]) {
  return new InputRule({
    find,
    handler: ({ state, range }) => {
      const $start = state.doc.resolve(range.from);
      if (refuseIn.includes($start.parent.type.name)) return null;
      if (!$start.node(-1).canReplaceWith($start.index(-1), $start.indexAfter(-1), type)) return null;
      state.tr.delete(range.from, range.to).setBlockType(range.from, range.from, type, { level: 0 });
    }
  });
}

/** How many bullet or numbered lists hold this one item of a pasted or read list, its own not counted. */
function nestingOf(item: HTMLElement): number {
  let depth = -1;
  for (let at: Element | null = item.parentElement; at; at = at.parentElement) {
    if (at.nodeName === 'OL' || (at.nodeName === 'UL' && at.getAttribute('data-type') !== 'taskList')) depth++;
  }
  return Math.max(0, depth);
}

const levelAttribute = {
  level: {
    default: 0,
    rendered: false,
    parseHTML: (element: HTMLElement) =>
      clampListLevel(element.nodeName === 'LI' && !element.hasAttribute('data-level') ? nestingOf(element) : element.getAttribute('data-level'))
  }
};

// A loose list holds each item's text in a paragraph: the item takes the
// paragraph's text instead of being closed by it.
const looseItemText = (list: string) => ({ tag: `${list} > li > p:first-child`, skip: true as const, priority: 60 });

export const BulletItem = Node.create({
  name: 'bulletItem',
  group: 'block',
  content: 'inline*',
  defining: true,
  addAttributes: () => levelAttribute,
  parseHTML: () => [
    { tag: 'div[data-bullet-item]', contentElement: (el: HTMLElement) => el.querySelector(':scope > .list-item-content') ?? el },
    { tag: 'ul:not([data-type="taskList"]) > li' },
    looseItemText('ul:not([data-type="taskList"])')
  ],
  renderHTML: ({ node }) => listItemHtml('bullet', node.attrs.level) as never,
  addInputRules() {
    return [itemInputRule(/^\s*[-*+]\s$/, this.type, [])];
  },
  addKeyboardShortcuts() {
    return listItemKeys(this.editor, this.name);
  }
});

export type NumberedEntry = { pos: number; node: PmNode; number: number };

/**
 * The number of each numbered item, in document order: one walk over the
 * document, each container with counters of its own.
 */
export function numberingOf(doc: PmNode): NumberedEntry[] {
  const entries: NumberedEntry[] = [];
  const walk = (container: PmNode, start: number) => {
    let counters: number[] = [];
    container.forEach((child, offset) => {
      const pos = start + offset;
      if (child.type.name === 'numberedItem') {
        const level = clampListLevel(child.attrs.level);
        const n = (counters[level] ?? 0) + 1;
        counters[level] = n;
        counters.length = level + 1;
        entries.push({ pos, node: child, number: n });
      } else {
        counters = [];
        if (child.firstChild?.isBlock) walk(child, pos + 1);
      }
    });
  };
  walk(doc, 0);
  return entries;
}

export function numbersOf(doc: PmNode): number[] {
  return numberingOf(doc).map((e) => e.number);
}

// `byNode` is only ever added to: a transaction that edits text inside text
// blocks keeps every number, so it shares its predecessor's table and adds
// the rebuilt blocks. Any other change builds a fresh table.
type Numbering = { byNode: WeakMap<PmNode, number>; numbers: number[] };

/** Numbers by node for the views of new or changed items, and the whole sequence. */
export const numberingKey = new PluginKey<Numbering>('numberedListNumbering');

function numberingState(doc: PmNode): Numbering {
  const byNode = new WeakMap<PmNode, number>();
  const numbers: number[] = [];
  for (const entry of numberingOf(doc)) {
    byNode.set(entry.node, entry.number);
    numbers.push(entry.number);
  }
  return { byNode, numbers };
}

/**
 * The text blocks a step rebuilds when it only replaces inline content
 * inside one text block (typing, deleting within a line), as the block
 * before and after; null for any other step, which may change the numbers.
 */
export function textOnlyStep(step: Step, before: PmNode, after: PmNode): [PmNode, PmNode] | null {
  if (!(step instanceof ReplaceStep) || step.slice.openStart !== 0 || step.slice.openEnd !== 0) return null;
  let inline = true;
  step.slice.content.forEach((child) => (inline &&= child.isInline));
  if (!inline) return null;
  const $from = before.resolve(step.from);
  if (!$from.parent.isTextblock || $from.parent !== before.resolve(step.to).parent) return null;
  const rebuilt = after.resolve(step.from).parent;
  return rebuilt.type === $from.parent.type ? [$from.parent, rebuilt] : null;
}

/** Whether every step of a transaction only edits text inside one text block. */
export function editsTextOnly(tr: Transaction): boolean {
  for (let i = 0; i < tr.steps.length; i++) if (!textOnlyStep(tr.steps[i], tr.docs[i], i + 1 < tr.docs.length ? tr.docs[i + 1] : tr.doc)) return false;
  return true;
}

/**
 * The numbering after a transaction: the previous one extended when every
 * step only edits text inside a text block (the block sequence, and so every
 * number, stays the same), else one walk over the new document.
 */
export function nextNumbering(tr: Transaction, old: Numbering): Numbering {
  if (!tr.docChanged) return old;
  const rebuilt: [PmNode, PmNode][] = [];
  for (let i = 0; i < tr.steps.length; i++) {
    const pair = textOnlyStep(tr.steps[i], tr.docs[i], i + 1 < tr.docs.length ? tr.docs[i + 1] : tr.doc);
    if (!pair) return numberingState(tr.doc);
    rebuilt.push(pair);
  }
  for (const [before, after] of rebuilt) {
    const number = old.byNode.get(before);
    if (number !== undefined) old.byNode.set(after, number);
  }
  return old;
}

function sameNumbers(a: readonly number[], b: readonly number[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// The number is set on the item's own element by its node view rather than
// through node decorations: the view compares every top-level decoration with
// every top-level node on each update, which is quadratic for thousands of
// items. A view whose node is unchanged keeps its element (and its number)
// when the document is rebuilt, so a change of the numbers is drawn by one
// pass over the items' elements, in document order like the numbering.
function drawNumber(element: Element, number: number | undefined): void {
  const text = number === undefined ? null : String(number);
  if (text === element.getAttribute('data-number')) return;
  if (text === null) element.removeAttribute('data-number');
  else element.setAttribute('data-number', text);
}

class NumberedItemView implements NodeView {
  dom: HTMLElement;
  contentDOM: HTMLElement;

  constructor(
    public node: PmNode,
    private view: EditorView
  ) {
    const doc = view.dom.ownerDocument;
    this.dom = doc.createElement('div');
    this.dom.setAttribute('data-numbered-item', '');
    this.dom.className = 'numbered-item';
    this.contentDOM = doc.createElement('div');
    this.contentDOM.className = 'list-item-content';
    this.dom.append(this.contentDOM);
    this.drawLevel();
    drawNumber(this.dom, numberingKey.getState(view.state)?.byNode.get(node));
  }

  private drawLevel(): void {
    const level = String(clampListLevel(this.node.attrs.level));
    if (this.dom.getAttribute('data-level') !== level) {
      this.dom.setAttribute('data-level', level);
      this.dom.style.setProperty('--list-level', level);
    }
  }

  update(node: PmNode): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    this.drawLevel();
    drawNumber(this.dom, numberingKey.getState(this.view.state)?.byNode.get(node));
    return true;
  }

  ignoreMutation(mutation: ViewMutationRecord): boolean {
    return mutation.type === 'attributes' && mutation.target === this.dom;
  }
}

export const NumberedItem = Node.create({
  name: 'numberedItem',
  group: 'block',
  content: 'inline*',
  defining: true,
  addAttributes: () => levelAttribute,
  parseHTML: () => [
    { tag: 'div[data-numbered-item]', contentElement: (el: HTMLElement) => el.querySelector(':scope > .list-item-content') ?? el },
    { tag: 'ol > li' },
    looseItemText('ol')
  ],
  renderHTML: ({ node }) => listItemHtml('numbered', node.attrs.level) as never,
  addInputRules() {
    return [itemInputRule(/^\s*1\.\s$/, this.type, ['heading'])];
  },
  addKeyboardShortcuts() {
    return listItemKeys(this.editor, this.name);
  },
  addNodeView() {
    return ({ node, view }) => new NumberedItemView(node, view);
  },
  addProseMirrorPlugins() {
    return [
      new Plugin<Numbering>({
        key: numberingKey,
        state: {
          init: (_, state) => numberingState(state.doc),
          apply: (tr, old) => nextNumbering(tr, old)
        },
        view: () => ({
          update: (view, previous) => {
            const now = numberingKey.getState(view.state);
            const before = numberingKey.getState(previous);
            if (!now || !before || now === before || sameNumbers(now.numbers, before.numbers)) return;
            const elements = view.dom.querySelectorAll('[data-numbered-item]');
            if (elements.length !== now.numbers.length) return;
            elements.forEach((element, i) => drawNumber(element, now.numbers[i]));
          }
        })
      })
    ];
  }
});

