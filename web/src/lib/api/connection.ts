// Connection states of a workspace as sync outcomes and websocket close codes
// reveal them. Pure functions.

export type ConnectionStatus =
  | 'connected'
  | 'offline'
  | 'unknown_workspace'
  | 'revoked'
  | 'outdated_client'
  | 'outdated_server';

/** One metadata sync round's result, as the native side answers it. */
export type MetadataSyncResult = {
  synced: boolean;
  changed: boolean;
  role: string | null;
  applied_entity_count: number;
  blocked: null | 'access_revoked' | 'client_outdated' | 'server_outdated';
  required: number | null;
  /** Queued changes still waiting after the round (absent from an older native side). */
  unsent?: number;
  /** Why they wait: the server did not take them, or the role does not allow them now. */
  waiting?: null | 'server' | 'viewer';
  /** Sentences about changes too large for any server, which were not sent. */
  refused?: string[];
  /** The server itself answered that it does not hold the workspace now (a move between nodes). */
  workspace_unknown?: boolean;
  /** Changes wait and the round had no answer of the server itself, its pull included: not refused, not reached. */
  unreached?: boolean;
};

/** Close code of a server that refuses this client's protocol level. */
const CLOSE_CLIENT_OUTDATED = 4002;
/** Close code of a revoked access. */
const CLOSE_ACCESS_REVOKED = 4003;

export function isClientOutdatedClose(event: { code: number }): boolean {
  return event.code === CLOSE_CLIENT_OUTDATED;
}

export function isAccessRevokedClose(event: { code: number }): boolean {
  return event.code === CLOSE_ACCESS_REVOKED;
}

export function syncStatusOf(result: Pick<MetadataSyncResult, 'synced' | 'blocked' | 'workspace_unknown'>): ConnectionStatus {
  switch (result.blocked) {
    case 'access_revoked':
      return 'revoked';
    case 'client_outdated':
      return 'outdated_client';
    case 'server_outdated':
      return 'outdated_server';
    default:
      if (result.synced) return 'connected';
      return result.workspace_unknown === true ? 'unknown_workspace' : 'offline';
  }
}
