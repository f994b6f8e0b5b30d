// The tool in hand and what it creates: switching (stage drag for the hand,
// the resting cursor, the selection left behind), the sample element the
// style pill shows for a tool, the remembered tool styles, and the elements
// a click with a creation tool or a drop from the tool dock makes. After a
// creation the tool returns to select with the new element selected, unless
// the chain key is held.

import Konva from 'konva';
import { isShapeKind, type Point } from '../geometry/shapes';
import { creationRectFromDrag } from '../geometry/viewport';
import { insertElement, type ElementInput } from '../model/document';
import { nextFrameName } from '../model/frames';
import type { Box } from '../render/appearance';
import { buildShapePreview } from '../render/element-nodes';
import {
  loadToolDefaults,
  mergeToolDefaults,
  pickSketchStyle,
  pickTextStyle,
  saveToolDefaults,
  type StorageLike,
  type ToolDefaults,
  type ToolKind
} from '../tools/defaults';
import type { ControllerCore } from './core';
import type { GestureRecord, PointerMods } from './operations';
import type { SelectionModel } from './selection';

export const TOOL_DESCRIPTOR_ID = '__tool__';
export const DEFAULT_SIZES = {
  shape: { width: 120, height: 80 },
  note: { width: 180, height: 140 },
  frame: { width: 420, height: 300 }
} as const;
/** A press that moves less than this (view pixels) is a click. */
export const CLICK_THRESHOLD_PX = 6;
/** The frame tool's dashed box while it is dragged out. */
export const FRAME_PREVIEW_COLOR = '#9aa0a6';

export type EraserSettings = { radius: number; mode: string };

/** The group of remembered styles a tool draws with; null for tools without a style. */
export function toolGroupOf(tool: string): ToolKind | null {
  if (isShapeKind(tool)) return 'shape';
  switch (tool) {
    case 'note':
    case 'highlighter':
    case 'eraser':
    case 'text':
    case 'frame':
    case 'connector':
      return tool;
    case 'pen':
      return 'draw';
    default:
      return null;
  }
}

export const cursorForTool = (tool: string): string => (tool === 'pan' ? 'grab' : tool === 'select' ? 'default' : 'crosshair');

/** A sample element carrying the tool's styles, for the style pill while nothing is selected; null for tools without a style. */
export function toolDescriptor(tool: string, defaults: ToolDefaults, frameNames: () => Iterable<string> = () => []): Record<string, unknown> | null {
  const base = { id: TOOL_DESCRIPTOR_ID, x: 0, y: 0, z: 0 };
  if (isShapeKind(tool)) return { ...base, type: 'shape', shape: tool, width: 0, height: 0, ...defaults.shape };
  switch (tool) {
    case 'note':
      return { ...base, type: 'note', width: 0, height: 0, ...defaults.note };
    case 'pen':
    case 'eraser':
      return { ...base, type: 'draw', points: [], ...defaults.draw };
    case 'highlighter':
      return { ...base, type: 'draw', points: [], highlighter: true, ...defaults.highlighter };
    case 'text':
      return { ...base, type: 'text', text: '', width: 0, fontSize: 18, ...defaults.text };
    case 'frame':
      return { ...base, type: 'frame', name: nextFrameName(frameNames()), width: 0, height: 0, ...defaults.frame };
    case 'connector':
      return { ...base, type: 'connector', from: null, to: null, fromAnchor: null, toAnchor: null, x1: 0, y1: 0, x2: 0, y2: 0, ...defaults.connector };
    default:
      return null;
  }
}

/** The creation rectangle of a shape or frame gesture (Shift squares it, Alt draws from the centre). */
export const creationRectFor = (kind: 'shape' | 'frame', start: Point, end: Point, mods: Pick<PointerMods, 'shift' | 'alt'>, scale: number): Box =>
  creationRectFromDrag(start, end, {
    clickThreshold: CLICK_THRESHOLD_PX / (scale > 0 ? scale : 1),
    defaultSize: DEFAULT_SIZES[kind],
    square: mods.shift,
    fromCenter: mods.alt
  });

/** A new shape of a kind in a rectangle, styled by the shape tool's remembered style. */
export const shapeFromToolStyle = (kind: string, rect: Box, style: Readonly<Record<string, unknown>>): ElementInput => ({
  type: 'shape',
  shape: isShapeKind(kind) ? kind : 'rect',
  ...rect,
  fill: style.fill,
  stroke: style.stroke,
  strokeWidth: style.strokeWidth,
  strokeStyle: style.strokeStyle,
  ...pickSketchStyle(style),
  ...pickTextStyle(style)
});

/** The parts of the board view the tools read and write. */
type ToolsCore = Pick<
  ControllerCore,
  'clientToScene' | 'destroyed' | 'doc' | 'drawOverlay' | 'elements' | 'gesture' | 'history' | 'localOrigin' | 'overlayLayer' | 'readonly' | 'scale' |
  'stage' | 'stageContainer' | 'tool' | 'updateDraggable'
>;

export type ToolsHost = {
  core: ToolsCore;
  selection: Pick<SelectionModel, 'clear' | 'exitGroupFocus' | 'selectIds'>;
  /** The chain key is held: creations keep the tool (and the hold records them). */
  chainHold(): { created: boolean } | null;
  /** Adds a frame over `rect` named and stacked among the board's frames; its id (the caller opens the undo step). */
  addFrame(rect: Box): string;
  /** Tells the host about a tool it did not choose itself. */
  notifyTool(tool: string): void;
  /** The pan key is held: the board shows the hand whatever the tool. */
  spacePan?: () => boolean;
  /** Runs before a tool change: what the old tool left open ends here. */
  leaving?: (next: string) => void;
  storage?: StorageLike | null;
};

export class ToolBox {
  readonly defaults: ToolDefaults;
  private readonly host: ToolsHost;

  constructor(host: ToolsHost) {
    this.host = host;
    this.defaults = host.storage === undefined ? loadToolDefaults() : loadToolDefaults(host.storage);
  }

  private get core(): ToolsCore {
    return this.host.core;
  }

  /** Sets the tool without telling the host; true when it changed. */
  apply(tool: string): boolean {
    const core = this.core;
    if (core.destroyed || core.tool === tool) return false;
    this.host.leaving?.(tool);
    core.tool = tool;
    core.stage.draggable(tool === 'pan');
    core.stageContainer.style.cursor = this.restingCursor();
    core.updateDraggable();
    if (tool !== 'select') {
      this.host.selection.exitGroupFocus();
      this.host.selection.clear();
    }
    return true;
  }

  restingCursor(): string {
    return this.host.spacePan?.() ? 'grab' : cursorForTool(this.core.tool);
  }

  getToolDescriptor(tool: string): Record<string, unknown> | null {
    return toolDescriptor(tool, this.defaults, () => this.frameNames());
  }

  getEraserSettings(): EraserSettings {
    return { radius: Number(this.defaults.eraser.radius), mode: String(this.defaults.eraser.mode) };
  }

  setToolDefault(tool: string, patch: Record<string, unknown>): void {
    if (this.core.readonly) return;
    const group = toolGroupOf(tool);
    if (!group) return;
    if (mergeToolDefaults(this.defaults, group, patch)) this.save();
    // Even the shape already in hand is set again and told: the dock shows what the pill chose.
    if (group === 'shape' && isShapeKind(patch.shape)) {
      this.apply(patch.shape as string);
      this.host.notifyTool(patch.shape as string);
    }
  }

  /** A style applied to elements of one tool's kind becomes that tool's style. */
  learn(group: ToolKind, patch: Record<string, unknown>): void {
    if (mergeToolDefaults(this.defaults, group, patch)) this.save();
  }

  private save(): void {
    if (this.host.storage === undefined) saveToolDefaults(this.defaults);
    else saveToolDefaults(this.defaults, this.host.storage);
  }

  private frameNames(): string[] {
    const names: string[] = [];
    for (const map of this.core.elements.values()) {
      const name = map.get('name');
      if (map.get('type') === 'frame' && typeof name === 'string') names.push(name);
    }
    return names;
  }

  // Creating

  private create(element: ElementInput): string {
    let id = '';
    this.core.history.atomic(() => {
      id = insertElement(this.core.doc, element, this.core.localOrigin);
    });
    return id;
  }

  /** Back to the select tool with the new element selected, unless the chain key holds the tool. */
  backToSelect(id?: string): void {
    const core = this.core;
    if (core.destroyed) return;
    const hold = this.host.chainHold();
    if (hold && core.tool !== 'select') {
      hold.created = true;
      return;
    }
    if (this.apply('select')) this.host.notifyTool('select');
    if (id) this.host.selection.selectIds([id]);
  }

  /** A note of the default size whose top-left corner is `topLeft`. */
  createNote(topLeft: Point): string {
    const core = this.core;
    if (core.readonly || core.destroyed) return '';
    const style = this.defaults.note;
    const id = this.create({ type: 'note', x: topLeft.x, y: topLeft.y, ...DEFAULT_SIZES.note, color: style.color, ...pickTextStyle(style) });
    this.backToSelect(id);
    return id;
  }

  commitShape(kind: string, rect: Box): string {
    const core = this.core;
    if (core.readonly || core.destroyed) return '';
    const id = this.create(shapeFromToolStyle(kind, rect, this.defaults.shape));
    this.backToSelect(id);
    return id;
  }

  commitFrame(rect: Box): string {
    const core = this.core;
    if (core.readonly || core.destroyed) return '';
    let id = '';
    core.history.atomic(() => {
      id = this.host.addFrame(rect);
    });
    this.backToSelect(id);
    return id;
  }

  // Shape and frame gestures: a dashed box follows the pointer; the release creates.

  /** The record of a shape or frame gesture from `start`, its preview built (the gesture state shows it). */
  startGesture(kind: 'shape' | 'frame', start: Point): GestureRecord | null {
    const core = this.core;
    if (core.readonly || core.destroyed) return null;
    const scale = core.scale || 1;
    // A shape shows itself as it will be made (its kind, the tool's style); a frame a grey dashed box.
    const preview =
      kind === 'shape'
        ? buildShapePreview(isShapeKind(core.tool) ? core.tool : 'rect', this.defaults.shape)
        : new Konva.Rect({ width: 0, height: 0, stroke: FRAME_PREVIEW_COLOR, strokeWidth: 1 / scale, dash: [6 / scale, 4 / scale], listening: false });
    preview.position(start);
    return { kind, start, preview };
  }

  updateGesture(gesture: GestureRecord, point: Point, mods: PointerMods): void {
    if (gesture.kind !== 'shape' && gesture.kind !== 'frame') return;
    const start = gesture.start as Point;
    const scale = this.core.scale || 1;
    const still = Math.abs(point.x - start.x) < CLICK_THRESHOLD_PX / scale && Math.abs(point.y - start.y) < CLICK_THRESHOLD_PX / scale;
    const rect = still ? { ...start, width: 0, height: 0 } : creationRectFor(gesture.kind, start, point, mods, scale);
    (gesture.preview as Konva.Shape | undefined)?.setAttrs(rect);
    this.core.drawOverlay();
  }

  /** The element of a tool dock item dropped at a client point; kinds the dock does not offer make nothing. */
  createElementAtClient(kind: string, clientX: number, clientY: number): string {
    const core = this.core;
    if (core.readonly || core.destroyed || !Number.isFinite(clientX) || !Number.isFinite(clientY)) return '';
    const point = core.clientToScene(clientX, clientY);
    const centred = (size: { width: number; height: number }): Box => ({ x: point.x - size.width / 2, y: point.y - size.height / 2, ...size });
    if (isShapeKind(kind)) return this.commitShape(kind, centred(DEFAULT_SIZES.shape));
    if (kind === 'note') return this.createNote({ x: point.x - DEFAULT_SIZES.note.width / 2, y: point.y - DEFAULT_SIZES.note.height / 2 });
    if (kind === 'frame') return this.commitFrame(centred(DEFAULT_SIZES.frame));
    // Texts, tables and mind maps are made by the controller, which owns their parts.
    return '';
  }
}
