// The rows of the "@" and "[[" menus.

import type { MemberRecord } from '$lib/api/username';
import { lowerCaseNames, type MenuItem } from '$lib/ui/menu';

export type ObjectCandidate = { id: string; name: string; objectTypeId: string };
export type ObjectSuggestionRow = { kind: 'object'; object: ObjectCandidate } | { kind: 'create'; name: string };

export const OBJECT_SUGGESTION_LIMIT = 8;

/** The first eight candidates whose name holds the query, then a creation row when no name is the query. */
export function objectSuggestionItems(candidates: readonly ObjectCandidate[], query: string): ObjectSuggestionRow[] {
  const trimmed = query.trim();
  const needle = trimmed.toLowerCase();
  const rows: ObjectSuggestionRow[] = [];
  const names = needle === '' ? [] : lowerCaseNames(candidates);
  for (let i = 0; i < candidates.length && rows.length < OBJECT_SUGGESTION_LIMIT; i += 1) {
    if (needle === '' || names[i].includes(needle)) rows.push({ kind: 'object', object: candidates[i] });
  }
  if (needle !== '' && !names.includes(needle)) rows.push({ kind: 'create', name: trimmed });
  return rows;
}

export function objectSuggestionMenuItems(rows: readonly ObjectSuggestionRow[], typeNameOf: (typeId: string) => string): MenuItem[] {
  return rows.map((row) =>
    row.kind === 'object'
      ? { id: row.object.id, label: row.object.name, sublabel: typeNameOf(row.object.objectTypeId) }
      : { id: 'create', label: `Créer « ${row.name} »`, sublabel: 'Nouvelle page' }
  );
}

/** Members whose display name or user name holds the query, case ignored. */
export function memberMentionItems(members: readonly MemberRecord[], query: string): MemberRecord[] {
  const needle = query.toLowerCase();
  return members.filter((member) => member.display_name.toLowerCase().includes(needle) || member.username.toLowerCase().includes(needle));
}

export const memberMenuItems = (members: readonly MemberRecord[]): MenuItem[] =>
  members.map((member) => ({ id: member.username, label: member.display_name || member.username, sublabel: `@${member.username}` }));
