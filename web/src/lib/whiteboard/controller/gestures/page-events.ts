// The board's input that no gesture owns: the wheel over the canvas and over
// an open text overlay, the document's copy, cut and paste, and the focus a
// press gives the board.

import type Konva from 'konva';
import { normalizeWheelDelta } from '../../geometry/viewport';
import type { BoardOperations } from '../operations';
import type { InputHost } from './gesture';
import { focusInText, isModalOpen } from './keys';

export type PageEventsHost = {
  readonly core: InputHost;
  readonly ops: BoardOperations;
  isGestureActive(): boolean;
};

export class PageEvents {
  constructor(private readonly host: PageEventsHost) {}

  readonly onWheel = (e: Konva.KonvaEventObject<WheelEvent>): void => {
    const { core, ops } = this.host;
    if (core.destroyed) return;
    e.evt.preventDefault();
    ops.settleConnectorDrop();
    core.handleWheel(e.evt, core.stage.getPointerPosition());
  };

  /** A wheel over an open text overlay scrolls its frame first, else goes to the board. */
  onEditorWheel(event: WheelEvent, frame: HTMLElement | null): void {
    const core = this.host.core;
    if (core.destroyed) return;
    const scrollable = !!frame && frame.scrollHeight - frame.clientHeight > 1;
    if (frame && scrollable && !event.ctrlKey && !event.metaKey) {
      const delta = normalizeWheelDelta(event, core.viewSize().height).y / (core.scale || 1);
      const canUp = frame.scrollTop > 0;
      const canDown = frame.scrollTop + frame.clientHeight < frame.scrollHeight - 1;
      if ((delta < 0 && canUp) || (delta > 0 && canDown)) frame.scrollTop += delta;
      event.preventDefault();
      return;
    }
    core.wheelOverOverlay(event);
  }

  /** The event is this board's: not handled yet, no dialog, the focus neither in a text field nor outside the board. */
  private concernsBoard(event: ClipboardEvent): boolean {
    const core = this.host.core;
    if (core.destroyed || event.defaultPrevented || isModalOpen() || focusInText()) return false;
    const active = typeof document === 'undefined' ? null : document.activeElement;
    return !active || active === document.body || core.hostEl.contains(active);
  }

  readonly onCopy = (event: ClipboardEvent): void => {
    if (this.concernsBoard(event)) this.host.ops.copy(event);
  };

  readonly onCut = (event: ClipboardEvent): void => {
    if (this.concernsBoard(event)) this.host.ops.cut(event);
  };

  readonly onPaste = (event: ClipboardEvent): void => {
    const { core, ops } = this.host;
    const inPlace = ops.consumePasteInPlace();
    if (core.readonly || !this.concernsBoard(event)) return;
    ops.finishNudge();
    if (this.host.isGestureActive() || core.stage.isDragging()) return;
    ops.paste(event, inPlace);
  };

  /** A press on the canvas gives the board the keys, unless an editor has them. */
  readonly focusOnPress = (): void => {
    const { core, ops } = this.host;
    const board = core.hostEl;
    if (core.editingTextId !== null || ops.smallEditorOpen() || document.activeElement === board) return;
    board.focus({ preventScroll: true });
  };
}
