// A board's first frame drawn from what the workspace stores: asked for as
// the board opens, its document still on its way from the room (decoding a
// large board's document takes longer than drawing what is in view), for
// the view the board is about to show. The controller draws it when it
// comes and the document is still not there (`WhiteboardController.showStored`).

import { readStoredBoardElements } from '$lib/api/commands/content';
import { inflateRectByFraction, visibleWorldRect, type Viewport } from '$lib/whiteboard/geometry/viewport';
import { CULL_MARGIN } from '$lib/whiteboard/controller/render-loop';
import { storedElementSnapshot, type WhiteboardElement } from '$lib/whiteboard/model/document';
import type { WhiteboardSession } from '$lib/whiteboard/model/session';

/** Where a board without a kept view opens: its stage as it is made. */
const OPENING_VIEW: Viewport = { x: 0, y: 0, scale: 1 };

/** The stored elements near the view, or null when the document is there already or the view has no size. */
export function readFirstFrame(
  session: Pick<WhiteboardSession, 'elements' | 'live'>,
  boardId: string,
  view: Viewport | null,
  size: { width: number; height: number }
): Promise<WhiteboardElement[]> | null {
  if (session.live || session.elements.size > 0 || !(size.width > 0) || !(size.height > 0)) return null;
  const area = inflateRectByFraction(visibleWorldRect(view ?? OPENING_VIEW, size), CULL_MARGIN);
  return readStoredBoardElements(boardId, area).then(
    (elements) => elements.map(storedElementSnapshot),
    (error: unknown) => {
      console.warn('[whiteboard] éléments enregistrés illisibles, le tableau attend son document :', error);
      return [];
    }
  );
}
