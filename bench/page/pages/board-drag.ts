// The drag measure's page (bench/page/whiteboard_drag_bench.mjs): 500
// selected elements dragged across a board of many, through the controller's
// own drag steps (snapping, guides, live writes that a peer replica
// receives), against 500 plain canvas rectangles moved the same way on a
// bare stage, without snapping or writes.
import Konva from 'konva';
import * as Y from 'yjs';
import { Awareness } from 'y-protocols/awareness';
import { WhiteboardController } from '$lib/whiteboard/controller/controller';
import { inputOf } from '$lib/whiteboard/controller/input';
import { boardElements, insertElement } from '$lib/whiteboard/model/document';

const params = new URLSearchParams(location.search);
const total = Number(params.get('elements') ?? 5000);
const dragged = Number(params.get('dragged') ?? 500);

const columns = 70;
const records: Record<string, unknown>[] = [];
for (let i = 0; i < total; i++) {
  const x = (i % columns) * 180;
  const y = Math.floor(i / columns) * 140;
  records.push(i % 2 === 0 ? { id: `e${i}`, type: 'shape', shape: 'rect', x, y, width: 120, height: 80, fill: '#cfe3ff' } : { id: `e${i}`, type: 'note', x, y, width: 130, height: 100, color: '#fff3b0', text: `Note ${i}` });
}
const doc = new Y.Doc();
doc.transact(() => {
  for (const record of records) insertElement(doc, record as never);
});
// A peer replica receiving every transaction of the board, as the provider would carry it.
const peer = new Y.Doc();
Y.applyUpdate(peer, Y.encodeStateAsUpdate(doc));
doc.on('update', (update: Uint8Array) => Y.applyUpdate(peer, update, 'board'));
let peerWrites = 0;
boardElements(peer).observeDeep((_events, transaction) => {
  if (transaction.origin === 'board') peerWrites += 1;
});

const stageEl = document.getElementById('stage') as HTMLDivElement;
const bareEl = document.getElementById('bare') as HTMLDivElement;
const controller = new WhiteboardController({ doc, provider: { awareness: new Awareness(doc) }, stageContainer: stageEl, keyboardShortcuts: false });
controller.setViewport({ x: 0, y: 0, scale: 0.5 });
// The dragged set: the first rows, as a marquee would pick them.
const selected = records.slice(0, dragged).map((record) => record.id as string);

/** Where the pointer has taken the grabbed element after t ms: across the board and back down. */
const pathAt = (t: number) => ({ x: t * 0.35, y: Math.sin(t / 700) * 180 + t * 0.05 });

type Sample = number[];
function frames(ms: number, step: (t: number) => void): Promise<Sample> {
  const work: number[] = [];
  const started = performance.now();
  return new Promise((resolve) => {
    const tick = (now: number) => {
      const t0 = performance.now();
      step(now - started);
      work.push(performance.now() - t0);
      if (now - started < ms) requestAnimationFrame(tick);
      else resolve(work.slice(1));
    };
    requestAnimationFrame(tick);
  });
}

async function runController(ms: number) {
  stageEl.hidden = false;
  bareEl.hidden = true;
  const input = inputOf(controller)!;
  controller.setSelection(selected);
  const node = controller.nodes.get(selected[0])!;
  const start = { x: node.x(), y: node.y() };
  input.onNodeDragStart({ target: node, evt: { buttons: 1, shiftKey: false, ctrlKey: false, metaKey: false, altKey: false } } as never);
  peerWrites = 0;
  const work = await frames(ms, (t) => {
    const at = pathAt(t);
    node.position({ x: start.x + at.x, y: start.y + at.y });
    input.onNodeDragMove({ target: node, evt: { buttons: 1, shiftKey: false } } as never);
    controller.elementsLayer.draw();
    controller.overlayLayer.draw();
  });
  const writes = peerWrites;
  input.onNodeDragEnd({ target: node, evt: { buttons: 0 } } as never);
  const moved = boardElements(peer).get(selected[0])!.get('x') as number;
  return { work, writes, peerSawMove: moved !== start.x };
}

let bare: Konva.Stage | null = null;
async function runBare(ms: number) {
  stageEl.hidden = true;
  bareEl.hidden = false;
  bare?.destroy();
  bare = new Konva.Stage({ container: bareEl, width: innerWidth, height: innerHeight, scaleX: 0.5, scaleY: 0.5 });
  const layer = new Konva.Layer();
  bare.add(layer);
  const moving: { node: Konva.Rect; x: number; y: number }[] = [];
  for (const record of records) {
    const node = new Konva.Rect({ x: record.x as number, y: record.y as number, width: 120, height: 80, fill: '#cfe3ff', stroke: '#333', strokeWidth: 2 });
    layer.add(node);
    if (moving.length < dragged) moving.push({ node, x: node.x(), y: node.y() });
  }
  layer.draw();
  const work = await frames(ms, (t) => {
    const at = pathAt(t);
    for (const item of moving) item.node.position({ x: item.x + at.x, y: item.y + at.y });
    layer.draw();
  });
  return { work };
}

const summary = (xs: number[]) => {
  const sorted = [...xs].sort((a, b) => a - b);
  const pick = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;
  return { frames: xs.length, median: pick(0.5), p95: pick(0.95), max: sorted.at(-1) ?? 0 };
};

declare global {
  interface Window {
    bench: Record<string, (...args: never[]) => unknown>;
  }
}
window.bench = {
  controller: async (ms: number) => {
    const { work, writes, peerSawMove } = await runController(ms);
    return { ...summary(work), writes, peerSawMove };
  },
  bare: async (ms: number) => summary((await runBare(ms)).work)
} as never;
document.body.dataset.ready = 'true';
