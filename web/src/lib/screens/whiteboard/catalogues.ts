// The fixed choices of the style pill's popovers (palettes, fonts, sizes,
// strokes, fills, connector ends, eraser) and the exact patch each choice
// sends, as one table; the context menu reads the align and distribute
// actions from here too.

import { AUTO_COLOR, fontSizeSteps, type FontSizeStep } from '$lib/whiteboard/render/appearance';
import { CONNECTOR_LABEL } from '$lib/whiteboard/render/connector-style';

export const INK_PALETTE: readonly string[] = [
  '#1e1e1e', '#9ca3af', '#ef4444', '#f97316', '#f59e0b', '#22c55e', '#14b8a6', '#3b82f6', '#8b5cf6', '#ec4899',
  '#ffffff', '#d1d5db', '#6b7280', '#fca5a5', '#fdba74', '#fde047', '#86efac', '#5eead4', '#93c5fd', '#c4b5fd', '#f9a8d4'
];
export const AUTO_SWATCH = 'linear-gradient(135deg, #000000 50%, #ffffff 50%)';
export const INK_PALETTE_WITH_AUTO = [{ value: AUTO_COLOR, label: 'Automatique', background: AUTO_SWATCH }, ...INK_PALETTE] as const;
export const NOTE_PALETTE: readonly string[] = [
  '#fff3b0', '#ffd6a5', '#fdb4b4', '#caffbf', '#9bf6ff', '#a0c4ff', '#bdb2ff', '#ffc6ff', '#ffffff', '#e2e8f0', '#fecaca', '#fed7aa'
];
export const DEFAULT_NOTE_COLOR = '#fff3b0';

export const SIZE_LABELS: Record<FontSizeStep, string> = { s: 'S', m: 'M', l: 'L', xl: 'XL' };
export const CONNECTOR_LABEL_SIZES: Record<FontSizeStep, number> = { s: 12, m: 16, l: 22, xl: 32 };
/** The label font a connector has until one is chosen: the one its label is drawn in. */
export const CONNECTOR_LABEL_FONT: string = CONNECTOR_LABEL.defaultFamily;

export type Choice = { id: string; label: string };

export const ALIGNMENTS: readonly Choice[] = [
  { id: 'left', label: 'Aligner à gauche' },
  { id: 'center', label: 'Centrer' },
  { id: 'right', label: 'Aligner à droite' }
];
export const FILL_MODES: readonly Choice[] = [
  { id: 'fill', label: 'Remplir' },
  { id: 'transparent', label: 'Transparent' },
  { id: 'none', label: 'Pas de remplissage' }
];
export const FILL_STYLES: readonly Choice[] = [
  { id: 'solid', label: 'Aplat' },
  { id: 'hachure', label: 'Hachures' },
  { id: 'cross', label: 'Hachures croisées' }
];
const widths = (...ids: string[]): Choice[] => ids.map((id) => ({ id, label: `Épaisseur ${id}` }));
export const STROKE_WIDTHS: readonly Choice[] = widths('2', '4', '8');
export const HIGHLIGHTER_WIDTHS: readonly Choice[] = widths('8', '16', '28');
export const CONTOUR_STYLES: readonly Choice[] = [
  { id: 'solid', label: 'Trait plein' },
  { id: 'dashed', label: 'Tirets' },
  { id: 'none', label: 'Sans contour' }
];
export const LINE_STYLES: readonly Choice[] = CONTOUR_STYLES.slice(0, 2);
export const ROUTES: readonly Choice[] = [
  { id: 'elbow', label: 'Coudé' },
  { id: 'curve', label: 'Courbe' },
  { id: 'straight', label: 'Droit' }
];
export const CAPS: readonly Choice[] = [
  { id: 'none', label: 'Aucune' },
  { id: 'arrow', label: 'Flèche' },
  { id: 'triangle', label: 'Triangle' },
  { id: 'circle', label: 'Rond' },
  { id: 'diamond', label: 'Losange' }
];
export const ERASER_SIZES: readonly (Choice & { radius: number })[] = [
  { id: '8', label: 'Petite', radius: 8 },
  { id: '16', label: 'Moyenne', radius: 16 },
  { id: '32', label: 'Grande', radius: 32 }
];
export const ERASER_MODES: readonly Choice[] = [
  { id: 'partial', label: 'Effacer sous la gomme' },
  { id: 'object', label: 'Effacer le tracé entier' }
];
export const ALIGN_ACTIONS: readonly Choice[] = [
  { id: 'left', label: 'Aligner à gauche' },
  { id: 'hcenter', label: 'Centrer horizontalement' },
  { id: 'right', label: 'Aligner à droite' },
  { id: 'top', label: 'Aligner en haut' },
  { id: 'vmiddle', label: 'Centrer verticalement' },
  { id: 'bottom', label: 'Aligner en bas' }
];
export const DISTRIBUTE_ACTIONS: readonly Choice[] = [
  { id: 'h', label: 'Répartir horizontalement' },
  { id: 'v', label: 'Répartir verticalement' }
];

const HEX = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;

export type FillMode = 'fill' | 'transparent' | 'none';

/** How a fill reads in the pill: none for empty, "transparent" or "none"; transparent for an 8-digit colour with alpha below ff. */
export function fillModeOf(fill: unknown): FillMode {
  if (typeof fill !== 'string') return 'none';
  const text = fill.trim().toLowerCase();
  if (text === '' || text === 'transparent' || text === 'none') return 'none';
  if (/^#[0-9a-f]{8}$/.test(text) && text.slice(7) !== 'ff') return 'transparent';
  if (/^#[0-9a-f]{4}$/.test(text) && text[4] !== 'f') return 'transparent';
  return 'fill';
}

/**
 * The opaque colour under a fill, "#rrggbb": the short forms are expanded
 * and an alpha dropped, so that "Transparent" always sends a valid colour
 * ("#abc" gives "#aabbcc", never "#abc80"); anything else is white.
 */
export function fillBase(fill: unknown): string {
  if (typeof fill !== 'string' || !HEX.test(fill.trim())) return '#ffffff';
  const digits = fill.trim().slice(1).toLowerCase();
  const long = digits.length <= 4 ? [...digits].map((d) => d + d).join('') : digits;
  return `#${long.slice(0, 6)}`;
}

/** The patch of a choice in a popover; null when the choice is not one of the popover's. */
export function choicePatch(popover: string, choice: string, context: { fill?: unknown } = {}): Record<string, unknown> | null {
  const among = (list: readonly Choice[]) => list.some((item) => item.id === choice);
  switch (popover) {
    case 'fill-mode': {
      const base = fillBase(context.fill);
      if (choice === 'fill') return { fill: base };
      if (choice === 'transparent') return { fill: `${base}80` };
      if (choice === 'none') return { fill: 'transparent' };
      return null;
    }
    case 'fill-style':
      return among(FILL_STYLES) ? { fillStyle: choice } : null;
    case 'contour-style':
      return among(CONTOUR_STYLES) ? { strokeStyle: choice } : null;
    case 'line-style':
      return among(LINE_STYLES) ? { strokeStyle: choice } : null;
    case 'stroke-width':
      return among(STROKE_WIDTHS) || among(HIGHLIGHTER_WIDTHS) ? { strokeWidth: Number(choice) } : null;
    case 'text-size':
      return choice in fontSizeSteps ? { fontSize: fontSizeSteps[choice as FontSizeStep] } : null;
    case 'label-size':
      return choice in CONNECTOR_LABEL_SIZES ? { labelFontSize: CONNECTOR_LABEL_SIZES[choice as FontSizeStep] } : null;
    case 'text-align':
      return among(ALIGNMENTS) ? { textAlign: choice } : null;
    case 'route':
      return among(ROUTES) ? { route: choice } : null;
    case 'start-cap':
      return among(CAPS) ? { startCap: choice } : null;
    case 'end-cap':
      return among(CAPS) ? { endCap: choice } : null;
    case 'eraser-size': {
      const size = ERASER_SIZES.find((item) => item.id === choice);
      return size ? { radius: size.radius } : null;
    }
    case 'eraser-mode':
      return among(ERASER_MODES) ? { mode: choice } : null;
    case 'shape-text-only':
      return { shape: 'rect', fill: 'transparent', strokeStyle: 'none' };
    default:
      return null;
  }
}

/** Active marks compare numbers as their decimal text. */
export const isActiveChoice = (id: string, common: unknown): boolean =>
  common !== null && common !== undefined && (typeof common === 'number' ? String(common) === id : common === id);
