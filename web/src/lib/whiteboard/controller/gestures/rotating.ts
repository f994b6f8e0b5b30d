// A press on a rotate zone: the selection turns about its frame's centre in
// steps (wider with Shift) as the pointer goes round; the release writes it.
// Like a resize it holds the frame's nodes by hand meanwhile: rebuilds and
// theme refreshes wait for its end.

import { RecordGesture } from './gesture';

export class Rotating extends RecordGesture {
  readonly name = 'rotating';

  enter(): void {
    super.enter();
    this.ctx.core.setTransforming(true);
  }

  exit(): void {
    super.exit();
    this.ctx.core.setTransforming(false);
  }

  protected commit(): void {
    this.ctx.ops.commitRotate(this.record);
  }
}
