// The PNG export measure's page (bench/page/whiteboard_export_bench.mjs): a
// board of many notes and shapes exported whole at scale 1 through the
// controller (editors settled, target, visibilities, the drawing and the
// PNG encoding), against the canvas library's own drawing of the same layer
// at the same size, followed by the same encoding.
import * as Y from 'yjs';
import { Awareness } from 'y-protocols/awareness';
import { WhiteboardController } from '$lib/whiteboard/controller/controller';
import { insertElement } from '$lib/whiteboard/model/document';

const params = new URLSearchParams(location.search);
const count = Number(params.get('elements') ?? 5000);
const colours = ['#fff3b0', '#cfe3ff', '#ffd6d6', '#d9f7d9'];

const doc = new Y.Doc();
doc.transact(() => {
  for (let i = 0; i < count; i++) {
    const x = (i % 100) * 70;
    const y = Math.floor(i / 100) * 50;
    if (i % 2 === 0) insertElement(doc, { type: 'note', x, y, width: 60, height: 40, color: colours[i % colours.length], text: `N${i}` });
    else insertElement(doc, { type: 'shape', shape: i % 4 === 1 ? 'rect' : 'ellipse', x, y, width: 60, height: 40, fill: colours[i % colours.length] });
  }
});
const container = document.getElementById('board') as HTMLDivElement;
const controller = new WhiteboardController({ doc, provider: { awareness: new Awareness(doc) }, stageContainer: container, keyboardShortcuts: false, clipboard: false });

const encode = (canvas: HTMLCanvasElement) => new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));

async function exportOnce(): Promise<{ ms: number; bytes: number }> {
  const t0 = performance.now();
  const png = await controller.exportPng({ scope: 'board', background: true, scale: 1 });
  return { ms: performance.now() - t0, bytes: png?.size ?? 0 };
}

/** The library alone: every node on the layer, the stage moved to the region, one drawing, one encoding. */
async function baselineOnce(): Promise<{ ms: number; bytes: number }> {
  const target = controller.exportTarget({ scope: 'board', background: true, scale: 1 })!;
  const stage = controller.stage;
  const layer = controller.elementsLayer;
  const detached = [...controller.nodes.values()].filter((node) => node.getParent() !== layer);
  for (const node of detached) {
    layer.add(node);
    node.visible(true);
  }
  const t0 = performance.now();
  const position = stage.position();
  const scale = stage.scale();
  stage.scale({ x: 1, y: 1 });
  stage.position({ x: -target.rect.x, y: -target.rect.y });
  const canvas = layer.toCanvas({ x: 0, y: 0, width: Math.ceil(target.rect.width), height: Math.ceil(target.rect.height), pixelRatio: 1 });
  stage.scale(scale);
  stage.position(position);
  const png = await encode(canvas);
  const ms = performance.now() - t0;
  canvas.width = canvas.height = 0;
  for (const node of detached) {
    node.visible(false);
    node.remove();
  }
  return { ms, bytes: png?.size ?? 0 };
}

(window as unknown as { bench: unknown }).bench = { exportOnce, baselineOnce, count: () => controller.nodes.size };
document.body.dataset.ready = 'true';
