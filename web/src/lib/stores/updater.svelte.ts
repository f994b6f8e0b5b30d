// What the page knows of a newer version of the program, and its download.
//
// The shell's self-updater answers `plugin:updater|check` with null (no newer
// version) or {rid, version, ...}: `rid` is the shell's handle of the update
// it found. `plugin:updater|download_and_install` {rid} downloads, verifies
// and installs that update, sending its progress meanwhile as the event
// "updater-download" with the payload {event: "Started", data: {contentLength}}
// (the size may be absent), {event: "Progress", data: {chunkLength}} or
// {event: "Finished"}, and answers once installed; `plugin:process|restart`
// then starts the new version. Page-wide state on the page's single thread.
//
// idle → available → downloading → installing → restart; a failure while
// downloading or installing gives error, from which installUpdate retries the
// same update and checkForUpdate goes back to idle or available.

import { listen } from '../api/bridge';
import { invokeCommand, lineWithReason } from '../api/command';
import { showToast } from '../ui/toasts.svelte';

export type UpdateStatus = 'idle' | 'available' | 'downloading' | 'installing' | 'error';
export type FoundUpdate = { rid: number; version: string };
export type DownloadEvent =
  | { event: 'Started'; data?: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export const UPDATER_DOWNLOAD_EVENT = 'updater-download';
export const UPDATE_FAILED_MESSAGE = 'La mise à jour a échoué';

export type UpdaterDeps = {
  check(): Promise<FoundUpdate | null>;
  /** Resolves once installed; `onEvent` receives the download's events meanwhile. */
  downloadAndInstall(update: FoundUpdate, onEvent: (event: DownloadEvent) => void): Promise<void>;
  restart(): Promise<void>;
};

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;
const sizeOf = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0);

/** The check's answer; a reply that names no version is a failure, not "nothing newer". */
export function readFoundUpdate(reply: unknown): FoundUpdate | null {
  if (reply === null || reply === undefined) return null;
  if (!isRecord(reply) || typeof reply.version !== 'string' || reply.version === '' || typeof reply.rid !== 'number') {
    throw new Error(`réponse du vérificateur illisible : ${JSON.stringify(reply)}`);
  }
  return { rid: reply.rid, version: reply.version };
}

/** A download event as the shell sends it; anything else is ignored. */
export function readDownloadEvent(payload: unknown): DownloadEvent | null {
  if (!isRecord(payload)) return null;
  const data = isRecord(payload.data) ? payload.data : {};
  switch (payload.event) {
    case 'Started':
      return { event: 'Started', data: { contentLength: sizeOf(data.contentLength) } };
    case 'Progress':
      return { event: 'Progress', data: { chunkLength: sizeOf(data.chunkLength) } };
    case 'Finished':
      return { event: 'Finished' };
    default:
      return null;
  }
}

export function createUpdaterStore(deps: UpdaterDeps) {
  // A failed check is said once per run: without a network it fails at
  // every start and every period, and the log would fill with one line.
  let checkFailureSaid = false;
  let status = $state<UpdateStatus>('idle');
  let availableVersion = $state<string | null>(null);
  let downloadProgress = $state(0);
  let pending: FoundUpdate | null = null;

  const busy = () => status === 'downloading' || status === 'installing';

  const self = {
    get status(): UpdateStatus {
      return status;
    },
    get availableVersion(): string | null {
      return availableVersion;
    },
    get downloadProgress(): number {
      return downloadProgress;
    },

    async checkForUpdate(): Promise<void> {
      if (busy()) return;
      let found: FoundUpdate | null;
      try {
        found = await deps.check();
      } catch (error) {
        if (!checkFailureSaid) console.warn(`[updates] vérification de mise à jour impossible : ${error instanceof Error ? error.message : String(error)}`);
        checkFailureSaid = true;
        return;
      }
      // An installation started while the check was out keeps its update.
      if (busy()) return;
      pending = found;
      availableVersion = found?.version ?? null;
      status = found ? 'available' : 'idle';
    },

    async installUpdate(): Promise<void> {
      if (!pending || busy()) return;
      const update = pending;
      status = 'downloading';
      downloadProgress = 0;
      let total = 0;
      let received = 0;
      const follow = (event: DownloadEvent) => {
        if (status !== 'downloading') return;
        if (event.event === 'Started') total = sizeOf(event.data?.contentLength);
        else if (event.event === 'Progress') {
          received += sizeOf(event.data.chunkLength);
          downloadProgress = total > 0 ? Math.min(1, received / total) : 0;
        } else {
          downloadProgress = 1;
          status = 'installing';
        }
      };
      try {
        await deps.downloadAndInstall(update, follow);
        if (status === 'downloading') follow({ event: 'Finished' });
        await deps.restart();
      } catch (error) {
        // The update stays pending: installUpdate retries it without a new check.
        status = 'error';
        console.warn('[updates] échec de la mise à jour :', error);
        showToast(lineWithReason(UPDATE_FAILED_MESSAGE, error), 'error');
      }
    }
  };
  return self;
}

export type UpdaterStore = ReturnType<typeof createUpdaterStore>;

/** The shell's self-updater and process service, through the command bridge. */
export const shellUpdater: UpdaterDeps = {
  check: async () => readFoundUpdate(await invokeCommand<unknown>('plugin:updater|check')),
  async downloadAndInstall(update, onEvent) {
    const stop = await listen(UPDATER_DOWNLOAD_EVENT, (payload) => {
      const event = readDownloadEvent(payload);
      if (event) onEvent(event);
    });
    try {
      await invokeCommand<null>('plugin:updater|download_and_install', { rid: update.rid });
    } finally {
      stop();
    }
  },
  restart: async () => void (await invokeCommand<null>('plugin:process|restart'))
};

export const updaterStore: UpdaterStore = createUpdaterStore(shellUpdater);
