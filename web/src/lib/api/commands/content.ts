// Content commands: seeding a target, the local content cache of a
// workspace held on a server, previews, and the batches of the content
// migrations the page runs. Byte replies are decoded here into
// `CachedContent`; everything else comes back as the command answers it.

import { invokeCommand, invokeCommandWithBytes } from '../command';
import type { CommandKeys } from './keys';

export const contentKeys = {
  has_content: ['targetId'],
  insert_content_update: ['targetId', 'updateBytes'],
  read_cached_content: ['workspaceId', 'targetId'],
  read_preview_state: ['targetId'],
  read_stored_board_elements: ['targetId', 'area'],
  cache_content_update: { raw: ['x-workspace-id', 'x-target-id', 'x-local-unsynced'] },
  mark_content_synced: ['workspaceId', 'targetId'],
  list_content_targets: ['workspaceId'],
  purge_content_cache: ['workspaceId', 'scope'],
  count_unsent_changes: ['workspaceId'],
  reindex_cached_objects: ['workspaceId', 'targetIds'],
  read_content_migration_batch: [],
  read_wikilink_migration_batch: [],
  read_toggle_migration_batch: [],
  apply_content_migration_batch: ['results', 'notes'],
  apply_wikilink_migration_batch: ['results', 'notes'],
  apply_toggle_migration_batch: ['results', 'notes']
} as const satisfies CommandKeys;

export type CachedContent = { status: 'content'; state: Uint8Array } | { status: 'empty' } | { status: 'missing' };

/** Raw bytes as the bridge may hand them: bytes, a buffer, or a list of byte values. */
function asBytes(reply: unknown): Uint8Array {
  if (reply instanceof Uint8Array) return reply;
  if (reply instanceof ArrayBuffer) return new Uint8Array(reply);
  if (Array.isArray(reply)) return Uint8Array.from(reply as number[]);
  return new Uint8Array(0);
}

/** Tag byte 2: the full state follows; 1: cached as empty; anything else: nothing known. */
export function decodeCachedContent(reply: unknown): CachedContent {
  const bytes = asBytes(reply);
  if (bytes[0] === 2) return { status: 'content', state: bytes.subarray(1) };
  if (bytes[0] === 1) return { status: 'empty' };
  return { status: 'missing' };
}

export type ContentTargetRow = {
  id: string;
  updated_at: number | null;
  synced_at: number | null;
  remote_stamp: number | null;
  dirty: boolean;
};
export type PurgeScope = 'clean' | 'dirty' | 'all';

export const hasContent = (targetId: string) => invokeCommand<boolean>('has_content', { targetId });
export const insertContentUpdate = (targetId: string, bytes: Uint8Array) =>
  invokeCommand<null>('insert_content_update', { targetId, updateBytes: Array.from(bytes) });
export const readCachedContent = async (workspaceId: string, targetId: string) =>
  decodeCachedContent(await invokeCommand('read_cached_content', { workspaceId, targetId }));
export const readPreviewState = async (targetId: string) => decodeCachedContent(await invokeCommand('read_preview_state', { targetId }));
/** A stored node of a rich text: a text node's runs, or an element with its attributes and children. */
export type StoredXmlNode =
  | { delta: { insert: string; attributes?: Record<string, unknown> }[] }
  | { name: string; attributes: Record<string, unknown>; children: StoredXmlNode[] };
/** A board's element as stored: its fields, and for a note, shape or text its rich text (nodes, or a plain text). */
export type StoredBoardElement = { id: string; fields: Record<string, unknown>; text: StoredXmlNode[] | string | null };
export type BoardArea = { x: number; y: number; width: number; height: number };
/** The elements the workspace stores for a board near an area, read without its live document. */
export const readStoredBoardElements = (targetId: string, area: BoardArea) =>
  invokeCommand<StoredBoardElement[]>('read_stored_board_elements', { targetId, area });
export const cacheContentUpdate = (workspaceId: string, targetId: string, bytes: Uint8Array, localUnsynced: boolean) =>
  invokeCommandWithBytes<boolean>('cache_content_update', bytes, {
    'x-workspace-id': workspaceId,
    'x-target-id': targetId,
    'x-local-unsynced': localUnsynced ? '1' : '0'
  });
export const markContentSynced = (workspaceId: string, targetId: string) =>
  invokeCommand<null>('mark_content_synced', { workspaceId, targetId });
export const listContentTargets = (workspaceId: string) => invokeCommand<ContentTargetRow[]>('list_content_targets', { workspaceId });
/** The number of purged targets; `null` when the answer tells no number. */
export async function purgeContentCache(workspaceId: string, scope: PurgeScope): Promise<number | null> {
  const count = await invokeCommand<unknown>('purge_content_cache', { workspaceId, scope });
  return typeof count === 'number' && Number.isFinite(count) ? count : null;
}
export const countUnsentChanges = (workspaceId: string) => invokeCommand<number>('count_unsent_changes', { workspaceId });
export const reindexCachedObjects = (workspaceId: string, targetIds: string[]) =>
  invokeCommand<null>('reindex_cached_objects', { workspaceId, targetIds });

// ---- content migration batches -------------------------------------------------

export type MigrationItem = { kind: string; id: string; slot: number; state: number[] };
export type MigrationNote = { noteKind: string; subjectId: string; detail: string };
export type ModelResolution = {
  node?: string;
  dbName?: string;
  slug?: string;
  viewName?: string;
  groupBy?: string;
  objectId?: string | null;
  objectTypeId?: string | null;
  templateId?: string | null;
  groupByPropertyId?: string | null;
};
/** `objectId` null: no object bears that name. */
export type WikilinkResolution = { page: string; objectId: string | null };
export type MigrationBatch<R> = { alreadyDone: boolean; items: MigrationItem[]; resolutions?: R[]; notes: MigrationNote[] };
export type ContentItemResult = { kind: string; id: string; slot: number; state: number[] | null; failure: string | null };
export type MigrationApplyReport = {
  objectsRewritten: number;
  pmTasksRewritten: number;
  versionsRewritten: number;
  trashStatesRewritten: number;
  viewTemplatesRewritten: number;
  failures: number;
  notesWritten: number;
};

export const readContentMigrationBatch = () => invokeCommand<MigrationBatch<ModelResolution>>('read_content_migration_batch');
export const readWikilinkMigrationBatch = () => invokeCommand<MigrationBatch<WikilinkResolution>>('read_wikilink_migration_batch');
export const readToggleMigrationBatch = () => invokeCommand<MigrationBatch<never>>('read_toggle_migration_batch');
export const applyContentMigrationBatch = (results: ContentItemResult[], notes: MigrationNote[]) =>
  invokeCommand<MigrationApplyReport>('apply_content_migration_batch', { results, notes });
export const applyWikilinkMigrationBatch = (results: ContentItemResult[], notes: MigrationNote[]) =>
  invokeCommand<MigrationApplyReport>('apply_wikilink_migration_batch', { results, notes });
export const applyToggleMigrationBatch = (results: ContentItemResult[], notes: MigrationNote[]) =>
  invokeCommand<MigrationApplyReport>('apply_toggle_migration_batch', { results, notes });
