// What the banner of a past state derives from the preview, and how the
// page's stores catch up after a restoration.

import type { FullVersion } from '$lib/stores/history';
import { tagStore } from '$lib/stores/tags.svelte';
import type { HistoryPreview } from '$lib/stores/versions.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { formatDateTime } from '$lib/ui/values/format';
import type { TextInfo } from './texts';

export type RestorationResult = { restoration_event_id?: string | null; renamed_to?: string | null; values_changed?: boolean; tags_changed?: boolean };

export const formatSecondsDateTime = (seconds: number): string => formatDateTime(seconds * 1000);

export type BannerState = {
  versionMeta: FullVersion | null;
  canRestoreText: boolean;
  canRestoreAll: boolean;
  textInfo: TextInfo;
  detail: string;
};

export function bannerState(preview: HistoryPreview, isViewer: boolean): BannerState {
  const versionMeta = preview.text.kind === 'version' ? preview.text.meta : null;
  const point = formatDateTime(preview.atMs);
  const textInfo: TextInfo = versionMeta
    ? { kind: 'version', dateLabel: formatSecondsDateTime(versionMeta.created_at) }
    : preview.text.kind === 'not_viewable'
      ? { kind: 'not_viewable' }
      : { kind: 'no_text' };
  const detail =
    textInfo.kind === 'version'
      ? `Texte au ${textInfo.dateLabel}, propriétés au ${point}.`
      : textInfo.kind === 'not_viewable'
        ? `Propriétés au ${point} ; texte non consultable à cette date.`
        : `Propriétés au ${point}.`;
  return {
    versionMeta,
    canRestoreText: !isViewer && versionMeta !== null,
    canRestoreAll: !isViewer && preview.sheet !== null && preview.sheet !== undefined,
    textInfo,
    detail
  };
}

/** The point a plan was asked for: a plan is shown and confirmed only under that same preview. */
export type PointKey = { targetId: string; atMs: number; entryKey: string };
export const pointKeyOf = (preview: HistoryPreview | null): PointKey | null =>
  preview ? { targetId: preview.targetId, atMs: preview.atMs, entryKey: preview.entryKey } : null;
export const samePoint = (a: PointKey | null, b: PointKey | null): boolean =>
  !!a && !!b && a.targetId === b.targetId && a.atMs === b.atMs && a.entryKey === b.entryKey;

/** The version's name after "de": "du jalon « … »", "de la version du …". */
function ofVersion(meta: Pick<FullVersion, 'label' | 'created_at'>): string {
  return meta.label ? `du jalon « ${meta.label} »` : `de la version du ${formatSecondsDateTime(meta.created_at)}`;
}

export function restoreTextMessage(meta: Pick<FullVersion, 'label' | 'created_at'>): string {
  return (
    `Restaurer le texte ${ofVersion(meta)} comme version actuelle ?\n\n` +
    "Seul le texte est restauré : les propriétés ne changent pas. L'état actuel sera d'abord enregistré dans l'historique : cette action peut donc être annulée en le restaurant à son tour."
  );
}

export async function applyRestorationResult(objectId: string, result: unknown): Promise<void> {
  if (result === null || typeof result !== 'object') return;
  const outcome = result as RestorationResult;
  if (outcome.restoration_event_id) {
    await workspaceStore.applyRestoration(objectId, {
      renamedTo: typeof outcome.renamed_to === 'string' ? outcome.renamed_to : null,
      valuesChanged: outcome.values_changed === true
    });
  }
  if (outcome.tags_changed === true) await tagStore.load();
}
