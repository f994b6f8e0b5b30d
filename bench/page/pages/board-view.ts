// The board view measure's page (bench/page/whiteboard_view_bench.mjs): a
// board of many elements drawn by the page's controller, against a bare
// canvas stage of the same shapes, both panned and zoomed frame by frame;
// a peer replica moves elements meanwhile when asked. In full view ("Tout
// voir"), the board is also panned and zoomed by wheel events, dragged whole
// by pointer events and taken out of the page and back as a tab switch does,
// against a bare 2D canvas drawing the same shapes (bench/page/pages/bare-board.ts).
import Konva from 'konva';
import * as Y from 'yjs';
import { Awareness } from 'y-protocols/awareness';
import { WhiteboardController } from '$lib/whiteboard/controller/controller';
import { boardElements, insertElement } from '$lib/whiteboard/model/document';
import { fullViewRuns } from './bare-board';
import { boardRecords } from './board-records.js';

const params = new URLSearchParams(location.search);
const total = Number(params.get('elements') ?? 5000);
const connectorCount = Number(params.get('connectors') ?? 1000);
const REMOTE = 'peer';

type Record_ = Record<string, unknown>;
const records: Record_[] = boardRecords({ elements: total, connectors: connectorCount, columns: Number(params.get('columns') ?? 60) });

const doc = new Y.Doc();
doc.transact(() => {
  for (const record of records) insertElement(doc, record as never);
});
// A peer replica whose writes reach the board as remote updates.
const peer = new Y.Doc();
Y.applyUpdate(peer, Y.encodeStateAsUpdate(doc));
peer.on('update', (update: Uint8Array) => Y.applyUpdate(doc, update, REMOTE));

const stageEl = document.getElementById('stage') as HTMLDivElement;
const bareEl = document.getElementById('bare') as HTMLDivElement;
let controller: WhiteboardController | null = null;

function build(): number {
  controller?.destroy();
  const start = performance.now();
  controller = new WhiteboardController({
    doc,
    provider: { awareness: new Awareness(doc) },
    stageContainer: stageEl,
    cursorsLayerEl: document.getElementById('cursors'),
    keyboardShortcuts: false
  });
  controller.elementsLayer.draw();
  return performance.now() - start;
}

// The same shapes on a plain stage: what drawing costs without a controller.
let bare: Konva.Stage | null = null;
function buildBare(): number {
  bare?.destroy();
  const start = performance.now();
  bare = new Konva.Stage({ container: bareEl, width: innerWidth, height: innerHeight });
  const layer = new Konva.Layer();
  bare.add(layer);
  const at = new Map<string, Record_>();
  for (const record of records) at.set(record.id as string, record);
  for (const record of records) {
    const x = record.x as number;
    const y = record.y as number;
    if (record.type === 'shape') layer.add(new Konva.Rect({ x, y, width: 140, height: 90, fill: '#cfe3ff', stroke: '#333', strokeWidth: 2 }), new Konva.Text({ x, y: y + 36, width: 140, align: 'center', text: `${record.text}`, fontSize: 16 }));
    else if (record.type === 'text') layer.add(new Konva.Text({ x, y, width: 160, text: `${record.text}`, fontSize: 18 }));
    else if (record.type === 'note') layer.add(new Konva.Rect({ x, y, width: 150, height: 120, fill: '#fff3b0', cornerRadius: 4 }), new Konva.Text({ x: x + 10, y: y + 8, width: 130, text: `${record.text}`, fontSize: 14 }));
    else if (record.type === 'draw') layer.add(new Konva.Line({ x, y, points: record.points as number[], stroke: '#333', strokeWidth: 3, lineCap: 'round' }));
    else {
      const a = at.get(record.from as string)!;
      const b = at.get(record.to as string)!;
      layer.add(new Konva.Arrow({ points: [(a.x as number) + 140, (a.y as number) + 45, b.x as number, (b.y as number) + 45], stroke: '#555', fill: '#555', strokeWidth: 2 }));
    }
  }
  layer.draw();
  return performance.now() - start;
}

type Motion = { x: number; y: number; scale: number };
/** A path over the board: a slow pan with the scale going in and out between 0.25 and 2. */
const motionAt = (t: number): Motion => ({ x: -((t * 0.25) % 9000), y: -((t * 0.08) % 3000), scale: Math.exp(Math.sin(t / 1500) * 1.04) * 0.7 });

/** Moves the view every frame for `ms`; resolves with the frame intervals. */
function run(which: 'controller' | 'bare', ms: number, peerMoves: number): Promise<number[]> {
  stageEl.hidden = which !== 'controller';
  bareEl.hidden = which !== 'bare';
  const intervals: number[] = [];
  const started = performance.now();
  let last = started;
  let moved = 0;
  const peerElements = boardElements(peer);
  const ids = records.filter((r) => r.type !== 'connector').map((r) => r.id as string);
  const timer = peerMoves > 0
    ? setInterval(() => {
        // A tenth of the second's moves every 100 ms, in one peer transaction.
        peer.transact(() => {
          for (let k = 0; k < peerMoves / 10; k++) {
            const map = peerElements.get(ids[moved++ % ids.length])!;
            map.set('x', (map.get('x') as number) + (moved % 2 ? 8 : -8));
          }
        });
      }, 100)
    : null;
  return new Promise((resolve) => {
    const step = (now: number) => {
      intervals.push(now - last);
      last = now;
      const m = motionAt(now - started);
      if (which === 'controller') controller!.setViewport(m);
      else {
        bare!.scale({ x: m.scale, y: m.scale });
        bare!.position({ x: m.x, y: m.y });
        bare!.batchDraw();
      }
      if (now - started < ms) requestAnimationFrame(step);
      else {
        if (timer) clearInterval(timer);
        resolve(intervals.slice(1));
      }
    };
    requestAnimationFrame(step);
  });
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
  build,
  buildBare,
  nodes: () => controller?.nodes.size ?? 0,
  controllerRef: () => controller,
  culled: () => controller?.view.culledIds.size ?? 0,
  run: async (which: 'controller' | 'bare', ms: number, peerMoves: number) => summary(await run(which, ms, peerMoves)),
  ...fullViewRuns({
    records,
    bareHost: bareEl,
    controller: () => controller!,
    show: (which) => {
      stageEl.hidden = which !== 'controller';
      bareEl.hidden = which !== 'bare';
    },
    summary
  })
} as never;
document.body.dataset.ready = 'true';
