// Moving a block of a page by its drag handle: between blocks, beside a
// block (which makes a column layout) or between columns, and task items
// among task items. Every drop is one transaction, so it is one undo step and
// a failing step leaves the document as it was: a move made of an insertion
// and a separate deletion could leave the block twice.

import type { Editor } from '@tiptap/core';
import { Fragment, type Node as PmNode } from '@tiptap/pm/model';
import { TextSelection, type EditorState, type Transaction } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';
import { insertColumnAt, makeColumnList, widenRangeToContainers } from '$lib/editor/nodes/columns';
import {
  createDragGhost,
  createDropLine,
  horizontalLine,
  placementAt,
  placementLine,
  startPointerDrag,
  type Line,
  type RowBox,
  type RowModel
} from '$lib/ui/row-drag';

export const EDITOR_LINE_GAP = 24;

export type DraggedRange = { pos: number; from: number; to: number; folded: boolean };
export type BlockDragHooks = {
  /** The end of a folded heading's section, which moves with its heading. */
  foldedSectionEnd?: (state: EditorState, pos: number) => number | null;
  /** Folds the moved heading again at its new place. */
  refold?: (tr: Transaction, headingPos: number) => void;
};

export function draggedRangeOf(state: EditorState, pos: number, hooks: BlockDragHooks = {}): DraggedRange | null {
  const doc = state.doc;
  const node = pos >= 0 && pos < doc.content.size ? doc.nodeAt(pos) : null;
  if (!node) return null;
  let to = pos + node.nodeSize;
  const sectionEnd = node.type.name === 'heading' ? hooks.foldedSectionEnd?.(state, pos) : null;
  const folded = typeof sectionEnd === 'number' && sectionEnd > to;
  if (folded) to = sectionEnd;
  return { pos, ...widenRangeToContainers(doc, pos, to), folded };
}

/** What the drop puts down: a whole column gives its blocks. */
function draggedContent(doc: PmNode, range: DraggedRange): Fragment {
  const node = doc.nodeAt(range.from);
  if (node?.type.name === 'column' && range.from + node.nodeSize === range.to) return node.content;
  return doc.slice(range.from, range.to).content;
}

const isColumnRange = (doc: PmNode, range: DraggedRange) => {
  const node = doc.nodeAt(range.from);
  return node?.type.name === 'column' && range.from + node.nodeSize === range.to;
};

/** The id the row geometry knows the dragged thing by. */
export function draggedCellId(doc: PmNode, range: DraggedRange): string {
  return doc.resolve(range.from).depth === 0 || isColumnRange(doc, range) ? `cell:${range.from}` : `block:${range.pos}`;
}

const fitsInColumn = (doc: PmNode, content: Fragment) => doc.type.schema.nodes.column?.validContent(content) ?? false;

export type BesideRow = { row: RowModel; pos: number; node: PmNode; acceptsBeside: boolean };

/** The page's top-level blocks as rows: a column list's columns are its cells, any other block is one cell. */
export function besideRows(doc: PmNode, range: DraggedRange): BesideRow[] {
  const movable = fitsInColumn(doc, draggedContent(doc, range));
  const rows: BesideRow[] = [];
  doc.forEach((node, pos) => {
    if (node.type.name === 'columnList') {
      const cells: { id: string }[] = [];
      node.forEach((_column, offset) => cells.push({ id: `cell:${pos + 1 + offset}` }));
      rows.push({ row: { id: `row:${pos}`, cells }, pos, node, acceptsBeside: movable });
    } else {
      rows.push({ row: { id: `row:${pos}`, cells: [{ id: `cell:${pos}` }] }, pos, node, acceptsBeside: movable && fitsInColumn(doc, Fragment.from(node)) });
    }
  });
  return rows;
}

function elementAt(view: EditorView, pos: number): HTMLElement | null {
  const dom = view.nodeDOM(pos);
  return dom instanceof HTMLElement ? dom : null;
}

/** Where each row and cell stands on screen. */
export function measureRows(view: EditorView, rows: readonly BesideRow[]): { rows: RowBox[]; stacked: boolean } {
  let stacked = false;
  const boxes: RowBox[] = [];
  for (const { row, pos, node, acceptsBeside } of rows) {
    const element = elementAt(view, pos);
    if (!element) continue;
    const rect = element.getBoundingClientRect();
    const cells: RowBox['cells'][number][] = [];
    if (acceptsBeside) {
      if (node.type.name === 'columnList') {
        let lastTop: number | null = null;
        node.forEach((_column, offset) => {
          const columnElement = elementAt(view, pos + 1 + offset);
          if (!columnElement) return;
          const box = columnElement.getBoundingClientRect();
          // Columns laid one under the other (a narrow window) take nothing beside.
          if (lastTop !== null && box.top > lastTop + 1) stacked = true;
          lastTop = box.top;
          const padding = parseFloat(getComputedStyle(columnElement).paddingLeft) || 0;
          cells.push({ cellId: `cell:${pos + 1 + offset}`, left: box.left + padding, right: box.right });
        });
      } else cells.push({ cellId: `cell:${pos}`, left: rect.left, right: rect.right });
    }
    boxes.push({ rowId: row.id, top: rect.top, bottom: rect.bottom, cells });
  }
  return { rows: boxes, stacked };
}

/**
 * The index of the first top-level block whose bottom lies at or below y
 * (the last when none): blocks stand in document order down the page, so a
 * long page is searched with a few measures instead of one per block.
 */
export function topLevelIndexAt(view: EditorView, positions: readonly number[], y: number): number {
  let lo = 0;
  let hi = positions.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const element = elementAt(view, positions[mid]);
    const bottom = element ? element.getBoundingClientRect().bottom : -Infinity;
    if (bottom < y) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

const topLevelPositions = (doc: PmNode) => {
  const positions: number[] = [];
  doc.forEach((_node, pos) => positions.push(pos));
  return positions;
};

/** The rows near y, measured: the one under the pointer and its neighbours are all a placement beside can use. */
const NEAR = 2;

export type BesideTarget = { rowPos: number; index: number; line: Line | null };
export type BetweenTarget = { pos: number; side: 'before' | 'after'; line: Line };

export function besideTarget(view: EditorView, range: DraggedRange, x: number, y: number): BesideTarget | null {
  const doc = view.state.doc;
  const dragged = doc.nodeAt(range.pos);
  if (!dragged || ['taskItem', 'columnList', 'column'].includes(dragged.type.name)) return null;
  const rows = besideRows(doc, range);
  const at = topLevelIndexAt(view, topLevelPositions(doc), y);
  const geometry = measureRows(view, rows.slice(Math.max(0, at - NEAR), at + NEAR + 1));
  const placement = placementAt(
    geometry,
    rows.map((r) => r.row),
    draggedCellId(doc, range),
    x,
    y
  );
  if (!placement || placement.kind !== 'inRow') return null;
  const rowPos = Number(placement.rowId.slice('row:'.length));
  const box = (view.dom as HTMLElement).getBoundingClientRect();
  return { rowPos, index: placement.index, line: placementLine(placement, geometry, box, EDITOR_LINE_GAP) };
}

type Candidate = { pos: number; element: HTMLElement; band: HTMLElement };

/** The blocks of the container under the pointer: a column's, else the page's. */
function blockCandidates(view: EditorView, x: number, y: number): Candidate[] {
  const root = view.dom as HTMLElement;
  const under = typeof document.elementFromPoint === 'function' ? document.elementFromPoint(x, y) : null;
  const column = under instanceof Element && root.contains(under) ? under.closest<HTMLElement>('[data-column]') : null;
  const found: Candidate[] = [];
  const collect = (parent: PmNode, start: number) =>
    parent.forEach((node, offset) => {
      const element = elementAt(view, start + offset);
      if (element) found.push({ pos: start + offset, element, band: element });
    });
  if (column && root.contains(column)) {
    const $inside = view.state.doc.resolve(view.posAtDOM(column, 0));
    for (let depth = $inside.depth; depth > 0; depth--) {
      if ($inside.node(depth).type.name !== 'column') continue;
      collect($inside.node(depth), $inside.start(depth));
      return found;
    }
  }
  const doc = view.state.doc;
  const positions = topLevelPositions(doc);
  const at = topLevelIndexAt(view, positions, y);
  for (const pos of positions.slice(Math.max(0, at - NEAR), at + NEAR + 1)) {
    const element = elementAt(view, pos);
    if (element) found.push({ pos, element, band: element });
  }
  return found;
}

/** Every task item, measured by its first line. */
function taskCandidates(view: EditorView): (Candidate & { node: PmNode })[] {
  const found: (Candidate & { node: PmNode })[] = [];
  view.state.doc.descendants((node, pos) => {
    if (node.type.name !== 'taskItem') return true;
    const element = elementAt(view, pos);
    if (element) found.push({ pos, node, element, band: element.querySelector<HTMLElement>('p') ?? element });
    return true;
  });
  return found;
}

function nearest<T extends Candidate>(candidates: readonly T[], y: number): { candidate: T; side: 'before' | 'after' } | null {
  let best: T | null = null;
  let bestMiddle = 0;
  let bestDistance = Infinity;
  for (const candidate of candidates) {
    const rect = candidate.band.getBoundingClientRect();
    const middle = (rect.top + rect.bottom) / 2;
    const distance = Math.abs(middle - y);
    if (distance < bestDistance) {
      best = candidate;
      bestMiddle = middle;
      bestDistance = distance;
    }
  }
  return best ? { candidate: best, side: y <= bestMiddle ? 'before' : 'after' } : null;
}

export function betweenTarget(view: EditorView, isTask: boolean, x: number, y: number): BetweenTarget | null {
  if (isTask) {
    const items = taskCandidates(view);
    const hit = nearest(items, y);
    if (!hit) return null;
    let { candidate, side } = hit;
    // After an item with sub-items means before its first sub-item.
    if (side === 'after') {
      const firstSub = items.find((item) => item.pos > candidate.pos && item.pos < candidate.pos + candidate.node.nodeSize);
      if (firstSub) {
        candidate = firstSub;
        side = 'before';
      }
    }
    const rect = candidate.band.getBoundingClientRect();
    const whole = candidate.element.getBoundingClientRect();
    return { pos: candidate.pos, side, line: horizontalLine(whole.left, whole.right, side === 'before' ? rect.top : whole.bottom) };
  }
  const hit = nearest(blockCandidates(view, x, y), y);
  if (!hit) return null;
  const rect = hit.candidate.element.getBoundingClientRect();
  return { pos: hit.candidate.pos, side: hit.side, line: horizontalLine(rect.left, rect.right, hit.side === 'before' ? rect.top : rect.bottom) };
}

/** The content as it fits at `pos`: a list of task items dropped among task items gives its items. */
function fitted(doc: PmNode, pos: number, content: Fragment): Fragment {
  const $pos = doc.resolve(pos);
  const index = $pos.index();
  if ($pos.parent.canReplace(index, index, content)) return content;
  if (content.childCount === 1 && $pos.parent.canReplace(index, index, content.firstChild!.content)) return content.firstChild!.content;
  return content;
}

const selectNear = (tr: Transaction, pos: number) => tr.setSelection(TextSelection.near(tr.doc.resolve(Math.min(pos, tr.doc.content.size))));

/** The between-blocks move as one transaction, or null when the drop changes nothing. */
export function betweenDrop(state: EditorState, range: DraggedRange, targetPos: number, side: 'before' | 'after', hooks: BlockDragHooks = {}): Transaction | null {
  const target = state.doc.nodeAt(targetPos);
  if (!target) return null;
  const insertAt = side === 'before' ? targetPos : targetPos + target.nodeSize;
  if (insertAt >= range.from && insertAt <= range.to) return null;
  const content = fitted(state.doc, insertAt, draggedContent(state.doc, range));
  const tr = state.tr;
  let landed: number;
  if (insertAt < range.from) {
    tr.insert(insertAt, content);
    const shift = tr.doc.content.size - state.doc.content.size;
    tr.delete(range.from + shift, range.to + shift);
    landed = insertAt;
  } else {
    tr.delete(range.from, range.to);
    landed = tr.mapping.map(insertAt);
    tr.insert(landed, content);
  }
  if (range.folded) hooks.refold?.(tr, landed);
  return selectNear(tr, landed + 1).scrollIntoView();
}

/** The beside move as one transaction: into a column list's columns, or a new two-column list. */
export function besideDrop(state: EditorState, range: DraggedRange, rowPos: number, index: number, hooks: BlockDragHooks = {}): Transaction | null {
  const doc = state.doc;
  const row = doc.nodeAt(rowPos);
  if (!row || doc.resolve(rowPos).depth !== 0) return null;
  if (rowPos >= range.from && rowPos + row.nodeSize <= range.to) return null;
  const content = draggedContent(doc, range);
  const tr = state.tr;
  let landed: number | null;
  if (row.type.name === 'columnList') {
    const at = Math.max(0, Math.min(row.childCount, index));
    let beforePos: number | null = null;
    if (at < row.childCount) {
      beforePos = rowPos + 1;
      for (let i = 0; i < at; i++) beforePos += row.child(i).nodeSize;
    }
    tr.delete(range.from, range.to);
    const listPos = tr.mapping.map(rowPos);
    const list = tr.doc.nodeAt(listPos);
    if (!list || list.type.name !== 'columnList') throw new Error('column list lost by the deletion');
    // The column that was at the index, counted again now that the dragged range is gone.
    let newIndex = list.childCount;
    if (beforePos !== null) {
      const mapped = tr.mapping.map(beforePos, 1);
      newIndex = 0;
      list.forEach((_c, offset) => {
        if (listPos + 1 + offset < mapped) newIndex++;
      });
    }
    landed = insertColumnAt(tr, listPos, newIndex, content);
    if (landed === null) throw new Error('the dragged content cannot stand in a column');
  } else {
    tr.delete(range.from, range.to);
    const blockPos = tr.mapping.map(rowPos);
    const block = tr.doc.nodeAt(blockPos);
    if (!block) throw new Error('target block lost by the deletion');
    const list = makeColumnList(state.schema, index === 0 ? [content, block] : [block, content]);
    if (!list) throw new Error('the blocks cannot stand in columns');
    tr.replaceWith(blockPos, blockPos + block.nodeSize, list);
    landed = index === 0 ? blockPos + 1 : blockPos + 1 + list.child(0).nodeSize;
  }
  if (range.folded) hooks.refold?.(tr, landed + 1);
  return selectNear(tr, landed + 2).scrollIntoView();
}

/** Dispatches a drop built by `build`; a failure is logged and changes nothing. */
export function applyDrop(view: EditorView, label: string, build: () => Transaction | null): boolean {
  let tr: Transaction | null;
  try {
    tr = build();
  } catch (error) {
    console.warn(label, error);
    return false;
  }
  if (!tr) return false;
  view.dispatch(tr);
  return true;
}

export type BlockDrag = { startMouseDrag(event: MouseEvent, pos: number): void };

export function createBlockDrag(options: { getEditor: () => Editor | null; onShortClick: (pos: number, handle: HTMLElement) => void } & BlockDragHooks): BlockDrag {
  return {
    startMouseDrag(event, pos) {
      const editor = options.getEditor();
      if (!editor || editor.isDestroyed || !editor.isEditable || event.button !== 0) return;
      event.preventDefault();
      const handle = event.currentTarget instanceof HTMLElement ? event.currentTarget : (event.target as HTMLElement);
      const view = editor.view;
      const node = view.state.doc.nodeAt(pos);
      if (!node) return;
      const isTask = node.type.name === 'taskItem';
      const line = createDropLine();
      let ghost: ReturnType<typeof createDragGhost> | null = null;
      let beside: BesideTarget | null = null;
      let between: BetweenTarget | null = null;
      let range: DraggedRange | null = null;
      const finish = () => {
        line.hide();
        ghost?.destroy();
        ghost = null;
      };
      startPointerDrag(event, {
        onDragStart() {
          range = draggedRangeOf(view.state, pos, options);
          const source = view.nodeDOM(pos);
          if (source instanceof HTMLElement) ghost = createDragGhost(source, { contextClassName: 'ProseMirror', padding: '6px 12px' });
        },
        onDragMove(x, y) {
          ghost?.move(x, y);
          if (!range) return;
          beside = isTask ? null : besideTarget(view, range, x, y);
          between = beside ? null : betweenTarget(view, isTask, x, y);
          line.show(beside?.line ?? between?.line ?? null);
        },
        onDrop() {
          finish();
          const dragged = range;
          if (!dragged || editor.isDestroyed) return;
          const state = view.state;
          if (beside) {
            const { rowPos, index } = beside;
            applyDrop(view, '[drag] beside drop failed:', () => besideDrop(state, dragged, rowPos, index, options));
          } else if (between) {
            const { pos: target, side } = between;
            applyDrop(view, '[drag] applyDrop failed:', () => betweenDrop(state, dragged, target, side, options));
          }
        },
        onCancel: finish,
        onClick: () => options.onShortClick(pos, handle)
      });
    }
  };
}
