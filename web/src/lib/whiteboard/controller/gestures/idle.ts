// The board at rest: a press chooses the gesture it starts (by the button,
// the held pan key, what it lands on and the tool), a move without a button
// shows what the tool would reach, and the keys run the shortcut table.

import { isShapeKind } from '../../geometry/shapes';
import { onSelectionHandle, liveElementId } from '../hits';
import { groupIdOf } from '../marquee';
import { controlAt, linkAt, onTransformer } from './controls';
import { Eraser } from './eraser';
import { Gesture, type GestureName, type PointerInput } from './gesture';
import { Marquee } from './marquee';
import { Panning } from './panning';
import { Pointing } from './pointing';

export class Idle extends Gesture {
  readonly name: GestureName = 'idle';
  readonly busy: boolean = false;

  onPointerDown(input: PointerInput): void {
    if (this.preamble(input)) this.pressBoard(input);
  }

  /** What every press does first: the editors close, a nudge ends, a connector-drop offer is kept, the view stops moving. */
  settle(): void {
    const { core, ops } = this.ctx;
    ops.closeEditors();
    ops.finishNudge();
    ops.settleConnectorDrop();
    core.stopViewAnimation();
  }

  /** Settles the board; false when the press is taken already (a pan, the pan tool, the resize frame). */
  preamble(input: PointerInput): boolean {
    const core = this.ctx.core;
    this.settle();
    if ((input.evt?.button ?? 0) === 1 || this.ctx.keys.pansWith(input.evt)) {
      this.ctx.to(new Panning(this.ctx, true));
      return false;
    }
    return core.tool !== 'pan' && !onTransformer(core, input.target);
  }

  /** A press on the board itself: a control, a link, an element or the canvas, by tool. */
  pressBoard(input: PointerInput): void {
    const { core, ops, selection } = this.ctx;
    const target = input.target;
    const evt = input.evt as PointerEvent;
    // The selection's handles and the mind-map controls have started their own gestures.
    if (onSelectionHandle(target)) return;
    const point = core.scenePointer();
    if (!point) return;
    ops.publishCursor(point);
    if (evt.button === 0) {
      const control = controlAt(core, target);
      const link = control ? null : linkAt(core, target);
      if (control || link) {
        this.ctx.to(new Pointing(this.ctx, control ? { control: control.id } : { link: link! }));
        return;
      }
    }
    if (core.readonly) return;
    const id = liveElementId(target, core.nodes);
    selection.setHover(null);
    const focused = selection.focusedGroup;
    if (focused !== null && (!id || groupIdOf(core.snapshot(id)) !== focused)) selection.exitGroupFocus();
    // The context menu follows a right press: empty canvas leaves nothing selected.
    if (evt.button === 2) {
      if (!id) selection.clear();
      return;
    }
    const tool = core.tool;
    if (tool === 'select') {
      if (id) this.ctx.to(new Pointing(this.ctx, { element: id, point, shift: evt.shiftKey }));
      else this.ctx.to(new Marquee(this.ctx, point, evt));
    } else if (tool === 'pen' || tool === 'highlighter') this.ctx.begin(ops.startPen(point, evt), evt);
    else if (tool === 'eraser') this.ctx.to(new Eraser(this.ctx, point));
    else if (tool === 'frame') this.ctx.begin(ops.startFrameGesture(point), evt);
    else if (isShapeKind(tool)) this.ctx.begin(ops.startShapeGesture(point), evt);
    else if (tool === 'note') ops.createNote(point);
    else if (tool === 'text') ops.openNewText(point, { deferFocus: true, byTool: true });
    else if (tool === 'mindmap') ops.createMindmapRoot(point);
    else if (tool === 'table') ops.createTable(point);
    else if (tool === 'connector') this.ctx.begin(ops.startConnectorGesture(point), evt);
  }

  /** Without a gesture the connector tool shows the target under the pointer, the eraser its brush. */
  onPointerMove(input: PointerInput): void {
    const { core, ops } = this.ctx;
    if (!input.point) return;
    if (core.tool === 'connector') ops.updateConnectHover(input.point);
    else if (core.tool === 'eraser') ops.moveEraserBrush(input.point);
  }

  /** Nothing runs: Escape goes on to its next step. */
  onCancel(): boolean {
    return false;
  }
}
