// Where the embed flyout stands: under its placeholder button, as wide as it
// within 320 to 460 px, kept 8 px inside the window, and above the button
// when the room below is too short.

import { fileExtension } from './embed-address';

export type FlyoutAnchor = { left: number; top: number; bottom: number; width: number };
export type FlyoutPosition = { left: number; top: number; width: number };

const MARGIN = 8;
const GAP = 6;
/** The flyout's height before it was measured. */
export const FLYOUT_FIRST_HEIGHT = 132;

export function embedFlyoutPosition(anchor: FlyoutAnchor, height: number | null, view: { width: number; height: number }): FlyoutPosition {
  const width = Math.min(460, Math.max(320, anchor.width));
  const left = Math.max(MARGIN, Math.min(anchor.left, view.width - MARGIN - width));
  const measured = height ?? FLYOUT_FIRST_HEIGHT;
  const below = view.height - anchor.bottom;
  const top = below < measured + GAP ? Math.max(MARGIN, anchor.top - GAP - measured) : anchor.bottom + GAP;
  return { left, top, width };
}

const IMAGE_EXTENSIONS: ReadonlySet<string> = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'avif']);
const VIDEO_EXTENSIONS: ReadonlySet<string> = new Set(['mp4', 'm4v', 'webm', 'mov', 'mkv']);

/** What a chosen file becomes: an image or a video block, or the embed's stored file. */
export function uploadedBlockKind(fileName: string): 'image' | 'video' | 'embed' {
  const extension = fileExtension(fileName);
  if (IMAGE_EXTENSIONS.has(extension)) return 'image';
  if (VIDEO_EXTENSIONS.has(extension)) return 'video';
  return 'embed';
}

/** What the embed block's view is given. */
export type EmbedBlockProps = {
  src: string | null;
  assetId: string | null;
  fileName: string | null;
  height: number;
  editable: boolean;
  updateAttrs(changes: Record<string, unknown>): void;
  replaceWithBlock(content: unknown): void;
};
