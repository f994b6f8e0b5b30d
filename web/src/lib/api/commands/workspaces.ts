// The workspace list kept by the native side, the local profile, imports,
// and the host facts that sharing needs. Results come back as the commands give them; the
// workspace registry converts the entries.

import { invokeCommand, invokeCommandWithBytes } from '../command';
import type { CommandKeys } from './keys';

export const workspacesKeys = {
  app_add_workspace: ['id', 'name', 'serverUrl', 'authToken'],
  app_list_workspaces: [],
  create_local_workspace: ['name'],
  import_workspace_db: ['name', 'srcPath'],
  app_remove_workspace: ['id'],
  app_rename_workspace: ['id', 'name'],
  forget_workspace: ['id'],
  pick_workspace_file: [],
  stage_import_file: { raw: [] },
  local_sync_secret: [],
  local_server_status: [],
  is_shared_on_network: [],
  local_ip_address: [],
  get_profile: [],
  save_profile: ['profile']
} as const satisfies CommandKeys;

/** `WorkspaceEntry` as the native side answers it. */
export type WorkspaceEntry = {
  id: string;
  name: string;
  db_path: string;
  server_url: string | null;
  auth_token: string | null;
  last_opened: number | null;
  position: number;
};
export type PickedWorkspaceFile = { path: string; file_name: string };
/** The local user, as `get_profile` answers and `save_profile` takes it. */
export type UserProfile = { id: string; name: string; email: string | null; avatar: string | null; color: string };
/** A workspace whose id the caller already has (with its server, when held on one). */
export type WorkspaceRegistration = { id: string; name: string; serverUrl: string | null; authToken: string | null };

export const appAddWorkspace = (entry: WorkspaceRegistration) =>
  invokeCommand<WorkspaceEntry>('app_add_workspace', {
    id: entry.id,
    name: entry.name,
    serverUrl: entry.serverUrl,
    authToken: entry.authToken
  });
export const appListWorkspaces = () => invokeCommand<WorkspaceEntry[]>('app_list_workspaces');
export const createLocalWorkspace = (name: string) => invokeCommand<WorkspaceEntry>('create_local_workspace', { name });
export const importWorkspaceDb = (name: string, srcPath: string) =>
  invokeCommand<WorkspaceEntry>('import_workspace_db', { name, srcPath });
export const appRemoveWorkspace = (id: string) => invokeCommand<null>('app_remove_workspace', { id });
export const appRenameWorkspace = (id: string, name: string) => invokeCommand<null>('app_rename_workspace', { id, name });
export const forgetWorkspace = (id: string) => invokeCommand<null>('forget_workspace', { id });
export const pickWorkspaceFile = () => invokeCommand<PickedWorkspaceFile | null>('pick_workspace_file');
/** Stages the bytes of a dropped workspace file; answers the staged path. */
export const stageImportFile = (bytes: Uint8Array) => invokeCommandWithBytes<string>('stage_import_file', bytes);
export const localSyncSecret = () => invokeCommand<string>('local_sync_secret');
/** Where the program's own server is (its websocket base) and whether it serves; `error` says why it is down. */
export type LocalServerStatus = {
  url: string;
  state: 'starting' | 'listening' | 'down';
  error: string;
  /** The listener on every address, which makes this computer reachable on the network. */
  network?: 'off' | 'opening' | 'listening' | 'down';
  network_error?: string;
};
export const localServerStatus = () => invokeCommand<LocalServerStatus>('local_server_status');
export const isSharedOnNetwork = () => invokeCommand<boolean>('is_shared_on_network');
export const localIpAddress = () => invokeCommand<string | null>('local_ip_address');
export const getProfile = () => invokeCommand<UserProfile>('get_profile');
export const saveProfile = (profile: UserProfile) => invokeCommand<null>('save_profile', { profile });
