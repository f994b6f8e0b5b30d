// A board's first frame drawn from what the workspace stores: asked for as
// the board opens, its document still on its way from the room (decoding a
// large board's document takes longer than drawing what is in view), for
// the view the board is about to show. The controller draws it when it
// comes and the document is still not there (`WhiteboardController.showStored`).

import { readStoredBoardElements } from '$lib/api/commands/content';
import { visibleWorldRect, type Viewport } from '$lib/whiteboard/geometry/viewport';
import { storedElementSnapshot, type WhiteboardElement } from '$lib/whiteboard/model/document';
import type { WhiteboardSession } from '$lib/whiteboard/model/session';

/** Where a board without a kept view opens: its stage as it is made. */
const OPENING_VIEW: Viewport = { x: 0, y: 0, scale: 1 };

/** The stored elements in view (and the ends of their connectors), or null when the document is there already or the view has no size. */
export function readFirstFrame(
  session: Pick<WhiteboardSession, 'elements' | 'live'>,
  boardId: string,
  view: Viewport | null,
  size: { width: number; height: number }
): Promise<WhiteboardElement[]> | null {
  if (session.live || session.elements.size > 0 || !(size.width > 0) || !(size.height > 0)) return null;
  return readStoredBoardElements(boardId, visibleWorldRect(view ?? OPENING_VIEW, size)).then(
    (elements) => elements.map(storedElementSnapshot),
    (error: unknown) => {
      console.warn('[whiteboard] éléments enregistrés illisibles, le tableau attend son document :', error);
      return [];
    }
  );
}
