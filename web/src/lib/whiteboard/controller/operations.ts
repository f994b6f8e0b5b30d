// The board operations input dispatch reaches: creation gestures, editors,
// connectors, media, votes, clipboard, tools, nudges and view commands.
// Each has a neutral default here (nothing happens, "not handled"), so the
// dispatch is whole now and each operation group plugs in when it exists.

import type Konva from 'konva';
import type { GestureState } from './core';
import type { Point } from '../geometry/shapes';

export type GestureRecord = NonNullable<GestureState>;
export type PointerMods = { shift: boolean; alt: boolean; pressure: number };
export type TextOpening = { deferFocus: boolean; byTool: boolean };
export type DragState = {
  node: Konva.Group;
  id: string;
  /** Moved ids (unlocked selection widened by frame content and following ends). */
  ids: Set<string>;
  /** The unwidened moved set: grabbed mind-map nodes settle from it. */
  grabbed: string[];
  /** Start positions of the moved non-connector nodes. */
  starts: Map<string, Point>;
  /** The grabbed node's position as the pointer puts it, before any snapping. */
  raw: Point;
  ctrl: boolean;
  shift: boolean;
};

export type BoardOperations = {
  // Pointer press preamble
  closeEditors(): void;
  finishNudge(): void;
  /** Keeps a dropped connector with its free end and closes the offer. */
  settleConnectorDrop(): void;
  /** Closes the offer without writing its connector. */
  discardConnectorDrop(): void;
  /** A dropped connector waits for the user to pick what it creates. */
  hasConnectorDrop(): boolean;
  /** The connector-label or frame-name editor is open (the text overlay is `editingTextId`). */
  smallEditorOpen(): boolean;
  hasImageCrop(): boolean;
  cropContains(node: Konva.Node): boolean;
  commitImageCrop(): void;
  cancelImageCrop(): void;
  /** Publishes the pointer to the other participants. */
  publishCursor(point: Point): void;

  // Controls under the pointer
  openObjectLink(id: string): boolean;
  toggleVideo(id: string): boolean;
  toggleTask(id: string, block: number): void;
  toggleVote(id: string): void;
  openUrl(url: string): void;
  openCardObject(id: string): void;

  // Tools
  switchTool(tool: string): void;
  restingCursor(): string;
  createNote(point: Point): void;
  openNewText(point: Point, how: TextOpening): void;
  createMindmapRoot(point: Point): void;
  createTable(point: Point): void;

  // Gestures other than the marquee: each start builds the record (and its preview) that its gesture state runs
  startPen(point: Point, event: PointerEvent): GestureRecord | null;
  startShapeGesture(point: Point): GestureRecord | null;
  startFrameGesture(point: Point): GestureRecord | null;
  startConnectorGesture(point: Point): GestureRecord | null;
  updateGesture(gesture: GestureRecord, point: Point, mods: PointerMods): void;
  updateConnectHover(point: Point): void;
  commitShape(kind: string, start: Point, end: Point, mods: PointerMods): void;
  commitFrame(start: Point, end: Point, mods: PointerMods): void;
  commitPen(): void;
  commitConnector(gesture: GestureRecord, ctrl: boolean): void;
  commitConnectHandle(gesture: GestureRecord): void;
  commitReendpoint(gesture: GestureRecord, end: Point): void;
  commitBend(gesture: GestureRecord, end: Point): void;
  commitRotate(gesture: GestureRecord): void;
  /** Undoes what a cancelled gesture showed (ghosts, handles, rotated nodes). */
  cancelGestureKind(gesture: GestureRecord): void;

  // Eraser
  startErase(point: Point): void;
  eraseAt(point: Point): void;
  moveEraserBrush(point: Point): void;
  commitErase(): void;
  cancelErase(): void;

  // Editors
  openTextEditor(id: string, client: Point | null): void;
  openTableEditor(id: string, client: Point | null): void;
  openLabelEditor(id: string): void;
  openFrameNameEditor(id: string): void;
  startImageCrop(id: string): void;

  // Drags
  startCopyDrag(node: Konva.Group, id: string): void;
  withFrameContent(ids: ReadonlySet<string>): Set<string>;
  /** The drag's set is known, before the canvas library first moves the grabbed node. */
  dragStarted(drag: DragState): void;
  /** Snaps the grabbed node from `drag.raw` and moves the rest of the set. */
  dragStep(drag: DragState): void;
  commitDragPositions(drag: DragState): void;
  settleMindmapNodes(ids: readonly string[]): void;
  liftDropped(ids: ReadonlySet<string>): void;
  /** The free connector ends that dragged frames carry, written with a live position write. */
  writeFollowedEnds(): void;
  /** After any drag: the last duplicate, shape placeholders, guides. */
  afterDrag(drag: DragState, cancelled: boolean): void;

  // Transforms
  prepareResizeSnap(): void;
  transformLive(nodes: readonly Konva.Node[]): void;
  endResizeGuides(): void;
  /** Draws these elements again as the document has them (a cancelled resize). */
  restoreNodes(ids: readonly string[]): void;
  /** Completes `patch`, the placement the transform end writes for the table. */
  resizeTable(id: string, node: Konva.Node, scaleX: number, scaleY: number, patch: Record<string, unknown>): void;
  layoutMindmaps(ids: readonly string[]): void;

  // Clipboard
  copy(event: ClipboardEvent): void;
  cut(event: ClipboardEvent): void;
  paste(event: ClipboardEvent, inPlace: boolean): void;
  /** Ctrl+Shift+V: the paste event that follows pastes in place. */
  armPasteInPlace(): void;
  consumePasteInPlace(): boolean;
  disarmPasteInPlace(): void;

  // Keyboard-only operations; true means the key was used
  zoomIn(): void;
  zoomOut(): void;
  zoomTo(scale: number): void;
  zoomToFit(): void;
  zoomToSelection(): boolean;
  placeEditors(): void;
  edit(): boolean;
  renameFrame(): boolean;
  frameAroundSelection(): boolean;
  spawnNoteBesideSelection(side: 'right' | 'below'): boolean;
  addMindmapChild(): boolean;
  addMindmapSibling(): boolean;
  readingStep(step: 1 | -1, fromTab: boolean): boolean;
  toggleMindmapBranch(): boolean;
  duplicate(): void;
  copyPng(): boolean;
  nudge(event: KeyboardEvent, dx: number, dy: number): boolean;
  reorder(kind: 'forward' | 'backward' | 'front' | 'back'): void;
  group(): void;
  ungroup(): void;
  toggleLock(): void;
  flip(axis: 'horizontal' | 'vertical'): void;
  align(edge: 'left' | 'right' | 'top' | 'bottom' | 'hcenter' | 'vmiddle'): void;
  /** A nudge session is open (its keys still run during it). */
  nudging(): boolean;
};

const nothing = (): void => {};
const no = (): boolean => false;

export const neutralOperations = (): BoardOperations => ({
  closeEditors: nothing,
  finishNudge: nothing,
  settleConnectorDrop: nothing,
  discardConnectorDrop: nothing,
  hasConnectorDrop: no,
  smallEditorOpen: no,
  hasImageCrop: no,
  cropContains: no,
  commitImageCrop: nothing,
  cancelImageCrop: nothing,
  publishCursor: nothing,
  openObjectLink: no,
  toggleVideo: no,
  toggleTask: nothing,
  toggleVote: nothing,
  openUrl: nothing,
  openCardObject: nothing,
  switchTool: nothing,
  restingCursor: () => 'default',
  createNote: nothing,
  openNewText: nothing,
  createMindmapRoot: nothing,
  createTable: nothing,
  startPen: () => null,
  startShapeGesture: () => null,
  startFrameGesture: () => null,
  startConnectorGesture: () => null,
  updateGesture: nothing,
  updateConnectHover: nothing,
  commitShape: nothing,
  commitFrame: nothing,
  commitPen: nothing,
  commitConnector: nothing,
  commitConnectHandle: nothing,
  commitReendpoint: nothing,
  commitBend: nothing,
  commitRotate: nothing,
  cancelGestureKind: nothing,
  startErase: nothing,
  eraseAt: nothing,
  moveEraserBrush: nothing,
  commitErase: nothing,
  cancelErase: nothing,
  openTextEditor: nothing,
  openTableEditor: nothing,
  openLabelEditor: nothing,
  openFrameNameEditor: nothing,
  startImageCrop: nothing,
  startCopyDrag: nothing,
  withFrameContent: (ids) => new Set(ids),
  dragStarted: nothing,
  dragStep: nothing,
  commitDragPositions: nothing,
  settleMindmapNodes: nothing,
  liftDropped: nothing,
  writeFollowedEnds: nothing,
  afterDrag: nothing,
  prepareResizeSnap: nothing,
  transformLive: nothing,
  endResizeGuides: nothing,
  restoreNodes: nothing,
  resizeTable: nothing,
  layoutMindmaps: nothing,
  copy: nothing,
  cut: nothing,
  paste: nothing,
  armPasteInPlace: nothing,
  consumePasteInPlace: no,
  disarmPasteInPlace: nothing,
  zoomIn: nothing,
  zoomOut: nothing,
  zoomTo: nothing,
  zoomToFit: nothing,
  zoomToSelection: no,
  placeEditors: nothing,
  edit: no,
  renameFrame: no,
  frameAroundSelection: no,
  spawnNoteBesideSelection: no,
  addMindmapChild: no,
  addMindmapSibling: no,
  readingStep: no,
  toggleMindmapBranch: no,
  duplicate: nothing,
  copyPng: no,
  nudge: no,
  reorder: nothing,
  group: nothing,
  ungroup: nothing,
  toggleLock: nothing,
  flip: nothing,
  align: nothing,
  nudging: no
});
