// The whiteboard's keyboard commands, declared once: stable ids, key bindings,
// French labels and a few flags. The controller dispatches key events through
// this table and the screens show its labels. Letters follow the character the
// layout types when it is Latin and the physical key otherwise, digits always
// follow the physical key (Shift+1 is "!" on some layouts and "1" on others),
// and a character typed with AltGr never triggers a command.

export type KeyBinding = { key: string; ctrl?: boolean; shift?: boolean; alt?: boolean };
export type ShortcutFlags = {
  /** Also works on a read-only board. */
  allowReadonly: boolean;
  /** Auto-repeated presses trigger it again; others ignore repeats. */
  repeat: boolean;
  /** Works while a pointer gesture or a drag of the view is under way. */
  duringGesture: boolean;
  /** Acts while the key is held and ends on release. */
  hold: boolean;
  /** Left to a focused button, link or control-like element. */
  yieldsToFocusedControl: boolean;
};
export type Shortcut = ShortcutFlags & { id: string; keys: readonly KeyBinding[]; label: string };
/** What matching reads of a keyboard event. */
export type ShortcutKeyEvent = {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  repeat?: boolean;
  getModifierState?(key: string): boolean;
};
export type FocusTarget = {
  tagName?: string;
  isContentEditable?: boolean;
  getAttribute?(name: string): string | null;
};
export type FocusKind = 'text' | 'control' | 'none';
export type ZoomCommand = 'zoom-in' | 'zoom-out' | 'zoom-reset';

type Flag = keyof ShortcutFlags;

function parseBinding(text: string): KeyBinding {
  const parts = text.split('+');
  // "Ctrl++" ends with an empty part: the key is the plus sign itself.
  const key = parts[parts.length - 1] === '' ? '+' : parts[parts.length - 1];
  const modifiers = new Set(parts.slice(0, parts[parts.length - 1] === '' ? -2 : -1));
  const binding: KeyBinding = { key };
  if (modifiers.has('Ctrl')) binding.ctrl = true;
  if (modifiers.has('Shift')) binding.shift = true;
  if (modifiers.has('Alt')) binding.alt = true;
  return binding;
}

function entry(id: string, bindings: string, label: string, ...flags: Flag[]): Shortcut {
  const on = new Set(flags);
  return Object.freeze({
    id,
    keys: Object.freeze(bindings.split(', ').map(parseBinding)),
    label,
    allowReadonly: on.has('allowReadonly'),
    repeat: on.has('repeat'),
    duringGesture: on.has('duringGesture'),
    hold: on.has('hold'),
    yieldsToFocusedControl: on.has('yieldsToFocusedControl')
  });
}

/** In order of priority: the first shortcut with a matching binding wins. */
const catalogue: readonly Shortcut[] = Object.freeze([
  entry('tool-select', 'v', 'Outil Sélection'),
  entry('tool-pan', 'h', 'Outil Main'),
  entry('tool-pen', 'p', 'Stylo'),
  entry('tool-eraser', 'e', 'Gomme'),
  entry('tool-note', 'n', 'Note'),
  entry('tool-rect', 'r', 'Rectangle'),
  entry('tool-ellipse', 'o', 'Ovale'),
  entry('tool-text', 't', 'Texte'),
  entry('tool-frame', 'f', 'Frame'),
  entry('tool-connector', 'a', 'Flèche (connecteur)'),
  entry('pan-hold', 'Space', 'Déplacer la vue (maintenir)', 'allowReadonly', 'repeat', 'duringGesture', 'hold'),
  entry('chain-hold', 'q', 'Enchaîner les créations (maintenir)', 'duringGesture', 'hold'),
  entry('zoom-in', 'Ctrl++, Ctrl+Shift++, Ctrl+=', 'Zoom avant', 'allowReadonly', 'repeat'),
  entry('zoom-out', 'Ctrl+-', 'Zoom arrière', 'allowReadonly', 'repeat'),
  entry('zoom-reset', 'Ctrl+0', 'Zoom à 100 %', 'allowReadonly'),
  entry('zoom-fit', 'Shift+1', 'Tout voir', 'allowReadonly'),
  entry('zoom-selection', 'Shift+2', 'Zoomer sur la sélection', 'allowReadonly'),
  entry('escape', 'Escape', 'Abandonner le geste, désélectionner, revenir à la sélection', 'duringGesture'),
  entry('undo', 'Ctrl+z', 'Annuler', 'repeat'),
  entry('redo', 'Ctrl+y, Ctrl+Shift+z', 'Rétablir', 'repeat'),
  entry('select-all', 'Ctrl+a', 'Tout sélectionner'),
  entry('delete', 'Delete, Backspace', 'Supprimer (un nœud de carte mentale avec sa branche)'),
  entry('edit', 'Enter', 'Éditer l’élément sélectionné', 'yieldsToFocusedControl'),
  entry('rename-frame', 'F2', 'Renommer la frame'),
  entry('frames-panel', 'Shift+f', 'Panneau des frames', 'allowReadonly'),
  entry('frame-around-selection', 'Ctrl+Shift+f', 'Frame autour de la sélection'),
  entry('search', 'Ctrl+f', 'Rechercher dans le tableau', 'allowReadonly'),
  entry('note-next-right', 'Tab', 'Note voisine à droite, enfant d’un nœud de carte mentale, ou élément suivant', 'allowReadonly', 'yieldsToFocusedControl'),
  entry('reading-previous-tab', 'Shift+Tab', 'Élément précédent (ordre de lecture)', 'allowReadonly', 'yieldsToFocusedControl'),
  entry('reading-next', 'Alt+ArrowRight', 'Élément suivant (ordre de lecture)', 'allowReadonly', 'repeat'),
  entry('reading-previous', 'Alt+ArrowLeft', 'Élément précédent (ordre de lecture)', 'allowReadonly', 'repeat'),
  entry('note-next-below', 'Ctrl+Enter', 'Note voisine en dessous, ou frère d’un nœud de carte mentale'),
  entry('mindmap-toggle', 'Ctrl+., Ctrl+Shift+.', 'Replier / déplier la branche'),
  entry('duplicate', 'Ctrl+d', 'Dupliquer'),
  entry('copy', 'Ctrl+c', 'Copier', 'allowReadonly'),
  entry('cut', 'Ctrl+x', 'Couper'),
  entry('paste', 'Ctrl+v', 'Coller'),
  entry('paste-in-place', 'Ctrl+Shift+v', 'Coller sur place'),
  entry('copy-png', 'Ctrl+Shift+c', 'Copier en PNG', 'allowReadonly'),
  entry('nudge-left', 'ArrowLeft, Shift+ArrowLeft', 'Déplacer à gauche', 'repeat'),
  entry('nudge-right', 'ArrowRight, Shift+ArrowRight', 'Déplacer à droite', 'repeat'),
  entry('nudge-up', 'ArrowUp, Shift+ArrowUp', 'Déplacer vers le haut', 'repeat'),
  entry('nudge-down', 'ArrowDown, Shift+ArrowDown', 'Déplacer vers le bas', 'repeat'),
  entry('bring-forward', 'PageUp', 'Avancer', 'repeat'),
  entry('send-backward', 'PageDown', 'Reculer', 'repeat'),
  entry('bring-to-front', 'Ctrl+PageUp', 'Mettre au premier plan'),
  entry('send-to-back', 'Ctrl+PageDown', 'Mettre à l’arrière-plan'),
  entry('group', 'Ctrl+g', 'Grouper'),
  entry('ungroup', 'Ctrl+Shift+g', 'Dégrouper'),
  entry('lock', 'Ctrl+Shift+l', 'Verrouiller / déverrouiller'),
  entry('flip-horizontal', 'Shift+h', 'Retourner horizontalement'),
  entry('flip-vertical', 'Shift+v', 'Retourner verticalement'),
  entry('align-left', 'Alt+a', 'Aligner à gauche'),
  entry('align-right', 'Alt+d', 'Aligner à droite'),
  entry('align-top', 'Alt+w', 'Aligner en haut'),
  entry('align-bottom', 'Alt+s', 'Aligner en bas'),
  entry('align-hcenter', 'Alt+h', 'Centrer horizontalement'),
  entry('align-vmiddle', 'Alt+v', 'Centrer verticalement')
]);

const byId = new Map(catalogue.map((shortcut) => [shortcut.id, shortcut]));

/** The shortcuts that leave an image being cropped alone; any other one first ends the crop. */
export const cropKeepingShortcuts: ReadonlySet<string> = new Set([
  'escape',
  'edit',
  'pan-hold',
  'zoom-in',
  'zoom-out',
  'zoom-reset',
  'zoom-fit',
  'zoom-selection',
  'frames-panel',
  'search'
]);

export const whiteboardShortcuts = (): readonly Shortcut[] => catalogue;

export const shortcutById = (id: string): Shortcut | null => byId.get(id) ?? null;

const ctrlOrCmd = (event: ShortcutKeyEvent): boolean => event.ctrlKey || event.metaKey;
const singleCharacter = (key: string): boolean => typeof key === 'string' && key !== '' && [...key].length === 1;

/** A character typed with AltGr, which some layouts report as Ctrl+Alt. */
function isAltGrChord(event: ShortcutKeyEvent): boolean {
  if (event.getModifierState?.('AltGraph') === true) return true;
  return ctrlOrCmd(event) && event.altKey && singleCharacter(event.key);
}

const isLetter = (key: string) => key.length === 1 && key >= 'a' && key <= 'z';
const isDigit = (key: string) => key.length === 1 && key >= '0' && key <= '9';

export function matchesKeyIgnoringModifiers(event: ShortcutKeyEvent, binding: KeyBinding): boolean {
  const key = binding.key;
  if (isLetter(key)) {
    const typed = typeof event.key === 'string' ? event.key.toLowerCase() : '';
    if (typed.length === 1 && typed.charCodeAt(0) < 128) return typed === key;
    return event.code === `Key${key.toUpperCase()}`;
  }
  if (isDigit(key)) return event.code === `Digit${key}` || event.code === `Numpad${key}`;
  if (key === 'Space') return event.code === 'Space' || event.key === ' ';
  return event.key === key;
}

export function matchesKeyBinding(event: ShortcutKeyEvent, binding: KeyBinding): boolean {
  if (isAltGrChord(event)) return false;
  if (ctrlOrCmd(event) !== (binding.ctrl === true)) return false;
  if (event.shiftKey !== (binding.shift === true)) return false;
  if (event.altKey !== (binding.alt === true)) return false;
  return matchesKeyIgnoringModifiers(event, binding);
}

export function findShortcut(shortcuts: readonly Shortcut[], event: ShortcutKeyEvent): Shortcut | null {
  for (const shortcut of shortcuts) if (shortcut.keys.some((binding) => matchesKeyBinding(event, binding))) return shortcut;
  return null;
}

export function shortcutMatches(id: string, event: ShortcutKeyEvent): boolean {
  return byId.get(id)?.keys.some((binding) => matchesKeyBinding(event, binding)) ?? false;
}

/** The key alone, whatever the modifiers: a held key ends when it is released, with or without them. */
export function shortcutKeyMatches(id: string, event: ShortcutKeyEvent): boolean {
  return byId.get(id)?.keys.some((binding) => matchesKeyIgnoringModifiers(event, binding)) ?? false;
}

const frenchKeyNames: Readonly<Record<string, string>> = {
  Escape: 'Échap',
  Enter: 'Entrée',
  Delete: 'Suppr',
  Backspace: 'Retour arrière',
  PageUp: 'Pg préc.',
  PageDown: 'Pg suiv.',
  ArrowLeft: '←',
  ArrowRight: '→',
  ArrowUp: '↑',
  ArrowDown: '↓',
  Space: 'Espace',
  Tab: 'Tab'
};

export function keyBindingLabel(binding: KeyBinding): string {
  const parts: string[] = [];
  if (binding.ctrl) parts.push('Ctrl');
  if (binding.shift) parts.push('Maj');
  if (binding.alt) parts.push('Alt');
  const key = binding.key;
  parts.push(Object.hasOwn(frenchKeyNames, key) ? frenchKeyNames[key] : singleCharacter(key) ? key.toLocaleUpperCase('fr') : key);
  return parts.join('+');
}

export function shortcutLabel(id: string): string {
  const binding = byId.get(id)?.keys[0];
  return binding ? keyBindingLabel(binding) : '';
}

const textTags: ReadonlySet<string> = new Set(['TEXTAREA', 'INPUT', 'SELECT']);
const controlTags: ReadonlySet<string> = new Set(['BUTTON', 'A']);
const controlRoles: ReadonlySet<string> = new Set(['button', 'menuitem', 'option', 'tab']);

/** What has the focus: a place to type in (no shortcut then), a control (some shortcuts yield to it), or neither. */
export function focusKind(element: FocusTarget | null | undefined): FocusKind {
  if (!element) return 'none';
  const tag = typeof element.tagName === 'string' ? element.tagName.toUpperCase() : '';
  if (textTags.has(tag) || element.isContentEditable === true) return 'text';
  if (controlTags.has(tag)) return 'control';
  const role = element.getAttribute?.('role');
  return typeof role === 'string' && controlRoles.has(role) ? 'control' : 'none';
}

const zoomCommands: readonly ZoomCommand[] = ['zoom-in', 'zoom-out', 'zoom-reset'];
const zoomCodes: Readonly<Record<string, ZoomCommand>> = {
  Equal: 'zoom-in',
  NumpadAdd: 'zoom-in',
  Minus: 'zoom-out',
  NumpadSubtract: 'zoom-out',
  Digit0: 'zoom-reset',
  Numpad0: 'zoom-reset'
};

/** A chord the browser would take for its own page zoom. */
export function isZoomChord(event: ShortcutKeyEvent): boolean {
  if (!ctrlOrCmd(event) || event.altKey || isAltGrChord(event)) return false;
  return Object.hasOwn(zoomCodes, event.code) || zoomCommands.some((id) => shortcutMatches(id, event));
}

export function zoomCommandOf(event: ShortcutKeyEvent): ZoomCommand | null {
  if (!isZoomChord(event)) return null;
  return zoomCommands.find((id) => shortcutMatches(id, event)) ?? zoomCodes[event.code] ?? null;
}
