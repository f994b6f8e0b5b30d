// The full-view measures of the board view page (board-view.ts): the whole
// board in view ("Tout voir"), then moved as a user moves it — wheel steps
// that pan, Ctrl+wheel steps that zoom in and out, a drag of every element
// by pointer events, the board taken out of the page and put back as a tab
// switch does — once through the controller, once on a bare 2D canvas that
// draws the same shapes and answers the same events with nothing but a
// redraw at the next frame.
import type { WhiteboardController } from '$lib/whiteboard/controller/controller';
import { BareBoard } from './bare-board-canvas.js';

type Record_ = Record<string, unknown>;
type Which = 'controller' | 'bare';
type Summary = { frames: number; median: number; p95: number; max: number };
/** A drag's frames, and the time from its release until the frame after the one that shows the drop. */
type DragSummary = Summary & { drop: number };

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));

export type FullViewHost = {
  records: Record_[];
  bareHost: HTMLElement;
  controller(): WhiteboardController;
  show(which: Which): void;
  summary(xs: number[]): Summary;
};

export function fullViewRuns(host: FullViewHost) {
  let bare: BareBoard | null = null;
  const bareBoard = () => (bare ??= new BareBoard(host.records, host.bareHost));

  /** Shows one board in full view and waits for it to be drawn. */
  async function fit(which: Which): Promise<void> {
    host.show(which);
    if (which === 'bare') {
      bareBoard().offset = { x: 0, y: 0 };
      bareBoard().fit();
      bareBoard().request();
    } else host.controller().zoomToFit({ animate: false });
    await frame();
    await frame();
  }

  const surface = (which: Which): HTMLElement => (which === 'bare' ? bareBoard().canvas : host.controller().stage.content);

  /** Frame intervals while `step(t, frameIndex)` runs at each frame for `ms`. */
  async function framesWhile(ms: number, step: (t: number, i: number) => void): Promise<number[]> {
    const intervals: number[] = [];
    const started = await frame();
    let last = started;
    for (let i = 0; ; i++) {
      const now = await frame();
      intervals.push(now - last);
      last = now;
      if (now - started >= ms) break;
      step(now - started, i);
    }
    return intervals;
  }

  /**
   * Wheel steps at the view's centre, one a frame: a wandering pan, or
   * Ctrl+wheel steps as a pinch sends them, half a second in, half a second
   * out (about 2.6× each way).
   */
  async function wheel(which: Which, kind: 'pan' | 'zoom', ms: number): Promise<Summary> {
    await fit(which);
    const target = surface(which);
    const box = target.getBoundingClientRect();
    const at = { clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 };
    const intervals = await framesWhile(ms, (t, i) => {
      const init =
        kind === 'pan'
          ? { deltaX: 14 * Math.sin(t / 900), deltaY: 10 * Math.cos(t / 700), ctrlKey: false }
          : { deltaX: 0, deltaY: Math.floor(i / 30) % 2 ? 6 : -6, ctrlKey: true };
      target.dispatchEvent(new WheelEvent('wheel', { ...at, ...init, deltaMode: 0, bubbles: true, cancelable: true }));
    });
    return host.summary(intervals);
  }

  /** Every element selected and dragged by one of them, a pointer step a frame, then released. */
  async function dragAll(which: Which, ms: number): Promise<DragSummary> {
    await fit(which);
    const target = surface(which);
    const box = target.getBoundingClientRect();
    let from = { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    if (which === 'controller') {
      const controller = host.controller();
      controller.selectAll();
      // An element in the middle of the board: the corners of the selection's box are its resize handles.
      const middle = host.records.filter((record) => record.type === 'shape')[Math.floor(host.records.length / 8)];
      const grabbed = controller.nodes.get(middle.id as string)!.getClientRect();
      from = { x: box.left + grabbed.x + grabbed.width / 2, y: box.top + grabbed.y + grabbed.height / 2 };
      await frame();
    }
    const send = (type: string, x: number, y: number, buttons: number) => {
      const init = { clientX: x, clientY: y, button: 0, buttons, bubbles: true, cancelable: true, view: window };
      target.dispatchEvent(new PointerEvent(`pointer${type}`, { ...init, pointerId: 1, pointerType: 'mouse', isPrimary: true }));
      target.dispatchEvent(new MouseEvent(`mouse${type}`, init));
    };
    send('down', from.x, from.y, 1);
    let to = from;
    const intervals = await framesWhile(ms, (t) => {
      to = { x: from.x + 120 * Math.sin(t / 800), y: from.y + 60 * Math.sin(t / 500) };
      send('move', to.x, to.y, 1);
      if (which === 'bare') {
        const scale = bareBoard().view.scale;
        bareBoard().offset = { x: (to.x - from.x) / scale, y: (to.y - from.y) / scale };
        bareBoard().request();
      }
    });
    const released = performance.now();
    send('up', to.x, to.y, 0);
    if (which === 'bare') bareBoard().request();
    await frame();
    const drop = (await frame()) - released;
    if (which === 'controller') {
      // The undo selects what it moved back: nothing stays selected for the next measure.
      host.controller().undo();
      host.controller().setSelection([]);
    }
    await frame();
    return { ...host.summary(intervals), drop };
  }

  /**
   * The board's element taken out of the page and put back, as a tab switch
   * moves a kept sheet: the time from its return until the frame after the
   * one that drew it (for the controller: once no layer waits for a draw).
   */
  async function tabSwitch(which: Which, rounds: number): Promise<number[]> {
    await fit(which);
    const element = which === 'bare' ? bareBoard().canvas : host.controller().stageContainer;
    const parent = element.parentElement!;
    const times: number[] = [];
    for (let r = 0; r < rounds; r++) {
      element.remove();
      await frame();
      await frame();
      const from = performance.now();
      parent.append(element);
      if (which === 'bare') bareBoard().request();
      await frame();
      if (which === 'controller') {
        const layers = host.controller().stage.getLayers() as unknown as { _waitingForDraw?: boolean }[];
        for (let i = 0; i < 10 && layers.some((layer) => layer._waitingForDraw); i++) await frame();
      }
      times.push((await frame()) - from);
    }
    return times;
  }

  return {
    fullPan: (which: Which, ms: number) => wheel(which, 'pan', ms),
    fullZoom: (which: Which, ms: number) => wheel(which, 'zoom', ms),
    fullDrag: dragAll,
    fullTab: tabSwitch
  };
}
