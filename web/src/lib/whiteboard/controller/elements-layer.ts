// The board's elements layer while the view moves. A pan or a zoom changes
// only the stage's transform, yet the canvas library would draw every node
// again each frame, with its hit graph. Here a draw that only moves the
// view leaves the hit graph for when the view rests (a press rests it at
// once, so it hits what is drawn), and where a whole drawing is slow, the
// picture of the last one is moved instead of drawing the nodes again, as
// long as it holds the board's content in view; any change of a node draws
// them for real. The view at rest is always drawn for real.
// A drag of many nodes by one offset is drawn the same way: the nodes it
// carries and those it leaves in place are drawn once each into pictures (in
// their stacking order, a run of neighbours per picture), then each step
// moves the carried pictures and draws only the nodes it changes (connectors
// routed again) for real. Where the drag carries every node and the canvas
// shows them all drawn for real where the drag found them, that drawing is
// the one picture, copied instead of drawn again. Meanwhile the carried
// nodes that nothing reads may stay where an earlier step left them
// (`lagBehind`): they are put in place before anything draws them for real,
// hit-tests them or asks for their box. The drop draws them all for real at
// the next frame, and leaves their hit graph for the first hit test or the
// view's rest.

import Konva from 'konva';
import { SceneCanvas, type HitCanvas } from 'konva/lib/Canvas';
import type { Box } from '../render/appearance';
import { LateHitLayer } from './late-hit-layer';

/** The view rests once it has not moved for this long: then the hit graph and a real drawing come back. */
export const VIEW_REST_MS = 150;
/** A drawing slower than this makes the moves that follow show its picture. */
export const SLOW_DRAW_MS = 8;
/** A picture zoomed in by more than this is drawn again: its pixels would show (fewer nodes are in view by then). */
export const PICTURE_MAX_ZOOM = 4;
/**
 * Content the picture does not hold that comes into view is drawn at once
 * when a drawing takes no longer than this; a slower one would stall the
 * move, so while the view goes on moving, up to half of the content in view
 * may wait for the rest (the edges a zoom out uncovers).
 */
export const REDRAW_IN_MOTION_MS = 24;
export const MAX_UNCOVERED_IN_MOTION = 0.5;

type View = { x: number; y: number; scale: number };
type Picture = { canvas: HTMLCanvasElement; view: View };
/** More runs than this in a carrying drag, and its nodes are drawn for real each step. */
export const MAX_CARRY_PICTURES = 4;
/** Neighbouring nodes in the stacking order: carried, left in place (both drawn once), or drawn each step. */
type CarryRun = { kind: 'carried' | 'still' | 'live'; nodes: Konva.Node[]; picture: SceneCanvas | null };
type Carry = {
  carried: Set<Konva.Node>;
  /** The drag's offset in board units, and the one its pictures were drawn at. */
  offset: { x: number; y: number };
  drawnAt: { x: number; y: number };
  view: View | null;
  runs: CarryRun[] | null;
  /** Too many runs: drawn for real. */
  plain: boolean;
  /**
   * The view at which the canvas showed every node drawn for real when the
   * carry began (null: a picture); good for the first drawing only, and
   * while no change waits for it.
   */
  shownAtStart: View | null;
  /** Carried nodes that may stand behind the offset, what puts them in place, and where each of them goes. */
  lag: { ids: ReadonlySet<string>; place: () => void; placeOf: (id: string) => { x: number; y: number } | null } | null;
};

/** What a carried node may change without being drawn again: its place, and its drag's bound. */
const QUIET_WHILE_CARRIED: ReadonlySet<string> = new Set(['x', 'y', 'dragBoundFunc']);
const sameView = (a: View, b: View): boolean => a.x === b.x && a.y === b.y && a.scale === b.scale;
const now = (): number => (typeof performance !== 'undefined' ? performance.now() : Date.now());

/** A canvas's pixels onto a picture of the same size. */
function copyCanvas(source: HTMLCanvasElement, picture: SceneCanvas): void {
  const context = picture.getContext()._context;
  context.save();
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.drawImage(source, 0, 0);
  context.restore();
}

export type ElementsLayerOptions = {
  /** The board's content in board units, null for an empty board. */
  contentBox(): Box | null;
};

export class ElementsLayer extends LateHitLayer {
  /** The view moved since the last rest: the hit graph waits. */
  private moving = false;
  private hitStale = false;
  /** A node changed since the hit graph was last drawn: until the next frame, it answers with where nodes were (a rebuilt node's old key, which hits nothing). */
  private hitBehind = false;
  /** The view the hit graph was last drawn at: a press after a step of the view, before its frame, draws it again. */
  private hitView: View | null = null;
  /** A node changed since the last real drawing. */
  private changed = true;
  private lastDrawMs = 0;
  /** The view of what the canvas shows, and whether it shows a picture rather than the nodes. */
  private shown: View | null = null;
  private showsPicture = false;
  private picture: Picture | null = null;
  private spare: HTMLCanvasElement | null = null;
  private restTimer: ReturnType<typeof setTimeout> | null = null;
  private quiet = 0;
  private carrying: Carry | null = null;
  private readonly observer = {
    _onSubtreeChange: () => {
      this.hitBehind = true;
      if (this.quiet === 0) this.changed = true;
    }
  };

  constructor(private readonly layerOptions: ElementsLayerOptions) {
    super();
    this._addSubtreeObserver(this.observer);
  }

  /** The hit graph waits while the board's nodes are still being built (see `holdHit`). */
  private hitHeld = false;

  /**
   * While the nodes of a board that arrived whole are built a slice a frame,
   * each slice's drawing would draw the hit graph of all the nodes built so
   * far again: it waits, and is drawn when something asks what is under a
   * point, or with the first drawing after the hold.
   */
  holdHit(on: boolean): void {
    this.hitHeld = on;
  }

  /** Nodes began or stopped taking the pointer: the hit graph is drawn again when something asks what is under a point. */
  hitChanged(): void {
    this.hitStale = true;
  }

  /** Drawing left for later while the board is hidden; `drawWanted`: something asked for one meanwhile. */
  private paused = false;
  private drawWanted = false;

  /** Asked-for drawings wait until `resumeDrawing`: a hidden board draws nothing. */
  pauseDrawing(): void {
    this.paused = true;
  }

  resumeDrawing(): void {
    if (!this.paused) return;
    this.paused = false;
    if (this.drawWanted) this.batchDraw();
    this.drawWanted = false;
  }

  /** Within `outOfView`: the drawings asked for meanwhile are left out. */
  private unseen = 0;

  /**
   * Nodes that join or leave the layer out of view (built in the view's
   * margin, culled, brought back there) change nothing the canvas shows: the
   * drawing each of them asks for is left out, and the caller draws when one
   * of them shows after all. A later drawing draws them as they stand.
   */
  outOfView(change: () => void): void {
    this.within('unseen', change);
  }

  /** Runs `change` with this counter one higher meanwhile. */
  private within(counter: 'quiet' | 'unseen', change: () => void): void {
    this[counter]++;
    try {
      change();
    } finally {
      this[counter]--;
    }
  }

  override batchDraw(): this {
    if (this.unseen > 0) return this;
    if (!this.paused) return super.batchDraw() as this;
    this.drawWanted = true;
    return this;
  }

  /**
   * A drag moves these nodes by one offset (`carryTo`) until `endCarry`:
   * their moves keep the pictures, as do the connectors drawn again through
   * `redrawLive` (drawn each step); any other change draws the pictures again.
   */
  carry(nodes: Iterable<Konva.Node>): void {
    this.endCarry();
    const carried = new Set(nodes);
    for (const node of carried) this.moveQuietly(node, true);
    // A change not drawn yet shows at the first drawing too, which then draws the pictures.
    const shownAtStart = this.showsPicture ? null : this.shown;
    this.carrying = { carried, offset: { x: 0, y: 0 }, drawnAt: { x: 0, y: 0 }, view: null, runs: null, plain: false, shownAtStart, lag: null };
  }

  /**
   * Whether the next step of the carrying drag is drawn from the pictures
   * already drawn: then its carried nodes need not stand at the offset.
   */
  get carriesPictures(): boolean {
    const carry = this.carrying;
    return !!carry && !carry.plain && carry.runs !== null && !this.changed;
  }

  /**
   * The carried nodes of these ids may stand behind the drag's offset until
   * `place` puts them there: it runs before they are drawn for real, hit or
   * measured (see `placeCarried`); `placeOf` tells where one of them goes.
   * Null: every carried node stands in place.
   */
  lagBehind(ids: ReadonlySet<string> | null, place: () => void = () => {}, placeOf: (id: string) => { x: number; y: number } | null = () => null): void {
    if (this.carrying) this.carrying.lag = ids && ids.size > 0 ? { ids, place, placeOf } : null;
  }

  /** Where the node of this id goes, when it stands behind the drag's offset; null when it stands in place. */
  lagPlaceOf(id: string): { x: number; y: number } | null {
    const lag = this.carrying?.lag;
    return lag && lag.ids.has(id) ? lag.placeOf(id) : null;
  }

  /** Whether the node of this id may stand behind the drag's offset. */
  lagsBehind(id: string): boolean {
    return this.carrying?.lag?.ids.has(id) ?? false;
  }

  /** Puts the carried nodes that stand behind in place, before the node of `id` (all of them: any) is read. */
  placeCarried(id?: string): void {
    const lag = this.carrying?.lag;
    if (!lag || (id !== undefined && !lag.ids.has(id))) return;
    this.carrying!.lag = null;
    lag.place();
  }

  /** A change of a connector that is not carried: it is drawn each step, the pictures stay. */
  redrawLive(node: Konva.Node, redraw: () => void): void {
    if (this.carrying && !this.carrying.carried.has(node)) this.keepingPicture(redraw);
    else redraw();
  }

  /**
   * The canvas library tells a node's change to its layer without saying
   * which: a carried node's own moves (the dragged one's by the library
   * itself) and the bound its drag sets, which draws nothing, are told
   * within `keepingPicture`, any other change of it as usual.
   */
  private moveQuietly(node: Konva.Node, on: boolean): void {
    type Moves = { _setAttr(key: string, value: unknown): void; _setDragPosition(...args: unknown[]): void };
    const own = node as unknown as Partial<Moves>;
    if (!on) {
      delete own._setAttr;
      delete own._setDragPosition;
      return;
    }
    const proto = Object.getPrototypeOf(node) as Moves;
    own._setAttr = (key, value) => (QUIET_WHILE_CARRIED.has(key) ? this.keepingPicture(() => proto._setAttr.call(node, key, value)) : proto._setAttr.call(node, key, value));
    own._setDragPosition = (...args) => this.keepingPicture(() => proto._setDragPosition.apply(node, args));
  }

  /** The carried nodes stand at the drag's start plus this offset (board units). */
  carryTo(dx: number, dy: number): void {
    if (this.carrying) this.carrying.offset = { x: dx, y: dy };
  }

  /** A carried node that the drag now changes otherwise than by moving it: drawn each step from now on. */
  uncarry(node: Konva.Node): void {
    const carry = this.carrying;
    if (!carry || !carry.carried.has(node)) return;
    this.placeCarried();
    carry.carried.delete(node);
    this.moveQuietly(node, false);
    carry.runs = null;
  }

  endCarry(): void {
    const carry = this.carrying;
    if (!carry) return;
    this.placeCarried();
    for (const node of carry.carried) this.moveQuietly(node, false);
    this.carrying = null;
    this.changed = true;
    if (carry.runs !== null && !carry.plain) this.leaveHitAfterDrop();
    this.batchDraw();
  }

  /** Set while the hit graph of a drop drawn from pictures waits (see `leaveHitAfterDrop`). */
  private hitAfterDrop: ReturnType<typeof setTimeout> | null = null;
  /** From a drop until its drawing: hit tests other than a press's answer with where the nodes were (the release's own). */
  private dropUndrawn = false;

  /**
   * A drag drawn from pictures is a slow board's: its drop draws every node
   * for real at the next frame, and the hit graph, as long to draw again,
   * would hold that frame up. It waits for the first hit test after that
   * drawing (a press: at once), or for the view to rest (VIEW_REST_MS).
   */
  private leaveHitAfterDrop(): void {
    this.hitStale = true;
    this.dropUndrawn = true;
    if (this.hitAfterDrop !== null) clearTimeout(this.hitAfterDrop);
    this.hitAfterDrop = setTimeout(() => {
      this.hitAfterDrop = null;
      if (this.hitStale && !this.moving && !this.carrying && !this.paused) this.drawHit();
    }, VIEW_REST_MS);
  }

  /** Whether the view is moving (the hit graph is not drawn meanwhile). */
  get viewMoving(): boolean {
    return this.moving;
  }

  /** Changes that leave what is in view as it is drawn (culling far from it): they keep the picture. */
  keepingPicture(change: () => void): void {
    this.within('quiet', change);
  }

  /** The view rests now (a press, the end of a gesture): the next drawing is real, the hit graph is drawn when asked. */
  rest(): void {
    if (this.restTimer !== null) clearTimeout(this.restTimer);
    this.restTimer = null;
    this.dropUndrawn = false;
    // A press right after a change or a step of the view, before its frame: the hit graph is drawn for it.
    if (this.hitBehind || (this.hitView !== null && !sameView(this.hitView, this.view()))) this.hitStale = true;
    if (!this.moving) return;
    this.moving = false;
    this.dropPicture();
    if (this.showsPicture || this.hitStale) this.batchDraw();
  }

  override drawScene(canvas?: SceneCanvas, top?: Konva.Node): this {
    if (canvas) {
      this.placeCarried();
      return super.drawScene(canvas, top) as this;
    }
    const view = this.view();
    if (this.carrying && this.drawCarried(this.carrying, view)) {
      this.shown = view;
      this.showsPicture = true;
      this.dropPicture();
      return this;
    }
    const going = this.moving;
    if (this.shown && !sameView(view, this.shown)) this.viewMoved();
    if (this.moving && !this.changed && this.lastDrawMs > SLOW_DRAW_MS && this.showPicture(view, going)) {
      this.shown = view;
      return this;
    }
    const started = now();
    super.drawScene();
    this.lastDrawMs = now() - started;
    this.changed = false;
    this.dropUndrawn = false;
    this.shown = view;
    this.showsPicture = false;
    this.dropPicture();
    return this;
  }

  override drawHit(canvas?: HitCanvas, top?: Konva.Node): this {
    // While a drag carries nodes the hit graph waits for the drop's drawing and answers meanwhile with
    // where they were (a press has it drawn first): the canvas library would draw it as its drag ends,
    // before the drop puts the nodes left behind in place and routes connectors again.
    if (!canvas && this.carrying !== null && this.isListening()) return this;
    if (!canvas && (this.moving || this.hitHeld || this.hitAfterDrop !== null || !this.hitWanted()) && this.isListening()) {
      this.hitStale = true;
      return this;
    }
    if (!canvas) {
      this.hitStale = false;
      this.hitBehind = false;
      this.hitView = this.view();
      this.hitSized = true;
    }
    return super.drawHit(canvas, top) as this;
  }

  /**
   * Until a node takes the pointer the hit graph holds nothing (an empty
   * board, the stored first frame's nodes): it is not drawn, and its canvas
   * not sized, before one does or something asks what is under a point.
   */
  protected override hitWanted(): boolean {
    return this.hitSized || this.getChildren().some((node) => node.listening());
  }

  /** Nothing is hit while the view moves; at rest, a hit graph left behind is drawn first (after a drop, once the drop is drawn). */
  override getIntersection(pos: Konva.Vector2d): Konva.Shape | null {
    this.placeCarried();
    if (this.hitStale && !this.dropUndrawn) {
      if (this.moving) return null;
      this.hitStale = false;
      this.hitBehind = false;
      this.hitView = this.view();
      this.hitSized = true;
      super.drawHit();
    }
    return super.getIntersection(pos);
  }

  // A canvas sized again shows nothing of what the carry began with.
  override _setSize(size: { width: number; height: number }): this {
    if (this.carrying) this.carrying.shownAtStart = null;
    return super._setSize(size) as this;
  }

  override destroy(): this {
    if (this.restTimer !== null) clearTimeout(this.restTimer);
    if (this.hitAfterDrop !== null) clearTimeout(this.hitAfterDrop);
    this.restTimer = this.hitAfterDrop = null;
    this._removeSubtreeObserver(this.observer);
    this.picture = null;
    this.spare = null;
    return super.destroy() as this;
  }

  private view(): View {
    const stage = this.getStage();
    return stage ? { x: stage.x(), y: stage.y(), scale: stage.scaleX() } : { x: 0, y: 0, scale: 1 };
  }

  private viewMoved(): void {
    this.moving = true;
    if (this.restTimer !== null) clearTimeout(this.restTimer);
    this.restTimer = setTimeout(() => {
      this.restTimer = null;
      this.rest();
    }, VIEW_REST_MS);
  }

  private dropPicture(): void {
    if (this.picture) this.spare = this.picture.canvas;
    this.picture = null;
  }

  /**
   * The canvas drawn again from the picture of the last real drawing, moved
   * to the view; false where the picture would not do: it would be zoomed in
   * too far, or it leaves out content now in view (see REDRAW_IN_MOTION_MS;
   * `going`: the view was moving already, this is not its first step).
   */
  private showPicture(view: View, going: boolean): boolean {
    const scene = this.getCanvas();
    const source = scene._canvas;
    if (!this.picture) {
      // The canvas shows the last real drawing: its picture is taken from there.
      if (this.showsPicture || !this.shown || source.width === 0 || source.height === 0) return false;
      const canvas = this.spare ?? source.ownerDocument.createElement('canvas');
      this.spare = null;
      canvas.width = source.width;
      canvas.height = source.height;
      const context = canvas.getContext('2d');
      if (!context) return false;
      context.drawImage(source, 0, 0);
      this.picture = { canvas, view: this.shown };
    }
    const picture = this.picture;
    if (picture.canvas.width !== source.width || picture.canvas.height !== source.height) return false;
    const k = view.scale / picture.view.scale;
    if (k > PICTURE_MAX_ZOOM) return false;
    // The picture's place in the view (CSS pixels), and the content in view.
    const ratio = scene.getPixelRatio();
    const left = view.x - picture.view.x * k;
    const top = view.y - picture.view.y * k;
    const width = (source.width / ratio) * k;
    const height = (source.height / ratio) * k;
    const uncovered = this.uncoveredShare(view, { left, top, right: left + width, bottom: top + height }, source.width / ratio, source.height / ratio);
    if (uncovered > 0 && (this.lastDrawMs <= REDRAW_IN_MOTION_MS || !going || uncovered > MAX_UNCOVERED_IN_MOTION)) return false;
    const context = scene.getContext()._context;
    context.save();
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.clearRect(0, 0, source.width, source.height);
    context.setTransform(k, 0, 0, k, left * ratio, top * ratio);
    context.drawImage(picture.canvas, 0, 0);
    context.restore();
    this.showsPicture = true;
    return true;
  }

  /**
   * A step of a carrying drag drawn from its pictures; false where the
   * nodes are drawn for real instead: a board that draws fast, or one whose
   * carried nodes lie among the others in too many runs.
   */
  private drawCarried(carry: Carry, view: View): boolean {
    // Any drawing after the first leaves the canvas showing something else.
    const shownAtStart = carry.shownAtStart;
    carry.shownAtStart = null;
    if (carry.plain || (!carry.runs && this.lastDrawMs <= SLOW_DRAW_MS)) {
      this.placeCarried();
      return false;
    }
    if (carry.runs && (this.changed || !carry.view || !sameView(carry.view, view))) carry.runs = null;
    // The pictures drawn again: every node at its place first.
    if (!carry.runs) this.placeCarried();
    const scene = this.getCanvas();
    const ratio = scene.getPixelRatio();
    if (!carry.runs) {
      const runs = this.carryRuns(carry);
      if (runs.filter((run) => run.kind !== 'live').length > MAX_CARRY_PICTURES) {
        carry.plain = true;
        return false;
      }
      // One run, every node, and the canvas showing each one drawn for real where the drag found it: that is its picture.
      const copied = runs.length === 1 && shownAtStart !== null && !this.changed && sameView(shownAtStart, view);
      for (const run of runs) {
        if (run.kind === 'live') continue;
        run.picture = new SceneCanvas({ width: scene.width / ratio, height: scene.height / ratio, pixelRatio: ratio });
        if (copied) copyCanvas(scene._canvas, run.picture);
        else for (const node of run.nodes) node.drawScene(run.picture);
      }
      carry.runs = runs;
      carry.view = view;
      carry.drawnAt = copied ? { x: 0, y: 0 } : carry.offset;
      this.changed = false;
    }
    scene.getContext().clear();
    const context = scene.getContext()._context;
    const shift = { x: (carry.offset.x - carry.drawnAt.x) * view.scale * ratio, y: (carry.offset.y - carry.drawnAt.y) * view.scale * ratio };
    for (const run of carry.runs) {
      if (!run.picture) {
        for (const node of run.nodes) node.drawScene(scene);
        continue;
      }
      context.save();
      context.setTransform(1, 0, 0, 1, 0, 0);
      if (run.kind === 'carried') context.drawImage(run.picture._canvas, shift.x, shift.y);
      else context.drawImage(run.picture._canvas, 0, 0);
      context.restore();
    }
    return true;
  }

  /** The layer's nodes in their stacking order, gathered into runs; connectors not carried are drawn each step. */
  private carryRuns(carry: Carry): CarryRun[] {
    const runs: CarryRun[] = [];
    for (const node of this.getChildren()) {
      const kind = carry.carried.has(node) ? 'carried' : (node as Konva.Node).getAttr('wbType') === 'connector' ? 'live' : 'still';
      const last = runs.at(-1);
      if (last && last.kind === kind) last.nodes.push(node);
      else runs.push({ kind, nodes: [node], picture: null });
    }
    return runs;
  }

  /** The share of the content in view (view pixels) that the picture's place leaves out. */
  private uncoveredShare(view: View, picture: { left: number; top: number; right: number; bottom: number }, viewWidth: number, viewHeight: number): number {
    const content = this.layerOptions.contentBox();
    if (!content) return 0;
    const left = Math.max(0, content.x * view.scale + view.x);
    const top = Math.max(0, content.y * view.scale + view.y);
    const right = Math.min(viewWidth, (content.x + content.width) * view.scale + view.x);
    const bottom = Math.min(viewHeight, (content.y + content.height) * view.scale + view.y);
    const area = Math.max(0, right - left) * Math.max(0, bottom - top);
    if (area === 0) return 0;
    // A pixel's slack: a picture placed a fraction off its edge still holds it.
    const heldWidth = Math.max(0, Math.min(right, picture.right + 1) - Math.max(left, picture.left - 1));
    const heldHeight = Math.max(0, Math.min(bottom, picture.bottom + 1) - Math.max(top, picture.top - 1));
    return Math.max(0, 1 - (Math.min(heldWidth, right - left) * Math.min(heldHeight, bottom - top)) / area);
  }
}
