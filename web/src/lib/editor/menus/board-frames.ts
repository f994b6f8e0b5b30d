// A board opened read-only only to read its named frames.

import { listFrames, type FrameEntry } from '$lib/whiteboard/model/document';
import { acquireWhiteboardSession, releaseWhiteboardSession } from '$lib/whiteboard/model/sessions';

export type OpenedBoard = { frames: Promise<FrameEntry[]>; close(): void };
export type BoardOpener = (workspaceId: string, boardId: string) => OpenedBoard;

export const openBoardFrames: BoardOpener = (workspaceId, boardId) => {
  const entry = acquireWhiteboardSession(workspaceId, boardId, true);
  let closed = false;
  const close = () => {
    if (closed) return;
    closed = true;
    releaseWhiteboardSession(entry);
  };
  const frames = entry.session.whenReady.then(() => (closed ? [] : listFrames(entry.session.doc)));
  return { frames, close };
};
