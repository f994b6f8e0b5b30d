// Members of the open workspace: every call names the workspace and answers
// the whole list with its owner's username.

import { invokeCommand } from '../command';
import type { MemberRecord } from '../username';
import type { CommandKeys } from './keys';

export const membersKeys = {
  get_members: ['workspaceId', 'username', 'displayName', 'email'],
  add_member: ['workspaceId', 'username', 'displayName', 'email'],
  remove_member: ['workspaceId', 'username'],
  update_member_role: ['workspaceId', 'username', 'role']
} as const satisfies CommandKeys;

export type MemberListReply = { owner: string; members: MemberRecord[] };

export const getMembers = (workspaceId: string, username: string, displayName: string, email: string) =>
  invokeCommand<MemberListReply>('get_members', { workspaceId, username, displayName, email });
export const addMember = (workspaceId: string, username: string, displayName: string, email: string) =>
  invokeCommand<MemberListReply>('add_member', { workspaceId, username, displayName, email });
export const removeMember = (workspaceId: string, username: string) =>
  invokeCommand<MemberListReply>('remove_member', { workspaceId, username });
export const updateMemberRole = (workspaceId: string, username: string, role: string) =>
  invokeCommand<MemberListReply>('update_member_role', { workspaceId, username, role });
