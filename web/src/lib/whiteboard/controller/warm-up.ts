// The first board opened in a session would otherwise be the first run of
// the board's code: the engine compiles each function at its first call, and
// the canvas library sets up its stage, layers and first nodes then too. Once
// the page is idle after its first screen, a board of a few elements of the
// common kinds is built out of sight the way a board's first frame is (stored
// elements drawn while the document is on its way), drawn once and dropped:
// the first board opened then runs code already compiled.

import Konva from 'konva';
import * as Y from 'yjs';
import { Awareness } from 'y-protocols/awareness';
import type { StoredBoardElement } from '$lib/api/commands/content';
import { storedElementSnapshot } from '../model/document';
import { NODE_ATTRS } from '../render/element-base';
import { measureText } from '../render/text-layout';
import { WhiteboardController } from './controller';

const WARM_ELEMENTS: StoredBoardElement[] = [
  { id: 'rect', fields: { type: 'shape', shape: 'rect', x: 0, y: 0, width: 140, height: 90, fill: '#cfe3ff' }, text: 'Forme' },
  { id: 'ellipse', fields: { type: 'shape', shape: 'ellipse', x: 200, y: 0, width: 140, height: 90 }, text: null },
  { id: 'text', fields: { type: 'text', x: 0, y: 140, width: 160 }, text: [{ name: 'paragraph', attributes: {}, children: [{ delta: [{ insert: 'Texte' }] }] }] },
  // Voted for: its badge's icon is read once for every note that shows one.
  { id: 'note', fields: { type: 'note', x: 200, y: 140, width: 150, height: 120, color: '#fff3b0', 'react:warm': 1 }, text: 'Note\nseconde ligne' },
  { id: 'draw', fields: { type: 'draw', x: 0, y: 300, points: [0, 0, 6, 8, 12, 4, 18, 12], stroke: '#333333', strokeWidth: 3 }, text: null },
  { id: 'frame', fields: { type: 'frame', x: -20, y: -20, width: 420, height: 400, name: 'Frame' }, text: null },
  { id: 'link', fields: { type: 'connector', from: 'rect', to: 'note', stroke: '#555555', endCap: 'arrow' }, text: null }
];

/** Builds, draws and drops the board out of sight; the kinds of the element nodes it built, none when it failed. */
export function warmBoardCode(page: Document = document): string[] {
  const box = page.createElement('div');
  box.setAttribute('aria-hidden', 'true');
  // Laid out (the stage takes its size) but never painted nor hit.
  box.style.cssText = 'position:fixed;left:-10000px;top:0;width:480px;height:480px;visibility:hidden;pointer-events:none;contain:strict';
  page.body.append(box);
  const doc = new Y.Doc();
  let controller: WhiteboardController | null = null;
  try {
    controller = new WhiteboardController({ doc, provider: { awareness: new Awareness(doc) }, stageContainer: box, keyboardShortcuts: false, videoPlayback: false });
    // What a board's screen asks of its controller as it opens.
    controller.setTool('select');
    controller.setWheelZoom(false);
    controller.getToolDescriptor('select');
    controller.getEraserSettings();
    controller.setViewport({ x: 0, y: 0, scale: 1 });
    controller.showStored(WARM_ELEMENTS.map(storedElementSnapshot), new Promise<void>(() => {}));
    controller.elementsLayer.draw();
    return [...controller.nodes.values()].map((node) => String(node.getAttr(NODE_ATTRS.type)));
  } catch (error) {
    console.warn('[whiteboard] préparation du code des tableaux impossible :', error);
    return [];
  } finally {
    controller?.destroy();
    // A construction that failed midway leaves its stage in the box.
    for (const stage of Konva.stages.filter((made) => made.container() === box)) stage.destroy();
    // The awareness ends with its document.
    doc.destroy();
    box.remove();
    // Texts measured while the page's fonts still load would stay measured in
    // the fallback face: no board of its own clears them when the fonts come.
    if ((page as Document & { fonts?: FontFaceSet }).fonts?.status === 'loading') measureText.clear();
  }
}
