// What an object card shows, read from the page's stores: the board never
// reads stores itself, the page hands its controllers `resolveObjectCard`,
// `onOpenObject` (openObjectById) and the icon cache. Also the choices of
// the card and link pickers, and the untitled fallback shared by every name
// a board shows.

import { parseIconRef, type ObjectRecord, type ObjectTypeRecord, type TreeListEntry } from '$lib/api/records';
import { contentKindOf } from '$lib/api/model';
import { safeCssColor } from '$lib/editor/marks/css';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { metadataRefresh } from '$lib/stores/sync-state.svelte';
import { showToast } from '$lib/ui/toasts.svelte';
import type { CardIcon, CardInfo } from '../render/appearance';

export const UNTITLED = 'Sans titre';
export const WHITEBOARD_TYPE_NAME = 'Whiteboard';
export const MISSING_TITLE = 'Objet introuvable';
export const LOADING_TITLE = '…';
export const DEFAULT_ICON_COLOR = '#8a8a8a';

export const LIBRARY_KEY_PREFIX = 'reicon:';
export const ASSET_KEY_PREFIX = 'asset:';

export type CardStores = {
  byId(id: string): Pick<ObjectRecord, 'name' | 'objectTypeId'> | undefined;
  treeNodeOf(id: string): Pick<TreeListEntry, 'name' | 'objectTypeId'> | undefined;
  typeById(id: string): Pick<ObjectTypeRecord, 'name' | 'icon' | 'color'> | undefined;
  readonly allLoaded: boolean;
};

export type LinkTarget = { id: string; kind: 'object' | 'whiteboard'; title: string; typeName?: string; icon?: string; color?: string };

export const displayTitle = (name: unknown): string => (typeof name === 'string' && name.trim() !== '' ? name.trim() : UNTITLED);

/** A colour an icon may be drawn in, else null (a CSS function such as url() never passes). */
export const validIconColor = (colour: unknown): string | null => safeCssColor(colour);

/** The card icon of a type's icon value and colour; library keys carry the colour, so each colour is its own drawing. */
export function cardIconOf(iconValue: unknown, colour: unknown): CardIcon {
  const ref = parseIconRef(iconValue);
  if (!ref) return { kind: 'default', glyph: 'object' };
  if (ref.kind === 'emoji') return { kind: 'emoji', emoji: ref.text };
  if (ref.kind === 'library') return { kind: 'image', key: `${LIBRARY_KEY_PREFIX}${ref.name}|${typeof colour === 'string' ? colour : ''}` };
  return { kind: 'image', key: `${ASSET_KEY_PREFIX}${ref.assetId}` };
}

const isWhiteboardType = (typeId: string | null | undefined): boolean => !!typeId && contentKindOf(typeId) === 'canvas';

export function describeObjectCard(id: string, stores: CardStores): CardInfo {
  const object = stores.byId(id);
  const node = object ? undefined : stores.treeNodeOf(id);
  const name = object?.name ?? node?.name;
  const typeId = object?.objectTypeId ?? node?.objectTypeId ?? null;
  if (name !== undefined && isWhiteboardType(typeId)) {
    return { status: 'ok', kind: 'whiteboard', title: displayTitle(name), typeName: WHITEBOARD_TYPE_NAME, color: null, icon: { kind: 'default', glyph: 'whiteboard' } };
  }
  if (name === undefined) {
    return stores.allLoaded
      ? { status: 'missing', kind: 'object', title: MISSING_TITLE, color: null, icon: { kind: 'default', glyph: 'object' } }
      : { status: 'loading', kind: 'object', title: LOADING_TITLE, color: null, icon: { kind: 'default', glyph: 'object' } };
  }
  const type = typeId ? stores.typeById(typeId) : undefined;
  const icon = cardIconOf(type?.icon, type?.color ?? '');
  const info: CardInfo = { status: 'ok', kind: 'object', title: displayTitle(name), color: icon.kind === 'default' ? null : (type?.color ?? null), icon };
  if (type?.name) info.typeName = type.name;
  return info;
}

const typeById = (id: string) => objectTypeStore.all.find((type) => type.id === id);

const liveStores: CardStores = {
  byId: (id) => workspaceStore.byId(id),
  treeNodeOf: (id) => workspaceStore.treeNodeOf(id),
  typeById,
  get allLoaded() {
    return workspaceStore.allLoaded;
  }
};

/** The card data of an object from the live stores; null for an empty id. */
export const resolveObjectCard = (id: string): CardInfo | null => (typeof id === 'string' && id !== '' ? describeObjectCard(id, liveStores) : null);

/** Reads every store value card data depends on, so that an effect calling it runs again when one changes. */
export function trackCardSources(): void {
  void workspaceStore.allLoaded;
  void workspaceStore.summaries();
  void workspaceStore.whiteboards;
  for (const type of objectTypeStore.all) void [type.name, type.icon, type.color];
  void metadataRefresh.generation;
}

/** Opens an object of the workspace from the board, or says it is not there. */
export async function openObjectById(id: string): Promise<void> {
  if (!workspaceStore.isWhiteboard(id)) await workspaceStore.ensureAllLoaded();
  if (!workspaceStore.byId(id) && !workspaceStore.treeNodeOf(id)) {
    showToast(MISSING_TITLE, 'info');
    return;
  }
  workspaceStore.openObject(id);
}

/** The choices of the card and link pickers: every object, then every whiteboard. */
export function listLinkTargets(): LinkTarget[] {
  const objects: LinkTarget[] = workspaceStore.summaries().map((summary) => {
    const type = typeById(summary.objectTypeId);
    const target: LinkTarget = { id: summary.id, kind: 'object', title: displayTitle(summary.name) };
    if (type?.name) target.typeName = type.name;
    if (type?.icon && parseIconRef(type.icon)) {
      target.icon = type.icon;
      if (type.color) target.color = type.color;
    }
    return target;
  });
  const boards: LinkTarget[] = workspaceStore.whiteboards.map((board) => ({ id: board.id, kind: 'whiteboard', title: displayTitle(board.name), typeName: WHITEBOARD_TYPE_NAME }));
  return [...objects, ...boards];
}
