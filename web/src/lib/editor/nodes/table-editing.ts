// The editing part of tables, fetched after the page's first load (see
// table.ts): the kit's table plugins, commands and keys, read from the kit's
// own table through the page's table node, the table's drawing with its
// column group, the width freeze and the two-step cell selection.

import { getExtensionField, mergeAttributes, type CommandProps } from '@tiptap/core';
import { Table as KitTable } from '@tiptap/extension-table/table';
import type { Node as PmNode } from '@tiptap/pm/model';
import { Plugin, type Transaction } from '@tiptap/pm/state';
import { columnResizing, columnResizingPluginKey, TableMap, tableEditingKey } from '@tiptap/pm/tables';
import type { ReplaceStep, Step } from '@tiptap/pm/transform';
import type { EditorView, NodeViewConstructor } from '@tiptap/pm/view';
import { cellKeys, leaveCellSelection, pressInCell } from '../extensions/table-cell-steps';
import { editsTextOnly } from './list-items';
import { provideTableEditing, type TableCommandName, type TableContext, type TableOptions } from './table';

type KitOptions = TableOptions & { View: new (node: PmNode, cellMinWidth: number, view: EditorView, attributes: Record<string, unknown>) => ReturnType<NodeViewConstructor> };

/** The page's table as the kit's table reads itself: its options, with the kit's view of a table. */
function asKit(context: TableContext): TableContext & { options: KitOptions } {
  return { ...context, options: { ...(KitTable.options as KitOptions), ...context.options } };
}

/** Whether every step only writes text inside one text block that no table holds: then no table changed. */
export function textOutsideTables(transactions: readonly Transaction[]): boolean {
  const outside = (tr: Transaction, step: Step, i: number) => {
    const $from = tr.docs[i].resolve((step as ReplaceStep).from);
    for (let depth = $from.depth; depth > 0; depth--) if ($from.node(depth).type.spec.tableRole) return false;
    return true;
  };
  return transactions.every((tr) => editsTextOnly(tr) && tr.steps.every((step, i) => outside(tr, step, i)));
}

/**
 * The kit's table editing, whose mending of broken tables looks for tables
 * among the top-level blocks that changed by comparing every one of them: in
 * a page of 3,000 paragraphs, each key typed walked them all. Typing outside
 * any table changes no table, and the mending is told nothing changed.
 */
function mendingOnlyChangedTables(plugin: Plugin): Plugin {
  const append = plugin.spec.appendTransaction;
  if (plugin.spec.key !== tableEditingKey || !append) return plugin;
  plugin.spec.appendTransaction = (transactions, oldState, state) =>
    append.call(plugin, transactions, textOutsideTables(transactions) ? state : oldState, state);
  return plugin;
}

function plugins(context: TableContext): Plugin[] {
  const kit = asKit(context);
  const { options, editor } = kit;
  const own = (getExtensionField<() => Plugin[]>(KitTable, 'addProseMirrorPlugins', kit)?.() ?? []).map(mendingOnlyChangedTables);
  // The widths hold in a read-only editor too, where the kit leaves column resizing out.
  const readOnlyResizing =
    options.resizable && !editor.isEditable
      ? [
          columnResizing({
            handleWidth: options.handleWidth,
            cellMinWidth: options.cellMinWidth,
            defaultCellMinWidth: options.cellMinWidth,
            View: null,
            lastColumnResizable: options.lastColumnResizable
          })
        ]
      : [];
  const drawing = new Plugin({
    props: { nodeViews: { [kit.name]: (node, view) => new options.View(node, options.cellMinWidth, view, mergeAttributes(options.HTMLAttributes)) } }
  });
  return [...readOnlyResizing, ...own, drawing];
}

type KitCommands = Record<TableCommandName, (...args: unknown[]) => (props: CommandProps) => boolean>;

function command(context: TableContext, name: TableCommandName) {
  const commands = getExtensionField<() => KitCommands>(KitTable, 'addCommands', asKit(context))?.();
  return commands?.[name] ?? (() => () => false);
}

function shortcut(context: TableContext, key: string): boolean {
  const keys = getExtensionField<() => Record<string, (props: { editor: TableContext['editor'] }) => boolean>>(KitTable, 'addKeyboardShortcuts', asKit(context))?.();
  return keys?.[key]?.({ editor: context.editor }) ?? false;
}

/**
 * Rendered widths of a table's columns: the first row where a cell starts in
 * a column gives it, a spanning cell only in the last row. Null unless every
 * column got a width above 0.
 */
export function measuredColumnWidths(
  table: PmNode,
  cellWidth: (offsetInTable: number) => number | null
): number[] | null {
  const map = TableMap.get(table);
  const widths: (number | undefined)[] = new Array(map.width).fill(undefined);
  let remaining = map.width;
  for (let row = 0; row < map.height && remaining > 0; row++) {
    const seen = new Set<number>();
    for (let col = 0; col < map.width; col++) {
      const offset = map.map[row * map.width + col];
      if (seen.has(offset)) continue;
      seen.add(offset);
      const rect = map.findCell(offset);
      if (rect.top !== row || rect.left !== col) continue;
      const span = rect.right - rect.left;
      if (span !== 1 && row !== map.height - 1) continue;
      const width = cellWidth(offset);
      if (width === null) continue;
      for (let c = rect.left; c < rect.right; c++) {
        if (widths[c] === undefined) {
          widths[c] = width / span;
          remaining--;
        }
      }
    }
  }
  return widths.every((w) => w !== undefined && w > 0) ? (widths as number[]) : null;
}

/** Stores the measured width of every column a cell spans that has none stored. */
export function freezeColumnWidths(tr: Transaction, tablePos: number, widths: readonly number[]): boolean {
  const table = tr.doc.nodeAt(tablePos);
  if (!table) return false;
  const map = TableMap.get(table);
  let changed = false;
  const seen = new Set<number>();
  for (const offset of map.map) {
    if (seen.has(offset)) continue;
    seen.add(offset);
    const cell = table.nodeAt(offset);
    if (!cell) continue;
    const rect = map.findCell(offset);
    const stored: (number | null)[] = Array.isArray(cell.attrs.colwidth) ? [...cell.attrs.colwidth] : [];
    let gained = false;
    for (let i = 0; i < rect.right - rect.left; i++) {
      if (!(typeof stored[i] === 'number' && (stored[i] as number) > 0)) {
        stored[i] = Math.max(1, Math.round(widths[rect.left + i]));
        gained = true;
      }
    }
    if (gained) {
      tr.setNodeMarkup(tablePos + 1 + offset, undefined, { ...cell.attrs, colwidth: stored.slice(0, rect.right - rect.left) });
      changed = true;
    }
  }
  return changed;
}

function freezeOnGrab(view: EditorView, event: MouseEvent): boolean {
  if (event.button !== 0 || !view.editable) return false;
  const resize = columnResizingPluginKey.getState(view.state);
  if (!resize || resize.activeHandle < 0 || resize.dragging) return false;
  const $cell = view.state.doc.resolve(resize.activeHandle);
  let depth = $cell.depth;
  while (depth > 0 && $cell.node(depth).type.name !== 'table') depth--;
  if ($cell.node(depth).type.name !== 'table') return false;
  const table = $cell.node(depth);
  const tablePos = depth === 0 ? -1 : $cell.before(depth);
  const widths = measuredColumnWidths(table, (offset) => {
    const dom = view.nodeDOM(tablePos + 1 + offset);
    return dom instanceof HTMLElement ? dom.getBoundingClientRect().width : null;
  });
  if (!widths) return false;
  const tr = view.state.tr;
  if (freezeColumnWidths(tr, tablePos, widths)) view.dispatch(tr);
  return false;
}

provideTableEditing({ plugins, command, shortcut, freezeOnGrab, pressInCell, cellKeys, leaveCellSelection });
