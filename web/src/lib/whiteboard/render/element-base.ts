// The names the controller finds scene pieces by, and the base attributes of
// an element's group. A peer may store anything in a number field: a missing
// or non-finite value takes its default here so that no NaN reaches the
// scene, its bounds or its hit tests; the stored value is left as it is.

export const NODE_NAMES = {
  element: 'wb-element',
  elementText: 'wb-element-text',
  shapeBody: 'wb-shape-body',
  frameTitle: 'wb-frame-title',
  linkBadge: 'wb-link-badge',
  voteIcon: 'wb-vote-icon',
  image: 'wb-image',
  videoPlay: 'wb-video-play',
  shapePlaceholder: 'wb-shape-placeholder',
  table: 'wb-table',
  connectorLabel: 'wb-connector-label'
} as const;

/** Attributes kept on scene nodes for the controller. */
export const NODE_ATTRS = {
  type: 'wbType',
  z: 'wbZ',
  richLayout: 'richLayout',
  richOffsetY: 'richOffsetY',
  richPlainText: 'richPlainText',
  richFontSize: 'richFontSize',
  /** A connector's points as last drawn, as text. */
  route: 'wbRoute'
} as const;

export const finiteOr = (value: unknown, fallback: number): number =>
  typeof value === 'number' && Number.isFinite(value) ? value : fallback;

/** A size field: finite and above 0, else the kind's size. */
export const sizeOr = (value: unknown, fallback: number): number =>
  typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : fallback;

export type ElementBase = { id: string; x: number; y: number; rotation: number; opacity: number; wbType: string; wbZ: number };

export function elementBaseAttrs(element: Record<string, unknown>): ElementBase {
  return {
    id: typeof element.id === 'string' ? element.id : '',
    x: finiteOr(element.x, 0),
    y: finiteOr(element.y, 0),
    rotation: finiteOr(element.rotation, 0),
    opacity: Math.min(1, Math.max(0, finiteOr(element.opacity, 1))),
    wbType: typeof element.type === 'string' ? element.type : '',
    wbZ: finiteOr(element.z, 0)
  };
}

/** Size of an element whose stored size is missing or unusable. */
export const KIND_SIZES: Record<string, { width: number; height?: number }> = {
  note: { width: 200, height: 200 },
  shape: { width: 120, height: 80 },
  text: { width: 200 },
  frame: { width: 400, height: 300 },
  image: { width: 320, height: 240 },
  video: { width: 320, height: 180 },
  table: { width: 320, height: 120 }
};

/** A copy of the element whose placement and size numbers are all usable, for drawing only. */
export function drawableElement<E extends Record<string, unknown>>(element: E): E {
  const base = elementBaseAttrs(element);
  const copy: Record<string, unknown> = { ...element, x: base.x, y: base.y, rotation: base.rotation, opacity: base.opacity, z: base.wbZ };
  const size = KIND_SIZES[base.wbType];
  if (size) {
    copy.width = sizeOr(element.width, size.width);
    if (size.height !== undefined) copy.height = sizeOr(element.height, size.height);
  }
  return copy as E;
}
