// The board's right-click menu as data: the items for what lies under the
// pointer (read-only or not, the undo state), the quality submenu, and what
// each key does while the menu is open.

import type { MenuItem } from '$lib/ui/menu';
import { imageQualityOptions, type ImageQuality } from '$lib/whiteboard/media/types';
import { shortcutLabel } from '$lib/whiteboard/tools/shortcuts';
import type { ContextInfo, ExportScope, MenuOperations } from './operations';

export type ContextAction =
  | 'undo' | 'redo' | 'open-object' | 'open-link' | 'vote'
  | 'mindmap-toggle' | 'mindmap-reorganize' | 'mindmap-child' | 'mindmap-sibling'
  | 'rename' | 'frame-zoom' | 'frame-present' | 'frame-around' | 'arrange-grid' | 'arrange-color'
  | 'duplicate' | 'cut' | 'copy' | 'copy-png' | 'export-selection' | 'export-frame' | 'paste'
  | 'select-all' | 'fit' | 'export-board'
  | 'forward' | 'backward' | 'front' | 'back' | 'flip-h' | 'flip-v' | 'crop' | 'quality'
  | 'group' | 'ungroup' | 'lock' | 'delete';

export type ContextItem = MenuItem & { id: ContextAction };
export type MenuFacts = { readonly: boolean; canUndo: boolean; canRedo: boolean };

const svg = (body: string): string =>
  `<svg width="14" height="14" viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${body}</svg>`;
export const CROP_ICON = svg('<path d="M4 1v11h11"/><path d="M1 4h11v11"/>');
const QUALITY_ICONS: Record<ImageQuality | 'mixed', string> = {
  eco: svg('<rect x="2" y="3" width="12" height="10" rx="1"/><path d="M5 10h2"/>'),
  normal: svg('<rect x="2" y="3" width="12" height="10" rx="1"/><path d="M5 10h6"/>'),
  high: svg('<rect x="2" y="3" width="12" height="10" rx="1"/><path d="M5 7h6M5 10h6"/>'),
  mixed: svg('<rect x="2" y="3" width="12" height="10" rx="1"/><path d="M5 8h6" stroke-dasharray="1.5 1.5"/>')
};
export const qualityIcon = (quality: string): string => (Object.hasOwn(QUALITY_ICONS, quality) ? QUALITY_ICONS[quality as ImageQuality] : QUALITY_ICONS.mixed);

const key = (id: string): string => shortcutLabel(id);

/** The object the menu can open: a card's, else a linked element's. */
export const menuObjectId = (info: ContextInfo): string | null => info.cardObjectId || info.linkObjectId || null;

function openItem(info: ContextInfo): ContextItem | null {
  if (info.cardObjectId) return { id: 'open-object', label: 'Ouvrir l’objet', icon: '↗', sublabel: 'Double-clic' };
  if (info.linkObjectId) return { id: 'open-object', label: 'Ouvrir l’objet', icon: '↗', sublabel: 'Ctrl+clic' };
  if (info.linkUrl) return { id: 'open-link', label: 'Ouvrir le lien', icon: '↗', sublabel: 'Ctrl+clic' };
  return null;
}

/** Whether a right click opens a menu at all: a reader gets one only for a link, an object or a frame. */
export const opensMenu = (info: ContextInfo, readonly: boolean): boolean =>
  !readonly || Boolean(info.linkUrl || menuObjectId(info) || info.frameId);

export function contextMenuItems(info: ContextInfo, facts: MenuFacts): ContextItem[] {
  const items: ContextItem[] = [];
  const open = openItem(info);
  if (facts.readonly) {
    if (open) items.push(open);
    if (info.frameId) {
      items.push({ id: 'frame-zoom', label: 'Cadrer', icon: '⛶', separator: open !== null });
      items.push({ id: 'frame-present', label: 'Présenter à partir d’ici', icon: '▶' });
    }
    return items;
  }

  items.push({ id: 'undo', label: 'Annuler', icon: '↶', sublabel: key('undo'), disabled: !facts.canUndo });
  items.push({ id: 'redo', label: 'Rétablir', icon: '↷', sublabel: key('redo'), disabled: !facts.canRedo });
  if (open) items.push({ ...open, separator: true });

  const selected = info.hasSelection;
  const frameId = info.frameId ?? null;
  if (selected) {
    if (info.vote) items.push({ id: 'vote', label: info.vote.voted ? 'Retirer mon vote' : 'Voter', icon: '👍', separator: true });
    const node = info.mindmap;
    if (node) {
      if (node.hasChildren) {
        items.push(
          node.collapsed
            ? { id: 'mindmap-toggle', label: 'Déplier la branche', icon: '▸', sublabel: key('mindmap-toggle'), separator: true }
            : { id: 'mindmap-toggle', label: 'Replier la branche', icon: '▾', sublabel: key('mindmap-toggle'), separator: true }
        );
      }
      items.push({ id: 'mindmap-reorganize', label: 'Réorganiser la carte', icon: '⟲', separator: !node.hasChildren });
      items.push({ id: 'mindmap-child', label: 'Ajouter un enfant', icon: '＋', sublabel: key('note-next-right') });
      if (!node.isRoot) items.push({ id: 'mindmap-sibling', label: 'Ajouter un frère', icon: '＋', sublabel: key('note-next-below') });
    }
    if (frameId) {
      items.push({ id: 'rename', label: 'Renommer', icon: '✎', sublabel: key('rename-frame'), separator: true });
      items.push({ id: 'frame-zoom', label: 'Cadrer', icon: '⛶' });
      items.push({ id: 'frame-present', label: 'Présenter à partir d’ici', icon: '▶' });
    }
    const arranging: ContextItem[] = [];
    if (info.canFrameSelection) arranging.push({ id: 'frame-around', label: 'Frame autour de la sélection', icon: '⬚', sublabel: key('frame-around-selection') });
    if (info.canArrange) {
      arranging.push({ id: 'arrange-grid', label: frameId ? 'Ranger le contenu en grille' : 'Ranger en grille', icon: '▦' });
      arranging.push({ id: 'arrange-color', label: frameId ? 'Trier le contenu par couleur' : 'Trier par couleur', icon: '◐' });
    }
    if (arranging.length > 0) arranging[0] = { ...arranging[0], separator: true };
    items.push(...arranging);
    items.push(
      { id: 'duplicate', label: 'Dupliquer', icon: '⧉', sublabel: key('duplicate'), separator: true },
      { id: 'cut', label: 'Couper', icon: '✂', sublabel: key('cut') },
      { id: 'copy', label: 'Copier', icon: '⎘', sublabel: key('copy') },
      { id: 'copy-png', label: 'Copier en PNG', icon: '🖼', sublabel: key('copy-png') },
      { id: 'export-selection', label: 'Exporter la sélection en PNG…', icon: '💾', separator: true }
    );
    if (frameId) items.push({ id: 'export-frame', label: 'Exporter la frame en PNG…', icon: '💾' });
  }
  items.push({ id: 'paste', label: 'Coller', icon: '📋', sublabel: key('paste'), separator: true });
  if (!selected) {
    items.push(
      { id: 'select-all', label: 'Tout sélectionner', icon: '⬚', sublabel: key('select-all') },
      { id: 'fit', label: 'Tout voir', icon: '⛶', sublabel: key('zoom-fit'), separator: true },
      { id: 'export-board', label: 'Exporter le tableau en PNG…', icon: '💾', separator: true }
    );
    return items;
  }
  items.push(
    { id: 'forward', label: 'Avancer', icon: '↑', sublabel: key('bring-forward'), separator: true },
    { id: 'backward', label: 'Reculer', icon: '↓', sublabel: key('send-backward') },
    { id: 'front', label: 'Mettre au premier plan', icon: '⤒', sublabel: key('bring-to-front') },
    { id: 'back', label: 'Mettre à l’arrière-plan', icon: '⤓', sublabel: key('send-to-back') },
    { id: 'flip-h', label: 'Retourner horizontalement', icon: '⇋', sublabel: key('flip-horizontal'), separator: true },
    { id: 'flip-v', label: 'Retourner verticalement', icon: '⇵', sublabel: key('flip-vertical') }
  );
  if (info.canCropImage) items.push({ id: 'crop', label: 'Recadrer', iconHtml: CROP_ICON, sublabel: key('edit') });
  if (info.imageQuality) items.push({ id: 'quality', label: 'Qualité de l’image', iconHtml: qualityIcon(info.imageQuality), sublabel: '›' });
  if (info.canGroup) items.push({ id: 'group', label: 'Grouper', icon: '▣', sublabel: key('group'), separator: true });
  if (info.canUngroup) items.push({ id: 'ungroup', label: 'Dégrouper', icon: '▢', sublabel: key('ungroup'), separator: !info.canGroup });
  items.push(
    info.allLocked
      ? { id: 'lock', label: 'Déverrouiller', icon: '🔓', sublabel: key('lock'), separator: true }
      : { id: 'lock', label: 'Verrouiller', icon: '🔒', sublabel: key('lock'), separator: true }
  );
  items.push({ id: 'delete', label: 'Supprimer', icon: '🗑', variant: 'danger', sublabel: key('delete') });
  return items;
}

export type QualityItem = MenuItem & { id: string };

/** The submenu of image qualities, the current one marked. */
export const qualityItems = (current: string | null | undefined): QualityItem[] =>
  imageQualityOptions.map((option) => ({
    id: `quality:${option.id}`,
    label: option.id === current ? `${option.label} ✓` : option.label,
    sublabel: option.detail,
    iconHtml: qualityIcon(option.id)
  }));

/** The submenu's highlight when opened by a click or a key: the current quality, the first when mixed. */
export const initialQualityIndex = (current: string | null | undefined): number =>
  Math.max(0, imageQualityOptions.findIndex((option) => option.id === current));

// ---- keys ---------------------------------------------------------------------

export type MenuKeyState = { index: number; submenu: number | null };
export type MenuKeyResult =
  | { kind: 'move'; state: MenuKeyState }
  | { kind: 'run'; id: ContextAction }
  | { kind: 'quality'; id: string }
  | { kind: 'close' }
  /** Closes the menu and lets the key go on to the page. */
  | { kind: 'pass' }
  | { kind: 'ignore' };

const MODIFIERS = new Set(['Control', 'Shift', 'Alt', 'Meta']);

/** The next index in a direction that is not disabled, with wrap-around; from -1 down starts at the first, up at the last. */
export function nextEnabled(items: readonly MenuItem[], from: number, direction: 1 | -1): number {
  const count = items.length;
  if (count === 0) return -1;
  let index = from;
  for (let step = 0; step < count; step++) {
    index = index < 0 ? (direction === 1 ? 0 : count - 1) : (index + direction + count) % count;
    if (!items[index].disabled) return index;
  }
  return -1;
}

export function contextMenuKey(key: string, state: MenuKeyState, items: readonly ContextItem[], submenu: readonly QualityItem[], qualityStart: number): MenuKeyResult {
  if (MODIFIERS.has(key)) return { kind: 'ignore' };
  if (state.submenu !== null) {
    const count = submenu.length;
    if (key === 'ArrowDown') return { kind: 'move', state: { ...state, submenu: state.submenu < 0 ? 0 : (state.submenu + 1) % count } };
    if (key === 'ArrowUp') return { kind: 'move', state: { ...state, submenu: state.submenu < 0 ? count - 1 : (state.submenu - 1 + count) % count } };
    if (key === 'Enter') return state.submenu >= 0 ? { kind: 'quality', id: submenu[state.submenu].id.slice('quality:'.length) } : { kind: 'ignore' };
    if (key === 'ArrowLeft' || key === 'Escape') return { kind: 'move', state: { ...state, submenu: null } };
    return { kind: 'pass' };
  }
  const highlighted = state.index >= 0 ? items[state.index] : undefined;
  if (key === 'ArrowRight' && highlighted?.id === 'quality') return { kind: 'move', state: { ...state, submenu: qualityStart } };
  if (key === 'ArrowDown' || key === 'ArrowUp') return { kind: 'move', state: { ...state, index: nextEnabled(items, state.index, key === 'ArrowDown' ? 1 : -1) } };
  if (key === 'Enter') {
    if (!highlighted || highlighted.disabled) return { kind: 'ignore' };
    if (highlighted.id === 'quality') return { kind: 'move', state: { ...state, submenu: qualityStart } };
    return { kind: 'run', id: highlighted.id };
  }
  if (key === 'Escape') return { kind: 'close' };
  return { kind: 'pass' };
}

export const MENU_MARGIN = 8;

/** Where the menu goes so that it stays `MENU_MARGIN` px inside the window on every side. */
export function keepInside(x: number, y: number, size: { width: number; height: number }, view: { width: number; height: number }): { left: number; top: number } {
  const clamp = (value: number, extent: number, room: number) => Math.max(MENU_MARGIN, Math.min(value, room - extent - MENU_MARGIN));
  return { left: clamp(x, size.width, view.width), top: clamp(y, size.height, view.height) };
}

// ---- running an item ------------------------------------------------------------

/** The controller calls the menu makes; each may be missing on a controller without it. */
export type MenuTarget = Pick<
  MenuOperations,
  | 'openFrameNameEditor' | 'toggleVoteOnSelection' | 'frameAroundSelection' | 'arrangeSelection' | 'duplicateSelection' | 'openLink'
  | 'copySelectionFromMenu' | 'pasteFromMenu' | 'bringSelectionForward' | 'sendSelectionBackward' | 'bringSelectionToFront'
  | 'sendSelectionToBack' | 'flipSelection' | 'groupSelection' | 'ungroupSelection' | 'toggleLockSelection' | 'removeSelection'
  | 'startImageCrop' | 'copySelectionAsPng' | 'toggleMindmapCollapse' | 'reorganizeMindmap' | 'addMindmapChild' | 'addMindmapSibling'
> & {
  undo(): void;
  redo(): void;
  selectAll(): void;
  zoomToFit(): unknown;
  zoomToFrame(id: string): unknown;
  deleteSelection(): void;
};

export type MenuHost = {
  present(frameId: string): void;
  exportPng(scope: ExportScope, frameId: string | null): void;
  openObject(id: string): void;
};

/** Runs a chosen item on the controller; the menu has already closed. */
export function runContextAction(id: ContextAction, info: ContextInfo, at: { x: number; y: number }, target: MenuTarget, host: MenuHost): void {
  const frameId = info.frameId ?? null;
  switch (id) {
    case 'undo': return target.undo();
    case 'redo': return target.redo();
    case 'rename': if (frameId) target.openFrameNameEditor?.(frameId); return;
    case 'frame-zoom': if (frameId) target.zoomToFrame(frameId); return;
    case 'frame-present': if (frameId) host.present(frameId); return;
    case 'vote': return target.toggleVoteOnSelection?.();
    case 'frame-around': return target.frameAroundSelection?.();
    case 'arrange-grid': return target.arrangeSelection?.('grid');
    case 'arrange-color': return target.arrangeSelection?.('color');
    case 'duplicate': return target.duplicateSelection?.();
    case 'open-link': if (info.linkUrl) target.openLink?.(info.linkUrl); return;
    case 'open-object': {
      const objectId = menuObjectId(info);
      if (objectId) host.openObject(objectId);
      return;
    }
    case 'copy': void target.copySelectionFromMenu?.(); return;
    case 'cut': void target.copySelectionFromMenu?.(true); return;
    case 'paste': void target.pasteFromMenu?.(at.x, at.y); return;
    case 'select-all': return target.selectAll();
    case 'fit': target.zoomToFit(); return;
    case 'forward': return target.bringSelectionForward?.();
    case 'backward': return target.sendSelectionBackward?.();
    case 'front': return target.bringSelectionToFront?.();
    case 'back': return target.sendSelectionToBack?.();
    case 'flip-h': return target.flipSelection?.('horizontal');
    case 'flip-v': return target.flipSelection?.('vertical');
    case 'group': return target.groupSelection?.();
    case 'ungroup': return target.ungroupSelection?.();
    case 'lock': return target.toggleLockSelection?.();
    case 'delete':
      if (target.removeSelection) target.removeSelection();
      else target.deleteSelection();
      return;
    case 'crop': return target.startImageCrop?.();
    case 'copy-png': void target.copySelectionAsPng?.(); return;
    case 'export-selection': return host.exportPng('selection', null);
    case 'export-frame': return host.exportPng('frame', frameId);
    case 'export-board': return host.exportPng('board', null);
    case 'mindmap-toggle': return target.toggleMindmapCollapse?.();
    case 'mindmap-reorganize': return target.reorganizeMindmap?.();
    case 'mindmap-child': return target.addMindmapChild?.();
    case 'mindmap-sibling': return target.addMindmapSibling?.();
    case 'quality': return;
  }
}
