// The entries of the board's small menus and bars as data: the zoom level
// menu, the options menu of the header (only the entries whose action the
// screen gives), the connector drop picker's options and keys, and the
// name field's rules.

import type { MenuItem } from '$lib/ui/menu';
import { shapeLabel } from '$lib/whiteboard/geometry/shapes';
import { shortcutLabel } from '$lib/whiteboard/tools/shortcuts';

export const zoomPercentText = (scale: number): string => `${Math.round((Number.isFinite(scale) ? scale : 1) * 100)} %`;

/** A button's title: its label and, when the shortcut has one, its key in brackets. */
export const titleWithShortcut = (label: string, shortcutId: string): string => {
  const key = shortcutLabel(shortcutId);
  return key === '' ? label : `${label} (${key})`;
};

export type ZoomChoice = 'half' | 'full' | 'double' | 'fit' | 'selection';

export const zoomMenuItems = (hasSelection: boolean): (MenuItem & { id: ZoomChoice })[] => [
  { id: 'half', label: '50 %' },
  { id: 'full', label: '100 %', sublabel: shortcutLabel('zoom-reset') },
  { id: 'double', label: '200 %' },
  { id: 'fit', label: 'Tout voir', sublabel: shortcutLabel('zoom-fit'), separator: true },
  { id: 'selection', label: 'Zoomer sur la sélection', sublabel: shortcutLabel('zoom-selection'), disabled: !hasSelection }
];

export type OptionsCallbacks = {
  onSearch?: () => void;
  onToggleFramesPanel?: () => void;
  onPresent?: () => void;
  onExportPng?: () => void;
};

export type OptionsChoice = 'wheel-pan' | 'wheel-zoom' | 'search' | 'frames-panel' | 'present' | 'export-png';

export function optionsMenuItems(state: { wheelZoom: boolean; framesPanelOpen: boolean }, callbacks: OptionsCallbacks): (MenuItem & { id: OptionsChoice })[] {
  const items: (MenuItem & { id: OptionsChoice })[] = [
    { id: 'wheel-pan', group: 'Navigation', label: 'Molette : déplacer la vue', icon: state.wheelZoom ? '' : '✓' },
    { id: 'wheel-zoom', group: 'Navigation', label: 'Molette : zoomer', icon: state.wheelZoom ? '✓' : '' }
  ];
  if (callbacks.onSearch) items.push({ id: 'search', group: 'Navigation', label: 'Rechercher', icon: '🔍', sublabel: shortcutLabel('search') });
  if (callbacks.onToggleFramesPanel)
    items.push({ id: 'frames-panel', group: 'Frames', label: 'Panneau des frames', icon: state.framesPanelOpen ? '✓' : '', sublabel: shortcutLabel('frames-panel') });
  if (callbacks.onPresent) items.push({ id: 'present', group: 'Frames', label: 'Présenter', icon: '▶' });
  if (callbacks.onExportPng) items.push({ id: 'export-png', group: 'Exporter', label: 'Exporter en PNG…', icon: '💾' });
  return items;
}

/** The wheel mode to save for a choice, or null when the choice does not change it. */
export function wheelModeChange(choice: OptionsChoice, wheelZoom: boolean): boolean | null {
  if (choice === 'wheel-zoom') return wheelZoom ? null : true;
  if (choice === 'wheel-pan') return wheelZoom ? false : null;
  return null;
}

// The connector drop picker

export type DropRequest = { options: readonly string[]; defaultKind: string; x: number; y: number };

export function dropOptionLabel(kind: string): string {
  if (kind === 'note') return 'Note';
  if (kind === 'text') return 'Texte';
  if (kind === 'frame') return 'Frame';
  return shapeLabel(kind);
}

export const initialPickerIndex = (options: readonly string[], defaultKind: string): number => Math.max(0, options.indexOf(defaultKind));

export type PickerKeyResult = { kind: 'move'; index: number } | { kind: 'choose'; choice: string | null } | null;

/** What a key does in the picker; null for keys it lets pass. */
export function pickerKey(key: string, index: number, options: readonly string[]): PickerKeyResult {
  const count = options.length;
  if (count === 0) return key === 'Escape' ? { kind: 'choose', choice: null } : null;
  switch (key) {
    case 'ArrowRight':
    case 'ArrowDown':
      return { kind: 'move', index: (index + 1) % count };
    case 'ArrowLeft':
    case 'ArrowUp':
      return { kind: 'move', index: (index - 1 + count) % count };
    case 'Enter':
      return { kind: 'choose', choice: options[Math.min(Math.max(index, 0), count - 1)] };
    case 'Escape':
      return { kind: 'choose', choice: null };
    default:
      return null;
  }
}

// The board's name field

/** What leaving the name field does: the name to write (null for none) and the draft shown after. */
export function commitNameDraft(draft: string, stored: string): { rename: string | null; draft: string } {
  const name = draft.trim();
  if (name === '' || name === stored) return { rename: null, draft: stored };
  return { rename: name, draft: name };
}

export const canvasLabel = (name: string): string => (name.trim() === '' ? 'Tableau blanc' : `Tableau blanc « ${name} »`);

export const emptyHint = (): string => `Double-cliquez pour écrire, ${shortcutLabel('tool-note')} pour une note`;
