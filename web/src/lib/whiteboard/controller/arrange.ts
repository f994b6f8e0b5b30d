// Arranging, aligning and distributing the selection as units: a group moves
// as one, a frame carries what it holds (so its content is no unit of its
// own), and a mind-map node below another selected node moves with its
// branch. Each command is one undo step, and one that moves nothing writes
// nothing.

import { frameCapturedIds, nestedFrameContent, dropUnitsCarriedByFrames, FRAME_MARGIN, type FrameItem } from '../model/frames';
import { arrangeInGrid, colorSortKey, elementColor, type ArrangeUnit } from '../model/reading-order';
import { unionRect } from '../geometry/viewport';
import type { Rect } from '../geometry/outlines';
import { selectionUnits } from './marquee';
import { alignMoves, distributeMoves, type AlignEdge } from './styling';
import { boardOps, gestureBusy, isMindmapNode, nonEmpty } from './command-kit';
import { mindmapTopMost, type MindmapNode } from '../model/mindmap';
import type { UnitMove } from './frames';
import type { ControllerCore } from './core';
import type { Box } from '../render/appearance';

export type ArrangeMode = 'grid' | 'color';
export type Unit = { ids: string[]; rect: Rect; color?: string };
export type ArrangePlan = { units: Unit[]; origin: { x: number; y: number }; frame: { id: string; rect: Rect; locked: boolean } | null };

const EPSILON = 1e-6;
/** A frame grows only when it lacks more than this. */
const GROW_SLACK = 0.5;

/** The frame size the arranged units need (its margin past the last one), for each side that grows. */
export function frameGrowth(frame: Rect, units: readonly Unit[], moves: readonly UnitMove[]): { width?: number; height?: number } {
  let right = -Infinity;
  let bottom = -Infinity;
  const byUnit = new Map(moves.map((move) => [move.ids, move]));
  units.forEach((unit) => {
    const move = byUnit.get(unit.ids);
    right = Math.max(right, unit.rect.x + unit.rect.width + (move?.dx ?? 0));
    bottom = Math.max(bottom, unit.rect.y + unit.rect.height + (move?.dy ?? 0));
  });
  const out: { width?: number; height?: number } = {};
  const width = right + FRAME_MARGIN - frame.x;
  const height = bottom + FRAME_MARGIN - frame.y;
  if (width > frame.width + GROW_SLACK) out.width = width;
  if (height > frame.height + GROW_SLACK) out.height = height;
  return out;
}

/** What arranging, aligning and distributing need of the board view; the controller passes itself. */
export interface ArrangeHost
  extends Pick<
    ControllerCore,
    'destroyed' | 'elementMap' | 'gesture' | 'history' | 'readonly' | 'snapshot' | 'stage' | 'transact'
  > {
  readonly frames: {
    bodyRectOf(id: string): Box | null;
    frameItems(options?: { connectors?: boolean }): FrameItem[];
    frameRectOf(id: string): Box | null;
    moveUnits(list: readonly UnitMove[]): void;
    soleSelectedFrame(): string | null;
  };
  readonly mindmaps: {
    mindmapNodesCached(): MindmapNode[];
  };
  readonly selection: {
    readonly ids: ReadonlySet<string>;
  };
}

export class BoardArrange {
  constructor(private readonly c: ArrangeHost) {}

  unitColor(ids: readonly string[]): string | undefined {
    for (const id of ids) {
      const snapshot = this.c.snapshot(id);
      const color = snapshot ? elementColor(snapshot) : undefined;
      if (color !== undefined && colorSortKey(color) !== null) return color;
    }
    return undefined;
  }

  unitsOf(ids: readonly string[]): Unit[] {
    const c = this.c;
    const singles: Unit[] = [];
    const groups = new Map<string, string[]>();
    for (const id of ids) {
      const group = c.elementMap(id)?.get('groupId');
      if (nonEmpty(group)) {
        const members = groups.get(group);
        if (members) members.push(id);
        else groups.set(group, [id]);
        continue;
      }
      const rect = c.frames.bodyRectOf(id);
      if (rect) singles.push({ ids: [id], rect });
    }
    for (const members of groups.values()) {
      const rect = unionRect(members.map((id) => c.frames.bodyRectOf(id)));
      if (rect) singles.push({ ids: members, rect });
    }
    for (const unit of singles) {
      const color = this.unitColor(unit.ids);
      if (color !== undefined) unit.color = color;
    }
    return singles;
  }

  /** With two or more mind-map nodes, a unit made only of nodes below another one of them moves with that branch. */
  unitsNotCarriedByBranch(units: readonly Unit[]): Unit[] {
    const c = this.c;
    const nodes = new Set(units.flatMap((unit) => unit.ids).filter((id) => isMindmapNode(c.snapshot(id))));
    if (nodes.size < 2) return [...units];
    const movers = new Set(mindmapTopMost(c.mindmaps.mindmapNodesCached(), nodes));
    return units.filter((unit) => !unit.ids.every((id) => nodes.has(id) && !movers.has(id)));
  }

  /** The selection's movable units for arrange, align and distribute. */
  commandUnits(): Unit[] {
    const c = this.c;
    let units: Unit[] = selectionUnits(c.selection.ids, (id) => c.snapshot(id), (id) => c.frames.bodyRectOf(id));
    if (units.some((unit) => unit.ids.some((id) => c.elementMap(id)?.get('type') === 'frame'))) {
      units = dropUnitsCarriedByFrames(units, c.frames.frameItems());
    }
    return this.unitsNotCarriedByBranch(units);
  }

  arrangePlan(): ArrangePlan | null {
    const c = this.c;
    const frameId = c.frames.soleSelectedFrame();
    if (frameId) {
      const rect = c.frames.frameRectOf(frameId);
      if (!rect) return null;
      const items = c.frames.frameItems();
      const direct = frameCapturedIds(frameId, rect, items);
      const innerFrames = direct.filter((id) => c.elementMap(id)?.get('type') === 'frame');
      const nested = new Set(nestedFrameContent(innerFrames, items));
      const units = this.unitsNotCarriedByBranch(this.unitsOf(direct.filter((id) => !nested.has(id))));
      if (units.length === 0) return null;
      return {
        units,
        origin: { x: rect.x + FRAME_MARGIN, y: rect.y + FRAME_MARGIN },
        frame: { id: frameId, rect, locked: c.elementMap(frameId)?.get('locked') === true }
      };
    }
    const units = this.commandUnits();
    if (units.length < 2) return null;
    for (const unit of units) {
      const color = this.unitColor(unit.ids);
      if (color !== undefined) unit.color = color;
    }
    const union = unionRect(units.map((unit) => unit.rect))!;
    return { units, origin: { x: union.x, y: union.y }, frame: null };
  }

  /** Lays the selection (or a sole selected frame's content) out in a grid; false when nothing can be arranged. */
  arrangeSelection(mode: ArrangeMode | string): boolean {
    const c = this.c;
    if (c.readonly || c.destroyed) return false;
    const ops = boardOps(c);
    ops.finishNudge();
    if (gestureBusy(c)) return false;
    ops.cancelImageCrop();
    const plan = this.arrangePlan();
    if (!plan) return false;
    const arrangeUnits: ArrangeUnit[] = plan.units;
    const moves: UnitMove[] = arrangeInGrid(arrangeUnits, plan.origin, { sortByColor: mode === 'color' });
    const frame = plan.frame && !plan.frame.locked && c.elementMap(plan.frame.id) ? plan.frame : null;
    const growth = frame ? frameGrowth(frame.rect, plan.units, moves) : {};
    const moving = moves.some((move) => Math.abs(move.dx) > EPSILON || Math.abs(move.dy) > EPSILON);
    if (!moving && growth.width === undefined && growth.height === undefined) return true;
    c.history.atomic(() =>
      c.transact(() => {
        c.frames.moveUnits(moves);
        const map = frame ? c.elementMap(frame.id) : null;
        if (map && growth.width !== undefined) map.set('width', growth.width);
        if (map && growth.height !== undefined) map.set('height', growth.height);
      })
    );
    return true;
  }

  alignSelection(edge: AlignEdge): void {
    if (this.c.readonly || this.c.destroyed) return;
    boardOps(this.c).finishNudge();
    this.writeMoves(alignMoves(this.commandUnits(), edge));
  }

  distributeSelection(axis: string): void {
    if (this.c.readonly || this.c.destroyed) return;
    boardOps(this.c).finishNudge();
    this.writeMoves(distributeMoves(this.commandUnits(), axis));
  }

  private writeMoves(moves: readonly UnitMove[]): void {
    if (!moves.some((move) => Math.abs(move.dx) > EPSILON || Math.abs(move.dy) > EPSILON)) return;
    this.c.history.atomic(() => this.c.frames.moveUnits(moves));
  }
}
