// A board moved by the wheel in a real browser, for whiteboard-checks.mjs:
// the page's controller on a real canvas, a board large enough that its
// drawing is slow (the moves then show the picture of the last drawing), a
// peer that moves an element mid-pan, and presses sent as the browser sends
// them. What the checks read: the element the stage hits at a point, the
// colour the canvas shows there, what a press selects.
import Konva from 'konva';
import * as Y from 'yjs';
import { Awareness } from 'y-protocols/awareness';
import { WhiteboardController } from '$lib/whiteboard/controller/controller';
import { REDRAW_IN_MOTION_MS, VIEW_REST_MS } from '$lib/whiteboard/controller/elements-layer';
import { boardElements, insertElement } from '$lib/whiteboard/model/document';

const COLUMNS = 40;
const ROWS = 30;
const MOVED = 'moved';
const MOVED_FILL = '#d0021b';
const FILL = '#4a90e2';

/** The grid's empty cells, near its middle, where the peer puts the red element. */
const inHole = (column: number, row: number) => column >= 18 && column <= 22 && row >= 14 && row <= 19;
const HOLE = { x: 18 * 150 + 50, y: 14 * 110 + 60 };

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

type Point = { x: number; y: number };
export type MotionReading = {
  /** The id hit at each probe point, as the stage reads its hit graph. */
  hits: (string | null)[];
  /** The colour the elements canvas shows at each probe point. */
  colours: string[];
  /** Real drawings of the elements layer over the frames of the move, and those frames. */
  drawings: number;
  frames: number;
  /** What a press, sent right after a wheel step (before any rest), selected. */
  pressedDuringMove: string[];
  /** What a press at rest selected. */
  pressedAtRest: string[];
  /** What the stage hit while the view moved. */
  hitWhileMoving: string | null;
  /** What the stage hits where the peer's element stood before its move. */
  hitAtOldPlace: string | null;
};

function makeBoard() {
  document.querySelector('.wb-harness-motion')?.remove();
  const host = document.body.appendChild(document.createElement('div'));
  host.className = 'wb-harness-motion';
  host.style.cssText = 'position: fixed; left: 0; top: 0; width: 1000px; height: 700px;';
  const doc = new Y.Doc();
  doc.transact(() => {
    for (let i = 0; i < COLUMNS * ROWS; i++) {
      const column = i % COLUMNS;
      const row = Math.floor(i / COLUMNS);
      if (inHole(column, row)) continue;
      const x = column * 150;
      const y = row * 110;
      insertElement(doc, { id: `s${i}`, type: 'shape', shape: 'rect', x, y, width: 120, height: 80, fill: FILL, text: `Forme ${i}` } as never);
    }
    insertElement(doc, { id: MOVED, type: 'shape', shape: 'rect', x: 0, y: ROWS * 110, width: 600, height: 300, fill: MOVED_FILL } as never);
  });
  // A peer's replica: what it writes reaches the board as a remote update.
  const peer = new Y.Doc();
  Y.applyUpdate(peer, Y.encodeStateAsUpdate(doc));
  peer.on('update', (update: Uint8Array) => Y.applyUpdate(doc, update, 'peer'));
  const controller = new WhiteboardController({ doc, provider: { awareness: new Awareness(doc) }, stageContainer: host, keyboardShortcuts: false });
  // A drawing of this board is slow on most machines, not on a fast one
  // zoomed in (culling leaves few nodes): a shape that draws nothing but
  // takes its time makes every real drawing slow, so the moves meet the
  // slow board's road wherever they run.
  const until = () => performance.now() + REDRAW_IN_MOTION_MS + 6;
  controller.elementsLayer.add(new Konva.Shape({ listening: false, sceneFunc: () => { for (const end = until(); performance.now() < end; ); } }));
  return { host, controller, peer, doc };
}

/** A board this large is built a slice a frame: the moves start once every node stands, as they would on a board opened a while ago. */
async function built(controller: WhiteboardController, doc: Y.Doc): Promise<void> {
  const total = boardElements(doc).size;
  const until = performance.now() + 20_000;
  while (controller.nodes.size < total) {
    if (performance.now() > until) throw new Error(`the board built ${controller.nodes.size} of ${total} nodes`);
    await frame();
  }
}

function send(target: EventTarget, type: 'down' | 'up', at: Point): void {
  const init = { clientX: at.x, clientY: at.y, button: 0, buttons: type === 'down' ? 1 : 0, bubbles: true, cancelable: true, view: window };
  target.dispatchEvent(new PointerEvent(`pointer${type}`, { ...init, pointerId: 1, pointerType: 'mouse', isPrimary: true }));
  target.dispatchEvent(new MouseEvent(`mouse${type}`, init));
}

/**
 * The whole board in view, then `steps` wheel steps, one a frame (Ctrl held
 * for a zoom); halfway, the peer moves the red element into the grid's hole.
 * Once the view rests, the probes are read at the centres of `probeIds`.
 */
export async function moveBoard(kind: 'pan' | 'zoom', probeIds: string[], steps = 30): Promise<MotionReading> {
  const { host, controller, peer, doc } = makeBoard();
  try {
    await built(controller, doc);
    controller.zoomToFit({ animate: false });
    await frame();
    await frame();
    await pause(VIEW_REST_MS + 50);
    const content = controller.stage.content;
    const box = content.getBoundingClientRect();
    const centre = { clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 };
    let drawings = 0;
    controller.elementsLayer.on('draw.harness', () => drawings++);
    let hitWhileMoving: string | null = null;
    for (let i = 0; i < steps; i++) {
      const delta = kind === 'pan' ? { deltaX: 6, deltaY: 4, ctrlKey: false } : { deltaX: 0, deltaY: i < steps / 2 ? -8 : 4, ctrlKey: true };
      content.dispatchEvent(new WheelEvent('wheel', { ...centre, ...delta, deltaMode: 0, bubbles: true, cancelable: true }));
      if (i === steps / 2) {
        const moved = boardElements(peer).get(MOVED)!;
        peer.transact(() => {
          moved.set('x', HOLE.x);
          moved.set('y', HOLE.y);
        });
      }
      await frame();
      if (i === steps - 2) hitWhileMoving = controller.stage.getIntersection({ x: box.width / 2, y: box.height / 2 })?.findAncestor('.wb-element', true)?.id() ?? null;
    }
    controller.elementsLayer.off('draw.harness');
    await pause(VIEW_REST_MS + 50);
    await frame();
    await frame();
    // Near each element's top left corner, clear of its centred label.
    const probe = (id: string): Point => {
      const rect = controller.nodes.get(id)!.getClientRect();
      return { x: rect.x + rect.width * 0.15, y: rect.y + rect.height * 0.2 };
    };
    const points = probeIds.map(probe);
    const hitAt = (p: Point) => controller.stage.getIntersection(p)?.findAncestor('.wb-element', true)?.id() ?? null;
    const hits = points.map(hitAt);
    const stage = controller.stage;
    const oldPlace = { x: 300 * stage.scaleX() + stage.x(), y: (ROWS * 110 + 150) * stage.scaleY() + stage.y() };
    const hitAtOldPlace = hitAt(oldPlace);
    const canvas = controller.elementsLayer.getCanvas();
    const context = canvas.getContext()._context;
    const ratio = canvas.getPixelRatio();
    const colours = points.map((p) => {
      const [r, g, b] = context.getImageData(Math.round(p.x * ratio), Math.round(p.y * ratio), 1, 1).data;
      return `#${[r, g, b].map((c) => c.toString(16).padStart(2, '0')).join('')}`;
    });
    const at = (p: Point) => ({ x: box.left + p.x, y: box.top + p.y });
    send(content, 'down', at(points[0]));
    send(content, 'up', at(points[0]));
    const pressedAtRest = [...controller.getSelection()];
    controller.setSelection([]);
    await frame();
    // One more step, and a press at once on the last probe: the press rests the view first.
    content.dispatchEvent(new WheelEvent('wheel', { ...centre, deltaX: 3, deltaY: 0, deltaMode: 0, bubbles: true, cancelable: true }));
    const pressAt = at(probe(probeIds.at(-1)!));
    send(content, 'down', pressAt);
    send(content, 'up', pressAt);
    const pressedDuringMove = [...controller.getSelection()];
    return { hits, colours, drawings, frames: steps, pressedDuringMove, pressedAtRest, hitWhileMoving, hitAtOldPlace };
  } finally {
    controller.destroy();
    host.remove();
  }
}

export const MOTION_COLOURS = { moved: MOVED_FILL, shape: FILL };
