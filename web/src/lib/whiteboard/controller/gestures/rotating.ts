// A press on a rotate zone: the selection turns about its frame's centre in
// steps (wider with Shift) as the pointer goes round; the release writes it.

import { RecordGesture } from './gesture';

export class Rotating extends RecordGesture {
  readonly name = 'rotating';

  protected commit(): void {
    this.ctx.ops.commitRotate(this.record);
  }
}
