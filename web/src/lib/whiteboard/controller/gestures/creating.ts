// A press with the frame tool or a shape tool: the preview grows from the
// press to the pointer (Shift squares it, Alt draws it from its centre, also
// when pressed or released without a move); the release creates the element,
// of the default size after a click.

import type { Point } from '../../geometry/shapes';
import { RecordGesture } from './gesture';

export class Creating extends RecordGesture {
  readonly name = 'creating';

  protected commit(end: Point): void {
    const { core, ops } = this.ctx;
    if (this.record.kind === 'frame') ops.commitFrame(this.start, end, this.mods);
    else ops.commitShape(core.tool, this.start, end, this.mods);
  }

  onKey(event: KeyboardEvent): void {
    if (event.key === 'Shift' || event.key === 'Alt') {
      if (event.type === 'keydown') event.preventDefault();
      const keys = this.ctx.keys;
      this.mods = { ...this.mods, shift: keys.shift, alt: keys.alt };
      const point = this.ctx.core.scenePointer();
      if (point) this.follow(point);
      return;
    }
    super.onKey(event);
  }
}
