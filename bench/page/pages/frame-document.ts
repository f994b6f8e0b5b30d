// The frame document's measure page (bench/page/whiteboard_export_bench.mjs):
// a document holding ten frame nodes of one board (ten frames of 30 notes,
// shapes and texts, and 300 elements outside them), opened from the content
// cache in the page's rich-text host, against the same text without its
// frames. A frame counts as drawn once its element layer has been drawn with
// the whole frame in view, at the size of its box.
import '$lib/../app.css';
import Konva from 'konva';
import * as Y from 'yjs';
import { RICH_TEXT_ROOT } from '$lib/content/model';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { boardMeta, insertElement } from '$lib/whiteboard/model/document';
import { latestSchemaVersion } from '$lib/whiteboard/model/migrations';
import { evictWorkspaceSessions } from '$lib/whiteboard/model/sessions';
import { mountRichTextHost, nextPaint, REMOTE_WORKSPACE, startBenchHost, type MountedHost } from './rich-text-host';

const FRAMES = 10;
const PER_FRAME = 30;
const OUTSIDE = 300;
const BOARD_ID = 'board-frames';
const colours = ['#fff3b0', '#cfe3ff', '#ffd6d6', '#d9f7d9'];

type Rect = { x: number; y: number; width: number; height: number };
const frames: (Rect & { id: string; name: string })[] = [];

function boardState(): Uint8Array {
  const doc = new Y.Doc();
  let z = 0;
  doc.transact(() => {
    boardMeta(doc).set('schemaVersion', latestSchemaVersion);
    for (let f = 0; f < FRAMES; f++) {
      const rect = { x: (f % 5) * 700, y: Math.floor(f / 5) * 500, width: 600, height: 400 };
      const name = `Frame ${f + 1}`;
      const id = insertElement(doc, { type: 'frame', name, ...rect, z: z++ });
      frames.push({ id, name, ...rect });
      for (let i = 0; i < PER_FRAME; i++) {
        const x = rect.x + 20 + (i % 6) * 95;
        const y = rect.y + 40 + Math.floor(i / 6) * 70;
        const colour = colours[i % colours.length];
        if (i % 3 === 0) insertElement(doc, { type: 'note', x, y, width: 80, height: 60, color: colour, text: `Note ${f}.${i}`, z: z++ });
        else if (i % 3 === 1) insertElement(doc, { type: 'shape', shape: i % 2 ? 'rect' : 'ellipse', x, y, width: 80, height: 60, fill: colour, text: `F${i}`, z: z++ });
        else insertElement(doc, { type: 'text', x, y, width: 80, height: 24, text: `Texte ${i}`, z: z++ });
      }
    }
    for (let i = 0; i < OUTSIDE; i++) {
      const x = (i % 30) * 110;
      const y = 1100 + Math.floor(i / 30) * 80;
      if (i % 2 === 0) insertElement(doc, { type: 'note', x, y, width: 90, height: 60, color: colours[i % colours.length], text: `Hors ${i}`, z: z++ });
      else insertElement(doc, { type: 'shape', shape: 'rect', x, y, width: 90, height: 60, fill: colours[i % colours.length], z: z++ });
    }
  });
  const state = Y.encodeStateAsUpdate(doc);
  doc.destroy();
  return state;
}

const words = 'le projet avance selon le plan prévu avec quelques retards sur la partie technique et des échanges réguliers'.split(' ');
const sentence = (i: number, n: number) => Array.from({ length: n }, (_, k) => words[(i * 7 + k) % words.length]).join(' ');

/** Ten parts of a heading and two paragraphs, each followed by its frame when `withFrames`. */
function documentState(withFrames: boolean): Uint8Array {
  const doc = new Y.Doc();
  const root = doc.getXmlFragment(RICH_TEXT_ROOT);
  const block = (type: string, text: string, attrs: Record<string, string | number> = {}) => {
    const element = new Y.XmlElement(type);
    for (const [key, value] of Object.entries(attrs)) element.setAttribute(key, value as string);
    element.insert(0, [new Y.XmlText(text)]);
    return element;
  };
  const blocks: Y.XmlElement[] = [];
  frames.forEach((frame, f) => {
    blocks.push(block('heading', `Partie ${f + 1}`, { level: 2 }));
    for (let i = 0; i < 2; i++) blocks.push(block('paragraph', sentence(f * 3 + i, 40)));
    if (!withFrames) return;
    const node = new Y.XmlElement('frame');
    node.setAttribute('whiteboardId', BOARD_ID);
    node.setAttribute('frameId', frame.id);
    node.setAttribute('frameName', frame.name);
    blocks.push(node);
  });
  doc.transact(() => root.insert(0, blocks));
  const state = Y.encodeStateAsUpdate(doc);
  doc.destroy();
  return state;
}

const board = boardState();
const texts = { frames: documentState(true), text: documentState(false) };
const blockCount = { frames: FRAMES * 4, text: FRAMES * 3 };

await startBenchHost((targetId) => {
  if (targetId === BOARD_ID) return board;
  const kind = targetId.split(':')[0];
  return kind === 'frames' || kind === 'text' ? texts[kind] : new Uint8Array(0);
}, { local_server_status: () => ({ url: 'http://127.0.0.1:9', state: 'listening', error: '' }) });
activeWorkspace.markReady(REMOTE_WORKSPACE);

// Each drawing of a frame's element layer: when, and the stage's view and size
// then. Read against the frame and its box's laid-out size outside the drawing,
// so that the measure forces no layout of its own.
type Drawing = { at: number; x: number; y: number; scale: number; width: number; height: number };
const drawings = new Map<HTMLElement, Drawing[]>();
const drawScene = Konva.Layer.prototype.drawScene;
Konva.Layer.prototype.drawScene = function (this: Konva.Layer, ...args: Parameters<typeof drawScene>) {
  const result = drawScene.apply(this, args);
  const stage = this.getStage();
  const container = stage?.container();
  if (stage && container?.classList.contains('fe-stage') && this === stage.getLayers()[0] && this.getChildren().length > 0) {
    const list = drawings.get(container) ?? [];
    list.push({ at: performance.now(), x: stage.x(), y: stage.y(), scale: stage.scaleX(), width: stage.width(), height: stage.height() });
    drawings.set(container, list);
  }
  return result;
};

const near = (a: number, b: number) => Math.abs(a - b) <= 2;
/** The drawing shows the whole frame, filling the stage one way, at the size of the stage's box. */
function showsFrame(drawing: Drawing, frame: Rect, box: { width: number; height: number }): boolean {
  const s = drawing.scale;
  if (!(s > 0) || !near(drawing.width, box.width) || !near(drawing.height, box.height)) return false;
  const left = drawing.x + frame.x * s;
  const top = drawing.y + frame.y * s;
  const right = left + frame.width * s;
  const bottom = top + frame.height * s;
  const inside = left >= -2 && top >= -2 && right <= drawing.width + 2 && bottom <= drawing.height + 2;
  return inside && (near(right - left, drawing.width) || near(bottom - top, drawing.height));
}
/** When the frame of this box (the n-th of the document) was first drawn whole, or null. */
function drawnAt(container: HTMLElement, index: number): number | null {
  const box = { width: container.clientWidth, height: container.clientHeight };
  return drawings.get(container)?.find((drawing) => showsFrame(drawing, frames[index], box))?.at ?? null;
}

const target = document.getElementById('editors')!;
let host: MountedHost | null = null;
let opened = 0;

/** Unmounts the host and drops the board's idle sessions: every round opens the board anew. */
async function clear(): Promise<void> {
  host?.unmount();
  host = null;
  target.replaceChildren();
  evictWorkspaceSessions(REMOTE_WORKSPACE);
  drawings.clear();
  await nextPaint();
}

const frameStages = () => [...target.querySelectorAll<HTMLElement>('.fe-stage')];
const drawnTimes = () => frameStages().map((stage, index) => drawnAt(stage, index));
const allDrawn = () => frameStages().length === FRAMES && drawnTimes().every((at) => at !== null);

/**
 * From nothing to the paint that shows the whole text ('text'), or the text
 * and its ten frames drawn ('frames'); then `tailMs` more, so that work left
 * for later (a rebuild, a resize) falls into the round's long tasks.
 */
async function open(kind: 'frames' | 'text', tailMs = 500): Promise<{ ms: number; drawnMs: number; blocks: number; drawn: number }> {
  await clear();
  const start = performance.now();
  host = mountRichTextHost(target, REMOTE_WORKSPACE, `${kind}:${++opened}`);
  const editor = await host.editor;
  for (let i = 0; i < 600 && editor.state.doc.childCount < blockCount[kind]; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
  const shown = await nextPaint();
  let drawnMs = 0;
  if (kind === 'frames') {
    for (let i = 0; i < 1200 && !allDrawn(); i++) await new Promise((resolve) => requestAnimationFrame(resolve));
    await nextPaint();
    drawnMs = Math.max(0, ...drawnTimes().map((at) => at ?? Infinity)) - start;
  }
  await new Promise((resolve) => setTimeout(resolve, tailMs));
  return { ms: shown - start, drawnMs, blocks: editor.state.doc.childCount, drawn: drawnTimes().filter((at) => at !== null).length };
}

(window as unknown as { frameBench: unknown }).frameBench = { open, clear, elements: FRAMES * (1 + PER_FRAME) + OUTSIDE };
document.body.dataset.ready = 'true';
