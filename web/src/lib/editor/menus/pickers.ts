// What the workstream, frame and option pickers show and how their keys move,
// apart from their drawing.

import type { FrameEntry } from '$lib/whiteboard/model/document';

export type WorkstreamItem = { id: string; name: string };
export type FrameChoice = { whiteboardId: string; frameId: string; frameName: string };
export type FrameRow = FrameChoice & { whiteboardName: string };
export type OptionItem = { value: string; label: string };

/** Workstreams whose name holds the text, both lower-cased. */
export const filterWorkstreams = (items: readonly WorkstreamItem[], text: string): WorkstreamItem[] =>
  items.filter((item) => item.name.toLowerCase().includes(text.toLowerCase()));

/** The highlight after an arrow key, wrapping around; 0 on an empty list. */
export function wrapHighlight(index: number, key: string, count: number): number {
  if (count <= 0) return 0;
  if (key === 'ArrowDown') return (index + 1) % count;
  if (key === 'ArrowUp') return (index - 1 + count) % count;
  return index;
}

const byFrameName = new Intl.Collator('fr');

/** Adds a board's named frames to the list, kept sorted by frame name across boards. */
export function withBoardFrames(rows: readonly FrameRow[], board: { id: string; name: string }, frames: readonly FrameEntry[]): FrameRow[] {
  const added = frames
    .filter((frame) => frame.name !== '')
    .map((frame) => ({ whiteboardId: board.id, whiteboardName: board.name, frameId: frame.id, frameName: frame.name }));
  return [...rows, ...added].sort((a, b) => byFrameName.compare(a.frameName, b.frameName));
}

/** Frames whose name or board name holds the trimmed search, lower-cased. */
export function matchingFrames(rows: readonly FrameRow[], search: string): FrameRow[] {
  const needle = search.trim().toLowerCase();
  if (needle === '') return [...rows];
  return rows.filter((row) => row.frameName.toLowerCase().includes(needle) || row.whiteboardName.toLowerCase().includes(needle));
}

/** The lines the frame picker shows when no frame matches. */
export function framePickerEmptyText(state: { boards: number; loading: boolean; found: number; search: string }): string[] {
  if (state.boards === 0) return ['Aucun whiteboard dans ce workspace.'];
  if (state.loading && state.found === 0) return ['Chargement des frames…'];
  const search = state.search.trim();
  if (search !== '') return [`Aucun résultat pour « ${search} ».`];
  return ['Aucun frame nommé dans ce workspace.', 'Crée un frame (outil F) et nomme-le, puis réessaie.'];
}

/** Boards opened at once by the frame picker: enough to fill the list quickly, not one room per board. */
export const FRAME_PICKER_OPEN_AT_ONCE = 6;

/**
 * Runs `load` over the boards a few at a time; `stopped` ends the run
 * between boards (the picker was closed). Resolves when every started load
 * has ended.
 */
export async function loadBoardsInTurn<B>(boards: readonly B[], load: (board: B) => Promise<void>, stopped: () => boolean, width = FRAME_PICKER_OPEN_AT_ONCE): Promise<void> {
  let next = 0;
  const worker = async () => {
    while (!stopped() && next < boards.length) {
      const board = boards[next++];
      try {
        await load(board);
      } catch (error) {
        console.warn('[whiteboard] frames illisibles :', error);
      }
    }
  };
  await Promise.all(Array.from({ length: Math.min(width, boards.length) }, worker));
}
