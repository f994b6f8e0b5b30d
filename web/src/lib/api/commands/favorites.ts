// The user's favorite objects per workspace, kept in the client-local database.

import { invokeCommand } from '../command';
import type { CommandKeys } from './keys';

export const favoritesKeys = {
  list_favorites: ['workspaceId'],
  add_favorite: ['workspaceId', 'objectId'],
  remove_favorite: ['workspaceId', 'objectId'],
  reorder_favorites: ['workspaceId', 'objectIds']
} as const satisfies CommandKeys;

export async function listFavorites(workspaceId: string): Promise<string[]> {
  const ids = await invokeCommand<unknown>('list_favorites', { workspaceId });
  return Array.isArray(ids) ? ids.filter((id): id is string => typeof id === 'string') : [];
}
export const addFavorite = (workspaceId: string, objectId: string) => invokeCommand<null>('add_favorite', { workspaceId, objectId });
export const removeFavorite = (workspaceId: string, objectId: string) => invokeCommand<null>('remove_favorite', { workspaceId, objectId });
export const reorderFavorites = (workspaceId: string, objectIds: string[]) =>
  invokeCommand<null>('reorder_favorites', { workspaceId, objectIds });
