// The board at rest with an image crop open: the crop's own frame takes the
// presses inside it, any other press commits the crop first and then acts as
// at rest; Escape cancels the crop.

import { Idle } from './idle';
import type { GestureName, PointerInput } from './gesture';

export class Cropping extends Idle {
  readonly name: GestureName = 'cropping';

  onPointerDown(input: PointerInput): void {
    if (!this.preamble(input)) return;
    const ops = this.ctx.ops;
    if (ops.cropContains(input.target)) return;
    ops.commitImageCrop();
    this.pressBoard(input);
  }

  onCancel(): boolean {
    this.ctx.ops.cancelImageCrop();
    return true;
  }
}
