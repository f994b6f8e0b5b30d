// Which surface the page shows, and the small texts and keys around it.
// The first rule that holds wins: the home over everything, then the
// project space, then a whiteboard, then the sheet of the active surface.

export type PageSurface = 'home' | 'project' | 'whiteboard' | 'sheet';
export type SheetContent = 'trash' | 'objectType' | 'object' | 'empty';

export type SurfaceState = {
  homeOpen: boolean;
  projectModuleOn: boolean;
  space: 'content' | 'project';
  surfaceKind: string;
};

export function pageSurface(state: SurfaceState): PageSurface {
  if (state.homeOpen) return 'home';
  if (state.projectModuleOn && state.space === 'project') return 'project';
  if (state.surfaceKind === 'whiteboard') return 'whiteboard';
  return 'sheet';
}

export function sheetContent(surfaceKind: string): SheetContent {
  if (surfaceKind === 'trash' || surfaceKind === 'objectType' || surfaceKind === 'object') return surfaceKind;
  return 'empty';
}

/** The whiteboard screen is rebuilt when the board, the read-only state or the content epoch changes. */
export function whiteboardKey(whiteboardId: string, readOnly: boolean, contentEpoch: number): string {
  return `${whiteboardId}:${readOnly}:${contentEpoch}`;
}

/** 1 mot, 12 mots, and only " mots" when there is no count yet. */
export function wordCountText(count: number | null | undefined): string {
  const shown = count === null || count === undefined ? '' : String(count);
  return `${shown} mot${count === 1 ? '' : 's'}`;
}
