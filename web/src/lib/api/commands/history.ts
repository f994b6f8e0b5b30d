// An object's history: its journal, which lines can be restored, the object
// as it was at a time, and restorations of one line or to a time. The
// restorations carry the local profile as author; an anchor (a version's
// properties snapshot and its time) is sent only whole.

import { currentProfileId, invokeCommand } from '../command';
import {
  toEventRestorationPlans,
  toObjectEvents,
  toObjectSnapshot,
  toPointRestorationPlan,
  toRestorationOutcome
} from '../records';
import type { CommandKeys } from './keys';

export const historyKeys = {
  list_object_history_events: ['objectId'],
  list_restorable_object_events: ['objectId'],
  reconstruct_object_at: ['objectId', 'atMs', 'anchorSnapshot', 'anchorAtMs'],
  plan_object_point_restoration: ['objectId', 'atMs', 'anchorSnapshot', 'anchorAtMs'],
  restore_object_to_point: ['objectId', 'atMs', 'anchorSnapshot', 'anchorAtMs', 'fingerprint', 'notBeforeMs', 'changedBy'],
  restore_object_event: ['objectId', 'eventId', 'fingerprint', 'changedBy']
} as const satisfies CommandKeys;

export type HistoryAnchor = { snapshot: string; atMs: number };

const anchorArgs = (anchor?: HistoryAnchor | null) =>
  anchor ? { anchorSnapshot: anchor.snapshot, anchorAtMs: anchor.atMs } : { anchorSnapshot: null, anchorAtMs: null };

export const listObjectHistoryEvents = async (objectId: string) =>
  toObjectEvents(await invokeCommand('list_object_history_events', { objectId }));
export const listRestorableObjectEvents = async (objectId: string) =>
  toEventRestorationPlans(await invokeCommand('list_restorable_object_events', { objectId }));
export const reconstructObjectAt = async (objectId: string, atMs: number, anchor?: HistoryAnchor | null) =>
  toObjectSnapshot(await invokeCommand('reconstruct_object_at', { objectId, atMs, ...anchorArgs(anchor) }));
export const planObjectPointRestoration = async (objectId: string, atMs: number, anchor?: HistoryAnchor | null) =>
  toPointRestorationPlan(await invokeCommand('plan_object_point_restoration', { objectId, atMs, ...anchorArgs(anchor) }));
/** `notBeforeMs`: the restoration is stamped no earlier (the time of the version restored from). */
export const restoreObjectToPoint = async (
  objectId: string,
  atMs: number,
  options: { anchor?: HistoryAnchor | null; fingerprint?: string | null; notBeforeMs?: number | null } = {}
) =>
  toRestorationOutcome(
    await invokeCommand('restore_object_to_point', {
      objectId,
      atMs,
      ...anchorArgs(options.anchor),
      fingerprint: options.fingerprint ?? null,
      notBeforeMs: options.notBeforeMs ?? null,
      changedBy: await currentProfileId()
    })
  );
/** Without a fingerprint the check that the object did not change meanwhile is skipped. */
export const restoreObjectEvent = async (objectId: string, eventId: string, fingerprint?: string | null) =>
  toRestorationOutcome(
    await invokeCommand('restore_object_event', { objectId, eventId, fingerprint: fingerprint ?? null, changedBy: await currentProfileId() })
  );
