// Tables on the board: creation, whole-table styles and block types, added
// rows and columns, side drags that resize the first or last column and
// corner drags that zoom the table, the size sync that keeps the stored size
// equal to the measured table (outside undo), and the cell editor overlay.

import type Konva from 'konva';
import type { Transaction } from '@tiptap/pm/state';
import type * as Y from 'yjs';
import { allCells, applyCellStyle, toggleCellsBlockType, type CellBlockType, type CellFormattingState, type CellStyle } from '$lib/editor/nodes/table';
import {
  appendTableLine,
  emptyTableDocument,
  resizeTableEdge,
  resizeTableModelEdge,
  tableFormattingState,
  transformTableFragment,
  type TableEdge,
  type TableModel
} from '$lib/editor/schema/small';
import { elementTableFragment, insertElement, whiteboardTableSizeOrigin } from '../model/document';
import { NODE_NAMES } from '../render/element-base';
import { buildTableNode } from '../render/table-node';
import { layoutTableElement, tableScaleOf, tableTextTheme } from '../render/table';
import type { Point } from '../geometry/shapes';
import { FALLBACK_ACCENT, TableEditorOverlay } from '../overlays/table-editor-overlay';
import { inputOf } from './input';
import { editedPlacement, redrawEdited, type EditedHost } from './text-editing';
import type { BoardOperations } from './operations';
import type { ControllerCore } from './core';

export const NEW_TABLE_SIZE = { width: 480, height: 120 } as const;
export const TABLE_SCALE_RANGE = { min: 0.2, max: 8 } as const;
export const TABLE_SIZE_TOLERANCE = 0.5;
export const TABLE_EDITOR_FAILED = '[whiteboard] éditeur de tableau non ouvert :';

export type TableEditor = { id: string; overlay: TableEditorOverlay; undoManager: Y.UndoManager; offWheel: () => void };
export type TableEditorChange = { id: string; editor: TableEditorOverlay['editor']; element: HTMLElement } | null;

const clamp = (value: number, min: number, max: number): number => Math.min(max, Math.max(min, value));
const storedSize = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) && value !== 0 ? value : 1);

/** What the table editor needs of the board view; the controller passes itself. */
export interface TablesHost
  extends EditedHost, Pick<
    ControllerCore,
    'destroyed' | 'doc' | 'drawElements' | 'drawOverlay' | 'editingTableId' | 'elementMap' | 'elements' | 'history' | 'hooks' |
    'localOrigin' | 'nodes' | 'options' | 'readonly' | 'selectedIds' | 'snapshot' | 'transformer'
  > {
  closeEditors(): void;
  readonly editorLayerEl: HTMLElement | null;
  restack(): void;
  returnFocusToCanvas(): void;
  readonly binding: {
    rebuildNode(id: string, draw?: boolean): void;
    themeAccent(): string | undefined;
  };
  readonly selection: {
    refresh(): void;
  };
  readonly tools: {
    backToSelect(id?: string): void;
  };
}

export class Tables {
  tableEditor: TableEditor | null = null;
  readonly pendingTableSizes = new Set<string>();
  private tableSizeFrame = 0;
  /** The side anchor of the running transform, read when it starts. */
  private edge: TableEdge | null = null;

  constructor(private readonly c: TablesHost) {
    c.hooks.nodesChanged.add((ids) => this.afterNodesChanged(ids));
    c.hooks.destroying.add(() => this.destroy());
    c.transformer.on('transformstart.wbtables', () => {
      this.edge = this.tableEdgeAnchor();
    });
    c.transformer.on('transform.wbtables', () => this.relayoutTableLive());
    c.transformer.on('transformend.wbtables', () => {
      // The commit of the transform end has read the anchor by now.
      queueMicrotask(() => (this.edge = null));
    });
  }

  operations(): Partial<BoardOperations> {
    return {
      createTable: (point) => {
        this.createTable(point);
      },
      openTableEditor: (id, client) => {
        this.openTableEditor(id, client);
      },
      resizeTable: (id, node, scaleX, _scaleY, patch) => this.commitTableTransform(id, node, scaleX, patch)
    };
  }

  // Creating and editing whole tables

  createTable(point: Point): string {
    const c = this.c;
    if (c.readonly || c.destroyed) return '';
    let id = '';
    c.history.atomic(() => {
      id = insertElement(
        c.doc,
        { type: 'table', x: point.x - NEW_TABLE_SIZE.width / 2, y: point.y - NEW_TABLE_SIZE.height / 2, ...NEW_TABLE_SIZE, tableJson: emptyTableDocument() },
        c.localOrigin
      );
    });
    c.tools.backToSelect(id);
    this.scheduleTableSize(id);
    // At a key typed before the frame, the editor takes that key's character.
    inputOf(c)?.keys.openEditorSoon(() => {
      if (!c.destroyed && c.elements.has(id) && this.openTableEditor(id, null, { editFirstCell: true })) this.tableEditor?.overlay.takeKeys();
    });
    return id;
  }

  private fragmentOf(id: string): Y.XmlFragment | null {
    const map = this.c.elementMap(id);
    return map ? elementTableFragment(map) : null;
  }

  tableStyleOf(id: string): CellFormattingState | null {
    const fragment = this.fragmentOf(id);
    return fragment ? tableFormattingState(fragment) : null;
  }

  /** Runs one edit over all cells of every selected table, all tables in one undo step. */
  editSelectedTables(edit: (tr: Transaction) => void): boolean {
    const c = this.c;
    if (c.readonly || c.destroyed) return false;
    const tables = [...c.selectedIds()].map((id) => ({ id, fragment: this.fragmentOf(id) })).filter((t): t is { id: string; fragment: Y.XmlFragment } => t.fragment !== null);
    if (tables.length === 0) return false;
    inputOf(c)?.ops.finishNudge();
    let changed = false;
    c.history.atomic(() => {
      for (const table of tables) if (transformTableFragment(table.fragment, edit, c.localOrigin)) changed = true;
    });
    for (const table of tables) this.scheduleTableSize(table.id);
    return changed;
  }

  applyTableStyle(style: Partial<CellStyle>): boolean {
    return this.editSelectedTables((tr) => applyCellStyle(tr, allCells(tr.doc), style));
  }

  setTableBlockType(type: CellBlockType): boolean {
    return this.editSelectedTables((tr) => toggleCellsBlockType(tr, allCells(tr.doc), type));
  }

  addTableLine(kind: string): boolean {
    const c = this.c;
    const ids = [...c.selectedIds()];
    if (c.readonly || c.destroyed || ids.length !== 1) return false;
    const fragment = this.fragmentOf(ids[0]);
    if (!fragment) return false;
    inputOf(c)?.ops.finishNudge();
    let added = false;
    c.history.atomic(() => {
      added = appendTableLine(fragment, kind === 'row' ? 'row' : 'column', c.localOrigin);
    });
    if (added) this.scheduleTableSize(ids[0]);
    return added;
  }

  // Transforms

  tableEdgeAnchor(): TableEdge | null {
    const nodes = this.c.transformer.nodes();
    if (nodes.length !== 1 || nodes[0].getAttr('wbType') !== 'table') return null;
    const anchor = this.c.transformer.getActiveAnchor();
    return anchor === 'middle-left' ? 'first' : anchor === 'middle-right' ? 'last' : null;
  }

  /**
   * Completes what a finished transform of a table writes: a side drag widens
   * or narrows the edge column in the stored table, a corner drag zooms it.
   */
  commitTableTransform(id: string, node: Konva.Node, scaleX: number, patch: Record<string, unknown>): void {
    const c = this.c;
    const map = c.elementMap(id);
    if (!map) return;
    const width = storedSize(map.get('width'));
    const height = storedSize(map.get('height'));
    const scale = tableScaleOf({ scale: map.get('scale') });
    const edge = this.edge ?? this.tableEdgeAnchor();
    const fragment = elementTableFragment(map);
    const r = Math.abs(scaleX);
    if (edge && fragment) {
      const applied = resizeTableEdge(fragment, edge, (width * r - width) / scale, c.localOrigin);
      const newWidth = width + applied * scale;
      const x = Number(map.get('x')) || 0;
      patch.width = newWidth;
      patch.x = edge === 'first' ? x + width - newWidth : x;
      patch.y = Number(map.get('y')) || 0;
      patch.rotation = Number(map.get('rotation')) || 0;
    } else {
      const next = clamp(scale * (r || 1), TABLE_SCALE_RANGE.min, TABLE_SCALE_RANGE.max);
      patch.scale = next;
      patch.width = width * (next / scale);
      patch.height = height * (next / scale);
    }
    void node;
    this.scheduleTableSize(id);
  }

  /** During a side drag the table is drawn with its edge column already resized, counter-scaled so its text keeps its size. */
  relayoutTableLive(): void {
    const c = this.c;
    const edge = this.edge;
    const node = c.transformer.nodes()[0] as Konva.Group | undefined;
    if (!edge || !node || c.transformer.nodes().length !== 1) return;
    const id = node.id();
    const element = c.snapshot(id);
    if (!element || element.type !== 'table' || !element.table) return;
    const width = storedSize(element.width);
    const scale = tableScaleOf(element);
    const r = node.scaleX() || 1;
    const model = resizeTableModelEdge(element.table as TableModel, edge, (width * Math.abs(r) - width) / scale);
    const drawn = buildTableNode({ ...element, table: model }, { accentColor: c.binding.themeAccent() ?? null }, c.editingTableId === id);
    drawn.scaleX(scale / r);
    node.findOne(`.${NODE_NAMES.table}`)?.destroy();
    node.add(drawn);
    drawn.moveToBottom();
  }

  // Size sync

  scheduleTableSize(id: string): void {
    this.pendingTableSizes.add(id);
    if (this.tableSizeFrame || this.c.destroyed) return;
    this.tableSizeFrame = requestAnimationFrame(() => {
      this.tableSizeFrame = 0;
      this.syncTableSizes();
    });
  }

  syncTableSizes(): void {
    const c = this.c;
    const ids = [...this.pendingTableSizes];
    this.pendingTableSizes.clear();
    if (c.destroyed || c.readonly || ids.length === 0) return;
    c.doc.transact(() => {
      for (const id of ids) {
        const map = c.elementMap(id);
        if (!map || map.get('type') !== 'table') continue;
        const element = c.snapshot(id)!;
        const layout = layoutTableElement(element);
        const scale = tableScaleOf(element);
        const width = layout.width * scale;
        const height = layout.height * scale;
        const stored = (key: string) => Number(map.get(key)) || 0;
        if (width > 0 && Math.abs(width - stored('width')) > TABLE_SIZE_TOLERANCE) map.set('width', width);
        if (height > 0 && Math.abs(height - stored('height')) > TABLE_SIZE_TOLERANCE) map.set('height', height);
      }
    }, whiteboardTableSizeOrigin);
  }

  // The cell editor

  openTableEditor(id: string, cellPoint: Point | null = null, options: { editFirstCell?: boolean } = {}): boolean {
    const c = this.c;
    const layer = c.editorLayerEl;
    if (c.destroyed || c.readonly || !layer) return false;
    const open = this.tableEditor;
    if (open && open.id === id) {
      if (!open.overlay.focused) this.selectCell(open.overlay, cellPoint);
      return true;
    }
    c.closeEditors();
    const fragment = this.fragmentOf(id);
    if (!fragment || !c.nodes.get(id)) return false;
    c.history.begin();
    let overlay: TableEditorOverlay | null = null;
    try {
      const made: TableEditorOverlay = new TableEditorOverlay({
        layer,
        fragment,
        theme: tableTextTheme(),
        accent: c.binding.themeAccent() ?? FALLBACK_ACCENT,
        onExit: () => {
          if (this.tableEditor?.overlay === made) this.closeTableEditor();
        }
      });
      overlay = made;
      const undoManager = made.undoManager;
      const wheel = (event: WheelEvent) => inputOf(c)?.page.onEditorWheel(event, null);
      made.element.addEventListener('wheel', wheel, { passive: false });
      c.history.trackOrigin(undoManager);
      this.tableEditor = { id, overlay: made, undoManager, offWheel: () => made.element.removeEventListener('wheel', wheel) };
      c.editingTableId = id;
      c.binding.rebuildNode(id, false);
      c.restack();
      c.selection.refresh();
      c.transformer.forceUpdate();
      this.placeTableEditor();
      c.drawElements();
      c.drawOverlay();
    } catch (error) {
      console.warn(TABLE_EDITOR_FAILED, error);
      if (this.tableEditor) this.closeTableEditor();
      else {
        overlay?.destroy();
        c.history.end();
      }
      return false;
    }
    c.options.onTableEditorChange?.({ id, editor: overlay.editor, element: overlay.element } satisfies TableEditorChange);
    if (options.editFirstCell) overlay.focus();
    else this.selectCell(overlay, cellPoint);
    return true;
  }

  /** The cell under the point selected; the overlay has the keys on the next frame, or at once for a key typed before. */
  private selectCell(overlay: TableEditorOverlay, cellPoint: Point | null): void {
    overlay.selectCellAt(cellPoint);
    inputOf(this.c)?.keys.openEditorSoon(() => {
      if (this.tableEditor?.overlay === overlay) overlay.takeKeys();
    });
  }

  placeTableEditor(): void {
    const c = this.c;
    const editor = this.tableEditor;
    if (!editor || c.destroyed) return;
    const element = c.snapshot(editor.id);
    if (!element) return;
    editor.overlay.place(editedPlacement(c, editor.id, element), tableScaleOf(element));
  }

  closeTableEditor(): void {
    const c = this.c;
    const editor = this.tableEditor;
    if (!editor) return;
    this.tableEditor = null;
    c.editingTableId = null;
    editor.offWheel();
    editor.overlay.destroy();
    c.history.untrackOrigin(editor.undoManager);
    c.history.end();
    c.options.onTableEditorChange?.(null);
    if (c.destroyed) return;
    c.returnFocusToCanvas();
    if (c.elements.has(editor.id)) this.scheduleTableSize(editor.id);
    redrawEdited(c, editor.id);
    c.drawElements();
    c.drawOverlay();
  }

  private afterNodesChanged(ids: ReadonlySet<string>): void {
    const editor = this.tableEditor;
    if (!editor || !ids.has(editor.id)) return;
    if (!this.c.elements.has(editor.id)) this.closeTableEditor();
    else this.placeTableEditor();
  }

  destroy(): void {
    if (this.tableSizeFrame) cancelAnimationFrame(this.tableSizeFrame);
    this.tableSizeFrame = 0;
    this.pendingTableSizes.clear();
    if (this.tableEditor) this.closeTableEditor();
    this.c.transformer.off('.wbtables');
  }
}
