// The paste measure's page (bench/page/whiteboard_paste_bench.mjs): a copy
// of many elements (notes, frames with names taken on the board, the arrows
// between notes) pasted on a board through the controller's whole paste
// (cloning, stacking, frame names, one undo step, the selection, bringing it
// into view), against the same records inserted with `insertElement` in one
// transaction on a board of its own; and one arrangement by colour of many
// notes, checked to be one undo step.
import * as Y from 'yjs';
import { Awareness } from 'y-protocols/awareness';
import { WhiteboardController } from '$lib/whiteboard/controller/controller';
import { boardElements, insertElement, type WhiteboardElement } from '$lib/whiteboard/model/document';
import { buildClipboardPayload } from '$lib/whiteboard/clipboard/format';

const params = new URLSearchParams(location.search);
const count = Number(params.get('elements') ?? 1000);
const notes = Number(params.get('notes') ?? 1000);
const colours = ['#fff3b0', '#cfe3ff', '#ffd6d6', '#d9f7d9', '#e6e6e6', '#f1d9ff'];

/** The copied records: one frame in twenty (named like the board's own), an arrow between every other pair of notes. */
function copied(total: number): WhiteboardElement[] {
  const out: WhiteboardElement[] = [];
  for (let i = 0; out.length < total; i++) {
    const x = (i % 40) * 200;
    const y = Math.floor(i / 40) * 160;
    if (i % 20 === 0) out.push({ id: `f${i}`, type: 'frame', name: 'Plan', x, y, width: 180, height: 140, z: i });
    else out.push({ id: `n${i}`, type: 'note', x, y, width: 180, height: 140, color: colours[i % colours.length], text: `Note ${i}`, z: i });
    if (out.length < total && i % 2 === 1 && out[out.length - 2]?.type === 'note') {
      const from = out[out.length - 2].id;
      out.push({ id: `c${i}`, type: 'connector', from, to: out[out.length - 1].id, x1: 0, y1: 0, x2: 0, y2: 0, z: i });
    }
  }
  return out;
}

function board(container: string): { doc: Y.Doc; controller: WhiteboardController } {
  const doc = new Y.Doc();
  // The board already holds frames named like the pasted ones.
  doc.transact(() => {
    for (let i = 0; i < 5; i++) insertElement(doc, { type: 'frame', name: i === 0 ? 'Plan' : `Plan (${i + 1})`, x: -2000, y: i * 400, width: 300, height: 300 });
  });
  const el = document.getElementById(container) as HTMLDivElement;
  el.hidden = false;
  const controller = new WhiteboardController({ doc, provider: { awareness: new Awareness(doc) }, stageContainer: el, keyboardShortcuts: false, clipboard: false });
  return { doc, controller };
}

const records = copied(count);
const payload = buildClipboardPayload(records, {});

function pasteOnce(): { ms: number; added: number; selected: number } {
  const { doc, controller } = board('paste');
  const before = boardElements(doc).size;
  const t0 = performance.now();
  void controller.clipboard.pastePayload(payload, { x: 5000, y: 5000 }, 'cursor');
  const ms = performance.now() - t0;
  const result = { ms, added: boardElements(doc).size - before, selected: controller.getSelection().length };
  controller.destroy();
  return result;
}

function insertOnce(): { ms: number } {
  const { doc, controller } = board('insert');
  const t0 = performance.now();
  doc.transact(() => {
    for (const record of payload.elements) insertElement(doc, { ...record, id: `${record.id}-copie` });
  });
  const ms = performance.now() - t0;
  controller.destroy();
  return { ms };
}

function arrangeOnce(): { ms: number; rawMs: number; oneStep: boolean; moved: boolean } {
  const doc = new Y.Doc();
  doc.transact(() => {
    for (let i = 0; i < notes; i++) insertElement(doc, { id: `a${i}`, type: 'note', x: (i * 7919) % 9000, y: (i * 104729) % 7000, width: 180, height: 140, color: colours[i % colours.length], text: `${i}` });
  });
  const el = document.getElementById('arrange') as HTMLDivElement;
  el.hidden = false;
  const controller = new WhiteboardController({ doc, provider: { awareness: new Awareness(doc) }, stageContainer: el, keyboardShortcuts: false, clipboard: false });
  const at = () => JSON.stringify([...boardElements(doc).values()].map((m) => [m.get('x'), m.get('y')]));
  const start = at();
  controller.selectAll();
  // The baseline: every note's position written once in one transaction, and taken back.
  const t0 = performance.now();
  controller.transact(() => {
    for (const map of boardElements(doc).values()) map.set('x', (map.get('x') as number) + 1);
  });
  const rawMs = performance.now() - t0;
  controller.undo();
  const t1 = performance.now();
  controller.arrangeSelection('color');
  const ms = performance.now() - t1;
  const moved = at() !== start;
  controller.undo();
  const oneStep = at() === start;
  controller.destroy();
  return { ms, rawMs, oneStep, moved };
}

declare global {
  interface Window {
    bench: Record<string, (...args: never[]) => unknown>;
  }
}
window.bench = { paste: pasteOnce, insert: insertOnce, arrange: arrangeOnce, records: () => payload.elements.length } as never;
document.body.dataset.ready = 'true';
