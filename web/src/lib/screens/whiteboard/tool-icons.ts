// The board bars' drawings (24-unit view boxes, drawn with the text colour).
// Page-own markup only: shape icons are built from the shape catalogue's
// path data once per kind, never from document text.

import { shapeCatalogue, shapeIconPath } from '$lib/whiteboard/geometry/shapes';

const svg = (size: number, body: string, fill = 'none'): string =>
  `<svg width="${size}" height="${size}" viewBox="0 0 24 24" fill="${fill}" stroke="currentColor" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${body}</svg>`;

const drawings: Record<string, string> = {
  select: '<path d="M5 3l13 8-6 1.5L9 19z"/>',
  pan: '<path d="M8 12V6a1.5 1.5 0 013 0v5M11 11V4.5a1.5 1.5 0 013 0V11M14 11V6a1.5 1.5 0 013 0v7c0 4-2.5 7-6 7-2.5 0-4-1.2-5.5-3.5L3.8 13a1.5 1.5 0 012.4-1.7L8 13.5"/>',
  pen: '<path d="M4 20l4-1L19 8a2.1 2.1 0 00-3-3L5 16z"/><path d="M14 7l3 3"/>',
  highlighter: '<path d="M9 14l-3 3v3h3l3-3"/><path d="M9 14l7-9 3 3-9 7z"/>',
  eraser: '<path d="M8 20h12"/><path d="M4.5 15.5l9-9a2 2 0 012.8 0l2.2 2.2a2 2 0 010 2.8L12 18H7z"/>',
  note: '<path d="M5 4h14v10l-5 6H5z"/><path d="M14 20v-6h5"/>',
  text: '<path d="M5 6V4h14v2M12 4v16M9 20h6"/>',
  frame: '<rect x="3" y="6" width="18" height="14" rx="1.5"/><path d="M3 10h18"/><path d="M6 3.5h6"/>',
  plus: '<path d="M12 5v14M5 12h14"/>',
  chevron: '<path d="M6 15l6-6 6 6"/>',
  connector: '<path d="M5 19L19 5"/><path d="M11 5h8v8"/>',
  mindmap: '<circle cx="6" cy="12" r="2.5"/><circle cx="18" cy="6" r="2.5"/><circle cx="18" cy="18" r="2.5"/><path d="M8.5 12c4 0 3-6 7-6M8.5 12c4 0 3 6 7 6"/>',
  table: '<rect x="3" y="5" width="18" height="14" rx="1.5"/><path d="M3 10h18M3 14.5h18M9 5v14M15 5v14"/>',
  media: '<rect x="3" y="5" width="18" height="14" rx="1.5"/><circle cx="9" cy="10" r="1.5"/><path d="M21 16l-5-5-8 8"/>',
  minus: '<path d="M5 12h14"/>',
  play: '<path d="M8 5l11 7-11 7z"/>',
  options: '<circle cx="5" cy="12" r="1.3"/><circle cx="12" cy="12" r="1.3"/><circle cx="19" cy="12" r="1.3"/>',
  textOnly: '<path d="M6 6V4.5h12V6M12 4.5v11M9.5 15.5h5"/><path d="M4 20h2M9 20h2M13 20h2M18 20h2"/>'
};

/** The drawing of a bar button; empty for an unknown name. */
export function toolIcon(name: string, size = 18): string {
  return Object.hasOwn(drawings, name) ? svg(size, drawings[name]) : '';
}

const shapeIcons = new Map<string, string>();

/** A shape kind's icon from its catalogue path, built once per kind and size. */
export function shapeIcon(kind: string, size = 20): string {
  const key = `${kind}:${size}`;
  let icon = shapeIcons.get(key);
  if (icon === undefined) {
    const known = shapeCatalogue().some((definition) => definition.kind === kind);
    icon = known ? svg(size, `<path d="${shapeIconPath(kind)}"/>`) : '';
    shapeIcons.set(key, icon);
  }
  return icon;
}
