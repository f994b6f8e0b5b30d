// The state of the sharing section of one workspace: its invitation links
// and accesses, the creation form and the one-time fresh link. Built once
// per section; every change is followed by a reload, and only the latest
// reload's answer is applied, so a slow older answer never shows a revoked
// link as live again. The secret lives only in `freshLink`.

import {
  createWorkspaceInvitation,
  listWorkspaceAccesses,
  listWorkspaceInvitations,
  revokeWorkspaceAccess,
  revokeWorkspaceInvitation,
  setWorkspaceAccessRole,
  type AccessGrant,
  type Invitation
} from '$lib/api/commands/auth';
import { writeClipboardText } from '$lib/api/clipboard';
import { isSharedOnNetwork, localIpAddress, localServerStatus, type LocalServerStatus } from '$lib/api/commands/workspaces';
import { contentSyncBaseUrl } from '$lib/content/sync';
import { systemClock } from '$lib/stores/clock';
import { remoteWorkspaceSync } from '$lib/stores/sync-state.svelte';
import { workspaceRegistry } from '$lib/stores/workspaces.svelte';
import { showToast } from '$lib/ui/toasts.svelte';
import { failureText } from '$lib/api/command';
import { buildInviteLink } from './sharing';

export const EMPTY_LABEL_ERROR = 'Donne un nom à ce lien (ex. « Équipe design », « Client X »).';
export const COPIED_TOAST = "Lien d'invitation copié.";
export const COPY_FAILED_TOAST = 'Copie impossible.';
// The listener on every address opens once a first link turns sharing on;
// its outcome is asked again for a while beyond the server's own attempts
// (about two seconds).
const OPENING_CHECKS = 25;
const OPENING_PAUSE_MS = 200;

export type SharingDeps = {
  isRemote(workspaceId: string): boolean;
  canAdminister(workspaceId: string): boolean;
  listInvitations(workspaceId: string): Promise<Invitation[]>;
  listAccesses(workspaceId: string): Promise<AccessGrant[]>;
  createInvitation: typeof createWorkspaceInvitation;
  revokeInvitation(workspaceId: string, invitationId: string): Promise<unknown>;
  revokeAccess(workspaceId: string, accessId: string): Promise<unknown>;
  setAccessRole(workspaceId: string, accessId: string, role: string): Promise<unknown>;
  isSharedOnNetwork(): Promise<boolean>;
  serverStatus(): Promise<LocalServerStatus>;
  pause(ms: number): Promise<void>;
  localIpAddress(): Promise<string | null>;
  syncBaseUrl(): string;
  workspaceName(): string;
  copy(text: string): Promise<void>;
  toast(message: string, type: 'success' | 'error'): void;
  now(): number;
};

export const pageSharingDeps: SharingDeps = {
  isRemote: (id) => remoteWorkspaceSync.isRemote(id),
  canAdminister: (id) => remoteWorkspaceSync.canAdminister(id),
  listInvitations: listWorkspaceInvitations,
  listAccesses: listWorkspaceAccesses,
  createInvitation: createWorkspaceInvitation,
  revokeInvitation: revokeWorkspaceInvitation,
  revokeAccess: revokeWorkspaceAccess,
  setAccessRole: setWorkspaceAccessRole,
  isSharedOnNetwork,
  serverStatus: localServerStatus,
  pause: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  localIpAddress,
  syncBaseUrl: contentSyncBaseUrl,
  workspaceName: () => workspaceRegistry.currentName,
  copy: writeClipboardText,
  toast: (message, type) => showToast(message, type),
  now: () => systemClock.now()
};

export function createSharingSection(workspaceId: string, deps: SharingDeps = pageSharingDeps) {
  const isLocal = !deps.isRemote(workspaceId);
  let invitations = $state<Invitation[]>([]);
  let accesses = $state<AccessGrant[]>([]);
  let loading = $state(true);
  let error = $state('');
  let formOpen = $state(false);
  let label = $state('');
  let role = $state('editor');
  let lifetime = $state(604800);
  let maxUses = $state(1);
  let creating = $state(false);
  let freshLink = $state('');
  let confirmingId = $state('');
  let networkShared = $state(false);
  let networkRefusal = $state('');
  let localIp: string | null = null;
  let latestReload = 0;

  const copyLink = async (link: string) => {
    try {
      await deps.copy(link);
      deps.toast(COPIED_TOAST, 'success');
    } catch (failure) {
      // The clipboard's reason only; the link itself is never logged.
      console.warn('[invite] copie refusée', failure instanceof Error ? failure.name : typeof failure);
      deps.toast(COPY_FAILED_TOAST, 'error');
    }
  };

  // The network listener's state once it is no longer opening (or the last
  // one read when it stays so).
  const settledNetwork = async (current: () => boolean): Promise<LocalServerStatus> => {
    for (let checks = 1; ; checks++) {
      const status = await deps.serverStatus();
      if (status.network !== 'opening' || checks >= OPENING_CHECKS || !current()) return status;
      await deps.pause(OPENING_PAUSE_MS);
    }
  };

  // A refused revocation reloads too: the link or access may be gone
  // already, revoked from another copy, and must not stay listed.
  const revoke = async (send: () => Promise<unknown>): Promise<void> => {
    let refused = '';
    try {
      await send();
    } catch (failure) {
      refused = failureText(failure);
    }
    if (refused === '') confirmingId = '';
    await self.reload();
    if (refused !== '') error = refused;
  };

  const self = {
    workspaceId,
    isLocal,
    get canAdminister(): boolean {
      return deps.canAdminister(workspaceId);
    },
    get invitations(): readonly Invitation[] {
      return invitations;
    },
    get accesses(): readonly AccessGrant[] {
      return accesses;
    },
    get loading(): boolean {
      return loading;
    },
    get error(): string {
      return error;
    },
    get formOpen(): boolean {
      return formOpen;
    },
    get label(): string {
      return label;
    },
    set label(text: string) {
      label = text;
    },
    get role(): string {
      return role;
    },
    set role(next: string) {
      role = next;
    },
    get lifetime(): number {
      return lifetime;
    },
    set lifetime(seconds: number) {
      lifetime = seconds;
    },
    get maxUses(): number {
      return maxUses;
    },
    set maxUses(count: number) {
      maxUses = count;
    },
    get creating(): boolean {
      return creating;
    },
    get freshLink(): string {
      return freshLink;
    },
    get confirmingId(): string {
      return confirmingId;
    },
    get networkShared(): boolean {
      return networkShared;
    },
    /** Why this computer is not reachable on the network although a link or an access asks it to be. */
    get networkRefusal(): string {
      return networkRefusal;
    },
    now: () => deps.now(),

    async start(): Promise<void> {
      deps
        .localIpAddress()
        .then((ip) => (localIp = typeof ip === 'string' && ip !== '' ? ip : null))
        .catch((failure: unknown) => console.warn('[invite] IP locale introuvable', failure));
      await self.reload();
    },

    async reload(): Promise<void> {
      if (!deps.canAdminister(workspaceId)) {
        loading = false;
        return;
      }
      const ticket = ++latestReload;
      const current = () => ticket === latestReload;
      loading = true;
      error = '';
      const [invited, granted] = await Promise.allSettled([deps.listInvitations(workspaceId), deps.listAccesses(workspaceId)]);
      if (!current()) return;
      if (invited.status === 'fulfilled') invitations = invited.value ?? [];
      else error = failureText(invited.reason);
      if (granted.status === 'fulfilled') accesses = granted.value ?? [];
      else error = failureText(granted.reason);
      loading = false;
      if (!isLocal) return;
      try {
        const shared = await deps.isSharedOnNetwork();
        if (!current()) return;
        networkShared = shared === true;
        if (networkShared) {
          networkRefusal = '';
          return;
        }
        // Not listening on the network: not wanted, still opening, or refused.
        const status = await settledNetwork(current);
        if (!current()) return;
        networkShared = status.network === 'listening';
        networkRefusal = status.network === 'down' ? (status.network_error ?? '') : '';
      } catch (failure) {
        console.warn('[invite] état du partage réseau illisible', failure);
      }
    },

    openForm(): void {
      formOpen = true;
    },
    cancelForm(): void {
      formOpen = false;
      label = '';
    },

    async create(): Promise<void> {
      if (creating) return;
      const trimmed = label.trim();
      if (trimmed === '') {
        error = EMPTY_LABEL_ERROR;
        return;
      }
      error = '';
      creating = true;
      try {
        const created = await deps.createInvitation({
          workspaceId,
          label: trimmed,
          role,
          lifetimeSeconds: lifetime,
          maxUses: maxUses === 0 ? null : maxUses
        });
        label = '';
        formOpen = false;
        const link = buildInviteLink({
          syncBaseUrl: deps.syncBaseUrl(),
          workspaceId,
          secret: created.secret,
          workspaceName: deps.workspaceName(),
          // Only this program's own server is reached at this computer's network address.
          localIp: isLocal ? localIp : null
        });
        freshLink = link;
        void self.reload();
        await copyLink(link);
      } catch (failure) {
        error = failureText(failure);
      } finally {
        creating = false;
      }
    },

    copyAgain(): Promise<void> {
      return freshLink === '' ? Promise.resolve() : copyLink(freshLink);
    },
    closeFreshLink(): void {
      freshLink = '';
    },

    askRemoval(id: string): void {
      confirmingId = id;
    },
    cancelRemoval(): void {
      confirmingId = '';
    },
    revokeInvitation(invitationId: string): Promise<void> {
      return revoke(() => deps.revokeInvitation(workspaceId, invitationId));
    },
    revokeAccess(accessId: string): Promise<void> {
      return revoke(() => deps.revokeAccess(workspaceId, accessId));
    },
    async changeRole(access: AccessGrant, next: string): Promise<void> {
      if (next === access.role) return;
      error = '';
      let refused = '';
      try {
        await deps.setAccessRole(workspaceId, access.id, next);
      } catch (failure) {
        refused = failureText(failure);
      }
      // Reloaded either way, so a refused change shows the current role again.
      await self.reload();
      if (refused !== '') error = refused;
    }
  };
  return self;
}

export type SharingSectionState = ReturnType<typeof createSharingSection>;
