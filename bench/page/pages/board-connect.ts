// The connect measure's page (bench/page/whiteboard_connect_bench.mjs): the
// end of a selected connector dragged across a board of many elements,
// through the controller's own end drag (the target search under the
// pointer, its highlight, the provisional route and the handles), against
// the same path with the target search answering nothing.
import * as Y from 'yjs';
import { Awareness } from 'y-protocols/awareness';
import { WhiteboardController } from '$lib/whiteboard/controller/controller';
import { insertElement } from '$lib/whiteboard/model/document';

const params = new URLSearchParams(location.search);
const total = Number(params.get('elements') ?? 5000);

const columns = 70;
const doc = new Y.Doc();
doc.transact(() => {
  for (let i = 0; i < total; i++) {
    const x = (i % columns) * 180;
    const y = Math.floor(i / columns) * 140;
    if (i % 2 === 0) insertElement(doc, { id: `e${i}`, type: 'shape', shape: i % 4 === 0 ? 'rect' : 'ellipse', x, y, width: 120, height: 80, fill: '#cfe3ff' });
    else insertElement(doc, { id: `e${i}`, type: 'note', x, y, width: 130, height: 100, color: '#fff3b0', text: `Note ${i}` });
  }
  insertElement(doc, { id: 'link', type: 'connector', from: 'e0', to: 'e1', fromAnchor: 'right', toAnchor: 'left', x: 0, y: 0 });
});

const stageEl = document.getElementById('stage') as HTMLDivElement;
const controller = new WhiteboardController({ doc, provider: { awareness: new Awareness(doc) }, stageContainer: stageEl, keyboardShortcuts: false });
controller.setViewport({ x: 0, y: 0, scale: 0.5 });
const searchTarget = controller.connectors.resolveTarget.bind(controller.connectors);

/** Where the pointer has taken the end after t ms, in view pixels: over many elements, their edges and their insides. */
const pathAt = (t: number) => ({ x: 40 + ((t * 0.3) % 1200), y: 60 + Math.sin(t / 500) * 40 + ((t * 0.02) % 600) });

function frames(ms: number, step: (t: number) => void): Promise<number[]> {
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

async function run(ms: number, search: boolean) {
  controller.connectors.resolveTarget = search ? searchTarget : () => null;
  controller.setSelection(['link']);
  const place = (p: { x: number; y: number }) => controller.stage.setPointersPositions({ clientX: p.x, clientY: p.y } as unknown as Event);
  const handle = controller.connectorEditing.endpointHandles.get('to')!;
  const start = handle.getAbsolutePosition();
  place(start);
  controller.connectorEditing.startReendpoint('link', 'to');
  const gesture = controller.gesture!;
  let attached = 0;
  const work = await frames(ms, (t) => {
    const at = pathAt(t);
    place(at);
    controller.connectorEditing.moveReendpoint(gesture, controller.scenePointer()!);
    if (controller.connectors.targetFx) attached += 1;
    controller.elementsLayer.draw();
    controller.overlayLayer.draw();
  });
  controller.cancelActiveGesture();
  return { work, attached };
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
  run: async (ms: number, search: boolean) => {
    const { work, attached } = await run(ms, search);
    return { ...summary(work), attached };
  }
} as never;
document.body.dataset.ready = 'true';
