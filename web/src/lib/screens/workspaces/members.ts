// How the members section draws a member and what the user may do there.

import type { MemberRecord } from '$lib/api/username';

/** The first letter of each of the first two words, in upper case; "?" for an empty name. */
export function memberInitials(displayName: string): string {
  const words = displayName.trim().split(/\s+/).filter((word) => word !== '');
  if (words.length === 0) return '?';
  return words
    .slice(0, 2)
    .map((word) => [...word][0].toUpperCase())
    .join('');
}

export const roleLabel = (role: string): string => (role === 'owner' ? 'Propriétaire' : 'Membre');

/** The role a toggle writes: an owner steps down, anyone else steps up. */
export const toggledRole = (role: string): string => (role === 'owner' ? 'member' : 'owner');

/** Only an owner manages members, and nobody manages the workspace owner's row here. */
export const showsMemberButtons = (isOwner: boolean, member: MemberRecord, workspaceOwner: string): boolean =>
  isOwner && member.username !== workspaceOwner;
