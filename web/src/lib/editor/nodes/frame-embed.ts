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

/** The proportions of a frame for its box's `aspect-ratio`, or null when it has no size. */
export function frameAspect(frame: WhiteboardElement): string | null {
  const width = Number(frame.width);
  const height = Number(frame.height);
  return width > 0 && height > 0 && Number.isFinite(width) && Number.isFinite(height) ? `${width} / ${height}` : null;
}

// The frames of a document take turns: each builds and draws its board in a
// task of its own after a paint, so that a document of many frames shows its
// text first and never holds the page for all of its boards at once.
const turns: (() => void)[] = [];
let turnAsked = false;

function askTurn(): void {
  if (turnAsked || turns.length === 0) return;
  turnAsked = true;
  requestAnimationFrame(() =>
    setTimeout(() => {
      turnAsked = false;
      const run = turns.shift();
      try {
        run?.();
      } finally {
        askTurn();
      }
    }, 0)
  );
}

/** Runs `run` at its turn; the answer gives the turn up if it has not come yet. */
export function takeFrameTurn(run: () => void): () => void {
  turns.push(run);
  askTurn();
  return () => {
    const at = turns.indexOf(run);
    if (at >= 0) turns.splice(at, 1);
  };
}
