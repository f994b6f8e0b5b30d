// Commands on the selection: stacking order, lock, group and ungroup,
// duplication, mirroring, and the cloning every copy goes through (duplicate,
// Alt-drag copy, paste). One command is one undo step and one transaction
// with the local origin; a command that changes nothing writes nothing.

import { elementCopySnapshot, insertElement, maxElementZ, minElementZ, newElementId, type WhiteboardElement } from '../model/document';
import { frameCapturedIds, nextFrameName, sortByStacking, stackingForNewFrame, stepStacking, uniqueName, type StackingItem, type FrameItem } from '../model/frames';
import { remapPastedElements } from '../clipboard/format';
import { mirrorAnchor, mirrorPlacement, mirrorPoints, pointsBounds, repeatDuplicateOffset, unionRect, type FlipAxis, type LastDuplication } from '../geometry/viewport';
import { elementRect, isFiniteBox, type Box } from '../render/appearance';
import type { Point } from '../geometry/shapes';
import type { Side } from '../geometry/outlines';
import { boardOps, finite, isMindmapNode, nonEmpty, num } from './command-kit';
import type { BoardOperations } from './operations';
import type { ControllerCore } from './core';

export type Reorder = 'forward' | 'backward' | 'front' | 'back';
export const DUPLICATE_OFFSET = 16;

const SIDES: ReadonlySet<string> = new Set(['top', 'right', 'bottom', 'left']);

/** New z values for moving `selected` (sorted by z) to the front or the back of a board whose z run from `min` to `max`. */
export function frontBackChanges(selected: readonly { id: string; z?: number }[], kind: 'front' | 'back', min: number, max: number): { id: string; z: number }[] {
  const sorted = sortByStacking(selected);
  const start = kind === 'front' ? max + 1 : min - sorted.length;
  return sorted.map((item, i) => ({ id: item.id, z: start + i }));
}

/** What the selection commands need of the board view; the controller passes itself. */
export interface CommandsHost
  extends Pick<
    ControllerCore,
    'destroyed' | 'doc' | 'elementMap' | 'elements' | 'history' | 'localOrigin' | 'nodes' | 'notify' | 'readonly' | 'rectOf' | 'snapshot' |
    'transact' | 'updateDraggable'
  > {
  notifyLocked(count: number): void;
  readonly connectors: {
    connectorZ(fromId: string | null, toId: string | null): { z?: number };
  };
  readonly frames: {
    frameItems(options?: { connectors?: boolean }): FrameItem[];
    frameNames(exceptId?: string | null): string[];
  };
  readonly selection: {
    exitGroupFocus(): void;
    readonly ids: ReadonlySet<string>;
    refreshTransformer(): void;
    selectIds(ids: Iterable<string>): void;
  };
}

export class SelectionCommands {
  lastDuplicate: LastDuplication | null = null;

  constructor(private readonly c: CommandsHost) {}

  private get idle(): boolean {
    return !this.c.readonly && !this.c.destroyed;
  }

  /** One undo step of its own: a running keyboard nudge closes its step first (the screens' menus call these too). */
  private step(fn: () => void): void {
    boardOps(this.c).finishNudge();
    this.c.history.atomic(fn);
  }

  /** The selected ids whose element still exists. */
  existing(): string[] {
    return [...this.c.selection.ids].filter((id) => this.c.elements.has(id));
  }

  // Stacking

  reorder(kind: Reorder): void {
    if (kind === 'front' || kind === 'back') this.reorderSelection(kind);
    else this.stepSelection(kind);
  }

  reorderSelection(kind: 'front' | 'back'): void {
    const c = this.c;
    if (!this.idle) return;
    const selected = this.existing().map((id) => ({ id, z: num(c.elementMap(id)!.get('z')) }));
    if (selected.length === 0) return;
    const changes = frontBackChanges(selected, kind, minElementZ(c.doc), maxElementZ(c.doc));
    this.writeZ(changes);
  }

  stepSelection(direction: 'forward' | 'backward'): void {
    const c = this.c;
    if (!this.idle || c.selection.ids.size === 0) return;
    const items: StackingItem[] = [];
    for (const [id, map] of c.elements.entries()) {
      const groupId = map.get('groupId');
      const rect = c.rectOf(id);
      items.push({
        id,
        z: num(map.get('z')),
        groupId: typeof groupId === 'string' && groupId !== '' ? groupId : null,
        rect: isFiniteBox(rect) ? rect : { x: 0, y: 0, width: 0, height: 0 }
      });
    }
    this.writeZ(stepStacking(items, new Set(this.existing()), direction));
  }

  private writeZ(changes: readonly { id: string; z: number }[]): void {
    const c = this.c;
    const real = changes.filter(({ id, z }) => c.elementMap(id) && num(c.elementMap(id)!.get('z'), NaN) !== z);
    if (real.length === 0) return;
    this.step(() =>
      c.transact(() => {
        for (const { id, z } of real) c.elementMap(id)?.set('z', z);
      })
    );
  }

  // Lock and groups

  toggleLockSelection(): void {
    const c = this.c;
    if (!this.idle) return;
    const ids = this.existing();
    if (ids.length === 0) return;
    const lock = !ids.every((id) => c.elementMap(id)!.get('locked') === true);
    this.step(() =>
      c.transact(() => {
        for (const id of ids) c.elementMap(id)!.set('locked', lock);
      })
    );
    c.updateDraggable();
    c.selection.refreshTransformer();
    c.notify(lock ? 'Verrouillé' : 'Déverrouillé');
  }

  groupSelection(): void {
    const c = this.c;
    if (!this.idle) return;
    const ids = this.existing();
    if (ids.length < 2) return;
    c.selection.exitGroupFocus();
    const groupId = newElementId();
    this.step(() =>
      c.transact(() => {
        for (const id of ids) c.elementMap(id)!.set('groupId', groupId);
      })
    );
    c.selection.refreshTransformer();
  }

  ungroupSelection(): void {
    const c = this.c;
    if (!this.idle || c.selection.ids.size === 0) return;
    c.selection.exitGroupFocus();
    const grouped = this.existing().filter((id) => c.elementMap(id)!.has('groupId'));
    if (grouped.length > 0) {
      this.step(() =>
        c.transact(() => {
          for (const id of grouped) c.elementMap(id)!.delete('groupId');
        })
      );
    }
    c.selection.refreshTransformer();
  }

  // Duplication and cloning

  positionOf(id: string): Point | null {
    const map = this.c.elementMap(id);
    if (!map || map.get('type') === 'connector') return null;
    return { x: num(map.get('x')), y: num(map.get('y')) };
  }

  /** Copy records of the selected elements that exist, in selection order. */
  selectionCopies(): WhiteboardElement[] {
    return this.copiesOf(this.c.selection.ids);
  }

  /** Copy records (tables with their content) of the ids whose element exists. */
  copiesOf(ids: Iterable<string>): WhiteboardElement[] {
    const out: WhiteboardElement[] = [];
    for (const id of ids) {
      const map = this.c.elementMap(id);
      if (!map) continue;
      const copy = elementCopySnapshot(map);
      copy.id = id;
      out.push(copy);
    }
    return out;
  }

  duplicateSelection(): void {
    const c = this.c;
    if (!this.idle || c.selection.ids.size === 0) return;
    boardOps(c).finishNudge();
    const repeat = repeatDuplicateOffset(this.lastDuplicate, c.selection.ids, (id) => this.positionOf(id));
    const offset = repeat ?? { x: DUPLICATE_OFFSET, y: DUPLICATE_OFFSET };
    const copies = this.selectionCopies();
    const ids = new Set(copies.map((copy) => copy.id));
    const kept = copies.filter((e) => !(e.type === 'connector' && e.mindmap === true && !(ids.has(e.from as string) && ids.has(e.to as string))));
    if (kept.length === 0) return;
    c.history.atomic(() => {
      const clones = this.cloneFromSnapshots(kept, offset.x, offset.y);
      c.selection.selectIds(clones);
      this.lastDuplicate = { sourceIds: kept.map((copy) => copy.id), cloneIds: clones };
    });
  }

  /**
   * Adds copies of element records moved by (dx, dy) in one transaction
   * (the caller opens the undo step): new ids, groups and connector ends
   * remapped, stacked above everything in the sources' order, frames named
   * apart and stacked behind what they enclose. The new ids, in record order.
   */
  cloneFromSnapshots(records: readonly WhiteboardElement[], dx: number, dy: number): string[] {
    const c = this.c;
    if (records.length === 0 || c.destroyed) return [];
    const { elements } = remapPastedElements(records, { dx, dy, genId: newElementId });
    const order = records
      .map((record, at) => ({ at, z: num(record.z) }))
      .sort((a, b) => a.z - b.z || a.at - b.at)
      .map(({ at }) => at);
    const names = c.frames.frameNames();
    const cloneIds = new Set(elements.map((e) => e.id));
    const frames = elements.filter((e) => e.type === 'frame');
    // The board's items are read before the clones exist; the clones' own boxes come from their records.
    const boardItems = frames.length > 0 ? c.frames.frameItems({ connectors: true }) : [];
    c.transact(() => {
      let z = maxElementZ(c.doc);
      for (const at of order) {
        const clone = elements[at];
        if (clone.type === 'frame') {
          const name = typeof clone.name === 'string' ? clone.name.trim() : '';
          clone.name = name === '' ? nextFrameName(names) : uniqueName(name, names);
          names.push(clone.name as string);
        }
        insertElement(c.doc, { ...clone, z: ++z }, c.localOrigin);
      }
      if (frames.length > 0) {
        const withConnectors = [...boardItems];
        for (const e of elements) {
          const rect = elementRect(e);
          if (!isFiniteBox(rect)) continue;
          const groupId = typeof e.groupId === 'string' && e.groupId !== '' ? e.groupId : null;
          withConnectors.push({ id: e.id, z: num(c.elementMap(e.id)?.get('z')), rect, isFrame: e.type === 'frame', locked: false, groupId });
        }
        const plain = withConnectors.filter((item) => c.elementMap(item.id)?.get('type') !== 'connector');
        for (const frame of frames) {
          const rect = elementRect(frame);
          if (!isFiniteBox(rect)) continue;
          if (frameCapturedIds(frame.id, rect, plain).some((id) => cloneIds.has(id))) continue;
          const others = withConnectors.filter((item) => item.id !== frame.id);
          const stacked = stackingForNewFrame(rect, others);
          if (stacked === undefined) continue;
          c.elementMap(frame.id)?.set('z', stacked);
          const item = withConnectors.find((entry) => entry.id === frame.id);
          if (item) item.z = stacked;
        }
      }
      // The clones exist by now, so a cloned connector stacks under the clones it joins.
      for (const e of elements) {
        if (e.type !== 'connector') continue;
        const wanted = c.connectors.connectorZ(nonEmpty(e.from) ? e.from : null, nonEmpty(e.to) ? e.to : null).z;
        if (finite(wanted)) c.elementMap(e.id)?.set('z', wanted);
      }
    });
    return elements.map((e) => e.id);
  }

  // Mirroring

  /** The element's box in its own frame: its stored size when it has one, else its drawn node's, untransformed. */
  localBox(id: string): Box | null {
    const map = this.c.elementMap(id);
    const node = this.c.nodes.get(id);
    if (!map) return null;
    const width = map.get('width');
    const height = map.get('height');
    if (finite(width) && finite(height)) return { x: 0, y: 0, width, height };
    if (!node) return null;
    const box = node.getClientRect({ skipTransform: true, skipShadow: true, skipStroke: true });
    if (!isFiniteBox(box) || (box.width === 0 && box.height === 0)) return null;
    return box;
  }

  flipSelection(axis: FlipAxis): void {
    const c = this.c;
    if (!this.idle || c.selection.ids.size === 0) return;
    boardOps(c).finishNudge();
    let locked = 0;
    const ids: string[] = [];
    for (const id of this.existing()) {
      const map = c.elementMap(id)!;
      if (map.get('type') === 'connector') continue;
      if (map.get('locked') === true) locked++;
      else ids.push(id);
    }
    if (locked > 0) c.notifyLocked(locked);
    const union = unionRect(ids.map((id) => c.rectOf(id)));
    if (!union) return;
    const line = axis === 'horizontal' ? union.x + union.width / 2 : union.y + union.height / 2;
    const flipped = new Set(ids);
    // The maps' re-layout belongs to the same undo step as the flip.
    c.history.atomic(() => {
      c.transact(() => {
        for (const id of ids) this.flipElement(id, line, axis);
        this.flipConnectorEnds(flipped, line, axis);
      });
      const nodes = ids.filter((id) => isMindmapNode(c.snapshot(id)));
      if (nodes.length > 0) boardOps(c).layoutMindmaps(nodes);
    });
  }

  flipElement(id: string, line: number, axis: FlipAxis): void {
    const c = this.c;
    const map = c.elementMap(id);
    if (!map) return;
    const type = map.get('type');
    const patch: Record<string, unknown> = {};
    let localCenter: Point;
    if (type === 'draw') {
      const raw = map.get('points');
      const points = Array.isArray(raw) ? raw.map((v) => num(v)) : [];
      const bounds = pointsBounds(points);
      if (!bounds) return;
      localCenter = { x: bounds.x + bounds.width / 2, y: bounds.y + bounds.height / 2 };
      patch.points = mirrorPoints(points, axis);
    } else {
      const box = this.localBox(id);
      if (!box) return;
      localCenter = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
      if (type === 'shape' || type === 'image') {
        const flag = axis === 'horizontal' ? 'flipX' : 'flipY';
        patch[flag] = map.get(flag) !== true;
      }
    }
    Object.assign(patch, mirrorPlacement({ x: num(map.get('x')), y: num(map.get('y')), rotation: num(map.get('rotation')), localCenter }, line, axis));
    for (const [key, value] of Object.entries(patch)) map.set(key, value);
  }

  flipConnectorEnds(flipped: ReadonlySet<string>, line: number, axis: FlipAxis): void {
    const c = this.c;
    const selected = c.selection.ids;
    for (const [id, map] of c.elements.entries()) {
      if (map.get('type') !== 'connector' || map.get('mindmap') === true) continue;
      const patch: Record<string, unknown> = {};
      const free = selected.has(id) && map.get('locked') !== true;
      for (const [end, anchorKey, tKey, xKey, yKey] of [
        ['from', 'fromAnchor', 'fromT', 'x1', 'y1'],
        ['to', 'toAnchor', 'toT', 'x2', 'y2']
      ] as const) {
        const target = map.get(end);
        if (nonEmpty(target)) {
          const side = map.get(anchorKey);
          if (!flipped.has(target) || typeof side !== 'string' || !SIDES.has(side)) continue;
          const mirrored = mirrorAnchor(side as Side, num(map.get(tKey), 0.5), axis);
          patch[anchorKey] = mirrored.side;
          patch[tKey] = mirrored.t;
        } else if (free) {
          const key = axis === 'horizontal' ? xKey : yKey;
          patch[key] = 2 * line - num(map.get(key));
        }
      }
      for (const [key, value] of Object.entries(patch)) map.set(key, value);
    }
  }
}

/** The keyboard's selection commands. */
export const commandOperations = (commands: SelectionCommands): Partial<BoardOperations> => ({
  duplicate: () => commands.duplicateSelection(),
  reorder: (kind) => commands.reorder(kind),
  group: () => commands.groupSelection(),
  ungroup: () => commands.ungroupSelection(),
  toggleLock: () => commands.toggleLockSelection(),
  flip: (axis) => commands.flipSelection(axis)
});
