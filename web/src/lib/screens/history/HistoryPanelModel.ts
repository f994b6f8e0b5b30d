// The history panel's own small texts and choices: the filters' triggers,
// the versions' badges, the deletion message, the lines' plans.

import type { VersionMeta } from '$lib/stores/history';
import type { EventRestorationPlan } from '$lib/stores/versions.svelte';
import { formatSecondsDateTime } from './restoration';
import { readPointPlan, type PlanChange } from './texts';

export const NO_OBJECT_TEXT = 'Ouvre un document pour voir son historique.';
export const NOTHING_MATCHES = 'Rien ne correspond à ces filtres.';
export const NO_CHANGE_YET = "Aucun changement pour l'instant. Les jalons que tu marques et les modifications de propriétés apparaîtront ici.";
export const HISTORY_RELOAD_MS = 10_000;

/** What a multiple choice's trigger reads: the word for none, else "<n> choisi(s)". */
export const choiceTriggerText = (count: number, none: string): string => (count === 0 ? none : `${count} choisi${count > 1 ? 's' : ''}`);

export type BadgeTone = 'auto' | 'milestone' | 'restore' | 'context';
export type Badge = { text: string; tone: BadgeTone };

const VERSION_BADGES: Readonly<Record<string, Badge>> = {
  auto: { text: 'Auto', tone: 'auto' },
  milestone: { text: 'Jalon', tone: 'milestone' },
  restore: { text: 'Restauration', tone: 'restore' }
};

/** A version's badge; an unknown kind shows its own name in the automatic tone. */
export const versionBadge = (kind: string): Badge => VERSION_BADGES[kind] ?? { text: kind, tone: 'auto' };

/** The native confirmation asked before a version is deleted for good. */
export function versionDeletionMessage(version: Pick<VersionMeta, 'label' | 'created_at'>): string {
  const label = version.label?.trim();
  const named = label ? `le jalon « ${label} »` : `la version du ${formatSecondsDateTime(version.created_at)}`;
  return `Supprimer définitivement ${named} ?\n\nCette action est irréversible : ce contenu ne pourra plus être consulté ni restauré.`;
}

/** The changes a line's revert would make, read field by field. */
export const planChanges = (plan: Pick<EventRestorationPlan, 'changes'>): PlanChange[] => readPointPlan({ changes: plan.changes }).changes;

const frenchOrder = new Intl.Collator('fr', { sensitivity: 'base', numeric: true });

/** The authors of the filter, named and in French order. */
export function namedAuthors(ids: readonly string[], nameOf: (id: string) => string): { uid: string; name: string }[] {
  return ids.map((uid) => ({ uid, name: nameOf(uid) })).sort((a, b) => frenchOrder.compare(a.name, b.name));
}

/** A set with one member added or taken away. */
export function toggled<T>(set: ReadonlySet<T>, member: T): Set<T> {
  const next = new Set(set);
  if (!next.delete(member)) next.add(member);
  return next;
}
