// Versions kept on a workspace's server, presence, and the embed address
// resolution.

import { invokeCommand } from '../command';
import type { CommandKeys } from './keys';

export const remoteKeys = {
  create_milestone_version: ['workspaceId', 'targetId', 'label'],
  create_restore_version: ['workspaceId', 'targetId', 'label'],
  list_versions: ['workspaceId', 'targetId'],
  get_version: ['workspaceId', 'versionId'],
  delete_version: ['workspaceId', 'versionId'],
  presence_heartbeat: ['workspaceId'],
  resolve_embed_url: ['url']
} as const satisfies CommandKeys;

export type RemoteVersionMeta = {
  id: string;
  target_id: string;
  kind: string;
  label: string | null;
  title: string;
  contributors: string[];
  created_at: number;
  created_by: string | null;
};
export type RemoteVersion = RemoteVersionMeta & { data: number[]; properties_snapshot: string | null };
export type PresenceMember = { profile_id: string; name: string; color: string; is_self: boolean };
export type PresenceView = { online: number; members: PresenceMember[] };
export type EmbedResolution = { final_url: string; frameable: boolean };

export const createMilestoneVersion = (workspaceId: string, targetId: string, label: string) =>
  invokeCommand<RemoteVersionMeta>('create_milestone_version', { workspaceId, targetId, label });
export const createRestoreVersion = (workspaceId: string, targetId: string, label: string) =>
  invokeCommand<RemoteVersionMeta>('create_restore_version', { workspaceId, targetId, label });
export const listVersions = (workspaceId: string, targetId: string) =>
  invokeCommand<RemoteVersionMeta[]>('list_versions', { workspaceId, targetId });
export const getVersion = (workspaceId: string, versionId: string) =>
  invokeCommand<RemoteVersion>('get_version', { workspaceId, versionId });
export const deleteVersion = (workspaceId: string, versionId: string) =>
  invokeCommand<null>('delete_version', { workspaceId, versionId });
export const presenceHeartbeat = (workspaceId: string) =>
  invokeCommand<PresenceView | null>('presence_heartbeat', { workspaceId });
export const resolveEmbedUrl = (url: string) => invokeCommand<EmbedResolution>('resolve_embed_url', { url });
