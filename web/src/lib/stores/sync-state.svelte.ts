// The page's side of a workspace's metadata traffic: per workspace its remote
// status and the user's role (read-only and administration rules), the sync
// round and the push debounced after local changes; the refresh cycle that
// reloads every store of the open workspace, and the one-second poll that
// drives rounds (workspace on a server) or watches the guests' revision
// (workspace hosted here). Single page thread: the guards below are about
// awaits that interleave, never about threads.
//
// The stores build on this module (they guard and push through it), so it
// imports none of them: `active`, above them all, wires in the open
// workspace's id and what a refresh reloads.

import { commandsSent, refusalText, type AnsweredChange, type AppliedChanges } from '../api/command';
import { localMetadataRevision, peerMetadataRevision, syncWorkspaceMetadata, type SyncIdentity } from '../api/commands/sync';
import { syncStatusOf, type ConnectionStatus, type MetadataSyncResult } from '../api/connection';
import { READ_ONLY_COPY, setContentCacheAccess } from '../content/cache';
import { contentDownloader } from '../content/download';
import { canEditRole, contentPurge } from '../content/purge.svelte';
import { showToast } from '../ui/toasts.svelte';
import { systemClock, type Clock, type TimerHandle } from './clock';
import { preferencesStore } from './preferences.svelte';
import { workspaceRegistry } from './workspaces.svelte';

/** 'pending': the server is reached but changes made here still wait to be sent. */
export type RemoteStatus = ConnectionStatus | 'syncing' | 'unauthorized' | 'pending';

/** Changes queued on this machine that the last round could not send, and why. */
/** `unreached`: the round had no answer of the server itself (a network down, a gateway's or a portal's page). */
export type UnsentChanges = { count: number; reason: 'server' | 'viewer'; unreached?: boolean };

export const PUSH_DELAY_MS = 800;
export const POLL_INTERVAL_MS = 1000;
/** Every this many ticks the round is a full pull (the first tick included). */
export const FORCED_TICK_EVERY = 30;
/** A forced tick due while the user types waits until the typing has rested this long. */
export const TYPING_REST_MS = 2000;
export const READ_ONLY_TOAST_GAP_MS = 4000;
export const SLOW_CYCLE_MS = 1500;

const ROLE_KEY_PREFIX = 'ombrel.role.';
/** "Compris" on the notice of a revoked access: it belongs to that access, and goes with it. */
export const REVOKED_ACKNOWLEDGED_KEY_PREFIX = 'ombrel.revoked.acknowledged.';

type RoleStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export type SyncDeps = {
  isRemote(workspaceId: string): boolean;
  identity(): SyncIdentity;
  activeId(): string;
  refresh(workspaceId: string): Promise<void>;
  purge: Pick<typeof contentPurge, 'afterRole' | 'forget'>;
  downloader: Pick<typeof contentDownloader, 'onSynced'>;
  storage(): RoleStorage | undefined;
  clock: Clock;
  toast(message: string): void;
};

export function createRemoteWorkspaceSync(deps: SyncDeps) {
  let statuses = $state<Record<string, RemoteStatus>>({});
  // `undefined`: no role set in this page; `null` is a role set to unknown.
  let roles = $state<Record<string, string | null>>({});
  let unsent = $state<Record<string, UnsentChanges | null>>({});
  // The copy's own sentence for the last round it refused (a file moved, a
  // disk full): no server was out of reach, and the dot says what was.
  let failures = $state<Record<string, string | null>>({});
  const noteFailure = (workspaceId: string, sentence: string | null) => {
    if ((failures[workspaceId] ?? null) !== sentence) failures = { ...failures, [workspaceId]: sentence };
  };
  const lastOutcome = new Map<string, RemoteStatus>();
  const inFlight = new Set<string>();
  const pushTimers = new Map<string, TimerHandle>();
  let lastGuardToast: number | null = null;

  const setStatus = (workspaceId: string, status: RemoteStatus) => {
    if (statuses[workspaceId] !== status) statuses = { ...statuses, [workspaceId]: status };
  };

  const storedRole = (workspaceId: string): string | null => {
    try {
      return deps.storage()?.getItem(ROLE_KEY_PREFIX + workspaceId) ?? null;
    } catch {
      return null;
    }
  };

  const self = {
    isRemote(workspaceId: string): boolean {
      return workspaceId !== '' && deps.isRemote(workspaceId);
    },
    myRole(workspaceId: string): string | null {
      if (workspaceId === '') return null;
      if (workspaceId in roles) return roles[workspaceId];
      return storedRole(workspaceId);
    },
    /**
     * A role a round told, or the copy's refusal of an edit as a reader's:
     * kept, then what the new role may not keep is purged. Text typed here
     * before the copy knew the role goes with the purge: the page it
     * vanished from says why.
     */
    async takeRole(workspaceId: string, role: string | null): Promise<void> {
      const previousRole = self.myRole(workspaceId);
      self.setMyRole(workspaceId, role);
      const dropped = await deps.purge.afterRole(workspaceId, previousRole, role);
      if (dropped && workspaceId === deps.activeId()) self.guardReadOnly();
    },
    setMyRole(workspaceId: string, role: string | null): void {
      roles = { ...roles, [workspaceId]: role };
      try {
        const storage = deps.storage();
        if (role === null) storage?.removeItem(ROLE_KEY_PREFIX + workspaceId);
        else storage?.setItem(ROLE_KEY_PREFIX + workspaceId, role);
      } catch {
        // The role stays in memory; the next start reads it from the first round.
      }
    },
    forget(workspaceId: string): void {
      if (workspaceId in roles) {
        const { [workspaceId]: _role, ...rest } = roles;
        roles = rest;
      }
      if (workspaceId in statuses) {
        const { [workspaceId]: _status, ...rest } = statuses;
        statuses = rest;
      }
      lastOutcome.delete(workspaceId);
      if (workspaceId in unsent) {
        const { [workspaceId]: _unsent, ...rest } = unsent;
        unsent = rest;
      }
      try {
        const storage = deps.storage();
        storage?.removeItem(ROLE_KEY_PREFIX + workspaceId);
        // A later access (a rejoin) revoked in turn is told again.
        storage?.removeItem(REVOKED_ACKNOWLEDGED_KEY_PREFIX + workspaceId);
      } catch {
        // Nothing more to forget.
      }
      deps.purge.forget(workspaceId);
    },
    isReadOnly(workspaceId: string): boolean {
      if (!self.isRemote(workspaceId)) return false;
      return statuses[workspaceId] === 'revoked' || !canEditRole(self.myRole(workspaceId));
    },
    isViewer(workspaceId: string): boolean {
      return self.isReadOnly(workspaceId);
    },
    canAdminister(workspaceId: string): boolean {
      if (!self.isRemote(workspaceId)) return true;
      if (self.isRevoked(workspaceId)) return false;
      const role = self.myRole(workspaceId);
      return role === 'owner' || role === 'admin';
    },
    get activeReadOnly(): boolean {
      return self.isReadOnly(deps.activeId());
    },
    get activeIsViewer(): boolean {
      return self.isReadOnly(deps.activeId());
    },
    get activeStructureLocked(): boolean {
      return self.isReadOnly(deps.activeId());
    },
    get activeCanAdminister(): boolean {
      return self.canAdminister(deps.activeId());
    },
    get activeIsRevoked(): boolean {
      return self.isRevoked(deps.activeId());
    },
    status(workspaceId: string): RemoteStatus | undefined {
      return statuses[workspaceId];
    },
    /** Whether the last round found the server unreachable (changes waiting or not). */
    unreachable(workspaceId: string): boolean {
      const status = statuses[workspaceId];
      return status === 'offline' || (status === 'pending' && unsent[workspaceId]?.unreached === true);
    },
    /** What the last round left unsent, or null. */
    unsent(workspaceId: string): UnsentChanges | null {
      return unsent[workspaceId] ?? null;
    },
    /** The copy's sentence for why its last round failed, or null. */
    failure(workspaceId: string): string | null {
      return failures[workspaceId] ?? null;
    },
    setRemoteStatus(workspaceId: string, status: RemoteStatus): void {
      setStatus(workspaceId, status);
    },
    isRevoked(workspaceId: string): boolean {
      return statuses[workspaceId] === 'revoked';
    },
    markRevoked(workspaceId: string): void {
      if (workspaceId === '') return;
      setStatus(workspaceId, 'revoked');
      lastOutcome.set(workspaceId, 'revoked');
    },
    markOutdated(workspaceId: string, reason: string): void {
      if (workspaceId === '') return;
      setStatus(workspaceId, reason === 'client_outdated' ? 'outdated_client' : 'outdated_server');
    },
    schedulePush(workspaceId: string): void {
      if (!self.isRemote(workspaceId)) return;
      const pending = pushTimers.get(workspaceId);
      if (pending !== undefined) deps.clock.clearTimeout(pending);
      pushTimers.set(
        workspaceId,
        deps.clock.setTimeout(() => {
          pushTimers.delete(workspaceId);
          void self.sync(workspaceId);
        }, PUSH_DELAY_MS)
      );
    },
    async sync(workspaceId: string, options: { force?: boolean } = {}): Promise<MetadataSyncResult | null> {
      if (!self.isRemote(workspaceId)) return null;
      const before = statuses[workspaceId];
      if (before === 'outdated_client' || before === 'revoked') return null;
      const outdatedServer = before === 'outdated_server';
      const force = options.force === true;
      if (outdatedServer && !force) return null;
      if (inFlight.has(workspaceId)) return null;
      inFlight.add(workspaceId);
      if (!outdatedServer) setStatus(workspaceId, 'syncing');
      try {
        const result = await syncWorkspaceMetadata(workspaceId, deps.identity(), force);
        noteFailure(workspaceId, null);
        const waits = noteUnsent(workspaceId, result);
        for (const sentence of result.refused ?? []) deps.toast(sentence);
        const mapped = syncStatusOf(result);
        // A workspace its server does not hold now is said so, changes waiting or not.
        if (mapped !== 'connected' && (!waits || mapped === 'unknown_workspace')) {
          setStatus(workspaceId, mapped);
          lastOutcome.set(workspaceId, mapped);
          return result;
        }
        // A pull that did not reach the server and applied nothing brought
        // no role: the one the copy was told stands (an empty one would make
        // it read-only and purge its unsent content), and the next round that
        // reaches the server counts as the first since.
        if (waits && result.unreached === true && !result.changed) {
          setStatus(workspaceId, 'pending');
          lastOutcome.set(workspaceId, 'offline');
          return result;
        }
        // Changes that wait do not stop what the pull brought from being shown.
        setStatus(workspaceId, waits ? 'pending' : 'connected');
        const firstConnected = lastOutcome.get(workspaceId) !== 'connected';
        lastOutcome.set(workspaceId, 'connected');
        // Every round tells the role, changed data or not: a member lowered
        // to reader, or raised back, is told so without waiting for data.
        const previousRole = self.myRole(workspaceId);
        const role = result.role ?? null;
        if (result.changed || role !== previousRole) await self.takeRole(workspaceId, role);
        if (result.changed) {
          console.debug(`[sync métadonnées] ${workspaceId} : ${result.applied_entity_count} entités (rôle : ${role ?? 'complet'})`);
          if (workspaceId === deps.activeId()) await deps.refresh(workspaceId);
        }
        tellDownloader(workspaceId, firstConnected, result.changed === true);
        return result;
      } catch (error) {
        const failed: RemoteStatus = isTokenRefusal(error) ? 'unauthorized' : 'offline';
        if (!outdatedServer) {
          setStatus(workspaceId, failed);
          lastOutcome.set(workspaceId, failed);
        }
        noteFailure(workspaceId, failed === 'offline' ? refusalText(error) : null);
        console.error('[sync métadonnées]', workspaceId, error);
        return null;
      } finally {
        inFlight.delete(workspaceId);
      }
    },
    /** True, after a toast at most every 4,000 ms, when the open workspace may not be changed. */
    guardReadOnly(): boolean {
      const workspaceId = deps.activeId();
      if (!self.isReadOnly(workspaceId)) return false;
      const now = deps.clock.now();
      if (lastGuardToast === null || now - lastGuardToast > READ_ONLY_TOAST_GAP_MS) {
        lastGuardToast = now;
        deps.toast(
          statuses[workspaceId] === 'revoked'
            ? 'Votre accès à ce workspace a été révoqué : la copie locale est en lecture seule.'
            : READ_ONLY_COPY
        );
      }
      return true;
    },
    scheduleMetadataPush(): void {
      self.schedulePush(deps.activeId());
    }
  };

  /** Keeps what the round left unsent; true when changes wait. */
  function noteUnsent(workspaceId: string, result: MetadataSyncResult): boolean {
    const count = result.unsent ?? 0;
    const reason = result.waiting ?? null;
    const now = result.blocked === null && count > 0 && reason !== null ? { count, reason, unreached: result.unreached === true } : null;
    const before = unsent[workspaceId] ?? null;
    if (before?.count !== now?.count || before?.reason !== now?.reason || before?.unreached !== now?.unreached)
      unsent = { ...unsent, [workspaceId]: now };
    return now !== null;
  }

  function tellDownloader(workspaceId: string, firstConnected: boolean, changed: boolean): void {
    if (workspaceId !== deps.activeId()) return;
    const stillActive = () => {
      const status = statuses[workspaceId];
      return deps.activeId() === workspaceId && (status === 'connected' || status === 'syncing' || status === 'pending');
    };
    // Downloads run in the background; the round does not wait for them.
    deps.downloader.onSynced(workspaceId, firstConnected, changed, stillActive).catch((error: unknown) => {
      console.error('[téléchargement du contenu]', workspaceId, error);
    });
  }

  return self;
}

// The native side's refusal of the workspace's token, "401 : token invalide
// ou révoqué": its sentence starts with the status. A "401" elsewhere in a
// failure (an id, a path, a port) says nothing of the token.
function isTokenRefusal(error: unknown): boolean {
  return refusalText(error)?.trimStart().startsWith('401 ') === true;
}

export type RemoteWorkspaceSync = ReturnType<typeof createRemoteWorkspaceSync>;

// ---- refresh cycle and poll --------------------------------------------------

/** The surface open in the workspace, as far as the refresh reloads it. */
export type RefreshSurface = { kind: string; id?: string };

/** What the reload of the loaded Types read: those Types, and the object whose values it read too (null: none). */
export type LoadedTypesRead = { typeIds: readonly string[]; valuesOf: string | null };

/** What one refresh cycle reloads, in its order. */
export type RefreshSteps = {
  reloadTree(): Promise<void>;
  loadTypes(): Promise<void>;
  reloadAll(): Promise<void>;
  reloadLoadedTypes(): Promise<LoadedTypesRead>;
  loadTags(): Promise<void>;
  surface(): RefreshSurface;
  /** `withValues` false: the cycle has just read the object's values. */
  loadObjectDetails(objectId: string, withValues: boolean): Promise<unknown>;
  loadType(typeId: string): Promise<void>;
  loadTrash(): Promise<void>;
  loadMembers(workspaceId: string): Promise<void>;
  loadProject(): Promise<void>;
  checkTypeSuggestions(): Promise<void>;
};

export type RefreshDeps = {
  steps: RefreshSteps;
  clock: Clock;
  isRemote(workspaceId: string): boolean;
  sync(workspaceId: string, options: { force: boolean }): Promise<unknown>;
  peerRevision(): Promise<number>;
  /** The revision every metadata change of the open workspace bumps, wherever it was made. */
  localRevision(): Promise<number>;
};

type CycleStep = { label: string; run: () => Promise<unknown> };

/** The nine steps of a refresh cycle, in their order, each awaited and timed under its label. */
function refreshCycle(steps: RefreshSteps, workspaceId: string): (CycleStep | (() => CycleStep))[] {
  // The surface's step reads again only what the loaded Types' step did not:
  // nothing changes between the two that the cycle would not read next time.
  let read: LoadedTypesRead = { typeIds: [], valuesOf: null };
  return [
    { label: 'tree', run: () => steps.reloadTree() },
    { label: 'types', run: () => steps.loadTypes() },
    { label: 'objects', run: () => steps.reloadAll() },
    { label: 'loadedTypes', run: async () => void (read = await steps.reloadLoadedTypes()) },
    { label: 'tags', run: () => steps.loadTags() },
    () => {
      const surface = steps.surface();
      return {
        label: `surface:${surface.kind}`,
        run: async () => {
          if (surface.kind === 'object' && surface.id) await steps.loadObjectDetails(surface.id, read.valuesOf !== surface.id);
          else if (surface.kind === 'objectType' && surface.id && !read.typeIds.includes(surface.id)) await steps.loadType(surface.id);
          else if (surface.kind === 'trash') await steps.loadTrash();
        }
      };
    },
    { label: 'members', run: () => steps.loadMembers(workspaceId) },
    { label: 'project', run: () => steps.loadProject() },
    { label: 'typeSuggestions', run: () => steps.checkTypeSuggestions() }
  ];
}

export function createMetadataRefresh(deps: RefreshDeps) {
  let generation = $state(0);
  let referencesGeneration = $state(0);
  // The local revision read at the start of the last complete cycle: what
  // the stores hold is at least as new, so a forced tick that finds it
  // unchanged has nothing to read again (a workspace of 100,000 objects
  // would otherwise be read whole every 30 s, and right after its opening).
  // `calls`: how many calls the page had sent when that cycle ended.
  let lastRead: { workspaceId: string; revision: number; calls: number } | null = null;
  // Whether a change was taken as read since the last cycle: the next forced
  // tick, which then reads nothing, still moves the generation, so that what
  // is asked again at each refresh (a view's filtered query, the links to an
  // object) is asked again when it would have been after that change.
  let takenAsRead = false;
  let running: Promise<void> | null = null;
  // When this user last typed in a page: each stored update of a page moves
  // the local revision, so the forced tick after typing reads the whole
  // workspace, whose reading held the page for a third of a second at
  // 100,000 objects, keys typed meanwhile included.
  let typedAt = Number.NEGATIVE_INFINITY;

  const readRevision = async (): Promise<number | null> => {
    try {
      return await deps.localRevision();
    } catch (error) {
      console.error('[sync métadonnées] révision locale', error);
      return null;
    }
  };
  /** Whether anything changed since the last complete cycle read the workspace (once a cycle under way is over). */
  const changedSinceRead = async (workspaceId: string): Promise<boolean> => {
    while (running) await running.catch(() => {});
    const read = lastRead;
    if (read?.workspaceId !== workspaceId) return true;
    const revision = await readRevision();
    return revision === null || revision !== read.revision;
  };

  async function runCycle(workspaceId: string): Promise<void> {
    const { steps, clock } = deps;
    // A cycle that does not end (the stores emptied before it, a step
    // failing) leaves nothing that a forced tick could skip on.
    lastRead = null;
    takenAsRead = false;
    const revision = await readRevision();
    const started = clock.now();
    const timings: { label: string; ms: number }[] = [];
    for (const planned of refreshCycle(steps, workspaceId)) {
      // The surface step is named and chosen when it comes, after the tags.
      const { label, run } = typeof planned === 'function' ? planned() : planned;
      const at = clock.now();
      await run();
      timings.push({ label, ms: Math.round(clock.now() - at) });
    }
    const total = Math.round(clock.now() - started);
    if (total > SLOW_CYCLE_MS) {
      const slowest = timings
        .filter((timing) => timing.ms > 0)
        .sort((a, b) => b.ms - a.ms)
        .map((timing) => `${timing.label} ${timing.ms}ms`)
        .join(', ');
      console.warn(`[sync métadonnées] cycle lent : ${total}ms — ${slowest}. Le pair ne voit une mutation qu'au bout d'un cycle complet.`);
    }
    generation += 1;
    lastRead = revision === null ? null : { workspaceId, revision, calls: commandsSent() };
  }

  const self = {
    get generation(): number {
      return generation;
    },
    get referencesGeneration(): number {
      return referencesGeneration;
    },
    /** This user typed in a page: a forced tick waits for the typing to rest. */
    noteTyping(): void {
      typedAt = deps.clock.now();
    },
    notifyLocalReindex(): void {
      referencesGeneration += 1;
    },
    /**
     * Changes the stores made here and applied: each one whose own writes
     * start at the revision last read, and was sent after that read ended
     * (so none of its answers can have undone what the store applied), moves
     * the read revision to where it left it. A change no store applied is
     * never handed here, so it, like one made elsewhere, leaves a gap that
     * stops the read revision, and the next forced tick reads the workspace.
     */
    noteApplied(changes: readonly AnsweredChange[]): void {
      if (running) return;
      for (const change of [...changes].sort((a, b) => a.from - b.from)) {
        const read = lastRead;
        if (!read || change.workspaceId !== read.workspaceId || change.sent < read.calls) continue;
        if (change.from === read.revision) {
          lastRead = { ...read, revision: change.to };
          takenAsRead = true;
        }
      }
    },
    async refresh(workspaceId: string): Promise<void> {
      const cycle = runCycle(workspaceId);
      running = cycle;
      try {
        await cycle;
      } finally {
        if (running === cycle) running = null;
      }
    },
    /** One tick now, then one every second; returns the stop function. */
    startPolling(workspaceId: string): () => void {
      if (workspaceId === '') return () => {};
      let ticks = 0;
      let lastPeerRevision = 0;
      let busy = false;
      let forcedDue = false;
      const tick = async () => {
        if (busy) return;
        busy = true;
        const due = ticks % FORCED_TICK_EVERY === 0;
        forcedDue ||= due;
        ticks += 1;
        try {
          if (deps.isRemote(workspaceId)) {
            // A guest's forced round is how it leaves a stop (a server said
            // outdated, a back-off) and its pages' typing moves no metadata
            // revision: it keeps its time, however long the user types.
            await deps.sync(workspaceId, { force: due });
          } else {
            const forced = forcedDue && deps.clock.now() - typedAt >= TYPING_REST_MS;
            if (forced) forcedDue = false;
            // Guests' changes move the peer revision; a change made in
            // another window only the local one, which forced ticks read.
            const revision = await deps.peerRevision();
            const moved = revision !== lastPeerRevision;
            lastPeerRevision = revision;
            if (moved || forced) {
              if (await changedSinceRead(workspaceId)) await self.refresh(workspaceId);
              else if (takenAsRead) {
                takenAsRead = false;
                generation += 1;
              }
            }
          }
        } catch (error) {
          console.error('[sync métadonnées] tick', workspaceId, error);
        } finally {
          busy = false;
        }
      };
      void tick();
      const handle = deps.clock.setInterval(() => void tick(), POLL_INTERVAL_MS);
      return () => deps.clock.clearInterval(handle);
    }
  };
  return self;
}

export type MetadataRefresh = ReturnType<typeof createMetadataRefresh>;

// ---- the page's instances -----------------------------------------------------

/** What the page's instances read of the stores built on this module. */
export type OpenWorkspaceWiring = { activeId(): string; steps: RefreshSteps };

const nothing = async (): Promise<void> => {};
// Until `active` is wired no workspace can have been opened: no id, nothing to reload.
let wiring: OpenWorkspaceWiring = {
  activeId: () => '',
  steps: {
    reloadTree: nothing,
    loadTypes: nothing,
    reloadAll: nothing,
    reloadLoadedTypes: async () => ({ typeIds: [], valuesOf: null }),
    loadTags: nothing,
    surface: () => ({ kind: 'none' }),
    loadObjectDetails: nothing,
    loadType: nothing,
    loadTrash: nothing,
    loadMembers: nothing,
    loadProject: nothing,
    checkTypeSuggestions: nothing
  }
};

/** Called once by `active`, which holds the open workspace and sits above every store. */
export function wireOpenWorkspace(wired: OpenWorkspaceWiring): void {
  wiring = wired;
}

/** The id of the open and ready workspace, empty while none is. */
export const activeWorkspaceId = (): string => wiring.activeId();

const isRegistryRemote = (workspaceId: string): boolean => {
  const entry = workspaceRegistry.workspaces.find((workspace) => workspace.id === workspaceId);
  return typeof entry?.serverUrl === 'string' && entry.serverUrl !== '';
};

export const remoteWorkspaceSync: RemoteWorkspaceSync = createRemoteWorkspaceSync({
  isRemote: isRegistryRemote,
  identity: () => {
    const { username, name, email } = preferencesStore.profile;
    return { username, displayName: name, email };
  },
  activeId: activeWorkspaceId,
  refresh: (workspaceId) => metadataRefresh.refresh(workspaceId),
  purge: contentPurge,
  downloader: contentDownloader,
  storage: () => globalThis.localStorage,
  clock: systemClock,
  toast: (message) => showToast(message, 'info')
});

export const metadataRefresh: MetadataRefresh = createMetadataRefresh({
  get steps() {
    return wiring.steps;
  },
  clock: systemClock,
  isRemote: (workspaceId) => remoteWorkspaceSync.isRemote(workspaceId),
  sync: (workspaceId, options) => remoteWorkspaceSync.sync(workspaceId, options),
  peerRevision: () => peerMetadataRevision(),
  localRevision: () => localMetadataRevision()
});

export const guardReadOnly = (): boolean => remoteWorkspaceSync.guardReadOnly();
/**
 * After each change the stores made: pushed to the server; `applied`, the
 * changes a store asked revisions for and applied whole, taken as read here.
 */
export const scheduleMetadataPush = (applied?: AppliedChanges): void => {
  remoteWorkspaceSync.scheduleMetadataPush();
  if (applied) metadataRefresh.noteApplied(applied.changes);
};

// The content cache asks the same questions of a workspace.
setContentCacheAccess({
  isRemote: (workspaceId) => remoteWorkspaceSync.isRemote(workspaceId),
  isReadOnly: (workspaceId) => remoteWorkspaceSync.isReadOnly(workspaceId),
  // The copy knows the role from an earlier round that the page missed: the
  // page takes it as from a round, its purge included.
  readerFound: (workspaceId) => void remoteWorkspaceSync.takeRole(workspaceId, 'viewer'),
  // Every document's refusal and the round's purge say it through one guard: once, not once each.
  tellReadOnly: () => void remoteWorkspaceSync.guardReadOnly(),
  rebuild: (workspaceId) => contentPurge.rebuild(workspaceId)
});
