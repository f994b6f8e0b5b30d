// Drawings of the style pill's options (lines, alignments, ends, eraser
// sizes): the page's own markup, handed to the option panel as its icons.

import type { OptionIcon } from '$lib/ui/option-popover';

const icon = (body: string, size = 20): OptionIcon =>
  `<svg width="${size}" height="${size}" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${body}</svg>` as OptionIcon;

export const lineIcon = (width: number): OptionIcon => icon(`<path d="M4 12h16" stroke-width="${width}"/>`);
export const dashedIcon = icon('<path d="M4 12h16" stroke-dasharray="4 3"/>');
export const noLineIcon = icon('<path d="M4 12h16" stroke-opacity="0.25"/><path d="M6 6l12 12"/>');

const alignBodies: Record<string, string> = {
  left: '<path d="M4 6h16M4 10h10M4 14h16M4 18h10"/>',
  center: '<path d="M4 6h16M7 10h10M4 14h16M7 18h10"/>',
  right: '<path d="M4 6h16M10 10h10M4 14h16M10 18h10"/>'
};
export const textAlignIcon = (id: string): OptionIcon => icon(alignBodies[id] ?? alignBodies.left);

const actionBodies: Record<string, string> = {
  left: '<path d="M4 3v18"/><rect x="7" y="6" width="10" height="4"/><rect x="7" y="14" width="6" height="4"/>',
  hcenter: '<path d="M12 3v18"/><rect x="6" y="6" width="12" height="4"/><rect x="8" y="14" width="8" height="4"/>',
  right: '<path d="M20 3v18"/><rect x="7" y="6" width="10" height="4"/><rect x="11" y="14" width="6" height="4"/>',
  top: '<path d="M3 4h18"/><rect x="6" y="7" width="4" height="10"/><rect x="14" y="7" width="4" height="6"/>',
  vmiddle: '<path d="M3 12h18"/><rect x="6" y="6" width="4" height="12"/><rect x="14" y="8" width="4" height="8"/>',
  bottom: '<path d="M3 20h18"/><rect x="6" y="7" width="4" height="10"/><rect x="14" y="11" width="4" height="6"/>',
  h: '<rect x="3" y="7" width="4" height="10"/><rect x="10" y="7" width="4" height="10"/><rect x="17" y="7" width="4" height="10"/>',
  v: '<rect x="7" y="3" width="10" height="4"/><rect x="7" y="10" width="10" height="4"/><rect x="7" y="17" width="10" height="4"/>'
};
export const arrangeIcon = (id: string): OptionIcon => icon(actionBodies[id] ?? '', 17);

const capBodies: Record<string, string> = {
  none: '<path d="M3 12h18"/>',
  arrow: '<path d="M3 12h17M14 6l6 6-6 6"/>',
  triangle: '<path d="M3 12h11"/><path d="M14 6l7 6-7 6z" fill="currentColor"/>',
  circle: '<path d="M3 12h12"/><circle cx="18" cy="12" r="3" fill="currentColor"/>',
  diamond: '<path d="M3 12h10"/><path d="M17 8l4 4-4 4-4-4z" fill="currentColor"/>'
};
/** An end of a line; the start end is the same drawing mirrored. */
export const capIcon = (id: string, start = false): OptionIcon =>
  icon(`<g${start ? ' transform="matrix(-1 0 0 1 24 0)"' : ''}>${capBodies[id] ?? capBodies.none}</g>`);

const routeBodies: Record<string, string> = {
  elbow: '<path d="M4 18h8V6h8"/>',
  curve: '<path d="M4 18C12 18 12 6 20 6"/>',
  straight: '<path d="M4 18L20 6"/>'
};
export const routeIcon = (id: string): OptionIcon => icon(routeBodies[id] ?? routeBodies.elbow);

export const dotIcon = (radius: number): OptionIcon => icon(`<circle cx="12" cy="12" r="${radius}" fill="currentColor"/>`);

const fillStyleBodies: Record<string, string> = {
  solid: '<rect x="5" y="5" width="14" height="14" rx="2" fill="currentColor"/>',
  hachure: '<rect x="5" y="5" width="14" height="14" rx="2"/><path d="M5 13l8-8M5 19L19 5M11 19l8-8"/>',
  cross: '<rect x="5" y="5" width="14" height="14" rx="2"/><path d="M5 13l8-8M5 19L19 5M11 19l8-8M11 5l8 8M5 5l14 14M5 11l8 8"/>'
};
export const fillStyleIcon = (id: string): OptionIcon => icon(fillStyleBodies[id] ?? fillStyleBodies.solid);

const fillModeBodies: Record<string, string> = {
  fill: '<rect x="5" y="5" width="14" height="14" rx="2" fill="currentColor"/>',
  transparent: '<rect x="5" y="5" width="14" height="14" rx="2" fill="currentColor" fill-opacity="0.35"/>',
  none: '<rect x="5" y="5" width="14" height="14" rx="2"/><path d="M5 19L19 5"/>'
};
export const fillModeIcon = (id: string): OptionIcon => icon(fillModeBodies[id] ?? fillModeBodies.fill);

/** Markup of a pill trigger (the same drawings, as plain text for the trigger buttons). */
export const triggerIcon = (option: OptionIcon): string => option;
