// One gesture of the pointer on a board: the state the input dispatch is in
// from the press that starts it to the release (or the cancel) that ends it.
// Every state has the same entries. The dispatch hands the current one the
// pointer, the canvas library's drag and resize steps and the keys; a state
// reaches the board only through the dispatch's hosts and operations, and
// what it draws comes on the overlay at `enter` and goes at `exit`.

import type Konva from 'konva';
import type { Point } from '../../geometry/shapes';
import type { ControllerCore } from '../core';
import type { BoardOperations, GestureRecord, PointerMods } from '../operations';
import type { SelectionModel } from '../selection';

/** What the input dispatch reads and drives of the board view. */
export type InputHost = Pick<
  ControllerCore,
  'applyViewport' | 'rebaseStageDrag' | 'clearDragging' | 'clipboardEvents' | 'destroyed' | 'doc' | 'drawElements' | 'drawOverlay' | 'editingTextId' | 'elements' |
  'gesture' | 'getViewport' | 'handleWheel' | 'history' | 'hooks' | 'hostEl' | 'invalidateBounds' | 'isDraggable' | 'keyboardShortcuts' |
  'localOrigin' | 'nodes' | 'notify' | 'options' | 'overlayLayer' | 'readonly' | 'recomputeConnectors' | 'replayGestureAfterScroll' |
  'beginGesture' | 'scale' | 'scenePointer' | 'scheduleOverlaySync' | 'setDragging' | 'setTransforming' | 'snapshot' | 'stage' |
  'stageContainer' | 'stopAutoScroll' | 'stopViewAnimation' | 'tool' | 'transact' | 'transformer' | 'transforming' | 'updateAutoScroll' |
  'viewSize' | 'wheelOverOverlay'
>;
/** The selection operations the dispatch uses. */
export type InputSelection = Pick<
  SelectionModel,
  'clear' | 'clearMarqueeOutline' | 'commitMarquee' | 'enterGroupFocus' | 'exitGroupFocus' | 'focusedGroup' | 'groupMemberIds' | 'ids' |
  'previewMarqueeHits' | 'refreshTransformer' | 'restingCursor' | 'select' | 'selectAll' | 'selectIds' | 'setHover' | 'updateHover'
>;

export type GestureName =
  | 'idle'
  | 'cropping'
  | 'pointing'
  | 'dragging'
  | 'resizing'
  | 'rotating'
  | 'marquee'
  | 'creating'
  | 'pen'
  | 'eraser'
  | 'connecting'
  | 'connector-end'
  | 'panning';

/** One pointer event as a gesture reads it. */
export type PointerInput = {
  /** "pointer" for the page's pointer events; "canvas" for the canvas library's own drag and resize steps and ends. */
  readonly source: 'pointer' | 'canvas';
  /** The canvas node the event reached: the stage on empty canvas, the dragged node, the transformer. */
  readonly target: Konva.Node;
  /** The board point under the pointer, null when the stage has none. */
  readonly point: Point | null;
  /** The page event; none for a step replayed after auto-scroll or an end the canvas library raised by itself. */
  readonly evt: PointerEvent | MouseEvent | null;
  /** Auto-scroll moved the view by this much (board units): the gesture follows the pointer. */
  readonly scrolled?: Point;
};

/** What one press asks of the click the canvas library reports after its release. */
export class PressRecord {
  /** The link segment pressed: the click opens it when it lands on the same address. */
  link: { id: string; url: string } | null = null;
  /** The element whose editor the click opens. */
  editCandidate: string | null = null;
  /** A selection change left to the click, so that dragging keeps a multiple selection. */
  deferredSelection: { id: string; additive: boolean } | null = null;

  /**
   * `tool`: the tool in hand at the press (a click that created something never ends in a click or double click).
   * `previousTool`: the one at the press before, whose click the canvas library may pair with this one.
   */
  constructor(
    readonly tool: string,
    readonly previousTool: string = tool
  ) {}

  clearCandidates(): void {
    this.editCandidate = null;
    this.deferredSelection = null;
  }
}

/** The keys held down, as the last key or pointer event told. */
export type HeldKeys = {
  ctrl: boolean;
  shift: boolean;
  alt: boolean;
  /** The pan key: presses pan the view whatever the tool. */
  space: boolean;
  /** The pan key is held and `press` was not made before it went down. */
  pansWith(press: { timeStamp: number } | null | undefined): boolean;
  /** The chain key: creations keep their tool, and `created` says whether one happened. */
  chain: { created: boolean } | null;
};

/** What a gesture may use: the hosts, the held keys, the press, and the moves between states. */
export interface GestureContext {
  readonly core: InputHost;
  readonly selection: InputSelection;
  readonly ops: BoardOperations;
  readonly keys: HeldKeys;
  readonly press: PressRecord;
  /** Leaves the current gesture for `next`. */
  to(next: BoardGesture): void;
  /** Ends the current gesture: the board is at rest again. */
  rest(): void;
  /** Starts the gesture of a record (its kind chooses the state); nothing for null. */
  begin(record: GestureRecord | null, evt?: PointerEvent | MouseEvent | null): void;
  /** A key through the shortcut table; while a gesture runs only the keys meant for gestures act. */
  shortcut(event: KeyboardEvent, gestureRunning: boolean): void;
}

export interface BoardGesture {
  readonly name: GestureName;
  /** A gesture under way: keys not meant for gestures wait, so do undo and paste, and hover stays off. */
  readonly busy: boolean;
  /** Draws what the gesture shows. */
  enter(): void;
  /** Takes away what `enter` and the moves drew. */
  exit(): void;
  onPointerDown(input: PointerInput): void;
  onPointerMove(input: PointerInput): void;
  onPointerUp(input: PointerInput): void;
  /** Ends the gesture writing nothing; true when it had something to take back (Escape goes no further). */
  onCancel(): boolean;
  /** Key down and key up while the gesture is current. */
  onKey(event: KeyboardEvent): void;
}

/** The defaults: a busy gesture that ignores the pointer and passes the keys meant for gestures on. */
export abstract class Gesture implements BoardGesture {
  abstract readonly name: GestureName;
  readonly busy: boolean = true;

  constructor(protected readonly ctx: GestureContext) {}

  enter(): void {}

  exit(): void {}

  onPointerDown(_input: PointerInput): void {}

  onPointerMove(_input: PointerInput): void {}

  onPointerUp(_input: PointerInput): void {}

  onCancel(): boolean {
    this.ctx.rest();
    return true;
  }

  onKey(event: KeyboardEvent): void {
    if (event.type === 'keydown') this.ctx.shortcut(event, this.busy);
  }
}

const pressureOf = (evt: PointerEvent | MouseEvent): number => {
  const pressure = (evt as PointerEvent).pressure;
  return typeof pressure === 'number' ? pressure : 0.5;
};

/**
 * A gesture whose record is the board's `gesture` from enter to exit, with
 * its preview on the overlay: each move brings it to the pointer, the release
 * commits it at the release point (the start when the stage has no pointer).
 */
export abstract class RecordGesture extends Gesture {
  mods: PointerMods;

  constructor(
    ctx: GestureContext,
    readonly record: GestureRecord,
    evt: PointerEvent | MouseEvent | null = null
  ) {
    super(ctx);
    this.mods = { shift: !!evt?.shiftKey, alt: !!evt?.altKey, pressure: 0.5 };
  }

  get start(): Point {
    return this.record.start as Point;
  }

  private get preview(): Konva.Node | null {
    return (this.record.preview as Konva.Node | undefined) ?? null;
  }

  enter(): void {
    const core = this.ctx.core;
    const preview = this.preview;
    if (preview) core.overlayLayer.add(preview as Konva.Shape);
    core.gesture = this.record;
    core.drawOverlay();
  }

  exit(): void {
    const core = this.ctx.core;
    core.gesture = null;
    this.preview?.destroy();
    core.drawOverlay();
  }

  onPointerMove(input: PointerInput): void {
    const evt = input.evt;
    if (evt) this.mods = { shift: evt.shiftKey, alt: evt.altKey, pressure: pressureOf(evt) };
    if (input.point) this.follow(input.point);
    if (evt && (evt.buttons & 1) !== 0) this.ctx.core.updateAutoScroll();
  }

  /** Brings the gesture to the pointer. */
  protected follow(point: Point): void {
    this.ctx.ops.updateGesture(this.record, point, this.mods);
  }

  onPointerUp(input: PointerInput): void {
    const evt = input.evt;
    if (evt) this.mods = { ...this.mods, shift: evt.shiftKey, alt: evt.altKey };
    const end = input.point ?? this.start;
    this.ctx.rest();
    this.commit(end, !!evt && (evt.ctrlKey || evt.metaKey));
  }

  /** What the release makes; the preview is gone by then. */
  protected abstract commit(end: Point, ctrl: boolean): void;

  onCancel(): boolean {
    this.ctx.rest();
    this.ctx.ops.cancelGestureKind(this.record);
    this.ctx.core.drawOverlay();
    return true;
  }
}
