// Outline numbers in front of numbered headings (1., 1.2, 1.2.3). The number
// is never stored: a heading keeps the flag `numbered` and the label is drawn
// as a widget. Typing a number in front of a heading's text numbers its level
// (the typed number goes); Backspace at the start takes a heading's number
// off. Copied headings carry their labels as text.
//
// The step that numbers headings reacts to this user's edits only: the
// binding's transactions (a peer's change, a reload) bring every heading at
// once, and numbering them then would undo a number someone took off on
// purpose, then write that change to every peer. A whole document set at
// once (a restored version) keeps its headings as they were stored too.

import { Extension } from '@tiptap/core';
import { Fragment, Slice, type Node as PmNode, type Schema } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Mapping, ReplaceStep } from '@tiptap/pm/transform';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import { ySyncPluginKey } from '@tiptap/y-tiptap';
import { headingNumberLabels } from '../nodes/heading-outline';
import { textOnlyStep } from '../nodes/list-items';

export const headingNumberingKey = new PluginKey<DecorationSet>('headingNumbering');

/** A typed outline number, then one white-space character: 1.2, 1.2. 2.1) 3. 3) a. B) */
export const NUMBERING_PREFIX = /^(?:\d+(?:\.\d+)+[.)]?|\d+[.)]|[A-Za-z][.)])\s/;

type FoundHeading = { pos: number; node: PmNode; level: number };

/** Every heading of the document in document order, containers included. */
function headingsOf(doc: PmNode): FoundHeading[] {
  const found: FoundHeading[] = [];
  doc.descendants((node, pos) => {
    if (node.type.name === 'heading') {
      found.push({ pos, node, level: Number(node.attrs.level) || 1 });
      return false;
    }
    return !node.isTextblock && !node.isAtom;
  });
  return found;
}

const labelsOf = (headings: readonly FoundHeading[]) =>
  headingNumberLabels(headings.map((h) => ({ level: h.level, numbered: h.node.attrs.numbered === true })));

/** Offsets match positions: every inline leaf counts as one character. */
const textOf = (heading: PmNode) => heading.textBetween(0, heading.content.size, undefined, '\ufffc');

function numberWidget(label: string): HTMLElement {
  const span = document.createElement('span');
  span.className = 'heading-number';
  span.contentEditable = 'false';
  span.textContent = `${label} `;
  return span;
}

/** The number widgets of a document. */
export function headingNumberDecorations(doc: PmNode): DecorationSet {
  const headings = headingsOf(doc);
  const labels = labelsOf(headings);
  const widgets: Decoration[] = [];
  headings.forEach((heading, index) => {
    const label = labels[index];
    if (label === null) return;
    widgets.push(Decoration.widget(heading.pos + 1, () => numberWidget(label), { side: -1, ignoreSelection: true, key: `heading-number:${label}` }));
  });
  return DecorationSet.create(doc, widgets);
}

/** The blocks every step edits when the transaction only edits text inside text blocks; null otherwise. */
function textOnlyBlocks(tr: Transaction): PmNode[] | null {
  const blocks: PmNode[] = [];
  for (let i = 0; i < tr.steps.length; i++) {
    const pair = textOnlyStep(tr.steps[i], tr.docs[i], i + 1 < tr.docs.length ? tr.docs[i + 1] : tr.doc);
    if (!pair) return null;
    blocks.push(pair[1]);
  }
  return blocks;
}

/** Widgets after a change: mapped when only text changed (the labels depend on levels and flags alone), else rebuilt. */
export function nextHeadingNumberDecorations(set: DecorationSet, tr: Transaction): DecorationSet {
  if (!tr.docChanged) return set;
  return textOnlyBlocks(tr) ? set.map(tr.mapping, tr.doc) : headingNumberDecorations(tr.doc);
}

const fromBinding = (tr: Transaction) => tr.getMeta(ySyncPluginKey) !== undefined;

/** The whole document set at once (a restored version): its headings are as they were stored, not typed. */
const replacesWholeDocument = (tr: Transaction) =>
  tr.steps.some((step, i) => step instanceof ReplaceStep && step.from === 0 && step.to === tr.docs[i].content.size);

/**
 * The transaction that numbers what a batch of this user's edits calls for:
 * every heading of a level where a number was typed, and new headings of a
 * level that is numbered somewhere; then the first typed number goes. Null
 * when nothing is to change.
 */
export function numberingStep(transactions: readonly Transaction[], state: EditorState): Transaction | null {
  const local = transactions.filter((tr) => tr.docChanged && !fromBinding(tr) && !replacesWholeDocument(tr));
  if (local.length === 0) return null;
  // Typing in a line that is no heading changes nothing here.
  const edited = local.map(textOnlyBlocks);
  if (edited.every((blocks) => blocks !== null && blocks.every((block) => block.type.name !== 'heading'))) return null;

  const headings = headingsOf(state.doc).filter((h) => h.level >= 1 && h.level <= 5);
  const typed = new Set<number>();
  const numbered = new Set<number>();
  for (const h of headings) {
    if (h.node.attrs.numbered === true) numbered.add(h.level);
    else if (NUMBERING_PREFIX.test(textOf(h.node))) typed.add(h.level);
  }
  for (const level of typed) numbered.add(level);
  if (numbered.size === 0) return null;

  const back = new Mapping();
  for (const tr of transactions) for (const map of tr.mapping.maps) back.appendMap(map);
  const inverse = back.invert();
  const before = transactions[0].before;
  const existedAtLevel = (h: FoundHeading) => {
    const old = inverse.map(h.pos + 1, -1);
    if (old < 0 || old > before.content.size) return false;
    const parent = before.resolve(old).parent;
    return parent.type.name === 'heading' && Number(parent.attrs.level) === h.level;
  };

  const tr = state.tr;
  for (const h of headings) {
    if (h.node.attrs.numbered === true || !numbered.has(h.level)) continue;
    if (typed.has(h.level) || !existedAtLevel(h)) tr.setNodeMarkup(h.pos, undefined, { ...h.node.attrs, numbered: true });
  }
  for (const h of headings) {
    if (h.node.attrs.numbered !== true && !typed.has(h.level)) continue;
    const prefix = NUMBERING_PREFIX.exec(textOf(h.node));
    if (!prefix) continue;
    tr.delete(h.pos + 1, h.pos + 1 + prefix[0].length);
    break;
  }
  return tr.docChanged ? tr : null;
}

/** The copied slice with each of its headings' labels in front of its text, when any of them has one. */
export function labelledSlice(slice: Slice, state: EditorState): Slice {
  const { from, to } = state.selection;
  const headings = headingsOf(state.doc);
  const labels = labelsOf(headings);
  const taken = headings.map((h, i) => ({ h, label: labels[i] })).filter(({ h }) => h.pos < to && h.pos + h.node.nodeSize > from);
  if (!taken.some(({ label }) => label !== null)) return slice;
  let next = 0;
  const schema: Schema = state.schema;
  const rewrite = (fragment: Fragment): Fragment => {
    const children: PmNode[] = [];
    fragment.forEach((child) => {
      if (child.type.name === 'heading') {
        const label = next < taken.length ? taken[next].label : null;
        next += 1;
        children.push(label === null ? child : child.copy(Fragment.from(schema.text(`${label} `)).append(child.content)));
      } else children.push(child.isLeaf || child.isTextblock ? child : child.copy(rewrite(child.content)));
    });
    return Fragment.from(children);
  };
  return new Slice(rewrite(slice.content), slice.openStart, slice.openEnd);
}

/** Backspace at the very start of a numbered heading takes its number off, nothing else. */
function unnumberAtStart(state: EditorState, dispatch?: (tr: Transaction) => void): boolean {
  const { selection } = state;
  const { $from } = selection;
  if (!selection.empty || $from.parentOffset !== 0) return false;
  const heading = $from.parent;
  if (heading.type.name !== 'heading' || heading.attrs.numbered !== true) return false;
  dispatch?.(state.tr.setNodeMarkup($from.before(), undefined, { ...heading.attrs, numbered: false }));
  return true;
}

export const HeadingNumbering = Extension.create({
  name: 'headingNumbering',
  // Ahead of the keymaps that join a heading with the block above.
  priority: 1000,
  addKeyboardShortcuts() {
    return { Backspace: ({ editor }) => unnumberAtStart(editor.state, editor.view.dispatch) };
  },
  addProseMirrorPlugins() {
    const editor = this.editor;
    return [
      new Plugin<DecorationSet>({
        key: headingNumberingKey,
        state: {
          init: (_config, state) => headingNumberDecorations(state.doc),
          apply: (tr, set) => nextHeadingNumberDecorations(set, tr)
        },
        props: {
          decorations: (state) => headingNumberingKey.getState(state),
          transformCopied: (slice, view) => labelledSlice(slice, view.state)
        },
        // Only an editor the user can write in numbers anything: a headless
        // converter or a preview shows the document as it is stored.
        appendTransaction: (transactions, _old, state) => (editor.isEditable ? numberingStep(transactions, state) : null)
      })
    ];
  }
});
