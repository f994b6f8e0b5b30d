// People's names and the French time labels shown next to objects. Pure
// functions of their arguments (the member directory, the current time), so
// the screens decide when labels are recomputed.

export type MemberDirectory = ReadonlyMap<string, string>;
export type DirectoryMember = { profile_id?: string | null; display_name?: string | null; username?: string | null };
export type LocalProfile = { id: string; name: string };
export type LabelRow = { label: string; text: string };
export type TextSegment = { text: string; bold: boolean };
export type AuthoredObject = { createdAt: number; updatedAt: number; createdBy?: string | null; updatedBy?: string | null };

export const MISSING_VALUE = '—';
export const UNKNOWN_MEMBER = 'Membre inconnu';

const MINUTE_MS = 60_000;
const HOUR_MS = 3_600_000;
const DAY_MS = 86_400_000;

export function memberDirectory(localProfile: LocalProfile | null | undefined, members: readonly DirectoryMember[]): MemberDirectory {
  const directory = new Map<string, string>();
  for (const member of members) {
    const id = member.profile_id ?? '';
    if (id === '') continue;
    const display = member.display_name ?? '';
    directory.set(id, display !== '' ? display : (member.username ?? ''));
  }
  if (localProfile) directory.set(localProfile.id, localProfile.name !== '' ? localProfile.name : 'Vous');
  return directory;
}

export function authorName(profileId: string | null | undefined, directory: MemberDirectory): string {
  if (!profileId) return UNKNOWN_MEMBER;
  return directory.get(profileId) ?? UNKNOWN_MEMBER;
}

/**
 * The name of a member the project space knows by username (a task's
 * author): the local user's own name for their username, else the member's
 * display name, else the username itself.
 */
export function memberNameByUsername(
  username: string | null | undefined,
  members: readonly DirectoryMember[],
  local: { username: string; name: string } | null
): string {
  if (!username) return UNKNOWN_MEMBER;
  if (local && local.username === username) return local.name !== '' ? local.name : 'Vous';
  const display = members.find((member) => member.username === username)?.display_name ?? '';
  return display !== '' ? display : username;
}

export function joinNames(names: readonly string[]): string {
  if (names.length === 0) return '';
  if (names.length === 1) return names[0];
  return `${names.slice(0, -1).join(', ')} et ${names[names.length - 1]}`;
}

export function authorNames(profileIds: readonly (string | null | undefined)[], directory: MemberDirectory): string {
  return joinNames([...new Set(profileIds.map((id) => authorName(id, directory)))]);
}

const dateFormat = new Intl.DateTimeFormat('fr-FR', { day: 'numeric', month: 'short', year: 'numeric' });
const pad2 = (value: number) => String(value).padStart(2, '0');

export function relativeTime(seconds: number, nowMs: number): string {
  const elapsed = nowMs - seconds * 1000;
  if (elapsed < MINUTE_MS) return "à l'instant";
  if (elapsed < HOUR_MS) return `il y a ${Math.floor(elapsed / MINUTE_MS)} min`;
  if (elapsed < DAY_MS) return `il y a ${Math.floor(elapsed / HOUR_MS)} h`;
  const at = new Date(seconds * 1000);
  return `${dateFormat.format(at)} à ${pad2(at.getHours())}h${pad2(at.getMinutes())}`;
}

export function relativeAge(seconds: number, nowMs: number): string {
  const elapsed = nowMs - seconds * 1000;
  if (elapsed < DAY_MS) return relativeTime(seconds, nowMs);
  if (elapsed < 7 * DAY_MS) return `il y a ${Math.floor(elapsed / DAY_MS)} j`;
  if (elapsed < 30 * DAY_MS) return `il y a ${Math.floor(elapsed / (7 * DAY_MS))} sem.`;
  if (elapsed < 365 * DAY_MS) return `il y a ${Math.floor(elapsed / (30 * DAY_MS))} mois`;
  const years = Math.floor(elapsed / (365 * DAY_MS));
  return years === 1 ? 'il y a 1 an' : `il y a ${years} ans`;
}

function stampRows(
  object: AuthoredObject | null | undefined,
  directory: MemberDirectory,
  nowMs: number,
  labels: readonly [string, string],
  at: 'createdAt' | 'updatedAt',
  by: 'createdBy' | 'updatedBy'
): [LabelRow, LabelRow] {
  const author = object?.[by];
  return [
    { label: labels[0], text: object ? relativeTime(object[at], nowMs) : MISSING_VALUE },
    { label: labels[1], text: object && author ? authorName(author, directory) : MISSING_VALUE }
  ];
}

export const createdRows = (object: AuthoredObject | null | undefined, directory: MemberDirectory, nowMs: number) =>
  stampRows(object, directory, nowMs, ['créé le', 'créé par'], 'createdAt', 'createdBy');

export const modifiedRows = (object: AuthoredObject | null | undefined, directory: MemberDirectory, nowMs: number) =>
  stampRows(object, directory, nowMs, ['dernière modification le', 'modifié par'], 'updatedAt', 'updatedBy');

export function objectMetaLine(input: { parentName?: string | null; modifierName?: string | null; updatedAt: number; nowMs: number }): string {
  const parts: string[] = [];
  const parent = (input.parentName ?? '').trim();
  if (parent !== '') parts.push(parent);
  if (input.modifierName) parts.push(input.modifierName);
  parts.push(`Dernière modification : ${relativeAge(input.updatedAt, input.nowMs)}`);
  return parts.join(' • ');
}

export function propertyLine(input: { name: string; value: string | null }): string {
  return input.value === null ? `Propriété : ${input.name}` : `${input.name} : ${input.value}`;
}

/** Plain and bold pieces of `text`; ranges are [start, end) in ascending order, overlaps keep only their new part. */
export function boldSegments(text: string, ranges: readonly (readonly [number, number])[]): TextSegment[] {
  const segments: TextSegment[] = [];
  let cursor = 0;
  for (const [rawStart, rawEnd] of ranges) {
    const start = Math.min(Math.max(rawStart, cursor), text.length);
    const end = Math.min(rawEnd, text.length);
    if (end <= start) continue;
    if (start > cursor) segments.push({ text: text.slice(cursor, start), bold: false });
    segments.push({ text: text.slice(start, end), bold: true });
    cursor = end;
  }
  if (cursor < text.length || segments.length === 0) segments.push({ text: text.slice(cursor), bold: false });
  return segments;
}
