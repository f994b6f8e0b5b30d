// The typing measure's page (bench/page/whiteboard_text_bench.mjs): the
// rich-text overlay of one note on a board of many elements, against the same
// overlay mounted outside any board (its own document, no canvas). The time of
// each key press is taken from its keydown to its keyup, which the browser
// dispatches once the press's own work (editor, shared document, board) is done.
import * as Y from 'yjs';
import { Awareness } from 'y-protocols/awareness';
import { WhiteboardController } from '$lib/whiteboard/controller/controller';
import { insertElement } from '$lib/whiteboard/model/document';
import { RichTextOverlay } from '$lib/whiteboard/overlays/rich-text-overlay';

const params = new URLSearchParams(location.search);
const total = Number(params.get('elements') ?? 5000);

const columns = 70;
const doc = new Y.Doc();
doc.transact(() => {
  for (let i = 0; i < total; i++) {
    const x = (i % columns) * 200;
    const y = Math.floor(i / columns) * 160;
    if (i % 2 === 0) insertElement(doc, { id: `e${i}`, type: 'shape', shape: 'rect', x, y, width: 120, height: 80, fill: '#cfe3ff', text: `Forme ${i}` });
    else insertElement(doc, { id: `e${i}`, type: 'note', x, y, width: 180, height: 140, color: '#fff3b0', text: `Note ${i}` });
  }
});

const host = document.getElementById('host') as HTMLDivElement;
const stageEl = document.getElementById('stage') as HTMLDivElement;
const layer = document.getElementById('layer') as HTMLDivElement;
const plainEl = document.getElementById('plain') as HTMLDivElement;
const controller = new WhiteboardController({ doc, provider: { awareness: new Awareness(doc) }, stageContainer: stageEl, editorLayerEl: layer });
controller.setViewport({ x: 20, y: 20, scale: 1 });

const presses: number[] = [];
let downAt = 0;
document.addEventListener('keydown', () => (downAt = performance.now()), true);
document.addEventListener('keyup', () => presses.push(performance.now() - downAt), true);

let plain: RichTextOverlay | null = null;

(window as unknown as { bench: unknown }).bench = {
  /** Opens the note's editor on the board, the caret at the end. */
  openBoard() {
    plain?.destroy();
    host.hidden = false;
    plainEl.hidden = true;
    controller.openRichEditor('e1');
    presses.length = 0;
  },
  /** The same overlay outside any board, on a note's text of its own. */
  openPlain() {
    controller.closeEditors();
    host.hidden = true;
    plainEl.hidden = false;
    const own = new Y.Doc();
    const fragment = own.getXmlFragment('text');
    plain = new RichTextOverlay({ layer: plainEl, fragment, onExit: () => {} });
    plain.place({ x: 0, y: 0 }, { x: 10, y: 8, width: 160, height: 124 }, { fontSize: 14, fontFamily: 'Inter, sans-serif', fontWeight: 'normal', fontStyle: 'normal', align: 'left', verticalAlign: 'top', lineHeight: 1.3, color: '#000000', box: { x: 10, y: 8, width: 160, height: 124 } }, '#1a66d2');
    plain.focus();
    presses.length = 0;
  },
  presses: () => presses.splice(0)
};
document.body.dataset.ready = 'true';
