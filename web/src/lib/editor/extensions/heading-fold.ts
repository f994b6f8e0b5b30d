// Folding a heading's section: the blocks up to the next heading of the same
// or a higher level, within one list of sibling blocks, are hidden on screen
// (never in print) until unfolded or entered. A fold is this user's view on
// this machine: it never enters the shared document. Its anchor is a CRDT
// relative position of the heading's first content position, so that a fold
// stays on its heading while peers edit; it is kept in the page's storage
// per workspace and page.

import { Extension } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet, type EditorView } from '@tiptap/pm/view';
import { absolutePositionToRelativePosition, relativePositionToAbsolutePosition, ySyncPluginKey } from '@tiptap/y-tiptap';
import * as Y from 'yjs';
import { editsTextOnly } from '../nodes/list-items';

export type HeadingSection = { pos: number; level: number; from: number; to: number };
/**
 * `end` is set once Enter made a paragraph after the hidden blocks: the fold
 * then hides up to there, and the new paragraph stays in view.
 */
export type HeadingFoldEntry = { rel: unknown | null; pos: number | null; end?: number | null };
type FoldState = { folds: HeadingFoldEntry[]; sections: HeadingSection[]; decorations: DecorationSet };
type FoldMeta = { toggle: number } | { refold: number } | { unfold: number[] } | { enter: number; end: number } | { anchor: true };

export const headingFoldKey = new PluginKey<FoldState>('headingFold');
export const FOLDS_KEPT = 200;

/** "ombrel:folds:" + workspace id + ":" + node id, or null when either is missing. */
export const foldStorageKey = (workspaceId: string, nodeId: string): string | null =>
  workspaceId && nodeId ? `ombrel:folds:${workspaceId}:${nodeId}` : null;

/** The section of every heading, per list of sibling blocks (the top level and the inside of each container block). */
export function headingSections(doc: PmNode): HeadingSection[] {
  const sections: HeadingSection[] = [];
  const walk = (parent: PmNode, start: number) => {
    const open: HeadingSection[] = [];
    parent.forEach((child, offset) => {
      const pos = start + offset;
      if (child.type.name === 'heading') {
        const level = Number(child.attrs.level) || 1;
        while (open.length > 0 && open[open.length - 1].level >= level) open.pop()!.to = pos;
        const section = { pos, level, from: pos + child.nodeSize, to: start + parent.content.size };
        sections.push(section);
        open.push(section);
      } else if (!child.isTextblock && !child.isLeaf) walk(child, pos + 1);
    });
  };
  walk(doc, 0);
  return sections;
}

const sectionAt = (sections: readonly HeadingSection[], pos: number) => sections.find((s) => s.pos === pos);

/** Where a fold's hidden blocks end: its section's end, or the end Enter left before a new paragraph. */
function hiddenEnd(section: HeadingSection, fold: HeadingFoldEntry): number {
  return fold.end != null ? Math.min(section.to, Math.max(section.from, fold.end)) : section.to;
}

function bindingOf(state: EditorState) {
  const sync = ySyncPluginKey.getState(state) as { doc?: Y.Doc; type?: Y.XmlFragment; binding?: { mapping: unknown } } | undefined;
  return sync?.doc && sync.type && sync.binding ? { doc: sync.doc, type: sync.type, mapping: sync.binding.mapping } : null;
}

/** The heading's position when the anchor resolves to the start of a heading's content now. */
function resolveAnchor(state: EditorState, doc: PmNode, rel: unknown): number | null {
  const binding = bindingOf(state);
  if (!binding || rel === null) return null;
  try {
    const at = relativePositionToAbsolutePosition(binding.doc, binding.type, Y.createRelativePositionFromJSON(rel), binding.mapping as never);
    if (at === null || at < 0 || at > doc.content.size) return null;
    const $at = doc.resolve(at);
    return $at.parent.type.name === 'heading' && $at.parentOffset === 0 ? $at.before() : null;
  } catch {
    return null;
  }
}

function anchorOf(state: EditorState, pos: number): unknown | null {
  const binding = bindingOf(state);
  if (!binding) return null;
  try {
    return Y.relativePositionToJSON(absolutePositionToRelativePosition(pos + 1, binding.type, binding.mapping as never));
  } catch {
    return null;
  }
}

function chevron(): SVGElement {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('viewBox', '0 0 16 16');
  svg.setAttribute('width', '14');
  svg.setAttribute('height', '14');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
  path.setAttribute('d', 'M4 6l4 4 4-4');
  path.setAttribute('fill', 'none');
  path.setAttribute('stroke', 'currentColor');
  path.setAttribute('stroke-width', '1.6');
  svg.append(path);
  return svg;
}

function foldButton(view: EditorView, getPos: () => number | undefined, folded: boolean): HTMLElement {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = folded ? 'heading-fold is-collapsed' : 'heading-fold';
  button.contentEditable = 'false';
  button.tabIndex = -1;
  button.setAttribute('aria-expanded', folded ? 'false' : 'true');
  button.title = folded ? 'Déplier la section' : 'Replier la section';
  button.append(chevron());
  button.addEventListener('mousedown', (event) => event.preventDefault());
  button.addEventListener('click', (event) => {
    event.preventDefault();
    const at = getPos();
    if (at === undefined) return;
    view.dispatch(toggleFoldTransaction(view.state, at - 1));
  });
  return button;
}

function buildDecorations(doc: PmNode, folds: readonly HeadingFoldEntry[], sections: readonly HeadingSection[]): DecorationSet {
  const folded = new Map<number, HeadingFoldEntry>();
  for (const fold of folds) if (fold.pos !== null) folded.set(fold.pos, fold);
  const decorations: Decoration[] = [];
  for (const section of sections) {
    if (section.to <= section.from) continue;
    const fold = folded.get(section.pos);
    const isFolded = fold !== undefined;
    decorations.push(
      Decoration.widget(section.pos + 1, (view, getPos) => foldButton(view, getPos, isFolded), {
        side: -2,
        ignoreSelection: true,
        key: `heading-fold:${isFolded ? 1 : 0}`
      })
    );
    if (!fold) continue;
    const end = hiddenEnd(section, fold);
    const $from = doc.resolve(section.from);
    const parent = $from.parent;
    const base = $from.start();
    for (let index = $from.index(), offset = section.from - base; index < parent.childCount && base + offset < end; index++) {
      const child = parent.child(index);
      decorations.push(Decoration.node(base + offset, base + offset + child.nodeSize, { class: 'is-folded' }));
      offset += child.nodeSize;
    }
  }
  return DecorationSet.create(doc, decorations);
}

const fromBinding = (tr: Transaction) => tr.getMeta(ySyncPluginKey) !== undefined;

function carryFolds(tr: Transaction, folds: HeadingFoldEntry[], old: EditorState): HeadingFoldEntry[] {
  const remote = fromBinding(tr);
  const kept: HeadingFoldEntry[] = [];
  for (const fold of folds) {
    if (remote && fold.rel !== null) {
      kept.push({ rel: fold.rel, pos: resolveAnchor(old, tr.doc, fold.rel) });
      continue;
    }
    if (fold.pos === null) {
      kept.push(fold);
      continue;
    }
    const mapped = tr.mapping.mapResult(fold.pos, 1);
    if (mapped.deleted || tr.doc.nodeAt(mapped.pos)?.type.name !== 'heading') continue;
    const end = fold.end != null ? tr.mapping.map(fold.end, -1) : null;
    kept.push(end === null ? { rel: fold.rel, pos: mapped.pos } : { rel: fold.rel, pos: mapped.pos, end });
  }
  return kept;
}

function sameFolds(a: readonly HeadingFoldEntry[], b: readonly HeadingFoldEntry[]): boolean {
  return a.length === b.length && a.every((fold, i) => fold.pos === b[i].pos && fold.end === b[i].end && fold.rel === b[i].rel);
}

function sameSections(a: readonly HeadingSection[], b: readonly HeadingSection[]): boolean {
  return a.length === b.length && a.every((s, i) => s.pos === b[i].pos && s.from === b[i].from && s.to === b[i].to && s.level === b[i].level);
}

function applyFold(tr: Transaction, value: FoldState, old: EditorState): FoldState {
  const meta = tr.getMeta(headingFoldKey) as FoldMeta | undefined;
  if (!tr.docChanged && !meta) return value;
  let sections = value.sections;
  let folds = value.folds;
  if (tr.docChanged) {
    folds = carryFolds(tr, folds, old);
    if (!meta && !fromBinding(tr) && editsTextOnly(tr)) {
      // Typing inside a line moves positions, never the sections' shape.
      const map = (p: number, assoc: number) => tr.mapping.map(p, assoc);
      sections = value.sections.map((s) => ({ pos: map(s.pos, 1), level: s.level, from: map(s.from, 1), to: map(s.to, -1) }));
      return { folds, sections, decorations: value.decorations.map(tr.mapping, tr.doc) };
    }
    sections = headingSections(tr.doc);
  }
  // A heading folded in a transaction that also changed the document gets
  // its anchor once the binding has the new document (`anchor` below).
  const fold = (pos: number) => ({ rel: tr.docChanged ? null : anchorOf(old, pos), pos });
  if (meta && 'toggle' in meta) {
    const existing = folds.findIndex((f) => f.pos === meta.toggle);
    if (existing >= 0) folds = folds.filter((_, i) => i !== existing);
    else if (tr.doc.nodeAt(meta.toggle)?.type.name === 'heading') folds = [...folds, fold(meta.toggle)];
  } else if (meta && 'refold' in meta) {
    if (!folds.some((f) => f.pos === meta.refold) && tr.doc.nodeAt(meta.refold)?.type.name === 'heading') folds = [...folds, fold(meta.refold)];
  } else if (meta && 'anchor' in meta) {
    folds = folds.map((f) => (f.rel === null && f.pos !== null ? { ...f, rel: anchorOf(old, f.pos) } : f));
  } else if (meta && 'unfold' in meta) {
    const gone = new Set(meta.unfold);
    folds = folds.filter((fold) => fold.pos === null || !gone.has(fold.pos));
  } else if (meta && 'enter' in meta) {
    folds = folds.map((fold) => (fold.pos === meta.enter ? { rel: fold.rel, pos: fold.pos, end: meta.end } : fold));
  }
  if (sameFolds(folds, value.folds) && sameSections(sections, value.sections)) return value;
  return { folds, sections, decorations: buildDecorations(tr.doc, folds, sections) };
}

/** Folds the heading at `pos` when it is unfolded, else unfolds it; folding moves a cursor out of the section to the heading's end. */
export function toggleFoldTransaction(state: EditorState, pos: number): Transaction {
  const tr = state.tr.setMeta(headingFoldKey, { toggle: pos } satisfies FoldMeta).setMeta('addToHistory', false);
  const fold = headingFoldKey.getState(state);
  const heading = state.doc.nodeAt(pos);
  const folded = fold?.folds.some((f) => f.pos === pos) ?? false;
  const section = fold ? sectionAt(fold.sections, pos) : undefined;
  if (!folded && heading && section) {
    const at = state.selection.from;
    if (at > section.from && at < section.to) tr.setSelection(TextSelection.create(tr.doc, pos + 1 + heading.content.size));
  }
  return tr;
}

/** The end of a folded heading's hidden section, or null when the heading is not folded or its section is empty. */
export function foldedSectionEnd(state: EditorState, pos: number): number | null {
  const fold = headingFoldKey.getState(state);
  if (!fold) return null;
  const entry = fold.folds.find((f) => f.pos === pos);
  const section = sectionAt(fold.sections, pos);
  if (!entry || !section || section.to <= section.from) return null;
  const end = hiddenEnd(section, entry);
  return end > section.from ? end : null;
}

/** Folds the heading that a block move put down at `pos` again (its old fold went with the old heading). */
export function refoldHeading(tr: Transaction, pos: number): void {
  tr.setMeta(headingFoldKey, { refold: pos } satisfies FoldMeta);
}

/** The folded headings whose hidden blocks hold the position. */
function foldsAround(state: FoldState, at: number): number[] {
  const found: number[] = [];
  for (const fold of state.folds) {
    if (fold.pos === null) continue;
    const section = sectionAt(state.sections, fold.pos);
    if (section && at > section.from && at < hiddenEnd(section, fold)) found.push(fold.pos);
  }
  return found;
}

function readStored(key: string | null): unknown[] {
  if (!key) return [];
  try {
    const raw = globalThis.localStorage?.getItem(key);
    const parsed: unknown = raw ? JSON.parse(raw) : [];
    return Array.isArray(parsed) ? parsed.filter((rel) => rel !== null && typeof rel === 'object') : [];
  } catch {
    return [];
  }
}

function writeStored(key: string, folds: readonly HeadingFoldEntry[]): void {
  const anchors = folds.map((fold) => fold.rel).filter((rel) => rel !== null && rel !== undefined).slice(-FOLDS_KEPT);
  try {
    if (anchors.length === 0) globalThis.localStorage?.removeItem(key);
    else globalThis.localStorage?.setItem(key, JSON.stringify(anchors));
  } catch {
    // A full or refused storage keeps the folds of this session only.
  }
}

/** Enter at the end of a folded heading's text: a new paragraph after the hidden blocks, the fold kept. */
function enterAfterFold(view: EditorView): boolean {
  const { state } = view;
  const { selection } = state;
  const { $from } = selection;
  if (!selection.empty || $from.parent.type.name !== 'heading' || $from.parentOffset !== $from.parent.content.size) return false;
  const pos = $from.before();
  const end = foldedSectionEnd(state, pos);
  const paragraph = state.schema.nodes.paragraph;
  if (end === null || !paragraph) return false;
  const tr = state.tr.insert(end, paragraph.create());
  tr.setSelection(TextSelection.create(tr.doc, end + 1)).setMeta(headingFoldKey, { enter: pos, end } satisfies FoldMeta);
  view.dispatch(tr.scrollIntoView());
  return true;
}

export const HeadingFold = Extension.create<{ storageKey: string | null }>({
  name: 'headingFold',
  addOptions: () => ({ storageKey: null }),
  addKeyboardShortcuts() {
    return { Enter: ({ editor }) => enterAfterFold(editor.view) };
  },
  addProseMirrorPlugins() {
    const storageKey = this.options.storageKey;
    return [
      new Plugin<FoldState>({
        key: headingFoldKey,
        state: {
          init: (_config, state) => {
            const folds = readStored(storageKey).map((rel) => ({ rel, pos: resolveAnchor(state, state.doc, rel) }));
            const sections = headingSections(state.doc);
            return { folds, sections, decorations: buildDecorations(state.doc, folds, sections) };
          },
          apply: (tr, value, old) => applyFold(tr, value, old)
        },
        props: {
          decorations: (state) => headingFoldKey.getState(state)?.decorations
        },
        appendTransaction: (transactions, _old, state) => {
          const moved = transactions.some((tr) => !fromBinding(tr) && (tr.docChanged || tr.selectionSet));
          if (!moved) return null;
          const fold = headingFoldKey.getState(state);
          if (!fold || fold.folds.length === 0) return null;
          const around = foldsAround(fold, state.selection.from);
          return around.length > 0 ? state.tr.setMeta(headingFoldKey, { unfold: around } satisfies FoldMeta).setMeta('addToHistory', false) : null;
        },
        view: (view) => {
          let written = headingFoldKey.getState(view.state)?.folds ?? [];
          let anchoring: readonly HeadingFoldEntry[] | null = null;
          return {
            update: () => {
              const folds = headingFoldKey.getState(view.state)?.folds ?? [];
              // After the binding has written this update into the shared document.
              if (anchoring !== folds && bindingOf(view.state) && folds.some((f) => f.rel === null && f.pos !== null)) {
                anchoring = folds;
                queueMicrotask(() => {
                  if (!view.isDestroyed) view.dispatch(view.state.tr.setMeta(headingFoldKey, { anchor: true } satisfies FoldMeta).setMeta('addToHistory', false));
                });
              }
              if (!storageKey) return;
              const changed = folds.length !== written.length || folds.some((fold, i) => fold.rel !== written[i].rel);
              if (!changed) return;
              written = folds;
              writeStored(storageKey, folds);
            }
          };
        }
      })
    ];
  }
});
