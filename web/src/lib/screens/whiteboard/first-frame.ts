// A board's first frame drawn from what the workspace stores: asked for as
// the board opens, its document still on its way from the room (decoding a
// large board's document takes longer than drawing what is in view), for
// the view the board is about to show. The controller draws it when it
// comes and the document is still not there (`WhiteboardController.showStored`).
//
// The read takes the native side longer than building the screen and its
// controller: a board tab asks for it as its screen is about to be built
// (`askFirstFrame`), and the screen takes that read when it covers the view
// it opens on.

import { readStoredBoardElements } from '$lib/api/commands/content';
import { pageStorage } from '$lib/whiteboard/tools/defaults';
import { visibleWorldRect, type Viewport } from '$lib/whiteboard/geometry/viewport';
import type { Rect } from '$lib/whiteboard/geometry/outlines';
import { storedElementSnapshot, type WhiteboardElement } from '$lib/whiteboard/model/document';
import { boardReadOnly } from '$lib/whiteboard/model/read-only';
import type { WhiteboardSession } from '$lib/whiteboard/model/session';
import { reusableWhiteboardSession } from '$lib/whiteboard/model/sessions';
import { readStoredView } from './view-memory';

/** The frames kept free of the room's document: the one drawing the stored elements and the two after it. */
const FRAMES_BEFORE_JOINING = 3;
/** How long the room then waits at most for the page to be idle. */
const IDLE_JOIN_MS = 200;

/** Where a board without a kept view opens: its stage as it is made. */
const OPENING_VIEW: Viewport = { x: 0, y: 0, scale: 1 };

type Size = { width: number; height: number };

/** A read asked for before the board's screen is built: its board, the area it covers, its answer. */
export type AskedFirstFrame = { boardId: string; area: Rect; elements: Promise<WhiteboardElement[]> };

function readArea(boardId: string, area: Rect): Promise<WhiteboardElement[]> {
  return readStoredBoardElements(boardId, area).then(
    (elements) => elements.map(storedElementSnapshot),
    (error: unknown) => {
      console.warn('[whiteboard] éléments enregistrés illisibles, le tableau attend son document :', error);
      return [];
    }
  );
}

const waitsForDocument = (session: Pick<WhiteboardSession, 'elements' | 'live'>): boolean => !session.live && session.elements.size === 0;
const hasSize = (size: Size): boolean => size.width > 0 && size.height > 0;
const covers = (outer: Rect, inner: Rect): boolean =>
  outer.x <= inner.x && outer.y <= inner.y && outer.x + outer.width >= inner.x + inner.width && outer.y + outer.height >= inner.y + inner.height;

/**
 * The stored elements of the board's kept view in a box of `size` (the one
 * its screen is about to fill), asked for before the screen is built; null
 * when the session the screen will reuse already holds its document, or a
 * focus moves the view elsewhere.
 */
export function askFirstFrame(workspaceId: string, boardId: string, focusPending: boolean, size: Size): AskedFirstFrame | null {
  if (!workspaceId || !boardId || focusPending || !hasSize(size)) return null;
  const kept = reusableWhiteboardSession(workspaceId, boardId, boardReadOnly(workspaceId));
  if (kept && !waitsForDocument(kept)) return null;
  const area = visibleWorldRect(readStoredView(pageStorage(), workspaceId, boardId) ?? OPENING_VIEW, size);
  return { boardId, area, elements: readArea(boardId, area) };
}

/**
 * The stored elements in view (and the ends of their connectors), or null
 * when the document is there already or the view has no size: those of
 * `asked` when it covers the view, else read now.
 */
export function readFirstFrame(
  session: Pick<WhiteboardSession, 'elements' | 'live'>,
  boardId: string,
  view: Viewport | null,
  size: Size,
  asked: AskedFirstFrame | null = null
): Promise<WhiteboardElement[]> | null {
  if (!waitsForDocument(session) || !hasSize(size)) return null;
  const area = visibleWorldRect(view ?? OPENING_VIEW, size);
  if (asked && asked.boardId === boardId && covers(asked.area, area)) return asked.elements;
  return readArea(boardId, area);
}

/**
 * Runs `join`, asked for as the stored elements are built (their drawing
 * waits for the next frame), once that frame and the two after it have
 * run, at the page's next idle moment: decoding a large board's document
 * holds the page for longer than those frames, which the screen's bars and
 * the first moves of the pointer then have to themselves.
 */
export function joinAfterFirstFrames(join: () => void, frames = FRAMES_BEFORE_JOINING): void {
  if (frames > 0) {
    requestAnimationFrame(() => joinAfterFirstFrames(join, frames - 1));
    return;
  }
  if (typeof requestIdleCallback === 'function') requestIdleCallback(() => join(), { timeout: IDLE_JOIN_MS });
  else setTimeout(join, 0);
}
