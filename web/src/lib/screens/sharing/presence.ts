// How the presence pill and its list draw the connected members. A
// member's name and colour come from the server: the name stays text and
// the colour is written into a style only once it reads as a colour.

import type { PresenceMember } from '$lib/api/commands/remote';
import { safeCssColor } from '$lib/editor/marks/css';

export const DEFAULT_MEMBER_COLOR = 'var(--icon-default)';

export const presenceLabel = (online: number): string =>
  online === 1 ? `${online} membre connecté` : `${online} membres connectés`;

/** A pill for a workspace on a server, or as soon as someone else is connected here. */
export const presenceVisible = (online: number | null, remote: boolean): boolean =>
  online !== null && (remote || online > 1);

/** The user first, the others in the answered order. */
export const sortedMembers = (members: readonly PresenceMember[]): PresenceMember[] => [
  ...members.filter((member) => member.is_self),
  ...members.filter((member) => !member.is_self)
];

export const memberName = (member: Pick<PresenceMember, 'name'>): string => {
  const name = typeof member.name === 'string' ? member.name.trim() : '';
  return name === '' ? 'Membre' : name;
};

export const memberInitial = (member: Pick<PresenceMember, 'name'>): string => ([...memberName(member)][0] ?? '').toUpperCase();

export const memberColor = (member: Pick<PresenceMember, 'color'>): string => safeCssColor(member.color) ?? DEFAULT_MEMBER_COLOR;
