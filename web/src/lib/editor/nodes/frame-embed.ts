// What the board frame of a document shows in words, and which frame it is.

import type * as Y from 'yjs';
import type { WhiteboardElement } from '$lib/whiteboard/model/document';

export const UNKNOWN_BOARD = 'whiteboard inconnu';

/** The frame by its id when the node has one (it follows renames), else the first frame of exactly that name. */
export function findEmbeddedFrame(
  doc: Y.Doc,
  frameId: string,
  frameName: string,
  byId: (doc: Y.Doc, id: string) => WhiteboardElement | null,
  byName: (doc: Y.Doc, name: string) => WhiteboardElement | null
): WhiteboardElement | null {
  if (frameId) return byId(doc, frameId);
  return frameName ? byName(doc, frameName) : null;
}

export const frameTitle = (frameName: string, boardName: string | null | undefined): string => `${frameName} — ${boardName || UNKNOWN_BOARD}`;

export const missingFrameText = (frameName: string): string => `Frame « ${frameName} » introuvable dans ce whiteboard.`;
