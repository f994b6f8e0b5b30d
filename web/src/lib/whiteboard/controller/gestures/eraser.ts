// A press with the eraser: every move erases under the brush (whole strokes
// or the part under it); the release writes what was erased as one step.

import type { Point } from '../../geometry/shapes';
import { Gesture, type GestureContext, type PointerInput } from './gesture';

export class Eraser extends Gesture {
  readonly name = 'eraser';

  constructor(
    ctx: GestureContext,
    private readonly from: Point
  ) {
    super(ctx);
  }

  enter(): void {
    this.ctx.ops.startErase(this.from);
  }

  onPointerMove(input: PointerInput): void {
    if (!input.point || !input.evt) return;
    this.ctx.ops.moveEraserBrush(input.point);
    this.ctx.ops.eraseAt(input.point);
  }

  onPointerUp(): void {
    this.ctx.rest();
    this.ctx.ops.commitErase();
  }

  onCancel(): boolean {
    this.ctx.rest();
    this.ctx.ops.cancelErase();
    return true;
  }
}
