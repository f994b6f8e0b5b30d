// The tool dock's buttons as data: which tool each sets, its French title
// (with the keyboard shortcut's label), whether it can be dragged onto the
// board, when it shows as active; and the last shape kind, remembered in
// the page's storage.

import { isShapeKind, shapeLabel } from '$lib/whiteboard/geometry/shapes';
import { shortcutLabel } from '$lib/whiteboard/tools/shortcuts';
import type { StorageLike } from '$lib/whiteboard/tools/defaults';

export const LAST_SHAPE_KEY = 'ombrel.wb.lastShape';
/** Drag data of an element kind taken from the dock. */
export const DOCK_DRAG_TYPE = 'application/x-ombrel-wb';

const plain = (label: string, id: string): string => `${label} (${shortcutLabel(id)})`;
const chained = (label: string, id: string): string => `${plain(label, id)} — maintenir ${shortcutLabel('chain-hold')} pour enchaîner`;

export type DockButton = { id: 'select' | 'pan' | 'pen' | 'note' | 'shape' | 'text' | 'frame'; title: string; draggable: boolean };

export function dockButtons(lastShape: string): DockButton[] {
  return [
    { id: 'select', title: plain('Sélection', 'tool-select'), draggable: false },
    { id: 'pan', title: `Main — déplacer (${shortcutLabel('tool-pan')}, ou ${shortcutLabel('pan-hold')} maintenu)`, draggable: false },
    { id: 'pen', title: `${plain('Stylo', 'tool-pen')} — gomme (${shortcutLabel('tool-eraser')})`, draggable: false },
    { id: 'note', title: chained('Note', 'tool-note'), draggable: true },
    {
      id: 'shape',
      title: `Forme : ${shapeLabel(lastShape)} — ${shortcutLabel('tool-rect')} rectangle, ${shortcutLabel('tool-ellipse')} ellipse, maintenir ${shortcutLabel('chain-hold')} pour enchaîner`,
      draggable: true
    },
    { id: 'text', title: chained('Texte', 'tool-text'), draggable: true },
    { id: 'frame', title: chained('Frame', 'tool-frame'), draggable: true }
  ];
}

/** The tool a button sets (the shape button sets the last shape kind). */
export const toolOfButton = (id: DockButton['id'], lastShape: string): string => (id === 'shape' ? lastShape : id);

const PLUS_TOOLS: ReadonlySet<string> = new Set(['connector', 'mindmap', 'table']);

export function isButtonActive(id: DockButton['id'] | 'plus', tool: string, plusOpen = false): boolean {
  if (id === 'shape') return isShapeKind(tool);
  if (id === 'pen') return tool === 'pen' || tool === 'highlighter' || tool === 'eraser';
  if (id === 'plus') return plusOpen || PLUS_TOOLS.has(tool);
  return tool === id;
}

export type MoreEntry = { id: string; label: string; tool: string | null; draggable: boolean };

export const moreEntries = (): MoreEntry[] => [
  { id: 'connector', label: plain('Connecteur', 'tool-connector'), tool: 'connector', draggable: false },
  { id: 'mindmap', label: 'Carte mentale', tool: 'mindmap', draggable: true },
  { id: 'table', label: 'Tableau', tool: 'table', draggable: true },
  { id: 'media', label: 'Média', tool: null, draggable: false }
];

export function readLastShape(storage: StorageLike | null): string {
  try {
    const stored = storage?.getItem(LAST_SHAPE_KEY) ?? null;
    return isShapeKind(stored) ? (stored as string) : 'rect';
  } catch {
    return 'rect';
  }
}

export function writeLastShape(storage: StorageLike | null, kind: string): void {
  try {
    storage?.setItem(LAST_SHAPE_KEY, kind);
  } catch {
    // Only the memory of the last shape is lost.
  }
}

/** The element kinds a drop from the dock may create; anything else in the drag data is ignored. */
export function dockDropKind(data: string): string | null {
  const kind = data.trim();
  if (isShapeKind(kind) || kind === 'note' || kind === 'text' || kind === 'frame' || kind === 'mindmap' || kind === 'table') return kind;
  return null;
}
