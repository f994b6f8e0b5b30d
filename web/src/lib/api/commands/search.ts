// The search and reference indexes, quick access and backlinks.

import { invokeCommand } from '../command';
import { fromFilterClause, type PropertyFilterClause } from '../records';
import type { CommandKeys } from './keys';

export const searchKeys = {
  build_search_index: [],
  rebuild_reference_index: [],
  reindex_object: ['objectId'],
  quick_access_search: ['query', 'filters'],
  quick_access_property_matches: ['clause'],
  list_referencing_objects: ['objectId'],
  list_relating_objects: ['objectId']
} as const satisfies CommandKeys;

/** Quick access filters travel with camelCase keys, their clause with snake_case ones. */
export type QuickAccessFilters = {
  objectTypeIds?: string[];
  createdBy?: string[];
  updatedBy?: string[];
  updatedAfter?: number | null;
  updatedBefore?: number | null;
  property?: Record<string, unknown> | null;
};
/** `excerpt`: escaped HTML with the matched words in <b>; `property`: the matching value or status. */
export type ContentHit = { object_id: string; excerpt: string | null; property: { name: string; value: string | null } | null };
export type LinkHit = { object_id: string; name: string; property_name: string | null };

export const buildSearchIndex = () => invokeCommand<null>('build_search_index');
export const rebuildReferenceIndex = () => invokeCommand<null>('rebuild_reference_index');
export const reindexObject = (objectId: string) => invokeCommand<null>('reindex_object', { objectId });
export const quickAccessSearch = (query: string, filters: QuickAccessFilters | null = null) =>
  invokeCommand<ContentHit[]>('quick_access_search', { query, filters });
export const quickAccessPropertyMatches = (clause: PropertyFilterClause) =>
  invokeCommand<string[]>('quick_access_property_matches', { clause: fromFilterClause(clause) });
export const listReferencingObjects = (objectId: string) => invokeCommand<LinkHit[]>('list_referencing_objects', { objectId });
export const listRelatingObjects = (objectId: string) => invokeCommand<LinkHit[]>('list_relating_objects', { objectId });
