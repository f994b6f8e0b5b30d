import { describe, expect, it } from 'vitest';
import {
  cropKeepingShortcuts,
  findShortcut,
  focusKind,
  isZoomChord,
  keyBindingLabel,
  matchesKeyBinding,
  shortcutById,
  shortcutKeyMatches,
  shortcutLabel,
  shortcutMatches,
  whiteboardShortcuts,
  zoomCommandOf,
  type KeyBinding,
  type ShortcutKeyEvent
} from './shortcuts';

type Press = Partial<ShortcutKeyEvent> & { key: string; code: string; altGraph?: boolean };
const press = ({ altGraph = false, ...event }: Press): ShortcutKeyEvent => ({
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  repeat: false,
  getModifierState: (key: string) => key === 'AltGraph' && altGraph,
  ...event
});
const found = (event: Press) => findShortcut(whiteboardShortcuts(), press(event))?.id ?? null;

describe('the catalogue', () => {
  it('holds 58 shortcuts with unique ids and bindings that reach them', () => {
    const shortcuts = whiteboardShortcuts();
    expect(shortcuts).toHaveLength(58);
    expect(new Set(shortcuts.map((s) => s.id)).size).toBe(58);
    for (const shortcut of shortcuts) expect(shortcut.keys.length).toBeGreaterThan(0);
  });

  it.each([
    ['pan-hold', { allowReadonly: true, repeat: true, duringGesture: true, hold: true, yieldsToFocusedControl: false }],
    ['chain-hold', { allowReadonly: false, repeat: false, duringGesture: true, hold: true, yieldsToFocusedControl: false }],
    ['note-next-right', { allowReadonly: true, repeat: false, duringGesture: false, hold: false, yieldsToFocusedControl: true }],
    ['duplicate', { allowReadonly: false, repeat: false, duringGesture: false, hold: false, yieldsToFocusedControl: false }],
    ['zoom-in', { allowReadonly: true, repeat: true, duringGesture: false, hold: false, yieldsToFocusedControl: false }]
  ])('flags of %s', (id, flags) => {
    expect(shortcutById(id)).toMatchObject(flags);
  });

  it.each<[string, KeyBinding[]]>([
    ['zoom-in', [{ key: '+', ctrl: true }, { key: '+', ctrl: true, shift: true }, { key: '=', ctrl: true }]],
    ['mindmap-toggle', [{ key: '.', ctrl: true }, { key: '.', ctrl: true, shift: true }]],
    ['zoom-out', [{ key: '-', ctrl: true }]],
    ['reading-next', [{ key: 'ArrowRight', alt: true }]],
    ['delete', [{ key: 'Delete' }, { key: 'Backspace' }]]
  ])('bindings of %s', (id, keys) => {
    expect(shortcutById(id)?.keys).toEqual(keys);
  });

  it('names the shortcuts that keep a crop going', () => {
    expect([...cropKeepingShortcuts].every((id) => shortcutById(id) !== null)).toBe(true);
    expect(cropKeepingShortcuts.has('undo')).toBe(false);
  });
});

describe('finding the shortcut of a key event', () => {
  it.each<[string, Press, string | null]>([
    ['the AZERTY key that types a', { key: 'a', code: 'KeyQ' }, 'tool-connector'],
    ['Ctrl+Alt+E typing a character', { key: '€', code: 'KeyE', ctrlKey: true, altKey: true }, null],
    ['AltGr reported as such', { key: 'a', code: 'KeyQ', altGraph: true }, null],
    ['the physical V on a Cyrillic layout', { key: 'м', code: 'KeyV' }, 'tool-select'],
    ['Ctrl and the physical V on a Cyrillic layout', { key: 'м', code: 'KeyV', ctrlKey: true }, 'paste'],
    ['Shift+1 reported as !', { key: '!', code: 'Digit1', shiftKey: true }, 'zoom-fit'],
    ['Shift+1 on the keypad', { key: '1', code: 'Numpad1', shiftKey: true }, 'zoom-fit'],
    ['Ctrl+V', { key: 'v', code: 'KeyV', ctrlKey: true }, 'paste'],
    ['Cmd+V', { key: 'v', code: 'KeyV', metaKey: true }, 'paste'],
    ['Ctrl+Shift+V', { key: 'V', code: 'KeyV', ctrlKey: true, shiftKey: true }, 'paste-in-place'],
    ['Shift+V', { key: 'V', code: 'KeyV', shiftKey: true }, 'flip-vertical'],
    ['Shift+F', { key: 'F', code: 'KeyF', shiftKey: true }, 'frames-panel'],
    ['Alt+V', { key: 'v', code: 'KeyV', altKey: true }, 'align-vmiddle'],
    ['Space', { key: ' ', code: 'Space' }, 'pan-hold'],
    ['Ctrl+Shift+Z', { key: 'Z', code: 'KeyW', ctrlKey: true, shiftKey: true }, 'redo'],
    ['Ctrl+= on a US layout', { key: '=', code: 'Equal', ctrlKey: true }, 'zoom-in'],
    ['Ctrl+Shift+. on AZERTY', { key: '.', code: 'Comma', ctrlKey: true, shiftKey: true }, 'mindmap-toggle'],
    ['Shift+Tab', { key: 'Tab', code: 'Tab', shiftKey: true }, 'reading-previous-tab'],
    ['Shift+ArrowUp', { key: 'ArrowUp', code: 'ArrowUp', shiftKey: true }, 'nudge-up'],
    ['Ctrl+PageDown', { key: 'PageDown', code: 'PageDown', ctrlKey: true }, 'send-to-back'],
    ['F2', { key: 'F2', code: 'F2' }, 'rename-frame'],
    ['an unbound key', { key: 'k', code: 'KeyK' }, null],
    ['a letter with an unknown modifier set', { key: 'g', code: 'KeyG', altKey: true }, null]
  ])('%s', (_, event, id) => {
    expect(found(event)).toBe(id);
  });

  it('tells which shortcuts take auto-repeated presses', () => {
    const space = findShortcut(whiteboardShortcuts(), press({ key: ' ', code: 'Space', repeat: true }));
    const duplicate = findShortcut(whiteboardShortcuts(), press({ key: 'd', code: 'KeyD', ctrlKey: true, repeat: true }));
    expect([space?.id, space?.repeat]).toEqual(['pan-hold', true]);
    expect([duplicate?.id, duplicate?.repeat]).toEqual(['duplicate', false]);
  });

  it('releases a held key whatever the modifiers', () => {
    const shiftedSpace = press({ key: ' ', code: 'Space', shiftKey: true });
    expect(shortcutMatches('pan-hold', shiftedSpace)).toBe(false);
    expect(shortcutKeyMatches('pan-hold', shiftedSpace)).toBe(true);
    expect(shortcutKeyMatches('unknown', shiftedSpace)).toBe(false);
  });

  it('needs the modifiers of the binding exactly', () => {
    expect(matchesKeyBinding(press({ key: 'z', code: 'KeyZ', ctrlKey: true, shiftKey: true }), { key: 'z', ctrl: true })).toBe(false);
    expect(matchesKeyBinding(press({ key: 'z', code: 'KeyZ' }), { key: 'z', ctrl: true })).toBe(false);
  });
});

describe('labels', () => {
  it.each([
    ['redo', 'Ctrl+Y'],
    ['frames-panel', 'Maj+F'],
    ['tool-frame', 'F'],
    ['delete', 'Suppr'],
    ['reading-previous', 'Alt+←'],
    ['pan-hold', 'Espace'],
    ['rename-frame', 'F2'],
    ['zoom-in', 'Ctrl++'],
    ['bring-forward', 'Pg préc.'],
    ['escape', 'Échap'],
    ['note-next-below', 'Ctrl+Entrée'],
    ['not-a-shortcut', '']
  ])('%s reads %s', (id, label) => {
    expect(shortcutLabel(id)).toBe(label);
  });

  it.each<[KeyBinding, string]>([
    [{ key: 'z', ctrl: true, shift: true, alt: true }, 'Ctrl+Maj+Alt+Z'],
    [{ key: 'Backspace' }, 'Retour arrière'],
    [{ key: 'PageDown', ctrl: true }, 'Ctrl+Pg suiv.'],
    [{ key: 'ArrowDown' }, '↓']
  ])('binding %j reads %s', (binding, label) => {
    expect(keyBindingLabel(binding)).toBe(label);
  });
});

describe('focus', () => {
  const element = (tagName: string, extra: { isContentEditable?: boolean; role?: string } = {}) => ({
    tagName,
    isContentEditable: extra.isContentEditable ?? false,
    getAttribute: (name: string) => (name === 'role' ? (extra.role ?? null) : null)
  });
  it.each([
    [null, 'none'],
    [element('TEXTAREA'), 'text'],
    [element('INPUT'), 'text'],
    [element('SELECT'), 'text'],
    [element('DIV', { isContentEditable: true }), 'text'],
    [element('BUTTON'), 'control'],
    [element('A'), 'control'],
    [element('DIV', { role: 'menuitem' }), 'control'],
    [element('LI', { role: 'option' }), 'control'],
    [element('DIV', { role: 'dialog' }), 'none'],
    [element('CANVAS'), 'none']
  ])('%j is %s', (target, kind) => {
    expect(focusKind(target)).toBe(kind);
  });
});

describe('zoom chords', () => {
  it.each<[string, Press, boolean, string | null]>([
    ['Ctrl+=', { key: '=', code: 'Equal', ctrlKey: true }, true, 'zoom-in'],
    ['Ctrl+Shift++', { key: '+', code: 'Equal', ctrlKey: true, shiftKey: true }, true, 'zoom-in'],
    ['Ctrl and the keypad plus', { key: '+', code: 'NumpadAdd', ctrlKey: true }, true, 'zoom-in'],
    ['Ctrl+- on AZERTY (key 6)', { key: '-', code: 'Digit6', ctrlKey: true }, true, 'zoom-out'],
    ['Ctrl and the Minus code typing )', { key: ')', code: 'Minus', ctrlKey: true }, true, 'zoom-out'],
    ['Ctrl and the keypad minus', { key: '-', code: 'NumpadSubtract', ctrlKey: true }, true, 'zoom-out'],
    ['Ctrl+0 on AZERTY (à)', { key: 'à', code: 'Digit0', ctrlKey: true }, true, 'zoom-reset'],
    ['Cmd+0', { key: '0', code: 'Digit0', metaKey: true }, true, 'zoom-reset'],
    ['Ctrl+Alt+0', { key: '0', code: 'Digit0', ctrlKey: true, altKey: true }, false, null],
    ['AltGr on the Equal key', { key: '}', code: 'Equal', altGraph: true, ctrlKey: true }, false, null],
    ['= alone', { key: '=', code: 'Equal' }, false, null],
    ['Ctrl+V', { key: 'v', code: 'KeyV', ctrlKey: true }, false, null]
  ])('%s', (_, event, chord, command) => {
    expect(isZoomChord(press(event))).toBe(chord);
    expect(zoomCommandOf(press(event))).toBe(command);
  });
});

describe('the whole catalogue', () => {
  // id | bindings | label | flags, as the board documents them.
  const table = `
tool-select | v | Outil Sélection |
tool-pan | h | Outil Main |
tool-pen | p | Stylo |
tool-eraser | e | Gomme |
tool-note | n | Note |
tool-rect | r | Rectangle |
tool-ellipse | o | Ovale |
tool-text | t | Texte |
tool-frame | f | Frame |
tool-connector | a | Flèche (connecteur) |
pan-hold | Space | Déplacer la vue (maintenir) | allowReadonly repeat duringGesture hold
chain-hold | q | Enchaîner les créations (maintenir) | duringGesture hold
zoom-in | Ctrl++, Ctrl+Shift++, Ctrl+= | Zoom avant | allowReadonly repeat
zoom-out | Ctrl+- | Zoom arrière | allowReadonly repeat
zoom-reset | Ctrl+0 | Zoom à 100 % | allowReadonly
zoom-fit | Shift+1 | Tout voir | allowReadonly
zoom-selection | Shift+2 | Zoomer sur la sélection | allowReadonly
escape | Escape | Abandonner le geste, désélectionner, revenir à la sélection | duringGesture
undo | Ctrl+z | Annuler | repeat
redo | Ctrl+y, Ctrl+Shift+z | Rétablir | repeat
select-all | Ctrl+a | Tout sélectionner |
delete | Delete, Backspace | Supprimer (un nœud de carte mentale avec sa branche) |
edit | Enter | Éditer l’élément sélectionné | yieldsToFocusedControl
rename-frame | F2 | Renommer la frame |
frames-panel | Shift+f | Panneau des frames | allowReadonly
frame-around-selection | Ctrl+Shift+f | Frame autour de la sélection |
search | Ctrl+f | Rechercher dans le tableau | allowReadonly
note-next-right | Tab | Note voisine à droite, enfant d’un nœud de carte mentale, ou élément suivant | allowReadonly yieldsToFocusedControl
reading-previous-tab | Shift+Tab | Élément précédent (ordre de lecture) | allowReadonly yieldsToFocusedControl
reading-next | Alt+ArrowRight | Élément suivant (ordre de lecture) | allowReadonly repeat
reading-previous | Alt+ArrowLeft | Élément précédent (ordre de lecture) | allowReadonly repeat
note-next-below | Ctrl+Enter | Note voisine en dessous, ou frère d’un nœud de carte mentale |
mindmap-toggle | Ctrl+., Ctrl+Shift+. | Replier / déplier la branche |
duplicate | Ctrl+d | Dupliquer |
copy | Ctrl+c | Copier | allowReadonly
cut | Ctrl+x | Couper |
paste | Ctrl+v | Coller |
paste-in-place | Ctrl+Shift+v | Coller sur place |
copy-png | Ctrl+Shift+c | Copier en PNG | allowReadonly
nudge-left | ArrowLeft, Shift+ArrowLeft | Déplacer à gauche | repeat
nudge-right | ArrowRight, Shift+ArrowRight | Déplacer à droite | repeat
nudge-up | ArrowUp, Shift+ArrowUp | Déplacer vers le haut | repeat
nudge-down | ArrowDown, Shift+ArrowDown | Déplacer vers le bas | repeat
bring-forward | PageUp | Avancer | repeat
send-backward | PageDown | Reculer | repeat
bring-to-front | Ctrl+PageUp | Mettre au premier plan |
send-to-back | Ctrl+PageDown | Mettre à l’arrière-plan |
group | Ctrl+g | Grouper |
ungroup | Ctrl+Shift+g | Dégrouper |
lock | Ctrl+Shift+l | Verrouiller / déverrouiller |
flip-horizontal | Shift+h | Retourner horizontalement |
flip-vertical | Shift+v | Retourner verticalement |
align-left | Alt+a | Aligner à gauche |
align-right | Alt+d | Aligner à droite |
align-top | Alt+w | Aligner en haut |
align-bottom | Alt+s | Aligner en bas |
align-hcenter | Alt+h | Centrer horizontalement |
align-vmiddle | Alt+v | Centrer verticalement |`;

  /** "Ctrl+Shift++" → {key "+", ctrl, shift}: the modifiers, then the key (a trailing "+" is the plus key). */
  const binding = (text: string): KeyBinding => {
    const plus = text.endsWith('++');
    const parts = (plus ? text.slice(0, -2) : text).split('+').filter((part) => part !== '');
    const key = plus ? '+' : parts.pop()!;
    const out: KeyBinding = { key };
    if (parts.includes('Ctrl')) out.ctrl = true;
    if (parts.includes('Shift')) out.shift = true;
    if (parts.includes('Alt')) out.alt = true;
    return out;
  };
  const rows = table
    .trim()
    .split('\n')
    .map((line) => {
      const [id, keys, label, flags = ''] = line.split('|').map((cell) => cell.trim());
      return { id, keys: keys.split(', ').map(binding), label, flags: flags.split(' ').filter(Boolean).sort() };
    });
  const flagNames = ['allowReadonly', 'repeat', 'duringGesture', 'hold', 'yieldsToFocusedControl'] as const;

  /** The key event a binding stands for: letters by their character, digits by their physical key. */
  const eventOf = (b: KeyBinding): ShortcutKeyEvent => {
    const letter = /^[a-z]$/.test(b.key);
    const digit = /^[0-9]$/.test(b.key);
    const key = b.key === 'Space' ? ' ' : letter && b.shift ? b.key.toUpperCase() : b.key;
    const code = letter ? `Key${b.key.toUpperCase()}` : digit ? `Digit${b.key}` : b.key;
    return press({ key, code, ctrlKey: b.ctrl === true, shiftKey: b.shift === true, altKey: b.alt === true });
  };

  it('holds the 58 commands in order, with their keys, labels and flags', () => {
    expect(rows).toHaveLength(58);
    const catalogue = whiteboardShortcuts().map((s) => ({
      id: s.id,
      keys: s.keys.map((k) => ({ ...k })),
      label: s.label,
      flags: flagNames.filter((flag) => s[flag]).sort()
    }));
    expect(catalogue).toEqual(rows);
  });

  it.each(rows.flatMap((row) => row.keys.map((keys) => [row.id, keyBindingLabel(keys), keys] as const)))('%s answers %s', (id, _label, keys) => {
    expect(findShortcut(whiteboardShortcuts(), eventOf(keys))?.id).toBe(id);
  });
});
