// The one owner of a board's pointer from press to release. The dispatcher
// holds the current gesture and hands it the stage's pointer events, the
// canvas library's drag and resize steps, the keys and the wheel. A press
// captures the pointer on the stage's element, so the release ends the
// gesture in the state that began it wherever it happens (over a toolbar,
// outside the window); a move with no button held ends it the same way.
// Escape, a modal dialog opening, the board closing, the system cancelling
// the pointer and a window blur with no button held cancel it, all through
// `cancelActiveGesture`.

import type Konva from 'konva';
import { liveElementId } from '../hits';
import { neutralOperations, type BoardOperations, type GestureRecord } from '../operations';
import { onClick, onDblClick } from './clicks';
import { Connecting } from './connecting';
import { ConnectorEnd } from './connector-end';
import { Creating } from './creating';
import { Cropping } from './cropping';
import { Dragging, followGrabbed, writeDragPositions } from './dragging';
import { PressRecord, type BoardGesture, type GestureContext, type InputHost, type InputSelection, type PointerInput } from './gesture';
import { Idle } from './idle';
import { BoardKeys, isModalOpen } from './keys';
import { PageEvents } from './page-events';
import { Panning } from './panning';
import { Pen } from './pen';
import { commitResize, Resizing } from './resizing';
import { Rotating } from './rotating';

const NS = '.wbinput';

type RecordState = new (ctx: GestureContext, record: GestureRecord, evt: PointerEvent | MouseEvent | null) => BoardGesture;
/** The state that runs a gesture record, by its kind. */
const RECORD_STATES: Readonly<Record<string, RecordState>> = {
  pen: Pen,
  shape: Creating,
  frame: Creating,
  connector: Connecting,
  'connect-handle': Connecting,
  reendpoint: ConnectorEnd,
  bend: ConnectorEnd,
  rotate: Rotating
};

/** The buttons a press holds, as `buttons` counts them (the middle button is 4, the right one 2). */
const heldMask = (button: number): number => (button === 1 ? 4 : button === 2 ? 2 : 1 << button);

export class InputDispatch implements GestureContext {
  readonly core: InputHost;
  readonly selection: InputSelection;
  readonly ops: BoardOperations;
  readonly keys: BoardKeys;
  /** The wheel, the clipboard events and the focus a press gives. */
  readonly page: PageEvents;
  press = new PressRecord('select');
  private readonly idle: Idle;
  private readonly cropping: Cropping;
  /** The running gesture; null at rest. */
  private active: BoardGesture | null = null;
  /** The pressed pointer and the buttons its press holds (0 before any press). */
  private pointerId: number | null = null;
  private pressMask = 0;
  /** The press was seen and neither its release nor a move without its button since. */
  private held = false;
  /** The pan key's drag of the view while a shape or a frame is drawn. */
  private panningUnder = false;
  private modalWatch: MutationObserver | null = null;
  private readonly detachers: (() => void)[] = [];

  constructor(core: InputHost, selection: InputSelection, operations: Partial<BoardOperations> = {}) {
    this.core = core;
    this.selection = selection;
    this.ops = {
      ...neutralOperations(),
      dragStep: (drag) => followGrabbed(core, drag),
      commitDragPositions: (drag) => writeDragPositions(core, drag, this.ops),
      ...operations
    };
    selection.restingCursor = () => this.ops.restingCursor();
    this.keys = new BoardKeys(this);
    this.page = new PageEvents(this);
    this.idle = new Idle(this);
    this.cropping = new Cropping(this);
  }

  // States

  /** The running gesture, else the board at rest (with or without an open image crop). */
  get current(): BoardGesture {
    return this.active ?? (this.ops.hasImageCrop() ? this.cropping : this.idle);
  }

  to(next: BoardGesture): void {
    const previous = this.current;
    if (next === previous) return;
    this.active = next === this.idle || next === this.cropping ? null : next;
    previous.exit();
    next.enter();
    this.watchModals(this.active !== null);
  }

  rest(): void {
    if (this.active) this.to(this.idle);
  }

  begin(record: GestureRecord | null, evt: PointerEvent | MouseEvent | null = null): void {
    const State = record ? RECORD_STATES[record.kind] : undefined;
    if (record && State) this.to(new State(this, record, evt));
  }

  /** A gesture a handle of the selection began from its own press: that press first settles the board as any press does. */
  beginFromHandle(record: GestureRecord): void {
    // A gesture's own pointer cannot press again before its release: this press is another pointer's.
    if (this.active) return;
    this.idle.settle();
    if (this.ops.hasImageCrop()) this.ops.commitImageCrop();
    this.begin(record);
  }

  shortcut(event: KeyboardEvent, gestureRunning: boolean): void {
    this.keys.shortcut(event, gestureRunning);
  }

  /** A pointer gesture, the eraser, an element drag, a resize or an open history step is under way. */
  isGestureActive(): boolean {
    return (this.active?.busy ?? false) || this.core.history.isSessionOpen();
  }

  /** Escape's first step, a blur, a modal dialog, the board closing: the running gesture ends writing nothing. */
  cancelActiveGesture(): boolean {
    this.core.stopAutoScroll();
    return this.active?.onCancel() ?? false;
  }

  /** Escape: the first step that applies. */
  escapeOneLevel(): boolean {
    const { ops, selection } = this;
    // The running gesture, else the open crop.
    if (this.cancelActiveGesture() || this.current.onCancel()) return true;
    if (ops.hasConnectorDrop()) {
      ops.settleConnectorDrop();
      return true;
    }
    const focused = selection.focusedGroup;
    if (focused !== null) {
      const members = selection.groupMemberIds(focused);
      selection.exitGroupFocus();
      selection.selectIds(members);
      return true;
    }
    if (selection.ids.size > 0) {
      selection.clear();
      return true;
    }
    if (this.core.tool !== 'select') {
      ops.switchTool('select');
      return true;
    }
    return false;
  }

  /** A dialog opening while a gesture runs takes the pointer from the board: the gesture is cancelled. */
  private watchModals(on: boolean): void {
    if (on === (this.modalWatch !== null)) return;
    if (!on) {
      this.modalWatch?.disconnect();
      this.modalWatch = null;
      return;
    }
    if (typeof MutationObserver !== 'function' || typeof document === 'undefined' || !document.body) return;
    this.modalWatch = new MutationObserver(() => {
      if (this.active && isModalOpen()) this.cancelActiveGesture();
    });
    this.modalWatch.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['aria-modal'] });
  }

  // Undo and redo

  undo(): void {
    this.replayHistory('undo');
  }

  redo(): void {
    this.replayHistory('redo');
  }

  private replayHistory(kind: 'undo' | 'redo'): void {
    const core = this.core;
    if (core.destroyed) return;
    this.ops.finishNudge();
    this.ops.cancelImageCrop();
    if (core.readonly || this.isGestureActive()) return;
    this.ops.discardConnectorDrop();
    if (kind === 'undo') core.history.undo();
    else core.history.redo();
  }

  // Pointer

  private input(target: Konva.Node, evt: PointerEvent | MouseEvent): PointerInput {
    return { source: 'pointer', target, point: this.core.scenePointer(), evt };
  }

  /** A step or an end of the canvas library's own drag or resize (which read their nodes, not the pointer). */
  private canvasInput(target: Konva.Node, evt: unknown): PointerInput {
    return { source: 'canvas', target, point: null, evt: (evt as MouseEvent | undefined) ?? null };
  }

  private get stageNode(): Konva.Node {
    return this.core.stage as unknown as Konva.Node;
  }

  readonly onPointerDown = (e: Konva.KonvaEventObject<PointerEvent>): void => {
    const core = this.core;
    if (core.destroyed || this.otherPointer(e.evt)) return;
    this.press = new PressRecord(core.tool, this.press.tool);
    this.keys.refresh(e.evt);
    this.current.onPointerDown(this.input(e.target, e.evt));
    this.keys.pressHandled(e.evt);
  };

  readonly onPointerMove = (e: Konva.KonvaEventObject<PointerEvent>): void => {
    const core = this.core;
    if (core.destroyed || this.otherPointer(e.evt)) return;
    const point = core.scenePointer();
    if (!point) return;
    const evt = e.evt;
    this.ops.publishCursor(point);
    this.keys.shift = evt.shiftKey;
    this.keys.alt = evt.altKey;
    const state = this.current;
    const idle = !state.busy && !core.stage.isDragging() && !this.keys.space;
    this.selection.updateHover(e.target, { idle, pointer: core.stage.getPointerPosition() });
    state.onPointerMove({ source: 'pointer', target: e.target, point, evt });
  };

  readonly onPointerUp = (e: Konva.KonvaEventObject<PointerEvent>): void => {
    const core = this.core;
    if (core.destroyed || this.otherPointer(e.evt)) return;
    core.stopAutoScroll();
    this.current.onPointerUp(this.input(e.target, e.evt));
  };

  /** The press on the stage's element: its pointer is the board's until the release. */
  private readonly capturePress = (event: PointerEvent): void => {
    // A touch or a pen going down while the mouse holds a gesture is not the gesture's pointer.
    if (this.otherPointer(event)) return;
    this.pointerId = typeof event.pointerId === 'number' ? event.pointerId : null;
    this.pressMask = heldMask(event.button);
    this.held = true;
    // The right button's press only opens the context menu.
    if (event.button === 2 || this.pointerId === null) return;
    try {
      this.core.stage.content.setPointerCapture(this.pointerId);
    } catch {
      // A pointer the browser no longer knows: the window's release still ends the gesture.
    }
  };

  private samePointer(event: PointerEvent): boolean {
    return this.pointerId === null || typeof event.pointerId !== 'number' || event.pointerId === this.pointerId;
  }

  /** An event of another pointer than the one whose press began the running gesture: only that one steps or ends it. */
  private otherPointer(event: PointerEvent | MouseEvent | undefined): boolean {
    return this.active !== null && event !== undefined && !this.samePointer(event as PointerEvent);
  }

  /** A release the stage did not see, or a move showing the button is no longer held: the gesture ends as at a release there. */
  private readonly releaseAt = (event: PointerEvent): void => {
    this.keys.pointerMade(event);
    if (this.samePointer(event)) this.held = false;
    const core = this.core;
    const state = this.active;
    if (!state || core.destroyed || !this.samePointer(event)) return;
    core.stage.setPointersPositions(event);
    core.stopAutoScroll();
    state.onPointerUp({ source: 'pointer', target: this.stageNode, point: core.scenePointer(), evt: event });
  };

  private readonly checkButtons = (event: PointerEvent): void => {
    this.keys.pointerMade(event);
    if (this.active && this.pressMask !== 0 && (event.buttons & this.pressMask) === 0) this.releaseAt(event);
  };

  /** The system took the pointer (a touch becoming a scroll or a system gesture): no release will come. */
  private readonly pointerCancelled = (event: PointerEvent): void => {
    if (!this.samePointer(event)) return;
    this.held = false;
    if (this.active) this.cancelActiveGesture();
  };

  // Clicks

  readonly onClick = (e: Konva.KonvaEventObject<MouseEvent>): void => onClick(this, e);

  readonly onDblClick = (e: Konva.KonvaEventObject<MouseEvent>): void => onDblClick(this, e);

  // The canvas library's drags: elements, and the stage when the view pans

  readonly onNodeDragStart = (e: Konva.KonvaEventObject<DragEvent>): void => {
    const core = this.core;
    if (core.destroyed) return;
    if (e.target === this.stageNode) {
      if (this.panningUnder) return;
      if (this.current.name !== 'panning') this.to(new Panning(this, false));
      core.stopViewAnimation();
      core.stageContainer.style.cursor = 'grabbing';
      return;
    }
    // The drag starts on a move, whose `button` says nothing: the held buttons tell the primary one.
    const evt = e.evt as unknown as MouseEvent | undefined;
    if ((typeof evt?.buttons === 'number' && (evt.buttons & 1) === 0) || this.current.name === 'dragging') return;
    const id = liveElementId(e.target, core.nodes);
    if (!id) return;
    const node = core.nodes.get(id) as Konva.Group;
    this.press.clearCandidates();
    // Alt copies the selection in place and drags the copies, whose own drag start follows.
    if (evt?.altKey && !core.readonly) this.ops.startCopyDrag(node, id);
    else this.to(new Dragging(this, node, id, evt));
  };

  /** The canvas library's own step or end goes to the state it belongs to: the stage's to a pan, an element's to a drag. */
  private canvasEvent(target: Konva.Node, name: 'panning' | 'dragging' | 'resizing'): BoardGesture | null {
    const state = this.active;
    if (this.core.destroyed || !state) return null;
    const owner = name === 'resizing' ? 'resizing' : target === this.stageNode ? 'panning' : 'dragging';
    return state.name === owner ? state : null;
  }

  /** The pan key went down while a shape or a frame is drawn: the view pans under the pointer, and the drawing goes on. */
  panUnderGesture(): boolean {
    const stage = this.core.stage;
    if (this.active?.name !== 'creating' || stage.isDragging()) return false;
    this.panningUnder = true;
    stage.draggable(true);
    stage.startDrag();
    return true;
  }

  /** A step or the end of the pan under a drawing: the page layers follow, the end settles the view. */
  private panUnderStep(target: Konva.Node, end: boolean): boolean {
    if (!this.panningUnder || target !== this.stageNode) return false;
    if (end) {
      this.panningUnder = false;
      this.core.applyViewport(this.core.getViewport());
    } else this.core.scheduleOverlaySync();
    return true;
  }

  readonly onNodeDragMove = (e: Konva.KonvaEventObject<DragEvent>): void => {
    if (this.panUnderStep(e.target, false)) return;
    this.canvasEvent(e.target, 'dragging')?.onPointerMove(this.canvasInput(e.target, e.evt));
  };

  readonly onNodeDragEnd = (e: Konva.KonvaEventObject<DragEvent>): void => {
    if (this.panUnderStep(e.target, true)) return;
    const state = this.canvasEvent(e.target, 'dragging');
    if (!state) return;
    // The canvas library ends its drags on any button's release: another button's leaves the pressing one held, and the drag goes on.
    if (this.pressingButtonHeld(e.evt as unknown as MouseEvent | undefined)) {
      e.target.startDrag();
      return;
    }
    state.onPointerUp(this.canvasInput(e.target, e.evt));
  };

  private pressingButtonHeld(evt: MouseEvent | undefined): boolean {
    return evt?.type === 'mouseup' && typeof evt.buttons === 'number' && (evt.buttons & this.pressMask) !== 0;
  }

  /** The resize frame ends its resize on any button's release: another button's goes no further while the pressing one is held. */
  private readonly keepResizeOnOtherRelease = (event: MouseEvent): void => {
    if (this.active?.name === 'resizing' && this.pressingButtonHeld(event)) event.stopImmediatePropagation();
  };

  /** A second button pressed during a gesture opens no context menu. */
  private readonly holdContextMenu = (event: MouseEvent): void => {
    if (!this.active) return;
    event.preventDefault();
    event.stopPropagation();
  };

  /** Auto-scroll moved the view by (dx, dy) board units: the gesture follows the pointer. */
  replayGestureAfterScroll(dx: number, dy: number): void {
    this.active?.onPointerMove({ source: 'pointer', target: this.stageNode, point: this.core.scenePointer(), evt: null, scrolled: { x: dx, y: dy } });
  }

  // The transformer's resizes

  readonly onTransformStart = (e: Konva.KonvaEventObject<Event>): void => {
    if (!this.core.destroyed) this.to(new Resizing(this, e.evt as unknown as MouseEvent | undefined));
  };

  readonly onTransform = (): void => {
    this.canvasEvent(this.core.transformer, 'resizing')?.onPointerMove(this.canvasInput(this.core.transformer, null));
  };

  readonly onTransformEnd = (): void => {
    this.canvasEvent(this.core.transformer, 'resizing')?.onPointerUp(this.canvasInput(this.core.transformer, null));
  };

  commitResize(): void {
    commitResize(this);
  }

  /**
   * The window loses the focus: a held chain key is forgotten (the tool stays), a running gesture is cancelled unless its
   * button is still down. A pointer leaving the window with the button held can take the focus with it (a desktop whose
   * focus follows the mouse); the window that had the press still gets the moves and the release, which ends the gesture
   * where the user let go.
   */
  readonly onWindowBlur = (): void => {
    this.keys.chain = null;
    this.keys.settleSpaceRelease();
    if (this.active && this.held) return;
    this.cancelActiveGesture();
  };

  // Installation

  attach(): void {
    const core = this.core;
    const stage = core.stage;
    stage.on(`pointerdown${NS}`, this.onPointerDown);
    stage.on(`pointermove${NS}`, this.onPointerMove);
    stage.on(`pointerup${NS}`, this.onPointerUp);
    stage.on(`click${NS} tap${NS}`, this.onClick);
    stage.on(`dblclick${NS} dbltap${NS}`, this.onDblClick);
    stage.on(`dragstart${NS}`, this.onNodeDragStart);
    stage.on(`dragmove${NS}`, this.onNodeDragMove);
    stage.on(`dragend${NS}`, this.onNodeDragEnd);
    stage.on(`wheel${NS}`, this.page.onWheel);
    core.transformer.on(`transformstart${NS}`, this.onTransformStart);
    core.transformer.on(`transform${NS}`, this.onTransform);
    core.transformer.on(`transformend${NS}`, this.onTransformEnd);
    core.replayGestureAfterScroll = (dx, dy) => this.replayGestureAfterScroll(dx, dy);
    this.detachers.push(
      () => stage.off(NS),
      () => core.transformer.off(NS),
      () => (core.replayGestureAfterScroll = null)
    );
    const listen = (target: EventTarget, type: string, handler: EventListener, capture = false) => {
      target.addEventListener(type, handler, capture);
      this.detachers.push(() => target.removeEventListener(type, handler, capture));
    };
    // Before the canvas library's own listeners on the same element.
    listen(stage.content, 'pointerdown', this.capturePress as EventListener, true);
    listen(stage.content, 'pointermove', this.checkButtons as EventListener, true);
    listen(stage.content, 'contextmenu', this.holdContextMenu as EventListener, true);
    // After the stage had the release (it bubbles from the stage's element): only a release the stage missed.
    listen(window, 'pointerup', this.releaseAt as EventListener);
    // Before the canvas library turns a cancelled pointer into a release.
    listen(window, 'pointercancel', this.pointerCancelled as EventListener, true);
    // Before the resize frame's own release, which it listens to from the press on.
    listen(window, 'mouseup', this.keepResizeOnOtherRelease as EventListener, true);
    listen(window, 'blur', this.onWindowBlur);
    if (core.clipboardEvents) {
      listen(document, 'copy', this.page.onCopy as EventListener);
      listen(document, 'cut', this.page.onCut as EventListener);
      listen(document, 'paste', this.page.onPaste as EventListener);
    }
    if (core.keyboardShortcuts) {
      listen(window, 'keydown', this.keys.onKeyDownCapture as EventListener, true);
      listen(window, 'keydown', this.keys.onKeyDown as EventListener);
      listen(window, 'keyup', this.keys.onKeyUp as EventListener);
      listen(core.stageContainer, 'pointerdown', this.page.focusOnPress, true);
    }
  }

  detach(): void {
    if (this.detachers.length === 0) return;
    this.cancelActiveGesture();
    this.ops.disarmPasteInPlace();
    this.core.stopAutoScroll();
    this.watchModals(false);
    for (const off of this.detachers.splice(0)) off();
  }
}
