// The editor host's timings and what it keeps of the block under the drag handle.

import type { Node as PmNode } from '@tiptap/pm/model';
import { reindexCachedObjects } from '$lib/api/commands/content';
import { reindexObject } from '$lib/api/commands/search';
import { safeCssColor } from '$lib/editor/marks/css';

/** The object is reindexed this long after the last update of its document. */
export const REINDEX_DELAY_MS = 2000;
/** The page hears of a changed document this long after its last update. */
export const DOCUMENT_CHANGE_DELAY_MS = 200;

/**
 * The reindex after a change of the document, local or a peer's. A writer's
 * also sends the references it finds to the others; a reader's refreshes only
 * this computer's search index, since the server refuses whatever a reader
 * sends.
 */
export const reindexAfterChange = (workspaceId: string, objectId: string, readOnly: boolean): Promise<null> =>
  readOnly ? reindexCachedObjects(workspaceId, [objectId]) : reindexObject(objectId);

export type HandleBlock = { pos: number; typeName: string | null; level: number; color: string | null };

export function handleBlockOf(node: PmNode | null, pos: number): HandleBlock {
  if (!node || pos < 0) return { pos: -1, typeName: null, level: 0, color: null };
  const level = typeof node.attrs.level === 'number' && node.type.name === 'heading' ? node.attrs.level : 0;
  return { pos, typeName: node.type.name, level, color: safeCssColor(node.attrs.color) };
}
