// A press held on an element with the select tool, on one of its controls or
// on a link of its text, until the release (the click that follows acts on
// what the press noted) or until the canvas library starts dragging it.

import type Konva from 'konva';
import type { Point } from '../../geometry/shapes';
import { Gesture, type GestureContext, type PointerInput } from './gesture';

/** A press on a locked element that moves this far (view pixels) reports the lock. */
export const LOCKED_PRESS_PX = 6;
const EDIT_ON_CLICK: ReadonlySet<string> = new Set(['shape', 'note', 'text', 'table']);

export type PointingAt = { element: string; point: Point; shift: boolean } | { control: string } | { link: { id: string; url: string } };

export class Pointing extends Gesture {
  readonly name = 'pointing';
  readonly busy = false;
  /** Where a locked element was pressed. */
  private lockedPress: Point | null = null;
  /** A node kept from dragging while one of its controls is pressed. */
  private heldNode: Konva.Group | null = null;

  constructor(
    ctx: GestureContext,
    readonly at: PointingAt
  ) {
    super(ctx);
  }

  enter(): void {
    const { core, press } = this.ctx;
    const at = this.at;
    if ('link' in at) press.link = at.link;
    else if ('control' in at) {
      const node = core.nodes.get(at.control);
      if (node?.draggable()) {
        node.draggable(false);
        this.heldNode = node;
      }
    } else this.pressElement(at.element, at.point, at.shift);
  }

  private pressElement(id: string, point: Point, shift: boolean): void {
    const { core, selection, press } = this.ctx;
    const selected = selection.ids;
    const element = core.snapshot(id);
    if (!shift && element && EDIT_ON_CLICK.has(element.type) && selected.size === 1 && selected.has(id)) press.editCandidate = id;
    // A press on a selected element of a bigger (or Shift) selection waits for the click, so dragging keeps the selection.
    if (selected.has(id) && (shift || selected.size > 1)) press.deferredSelection = { id, additive: shift };
    else selection.select(id, shift);
    if (element?.locked === true) this.lockedPress = point;
  }

  /** The held node may be dragged again, as its type and lock say (if it is still the element's node). */
  exit(): void {
    const node = this.heldNode;
    this.heldNode = null;
    const core = this.ctx.core;
    if (!node || core.nodes.get(node.id()) !== node) return;
    const element = core.snapshot(node.id());
    node.draggable(element ? core.isDraggable(element) : false);
  }

  onPointerMove(input: PointerInput): void {
    const pressed = this.lockedPress;
    if (!pressed || !input.point || !input.evt) return;
    const core = this.ctx.core;
    const moved = Math.hypot(input.point.x - pressed.x, input.point.y - pressed.y);
    if ((input.evt.buttons & 1) === 0) this.lockedPress = null;
    else if (moved >= LOCKED_PRESS_PX / (core.scale || 1)) {
      this.lockedPress = null;
      core.notify('Élément verrouillé');
    }
  }

  onPointerUp(): void {
    this.ctx.rest();
  }

  /** Nothing was changed yet: Escape goes on to its next step. */
  onCancel(): boolean {
    this.ctx.rest();
    return false;
  }
}
