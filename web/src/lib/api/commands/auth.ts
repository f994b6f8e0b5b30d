// Invitations and accesses of a shared workspace, on its server.

import { invokeCommand } from '../command';
import type { CommandKeys } from './keys';

export const authKeys = {
  create_workspace_invitation: ['workspaceId', 'label', 'role', 'lifetimeSeconds', 'maxUses'],
  list_workspace_invitations: ['workspaceId'],
  revoke_workspace_invitation: ['workspaceId', 'invitationId'],
  list_workspace_accesses: ['workspaceId'],
  set_workspace_access_role: ['workspaceId', 'accessId', 'role'],
  revoke_workspace_access: ['workspaceId', 'accessId']
} as const satisfies CommandKeys;

export type Invitation = {
  id: string;
  label: string;
  role: string;
  created_by: string;
  created_at: number;
  expires_at: number | null;
  max_uses: number | null;
  use_count: number;
};
export type InvitationCreated = { invitation: Invitation; secret: string };
export type AccessGrant = {
  id: string;
  profile_id: string;
  display_name: string;
  role: string;
  invitation_id: string | null;
  created_at: number;
  last_used_at: number | null;
};
export type NewInvitation = { workspaceId: string; label: string; role: string; lifetimeSeconds: number; maxUses: number | null };

export const createWorkspaceInvitation = (invitation: NewInvitation) =>
  invokeCommand<InvitationCreated>('create_workspace_invitation', {
    workspaceId: invitation.workspaceId,
    label: invitation.label,
    role: invitation.role,
    lifetimeSeconds: invitation.lifetimeSeconds,
    maxUses: invitation.maxUses ?? null
  });
export const listWorkspaceInvitations = (workspaceId: string) => invokeCommand<Invitation[]>('list_workspace_invitations', { workspaceId });
export const revokeWorkspaceInvitation = (workspaceId: string, invitationId: string) =>
  invokeCommand<null>('revoke_workspace_invitation', { workspaceId, invitationId });
export const listWorkspaceAccesses = (workspaceId: string) => invokeCommand<AccessGrant[]>('list_workspace_accesses', { workspaceId });
export const setWorkspaceAccessRole = (workspaceId: string, accessId: string, role: string) =>
  invokeCommand<null>('set_workspace_access_role', { workspaceId, accessId, role });
export const revokeWorkspaceAccess = (workspaceId: string, accessId: string) =>
  invokeCommand<null>('revoke_workspace_access', { workspaceId, accessId });
