// How the local user is named inside a workspace: the username derived from
// the preferences profile, or the member the native side linked to the local
// profile id. Pure functions.

export type ProfilePreferences = { name: string; username: string; email: string };
export type MemberRecord = {
  username: string;
  display_name: string;
  email: string;
  role: string;
  profile_id: string | null;
};

const MAX_USERNAME = 32;

export function deriveUsername(username: string, name: string): string {
  const source = username.trim() !== '' ? username : name;
  const cleaned = source
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9-]/gu, '_')
    .replace(/^_+|_+$/g, '');
  return cleaned === '' ? 'user' : Array.from(cleaned).slice(0, MAX_USERNAME).join('');
}

export function usernameForProfile(name: string, username: string): string {
  if (name.trim() === '' && username.trim() === '') return '';
  return deriveUsername(username, name);
}

export function memberUsernameIn(
  members: readonly MemberRecord[],
  profileId: string | null | undefined,
  profile: ProfilePreferences
): string {
  if (profileId) {
    const linked = members.find((member) => member.profile_id === profileId);
    if (linked) return linked.username;
  }
  return deriveUsername(profile.username, profile.name);
}

/** A user name as the member's display name in `members`, or the user name itself: the name shown wherever a user name is stored. */
export function displayNameIn(members: readonly { username: string; display_name: string }[]): (username: string) => string {
  return (username) => {
    const member = members.find((candidate) => candidate.username === username);
    return member && member.display_name.trim() !== '' ? member.display_name : username;
  };
}
