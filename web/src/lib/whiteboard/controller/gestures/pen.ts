// A press with the pen or the highlighter: the stroke's outline follows the
// pointer; the release stores the stroke (a tap stores nothing).

import { RecordGesture } from './gesture';

export class Pen extends RecordGesture {
  readonly name = 'pen';

  protected commit(): void {
    this.ctx.ops.commitPen();
  }
}
