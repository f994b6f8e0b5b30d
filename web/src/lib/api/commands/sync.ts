// Joining or creating a workspace on a server, and the metadata sync rounds.

import { invokeCommand } from '../command';
import type { MetadataSyncResult } from '../connection';
import type { CommandKeys } from './keys';
import type { WorkspaceEntry } from './workspaces';

export const syncKeys = {
  join_remote_workspace: ['name', 'serverUrl', 'workspaceId', 'invite'],
  create_remote_workspace: ['name', 'serverUrl', 'secret', 'username', 'displayName', 'email'],
  sync_workspace_metadata: ['workspaceId', 'username', 'displayName', 'email', 'force'],
  peer_metadata_revision: [],
  local_metadata_revision: [],
  check_server_origin: ['workspaceId', 'origin']
} as const satisfies CommandKeys;

export type JoinRequest = { name: string; serverUrl: string; workspaceId: string; invite: string };
export type RemoteCreation = { name: string; serverUrl: string; secret: string; username: string; displayName: string; email: string };
export type SyncIdentity = { username: string; displayName: string; email: string };

export const joinRemoteWorkspace = (request: JoinRequest) =>
  invokeCommand<WorkspaceEntry>('join_remote_workspace', {
    name: request.name,
    serverUrl: request.serverUrl,
    workspaceId: request.workspaceId,
    invite: request.invite
  });
export const createRemoteWorkspace = (request: RemoteCreation) =>
  invokeCommand<WorkspaceEntry>('create_remote_workspace', {
    name: request.name,
    serverUrl: request.serverUrl,
    secret: request.secret,
    username: request.username,
    displayName: request.displayName,
    email: request.email
  });
export const syncWorkspaceMetadata = (workspaceId: string, identity: SyncIdentity, force = false) =>
  invokeCommand<MetadataSyncResult>('sync_workspace_metadata', {
    workspaceId,
    username: identity.username,
    displayName: identity.displayName,
    email: identity.email,
    force
  });
export const peerMetadataRevision = () => invokeCommand<number>('peer_metadata_revision');
/** The revision every metadata change of the open workspace bumps, wherever it was made. */
export const localMetadataRevision = () => invokeCommand<number>('local_metadata_revision');

/** Whether the server of a workspace refuses pages of `origin` (false for a local workspace). */
export const checkServerOrigin = (workspaceId: string, origin: string) =>
  invokeCommand<boolean>('check_server_origin', { workspaceId, origin });
