import { describe, expect, it, vi } from 'vitest';
import {
  contextMenuItems,
  contextMenuKey,
  keepInside,
  opensMenu,
  qualityItems,
  runContextAction,
  type ContextAction,
  type ContextItem,
  type MenuFacts,
  type MenuTarget
} from './context-menu';
import type { ContextInfo } from './operations';

const none: ContextInfo = {
  hasSelection: false, count: 0, anyLocked: false, allLocked: false, imageQuality: null, linkUrl: null, canGroup: false, canUngroup: false, canFrameSelection: false, canArrange: false, canCropImage: false
};
const one: ContextInfo = { ...none, hasSelection: true, count: 1, canFrameSelection: true };
const editable: MenuFacts = { readonly: false, canUndo: true, canRedo: false };
const reader: MenuFacts = { readonly: true, canUndo: false, canRedo: false };

// "|" marks a separator above the item, "~" a disabled item.
const summary = (items: ContextItem[]) => items.map((item) => `${item.separator ? '|' : ''}${item.label}${item.disabled ? '~' : ''}`);
const SELECTION_TAIL = ['|Avancer', 'Reculer', 'Mettre au premier plan', 'Mettre à l’arrière-plan', '|Retourner horizontalement', 'Retourner verticalement'];
const CLIPBOARD = ['|Dupliquer', 'Couper', 'Copier', 'Copier en PNG', '|Exporter la sélection en PNG…'];
const UNDO = ['Annuler', 'Rétablir~'];
/** The items between the clipboard group and "Coller", and between the z-order and "Supprimer". */
const slice = (items: string[], from: string, to: string) => items.slice(items.indexOf(from), items.indexOf(to) + 1);

describe('the context menu items', () => {
  it.each<[string, ContextInfo, MenuFacts, string[]]>([
    ['read-only, nothing under the pointer', none, reader, []],
    ['read-only, a linked address', { ...none, linkUrl: 'https://a.example/' }, reader, ['Ouvrir le lien']],
    ['read-only, a card', { ...none, cardObjectId: 'o1', linkUrl: 'https://a.example/' }, reader, ['Ouvrir l’objet']],
    ['read-only, a frame', { ...none, frameId: 'f' }, reader, ['Cadrer', 'Présenter à partir d’ici']],
    ['read-only, a linked frame', { ...none, frameId: 'f', linkObjectId: 'o' }, reader, ['Ouvrir l’objet', '|Cadrer', 'Présenter à partir d’ici']],
    ['empty canvas, nothing to redo', none, editable, [...UNDO, '|Coller', 'Tout sélectionner', '|Tout voir', '|Exporter le tableau en PNG…']],
    ['empty canvas, nothing to undo', none, { readonly: false, canUndo: false, canRedo: true }, ['Annuler~', 'Rétablir', '|Coller', 'Tout sélectionner', '|Tout voir', '|Exporter le tableau en PNG…']],
    ['one shape', one, editable, [...UNDO, '|Frame autour de la sélection', ...CLIPBOARD, '|Coller', ...SELECTION_TAIL, '|Verrouiller', 'Supprimer']],
    ['one locked shape linked to an object', { ...one, allLocked: true, linkObjectId: 'o' }, editable,
      [...UNDO, '|Ouvrir l’objet', '|Frame autour de la sélection', ...CLIPBOARD, '|Coller', ...SELECTION_TAIL, '|Déverrouiller', 'Supprimer']],
    ['a note not voted yet', { ...one, vote: { voted: false } }, editable, [...UNDO, '|Voter', '|Frame autour de la sélection', ...CLIPBOARD, '|Coller', ...SELECTION_TAIL, '|Verrouiller', 'Supprimer']],
    ['a note voted', { ...one, vote: { voted: true } }, editable, [...UNDO, '|Retirer mon vote', '|Frame autour de la sélection', ...CLIPBOARD, '|Coller', ...SELECTION_TAIL, '|Verrouiller', 'Supprimer']]
  ])('%s', (_name, info, facts, expected) => {
    expect(summary(contextMenuItems(info, facts))).toEqual(expected);
  });

  it.each<[string, ContextInfo, string[]]>([
    ['a mind-map root with children', { ...one, mindmap: { nodeId: 'm', isRoot: true, hasChildren: true, collapsed: false } },
      ['|Replier la branche', 'Réorganiser la carte', 'Ajouter un enfant', '|Frame autour de la sélection']],
    ['a collapsed node', { ...one, mindmap: { nodeId: 'm', isRoot: false, hasChildren: true, collapsed: true } },
      ['|Déplier la branche', 'Réorganiser la carte', 'Ajouter un enfant', 'Ajouter un frère', '|Frame autour de la sélection']],
    ['a leaf: no fold item, the separator on "Réorganiser"', { ...one, mindmap: { nodeId: 'm', isRoot: false, hasChildren: false, collapsed: false } },
      ['|Réorganiser la carte', 'Ajouter un enfant', 'Ajouter un frère', '|Frame autour de la sélection']],
    ['a frame with room to arrange', { ...one, frameId: 'f', canArrange: true },
      ['|Renommer', 'Cadrer', 'Présenter à partir d’ici', '|Frame autour de la sélection', 'Ranger le contenu en grille', 'Trier le contenu par couleur']],
    ['shapes to arrange, not framable', { ...one, count: 3, canFrameSelection: false, canArrange: true }, ['|Ranger en grille', 'Trier par couleur']]
  ])('%s', (_name, info, expected) => {
    const items = summary(contextMenuItems(info, editable));
    expect(items.slice(UNDO.length, items.indexOf('|Dupliquer'))).toEqual(expected);
  });

  it('lists the frame export after the selection export, for a frame only', () => {
    const items = summary(contextMenuItems({ ...one, frameId: 'f' }, editable));
    expect(slice(items, '|Exporter la sélection en PNG…', '|Coller')).toEqual(['|Exporter la sélection en PNG…', 'Exporter la frame en PNG…', '|Coller']);
  });

  it.each<[string, ContextInfo, string[]]>([
    ['two elements: Grouper', { ...one, count: 2, canGroup: true }, ['|Grouper', '|Verrouiller']],
    ['an element of a group: Dégrouper carries the separator', { ...one, canUngroup: true }, ['|Dégrouper', '|Verrouiller']],
    ['both: one separator, on Grouper', { ...one, count: 2, canGroup: true, canUngroup: true }, ['|Grouper', 'Dégrouper', '|Verrouiller']],
    ['an image: crop and quality', { ...one, canCropImage: true, imageQuality: 'eco' }, ['Recadrer', 'Qualité de l’image', '|Verrouiller']],
    ['images of mixed quality', { ...one, count: 2, imageQuality: 'mixed' }, ['Qualité de l’image', '|Verrouiller']]
  ])('%s', (_name, info, expected) => {
    const items = summary(contextMenuItems(info, editable));
    expect(items.slice(items.indexOf('Retourner verticalement') + 1, items.indexOf('Supprimer'))).toEqual(expected);
  });

  it('gives the shortcut labels and a danger style to delete', () => {
    const items = contextMenuItems(one, editable);
    const byId = (id: string) => items.find((item) => item.id === id)!;
    expect(byId('duplicate').sublabel).toBe('Ctrl+D');
    expect(byId('undo').sublabel).toBe('Ctrl+Z');
    expect(byId('delete').variant).toBe('danger');
    const node = contextMenuItems({ ...one, mindmap: { nodeId: 'm', isRoot: false, hasChildren: true, collapsed: false } }, editable);
    expect(['mindmap-child', 'mindmap-sibling'].map((id) => node.find((item) => item.id === id)).map((item) => [item?.icon, item?.sublabel])).toEqual([
      ['＋', 'Tab'],
      ['＋', 'Ctrl+Entrée']
    ]);
  });

  it('opens for a reader only over a link, an object or a frame', () => {
    expect(opensMenu(none, true)).toBe(false);
    expect(opensMenu({ ...none, frameId: 'f' }, true)).toBe(true);
    expect(opensMenu({ ...none, linkUrl: 'https://a.example/' }, true)).toBe(true);
    expect(opensMenu(none, false)).toBe(true);
  });

  it('marks the current quality in the submenu', () => {
    expect(qualityItems('high').map((item) => [item.id, item.label, item.sublabel])).toEqual([
      ['quality:eco', 'Économe', '800 px'],
      ['quality:normal', 'Normale', '1600 px'],
      ['quality:high', 'Haute ✓', 'Original']
    ]);
    expect(qualityItems('mixed').some((item) => item.label.endsWith('✓'))).toBe(false);
  });
});

describe('the keys of the open menu', () => {
  const items: ContextItem[] = [
    { id: 'undo', label: 'Annuler', disabled: true },
    { id: 'duplicate', label: 'Dupliquer' },
    { id: 'quality', label: 'Qualité de l’image' },
    { id: 'delete', label: 'Supprimer' }
  ];
  const sub = qualityItems('normal');
  const key = (name: string, index: number, submenu: number | null = null) => contextMenuKey(name, { index, submenu }, items, sub, 1);
  it.each<[string, ReturnType<typeof key>, unknown]>([
    ['down from none starts at the first enabled item', key('ArrowDown', -1), { kind: 'move', state: { index: 1, submenu: null } }],
    ['up from none goes to the last', key('ArrowUp', -1), { kind: 'move', state: { index: 3, submenu: null } }],
    ['down from the last wraps over the disabled first', key('ArrowDown', 3), { kind: 'move', state: { index: 1, submenu: null } }],
    ['up from the first enabled wraps to the last', key('ArrowUp', 1), { kind: 'move', state: { index: 3, submenu: null } }],
    ['Enter runs the highlighted item', key('Enter', 1), { kind: 'run', id: 'duplicate' }],
    ['Enter with nothing highlighted does nothing', key('Enter', -1), { kind: 'ignore' }],
    ['Enter on the quality item opens the submenu at the current quality', key('Enter', 2), { kind: 'move', state: { index: 2, submenu: 1 } }],
    ['ArrowRight on the quality item opens the submenu', key('ArrowRight', 2), { kind: 'move', state: { index: 2, submenu: 1 } }],
    ['ArrowRight elsewhere closes and goes on', key('ArrowRight', 1), { kind: 'pass' }],
    ['Escape closes', key('Escape', 1), { kind: 'close' }],
    ['Delete closes and goes on to the page', key('Delete', 1), { kind: 'pass' }],
    ['a modifier alone is ignored', key('Control', 1), { kind: 'ignore' }],
    ['in the submenu, down wraps', key('ArrowDown', 2, 2), { kind: 'move', state: { index: 2, submenu: 0 } }],
    ['in the submenu, up from none goes to the last', key('ArrowUp', 2, -1), { kind: 'move', state: { index: 2, submenu: 2 } }],
    ['in the submenu, Enter chooses', key('Enter', 2, 0), { kind: 'quality', id: 'eco' }],
    ['in the submenu, ArrowLeft closes it', key('ArrowLeft', 2, 0), { kind: 'move', state: { index: 2, submenu: null } }],
    ['in the submenu, Escape closes it only', key('Escape', 2, 0), { kind: 'move', state: { index: 2, submenu: null } }],
    ['in the submenu, another key closes all and goes on', key('Delete', 2, 0), { kind: 'pass' }]
  ])('%s', (_name, result, expected) => {
    expect(result).toEqual(expected);
  });
});

describe('placing and running the menu', () => {
  it('stays 8 px inside the window', () => {
    const view = { width: 800, height: 600 };
    expect(keepInside(790, 590, { width: 230, height: 300 }, view)).toEqual({ left: 562, top: 292 });
    expect(keepInside(2, 3, { width: 230, height: 300 }, view)).toEqual({ left: 8, top: 8 });
    expect(keepInside(100, 100, { width: 230, height: 900 }, view)).toEqual({ left: 100, top: 8 });
  });

  it('calls the controller, and the screen for presenting, exporting and opening', () => {
    const target = {
      undo: vi.fn(), redo: vi.fn(), selectAll: vi.fn(), zoomToFit: vi.fn(), zoomToFrame: vi.fn(), deleteSelection: vi.fn(),
      duplicateSelection: vi.fn(), pasteFromMenu: vi.fn(), copySelectionFromMenu: vi.fn(), flipSelection: vi.fn(), arrangeSelection: vi.fn(),
      startImageCrop: vi.fn(), copySelectionAsPng: vi.fn(async () => {})
    } satisfies MenuTarget;
    const host = { present: vi.fn(), exportPng: vi.fn(), openObject: vi.fn() };
    const info: ContextInfo = { ...one, frameId: 'f', cardObjectId: 'o' };
    const run = (id: ContextAction) => runContextAction(id, info, { x: 10, y: 20 }, target, host);
    (['duplicate', 'paste', 'cut', 'flip-v', 'arrange-color', 'frame-zoom', 'frame-present', 'export-frame', 'open-object', 'delete', 'group', 'rename', 'crop', 'copy-png'] as const).forEach(run);
    expect(target.duplicateSelection).toHaveBeenCalledOnce();
    expect(target.pasteFromMenu).toHaveBeenCalledWith(10, 20);
    expect(target.copySelectionFromMenu).toHaveBeenCalledWith(true);
    expect(target.flipSelection).toHaveBeenCalledWith('vertical');
    expect(target.arrangeSelection).toHaveBeenCalledWith('color');
    expect(target.zoomToFrame).toHaveBeenCalledWith('f');
    expect(host.present).toHaveBeenCalledWith('f');
    expect(host.exportPng).toHaveBeenCalledWith('frame', 'f');
    expect(host.openObject).toHaveBeenCalledWith('o');
    expect([target.startImageCrop.mock.calls.length, target.copySelectionAsPng.mock.calls.length]).toEqual([1, 1]);
    // Without the controller's own removal, deleting falls back on the plain deletion; missing commands do nothing.
    expect(target.deleteSelection).toHaveBeenCalledOnce();
  });
});
