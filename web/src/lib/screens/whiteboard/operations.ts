// The controller operations the screen's menus, search, presentation and
// export call, as optional methods: the screen calls each with `?.`, so a
// board whose controller lacks one keeps working without that action.

import type { WhiteboardController } from '$lib/whiteboard/controller/controller';
import type { ImageQuality } from '$lib/whiteboard/media/types';

/** What the controller reports about the selection and the point of a right click. */
export type { ContextInfo } from '$lib/whiteboard/controller/links';
import type { ContextInfo } from '$lib/whiteboard/controller/links';

export type ExportScope = 'board' | 'selection' | 'frame';
export type LinkTarget = { id: string; kind: 'object' | 'whiteboard'; title: string; typeName: string; icon?: string | null; color?: string | null };

export type MenuOperations = {
  setSearchHighlight?(ids: string[], currentId: string | null, query?: string): void;
  prepareContextMenu?(clientX: number, clientY: number): ContextInfo;
  openFrameNameEditor?(frameId: string): void;
  toggleVoteOnSelection?(): void;
  frameAroundSelection?(): void;
  arrangeSelection?(mode: 'grid' | 'color'): void;
  duplicateSelection?(): void;
  openLink?(url: string): void;
  copySelectionFromMenu?(cut?: boolean): void | Promise<void>;
  pasteFromMenu?(clientX: number, clientY: number): void | Promise<void>;
  bringSelectionForward?(): void;
  sendSelectionBackward?(): void;
  bringSelectionToFront?(): void;
  sendSelectionToBack?(): void;
  flipSelection?(direction: 'horizontal' | 'vertical'): void;
  groupSelection?(): void;
  ungroupSelection?(): void;
  toggleLockSelection?(): void;
  removeSelection?(): void;
  startImageCrop?(): void;
  copySelectionAsPng?(): void | Promise<void>;
  toggleMindmapCollapse?(): void;
  reorganizeMindmap?(): void;
  addMindmapChild?(): void;
  addMindmapSibling?(): void;
  setSelectedImagesQuality?(quality: ImageQuality): void;
  exportPng?(options: { scope: ExportScope; frameId?: string | null; background: boolean; scale: 1 | 2 }): Promise<Blob | null | undefined>;
  pauseVideos?(): void;
  playFrameVideos?(frameId: string): void;
  prepareFrameVideos?(frameId: string): void;
  videoAtClient?(clientX: number, clientY: number): string | null;
  toggleVideo?(id: string): void;
  hoverVideoAtClient?(clientX: number, clientY: number): void;
  refreshCards?(): void;
  listLinkTargets?(): LinkTarget[];
};

/** The controller seen with the operations it may offer. */
export const withOperations = (controller: WhiteboardController | null): (MenuOperations & WhiteboardController) | null =>
  controller as (MenuOperations & WhiteboardController) | null;
