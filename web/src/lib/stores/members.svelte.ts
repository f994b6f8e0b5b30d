// The members of each workspace as the native side lists them, and the two
// questions asked of them: the local user's role and username there. Every
// change command answers with the whole list, so the store only ever
// replaces a workspace's reply. Single page thread.

import { currentProfileId } from '../api/command';
import * as memberCommands from '../api/commands/members';
import { preferencesStore } from './preferences.svelte';
import { sameData } from './reuse';
import { memberUsernameIn, type MemberRecord, type ProfilePreferences } from '../api/username';

export type MembersReply = { owner: string; members: MemberRecord[] };

export const memberCalls = {
  getMembers: (workspaceId: string, username: string, displayName: string, email: string): Promise<MembersReply> =>
    memberCommands.getMembers(workspaceId, username, displayName, email),
  addMember: (workspaceId: string, username: string, displayName: string, email: string): Promise<MembersReply> =>
    memberCommands.addMember(workspaceId, username, displayName, email),
  removeMember: (workspaceId: string, username: string): Promise<MembersReply> => memberCommands.removeMember(workspaceId, username),
  updateMemberRole: (workspaceId: string, username: string, role: string): Promise<MembersReply> =>
    memberCommands.updateMemberRole(workspaceId, username, role)
};

/** The preferences profile the store reads; injectable so tests need no preferences file. */
export type ProfileSource = { readonly profile: ProfilePreferences };

export function createMemberStore(preferences: ProfileSource) {
  let replies = $state<Record<string, MembersReply>>({});
  let loading = $state<Record<string, boolean>>({});
  let localProfileId = $state('');

  const setLoading = (workspaceId: string, value: boolean) => {
    if (loading[workspaceId] !== value) loading = { ...loading, [workspaceId]: value };
  };
  // Only the latest read of a workspace lands.
  const requests = new Map<string, number>();
  const drop = (workspaceId: string) => {
    if (!(workspaceId in replies)) return;
    const { [workspaceId]: _dropped, ...rest } = replies;
    replies = rest;
  };
  const store = (workspaceId: string, reply: MembersReply) => {
    // A reply that repeats the held one changes nothing: the screens showing members stay as they are.
    if (!sameData(replies[workspaceId], reply)) replies = { ...replies, [workspaceId]: reply };
    return reply;
  };

  return {
    forWorkspace(workspaceId: string): MembersReply | null {
      return replies[workspaceId] ?? null;
    },
    isLoading(workspaceId: string): boolean {
      return loading[workspaceId] ?? false;
    },
    roleIn(workspaceId: string): string | null {
      const reply = replies[workspaceId];
      if (!reply) return null;
      const email = preferences.profile.email.trim();
      // A profile without an e-mail would match the first member who has
      // none either (often the owner), so it goes by the member linked to
      // this profile instead: the user who made a local workspace without
      // giving an e-mail is still its owner. Blanks count as none.
      if (email === '') {
        if (localProfileId === '') return null;
        return reply.members.find((member) => member.profile_id === localProfileId)?.role ?? null;
      }
      return reply.members.find((member) => member.email.trim() === email)?.role ?? null;
    },
    usernameIn(workspaceId: string): string {
      return memberUsernameIn(replies[workspaceId]?.members ?? [], localProfileId, preferences.profile);
    },
    async load(workspaceId: string): Promise<void> {
      if (workspaceId === '') return;
      const request = (requests.get(workspaceId) ?? 0) + 1;
      requests.set(workspaceId, request);
      const latest = () => requests.get(workspaceId) === request;
      setLoading(workspaceId, true);
      try {
        if (localProfileId === '') localProfileId = (await currentProfileId()) ?? '';
        const { username, name, email } = preferences.profile;
        const reply = await memberCalls.getMembers(workspaceId, username, name, email);
        if (latest()) store(workspaceId, reply);
      } catch (failure) {
        // A refused read leaves no list: an earlier reply would offer
        // buttons whose commands the native side now refuses.
        if (latest()) drop(workspaceId);
        throw failure;
      } finally {
        if (latest()) setLoading(workspaceId, false);
      }
    },
    async addMember(workspaceId: string, username: string, displayName: string, email: string) {
      store(workspaceId, await memberCalls.addMember(workspaceId, username, displayName, email));
    },
    async removeMember(workspaceId: string, username: string) {
      store(workspaceId, await memberCalls.removeMember(workspaceId, username));
    },
    async updateRole(workspaceId: string, username: string, role: string) {
      store(workspaceId, await memberCalls.updateMemberRole(workspaceId, username, role));
    },
    invalidate(workspaceId: string): void {
      drop(workspaceId);
    }
  };
}

export type MemberStore = ReturnType<typeof createMemberStore>;
export const memberStore: MemberStore = createMemberStore(preferencesStore);
