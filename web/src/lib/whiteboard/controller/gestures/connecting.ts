// A connector drawn from the press: with the connector tool from the target
// under the press (or a free point), or from a connect handle of the one
// selected element; the release attaches it, offers what to create at a drop
// on empty board, or makes a sibling element.

import { RecordGesture } from './gesture';

export class Connecting extends RecordGesture {
  readonly name = 'connecting';

  protected commit(_end: unknown, ctrl: boolean): void {
    const ops = this.ctx.ops;
    if (this.record.kind === 'connect-handle') ops.commitConnectHandle(this.record);
    else ops.commitConnector(this.record, ctrl);
  }
}
