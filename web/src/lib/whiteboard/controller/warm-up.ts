// The first board opened in a session would otherwise be the first run of
// the board's code: the engine compiles each function at its first call, and
// the canvas library sets up its stage, layers and first nodes then too. Once
// the page is idle after its first screen, a board of the common kinds of
// elements is built out of sight the way a board's first frame is (stored
// elements drawn while the document is on its way), drawn and dropped, a few
// times over: the first board opened then runs code already compiled.
// An engine that interprets a function until it has run it many times
// (WebKit's) compiles the build and the drawing of an element only after some
// dozens of them, and the measure of a text only after as many texts it had
// not seen: the warm board holds several copies of each kind, each text told
// apart, and is built again in idle moments of its own.

import Konva from 'konva';
import * as Y from 'yjs';
import { Awareness } from 'y-protocols/awareness';
import type { StoredBoardElement } from '$lib/api/commands/content';
import { storedElementSnapshot } from '../model/document';
import { NODE_ATTRS } from '../render/element-base';
import { measureText } from '../render/text-layout';
import { whenIdle } from '$lib/ui/lazy/lazy.svelte';
import { WhiteboardController } from './controller';

/** Copies of each kind on the warm board. */
export const WARM_COPIES = 10;
/** Times the warm board is built, each in an idle moment: one build of them all would hold the page. */
export const WARM_ROUNDS = 6;

/** The warm board's elements of copy `k`: its texts and ids its own, its connector between its own ends. */
function warmCopy(k: number): StoredBoardElement[] {
  const id = (name: string) => `${name}-${k}`;
  return [
    { id: id('rect'), fields: { type: 'shape', shape: 'rect', x: 0, y: 0, width: 140, height: 90, fill: '#cfe3ff' }, text: `Forme ${k}` },
    { id: id('ellipse'), fields: { type: 'shape', shape: 'ellipse', x: 200, y: 0, width: 140, height: 90 }, text: null },
    { id: id('text'), fields: { type: 'text', x: 0, y: 140, width: 160 }, text: [{ name: 'paragraph', attributes: {}, children: [{ delta: [{ insert: `Texte ${k}` }] }] }] },
    // Voted for: its badge's icon is read once for every note that shows one.
    { id: id('note'), fields: { type: 'note', x: 200, y: 140, width: 150, height: 120, color: '#fff3b0', 'react:warm': 1 }, text: `Note ${k}\nseconde ligne` },
    { id: id('draw'), fields: { type: 'draw', x: 0, y: 300, points: [0, 0, 6, 8, 12, 4, 18, 12], stroke: '#333333', strokeWidth: 3 }, text: null },
    { id: id('frame'), fields: { type: 'frame', x: -20, y: -20, width: 420, height: 400, name: `Frame ${k}` }, text: null },
    { id: id('link'), fields: { type: 'connector', from: id('rect'), to: id('note'), stroke: '#555555', endCap: 'arrow' }, text: null }
  ];
}

/** The warm board: `copies` of each kind, laid over one another. */
export const warmBoardElements = (copies: number): StoredBoardElement[] => Array.from({ length: copies }, (_, k) => warmCopy(k)).flat();

/** Builds, draws and drops the board out of sight, `copies` of each kind; the kinds of the element nodes it built, none when it failed. */
export function warmBoardCode(page: Document = document, copies = WARM_COPIES): string[] {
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
    controller.showStored(warmBoardElements(copies).map(storedElementSnapshot), new Promise<void>(() => {}));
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

/**
 * Builds the warm board `rounds` times, each in an idle moment of its own;
 * resolves with the kinds the last build made. A build that failed ends it:
 * the next would fail the same way.
 */
export function warmBoardCodeWhenIdle(win: Window = window, rounds = WARM_ROUNDS): Promise<string[]> {
  return new Promise((resolve) => {
    const round = (left: number) =>
      whenIdle(() => {
        const kinds = warmBoardCode(win.document);
        if (left <= 1 || kinds.length === 0) resolve(kinds);
        else round(left - 1);
      }, win);
    round(rounds);
  });
}
