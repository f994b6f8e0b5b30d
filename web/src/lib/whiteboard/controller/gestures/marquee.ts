// A press on empty canvas with the select tool: a dashed rectangle from the
// press to the pointer outlines what it would catch; the release selects it
// (added to the selection with Shift, which also keeps what was selected).

import Konva from 'konva';
import type { Point } from '../../geometry/shapes';
import { SELECTION_COLOR } from '../core';
import { rectFromPoints } from '../marquee';
import type { GestureRecord } from '../operations';
import { RecordGesture, type GestureContext, type InputHost } from './gesture';

function marqueeRecord(core: InputHost, point: Point, additive: boolean): GestureRecord {
  const s = core.scale || 1;
  const preview = new Konva.Rect({
    x: point.x,
    y: point.y,
    width: 0,
    height: 0,
    stroke: SELECTION_COLOR,
    strokeWidth: 1 / s,
    dash: [4 / s, 4 / s],
    fill: 'rgba(74,144,217,0.08)',
    listening: false
  });
  return { kind: 'marquee', start: point, additive, preview };
}

export class Marquee extends RecordGesture {
  readonly name = 'marquee';

  constructor(ctx: GestureContext, point: Point, evt: PointerEvent | MouseEvent) {
    super(ctx, marqueeRecord(ctx.core, point, evt.shiftKey), evt);
  }

  private get additive(): boolean {
    return this.record.additive === true;
  }

  enter(): void {
    if (!this.additive) this.ctx.selection.clear();
    super.enter();
  }

  protected follow(point: Point): void {
    const rect = rectFromPoints(this.start, point);
    (this.record.preview as Konva.Rect).setAttrs(rect);
    this.record.end = point;
    this.ctx.selection.previewMarqueeHits(rect);
    this.ctx.core.drawOverlay();
  }

  protected commit(end: Point): void {
    this.ctx.selection.commitMarquee(this.start, end, this.additive);
  }

  onCancel(): boolean {
    super.onCancel();
    this.ctx.selection.clearMarqueeOutline();
    return true;
  }
}
