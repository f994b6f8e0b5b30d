// A connector end or a bend handle dragged: the connector is drawn as it
// would be; the release writes the new end or bends. A connector a peer
// removes meanwhile ends the gesture.

import type { Point } from '../../geometry/shapes';
import { RecordGesture } from './gesture';

export class ConnectorEnd extends RecordGesture {
  readonly name = 'connector-end';

  protected follow(point: Point): void {
    if (!this.ctx.core.elements.has(this.record.connectorId as string)) {
      this.onCancel();
      return;
    }
    super.follow(point);
  }

  protected commit(end: Point): void {
    const ops = this.ctx.ops;
    if (this.record.kind === 'bend') ops.commitBend(this.record, end);
    else ops.commitReendpoint(this.record, end);
  }
}
