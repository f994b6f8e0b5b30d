// Invitation links, "ombrel://" (server without TLS) or "ombrels://" (with
// TLS), then host[:port]/workspace-id?invite=…&name=…: reading, checking and
// joining. Links of older versions carry `token` instead of `invite` and open
// nothing any more. A link is checked whole before any command is sent.

import { failureText } from '../api/command';
import { joinRemoteWorkspace } from '../api/commands/sync';
import { switchToWorkspace } from './active.svelte';
import { remoteWorkspaceSync } from './sync-state.svelte';
import { workspaceRegistry } from './workspaces.svelte';

export type InviteLinkInfo = { serverUrl: string; workspaceId: string; invite: string; isLegacy: boolean; name: string };
export type InviteCheck = { ok: true; info: InviteLinkInfo } | { ok: false; error: string };
export type JoinOutcome = { ok: true; workspaceId: string; name: string } | { ok: false; error: string };

const PLAIN_SCHEME = 'ombrel://';
const SECURE_SCHEME = 'ombrels://';
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const DEFAULT_JOINED_NAME = 'Workspace distant';

/** What a link says, or null when it has neither scheme (case counts) or is no address. */
export function parseInviteLink(text: string): InviteLinkInfo | null {
  const trimmed = text.trim();
  let secure: boolean;
  if (trimmed.startsWith(SECURE_SCHEME)) secure = true;
  else if (trimmed.startsWith(PLAIN_SCHEME)) secure = false;
  else return null;
  const rest = trimmed.slice((secure ? SECURE_SCHEME : PLAIN_SCHEME).length);
  let url: URL;
  try {
    url = new URL((secure ? 'https://' : 'http://') + rest);
  } catch {
    return null;
  }
  if (url.host === '') return null;
  return {
    serverUrl: (secure ? 'wss://' : 'ws://') + url.host,
    workspaceId: url.pathname.replace(/^\/+/, ''),
    invite: url.searchParams.get('invite') ?? '',
    isLegacy: url.searchParams.has('token'),
    name: (url.searchParams.get('name') ?? '').trim()
  };
}

export function checkInviteLink(text: string): InviteCheck {
  const info = parseInviteLink(text);
  if (!info) return { ok: false, error: 'Lien invalide — il doit commencer par ombrel:// ou ombrels://' };
  if (!UUID.test(info.workspaceId)) return { ok: false, error: 'Lien invalide — workspace introuvable dans le lien.' };
  if (info.invite === '') {
    return {
      ok: false,
      error: info.isLegacy
        ? "Ce lien a été créé avec une ancienne version de Ombrel et n'ouvre plus rien. Demande un nouveau lien d'invitation."
        : 'Lien invalide — il ne contient pas d\'invitation.'
    };
  }
  return { ok: true, info };
}

export type JoinDeps = {
  join(request: { name: string; serverUrl: string; workspaceId: string; invite: string }): Promise<unknown>;
  loadWorkspaces(): Promise<void>;
  open(workspaceId: string): Promise<void>;
};

const pageJoinDeps: JoinDeps = {
  join: (request) => joinRemoteWorkspace(request),
  loadWorkspaces: () => workspaceRegistry.loadWorkspaces(),
  open: (workspaceId) => switchToWorkspace(workspaceId)
};

/** Registers the workspace of the link locally; does not open it. */
export async function joinFromInviteLink(text: string, deps: JoinDeps = pageJoinDeps): Promise<JoinOutcome> {
  const checked = checkInviteLink(text);
  if (!checked.ok) return checked;
  const { info } = checked;
  const name = info.name || DEFAULT_JOINED_NAME;
  try {
    await deps.join({ name, serverUrl: info.serverUrl, workspaceId: info.workspaceId, invite: info.invite });
    // A join is refused while the id is listed, so whatever this page still
    // holds for it (a revoked status, an old role) belongs to an access that
    // was taken out of the list: the new one starts afresh.
    remoteWorkspaceSync.forget(info.workspaceId);
    await deps.loadWorkspaces();
  } catch (error) {
    return { ok: false, error: failureText(error) };
  }
  return { ok: true, workspaceId: info.workspaceId, name };
}

export async function joinAndOpenFromInviteLink(text: string, deps: JoinDeps = pageJoinDeps): Promise<JoinOutcome> {
  const joined = await joinFromInviteLink(text, deps);
  if (!joined.ok) return joined;
  try {
    await deps.open(joined.workspaceId);
  } catch (error) {
    return { ok: false, error: failureText(error) };
  }
  return joined;
}
