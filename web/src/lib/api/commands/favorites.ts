// The user's favorite objects, recent objects and home layout per workspace,
// kept in the client-local database.

import { invokeCommand } from '../command';
import type { CommandKeys } from './keys';

export const favoritesKeys = {
  list_favorites: ['workspaceId'],
  add_favorite: ['workspaceId', 'objectId'],
  remove_favorite: ['workspaceId', 'objectId'],
  reorder_favorites: ['workspaceId', 'objectIds'],
  record_recent_object: ['workspaceId', 'objectId'],
  list_recent_objects: ['workspaceId'],
  get_home_layout: ['workspaceId'],
  save_home_layout: ['workspaceId', 'layout']
} as const satisfies CommandKeys;

export async function listFavorites(workspaceId: string): Promise<string[]> {
  const ids = await invokeCommand<unknown>('list_favorites', { workspaceId });
  return Array.isArray(ids) ? ids.filter((id): id is string => typeof id === 'string') : [];
}
export const addFavorite = (workspaceId: string, objectId: string) => invokeCommand<null>('add_favorite', { workspaceId, objectId });
export const removeFavorite = (workspaceId: string, objectId: string) => invokeCommand<null>('remove_favorite', { workspaceId, objectId });
export const reorderFavorites = (workspaceId: string, objectIds: string[]) =>
  invokeCommand<null>('reorder_favorites', { workspaceId, objectIds });

export async function listRecentObjects(workspaceId: string): Promise<string[]> {
  const ids = await invokeCommand<unknown>('list_recent_objects', { workspaceId });
  return Array.isArray(ids) ? ids.filter((id): id is string => typeof id === 'string') : [];
}
export const recordRecentObject = (workspaceId: string, objectId: string) =>
  invokeCommand<null>('record_recent_object', { workspaceId, objectId });
/** The stored layout text, unchanged, or null when none is stored. */
export async function getHomeLayout(workspaceId: string): Promise<string | null> {
  const layout = await invokeCommand<unknown>('get_home_layout', { workspaceId });
  return typeof layout === 'string' ? layout : null;
}
/** null deletes the stored layout. */
export const saveHomeLayout = (workspaceId: string, layout: string | null) =>
  invokeCommand<null>('save_home_layout', { workspaceId, layout });
