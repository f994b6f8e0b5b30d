// The history client of one object: its text versions, its event log and
// the restorations, for the history screens. Every answer is applied only
// while it still belongs to the latest request of its kind, so a slow answer
// about a previous object never replaces the lists of the current one.

import { currentProfileId, failureText, invokeCommand, PageRefusal } from '../api/command';
import { getProfile } from '../api/commands/workspaces';
import { authorName, authorNames, memberDirectory, type DirectoryMember, type LocalProfile, type MemberDirectory } from '../content/authors';
import { chooseTextSource, SAFETY_VERSION_LABEL, type FullVersion, type HistoryEvent, type HistoryPoint, type VersionMeta } from './history';
import { preferencesStore } from './preferences.svelte';
import { reuseList } from './reuse';
import { createVersionPreview, type HistoryAnchor, type HistoryPreview, type HistoryPreviewText, type VersionPreview } from './version-preview.svelte';

/** What the history reads when a list failed and its answer carries no sentence of the native side's. */
export const VERSIONS_UNREACHABLE = 'Versions de texte indisponibles (serveur injoignable ?).';
export const EVENTS_UNREADABLE = 'Journal des propriétés illisible.';

export type EventRestorationPlan = { event_id: string; changes: unknown; needs_confirmation: boolean; fingerprint: string };
export type PointRestorationPlan = { fingerprint: string } & Record<string, unknown>;
export type { HistoryAnchor, HistoryPreview, HistoryPreviewText } from './version-preview.svelte';
/**
 * The part of an editor a restoration writes to: its whole content, through
 * the schema's parser, which `can` runs without writing (an editor that checks
 * its content throws there on what it cannot read).
 */
export type ContentEditor = { commands: { setContent(html: string): unknown }; can(): { setContent(html: string): boolean } };

export const WHITEBOARD_HISTORY_REFUSAL = "L'historique d'un whiteboard n'est pas encore consultable.";
export const NOT_RESTORABLE = 'Cette ligne ne se rétablit pas.';
export const NO_EDITOR = 'Aucun éditeur ouvert pour recevoir le texte.';
export const NO_TEXT_VERSION = 'Aucune version de texte à restaurer.';
export const CONTENT_REFUSED = "L'éditeur ne peut pas lire le texte de cette version.";

/** Throws unless the editor can take `html` as its whole content; nothing is written. */
function ensureReadable(editor: ContentEditor, html: string): void {
  if (!editor.can().setContent(html)) throw new PageRefusal(CONTENT_REFUSED);
}

export type VersionsStoreDeps = {
  /** Safe HTML of a version's stored state: made from bytes peers wrote, so it must pass the allow-list. */
  renderVersionHtml(data: Uint8Array): string | Promise<string>;
  /** The object type of an object the workspace knows, else undefined. */
  objectTypeOf(objectId: string): string | undefined;
  membersOf(workspaceId: string): readonly DirectoryMember[];
  readLocalProfile?: () => Promise<LocalProfile | null>;
  /** The name the local user gave themselves; the profile's stored name until it is known. */
  localName?: () => string;
  /** Where the previews show; a store of its own by default. */
  preview?: VersionPreview;
};

const bytesOf = (data: number[] | Uint8Array) => (data instanceof Uint8Array ? data : Uint8Array.from(data));

export function createVersionsStore(deps: VersionsStoreDeps) {
  // Raw lists, kept as they are when a reload reads the same rows back: the
  // timeline is then not rebuilt and the panel redraws nothing.
  let versions = $state.raw<VersionMeta[]>([]);
  let events = $state.raw<HistoryEvent[]>([]);
  let loading = $state(false);
  let error = $state<string | null>(null);
  let eventsError = $state<string | null>(null);
  let restorations = $state.raw<ReadonlyMap<string, EventRestorationPlan>>(new Map());
  let plans: EventRestorationPlan[] = [];
  const shownPreview = deps.preview ?? createVersionPreview();

  let directoryWorkspace = '';
  let localProfile = $state.raw<LocalProfile | null>(null);
  let latestLoad = { workspaceId: '', targetId: '' };
  let loudLoads = 0;

  const profileRead = (deps.readLocalProfile ?? (async () => getProfile().then((p) => (p ? { id: p.id, name: p.name } : null))))()
    .then((profile) => {
      localProfile = profile;
    })
    .catch((failure) => console.error('[versions] profil local illisible :', failure));

  const localName = deps.localName ?? (() => preferencesStore.profile.name?.trim() ?? '');
  // The profile is read once, maybe before the user named themselves: the
  // name follows the preferences, as everywhere the local user is named.
  const directory = (): MemberDirectory => {
    const members = deps.membersOf(directoryWorkspace);
    const given = localName();
    // Without a name of their own, the member list's name for them beats the profile's placeholder.
    const listed = !!localProfile && members.some((m) => m.profile_id === localProfile!.id && (m.display_name || m.username));
    const own = localProfile && (given !== '' || !listed) ? { id: localProfile.id, name: given || localProfile.name } : null;
    return memberDirectory(own, members);
  };

  function ensureHistoryViewable(objectId: string): void {
    if (deps.objectTypeOf(objectId) === 'whiteboard') throw new PageRefusal(WHITEBOARD_HISTORY_REFUSAL);
  }

  async function load(workspaceId: string, targetId: string, options: { silent?: boolean } = {}): Promise<void> {
    const silent = options.silent ?? false;
    directoryWorkspace = workspaceId;
    const mine = { workspaceId, targetId };
    latestLoad = mine;
    // An answer is applied only while its object is still the one last
    // asked for: a slower answer about the previous object would otherwise
    // put that object's lists (and restorable rows) under this one.
    const current = () => latestLoad.workspaceId === mine.workspaceId && latestLoad.targetId === mine.targetId;
    if (workspaceId === '' || targetId === '') {
      versions = [];
      events = [];
      plans = [];
      restorations = new Map();
      error = null;
      eventsError = null;
      return;
    }
    if (!silent) {
      loudLoads += 1;
      loading = true;
    }
    try {
      await Promise.all([
        invokeCommand<VersionMeta[]>('list_versions', { workspaceId, targetId }).then(
          (list) => {
            if (!current()) return;
            versions = reuseList(versions, list ?? [], (version) => version.id);
            error = null;
          },
          (failure) => {
            console.error('[versions] liste échouée :', failure);
            if (!current() || silent) return;
            versions = [];
            error = failureText(failure, VERSIONS_UNREACHABLE);
          }
        ),
        invokeCommand<HistoryEvent[]>('list_object_history_events', { objectId: targetId }).then(
          (list) => {
            if (!current()) return;
            events = reuseList(events, list ?? [], (event) => event.id);
            eventsError = null;
          },
          (failure) => {
            console.error('[versions] journal illisible pour', targetId, ':', failure);
            if (!current() || silent) return;
            events = [];
            eventsError = failureText(failure, EVENTS_UNREADABLE);
          }
        ),
        invokeCommand<EventRestorationPlan[]>('list_restorable_object_events', { objectId: targetId }).then(
          (rows) => {
            if (!current()) return;
            const next = reuseList(plans, rows ?? [], (row) => row.event_id);
            if (next === plans) return;
            plans = next;
            restorations = new Map(next.map((row) => [row.event_id, row]));
          },
          (failure) => {
            console.error('[versions] lignes rétablissables illisibles pour', targetId, ':', failure);
            if (!current() || silent) return;
            plans = [];
            restorations = new Map();
          }
        )
      ]);
    } finally {
      if (!silent) {
        loudLoads -= 1;
        loading = loudLoads > 0;
      }
    }
  }

  const anchorArgs = (anchor: HistoryAnchor | null) => ({ anchorSnapshot: anchor?.snapshot ?? null, anchorAtMs: anchor?.takenAtMs ?? null });

  async function openPoint(workspaceId: string, targetId: string, point: HistoryPoint, hasCurrentText: boolean): Promise<void> {
    ensureHistoryViewable(targetId);
    const sequence = shownPreview.begin();
    const source = chooseTextSource(versions, point, hasCurrentText);
    let text: HistoryPreviewText;
    let anchor: HistoryAnchor | null = null;
    if (source.kind === 'version') {
      const full = await invokeCommand<FullVersion>('get_version', { workspaceId, versionId: source.version.id });
      if (!shownPreview.isLatest(sequence)) return;
      const rawHtml = await deps.renderVersionHtml(bytesOf(full.data));
      if (!shownPreview.isLatest(sequence)) return;
      text = { kind: 'version', meta: full, rawHtml };
      if (full.properties_snapshot !== null && full.properties_snapshot !== undefined) {
        anchor = { snapshot: full.properties_snapshot, takenAtMs: full.created_at * 1000 };
      }
    } else text = { kind: source.kind };
    let sheet: unknown = null;
    // A refused reconstruction keeps its reason for the sheet, which says why it shows no properties.
    let sheetFailure: unknown = null;
    try {
      sheet = await invokeCommand('reconstruct_object_at', { objectId: targetId, atMs: point.atMs, ...anchorArgs(anchor) });
    } catch (failure) {
      console.error('[versions] reconstruction échouée pour', targetId, 'à', point.atMs, ':', failure);
      sheet = null;
      sheetFailure = failure;
    }
    if (!shownPreview.isLatest(sequence)) return;
    shownPreview.show({ targetId, atMs: point.atMs, entryKey: point.entryKey, text, sheet, sheetFailure, anchor });
  }

  const closePreview = () => shownPreview.closePreview();

  return {
    get versions(): readonly VersionMeta[] {
      return versions;
    },
    get events(): readonly HistoryEvent[] {
      return events;
    },
    get loading(): boolean {
      return loading;
    },
    get error(): string | null {
      return error;
    },
    get eventsError(): string | null {
      return eventsError;
    },
    get restorations(): ReadonlyMap<string, EventRestorationPlan> {
      return restorations;
    },
    get preview(): HistoryPreview | null {
      return shownPreview.preview;
    },
    /** Settles once the local profile was read (or failed to be). */
    profileRead,
    ensureHistoryViewable,
    load,
    openPoint,
    closePreview,
    contributorsLabel(contributors: readonly (string | null)[] | null | undefined): string {
      if (!contributors || contributors.length === 0) return '';
      return authorNames(contributors, directory());
    },
    versionAuthorName(profileId: string | null | undefined): string {
      return authorName(profileId, directory());
    },
    async createMilestone(workspaceId: string, targetId: string, label: string): Promise<void> {
      await invokeCommand('create_milestone_version', { workspaceId, targetId, label });
      await load(workspaceId, targetId);
    },
    async restoreInto(workspaceId: string, editor: ContentEditor | null | undefined, rename?: (title: string) => Promise<unknown>): Promise<void> {
      const shown = shownPreview.preview;
      // Never a silent return: the caller would report a restoration that did not happen.
      if (!shown || shown.text.kind !== 'version') throw new PageRefusal(NO_TEXT_VERSION);
      if (!editor) throw new PageRefusal(NO_EDITOR);
      ensureHistoryViewable(shown.targetId);
      const meta = shown.text.meta;
      // Checked before the safety version, so a text the editor refuses leaves no version behind.
      ensureReadable(editor, shown.text.rawHtml);
      await invokeCommand('create_restore_version', { workspaceId, targetId: meta.target_id, label: SAFETY_VERSION_LABEL });
      editor.commands.setContent(shown.text.rawHtml);
      if (rename && meta.title) await rename(meta.title);
      closePreview();
      await load(workspaceId, meta.target_id);
    },
    async restoreEvent(workspaceId: string, objectId: string, eventId: string): Promise<unknown> {
      const row = restorations.get(eventId);
      if (!row) throw new PageRefusal(NOT_RESTORABLE);
      try {
        return await invokeCommand('restore_object_event', { objectId, eventId, fingerprint: row.fingerprint, changedBy: await currentProfileId() });
      } finally {
        await load(workspaceId, objectId, { silent: true });
      }
    },
    async planPointRestoration(): Promise<PointRestorationPlan | null> {
      const shown = shownPreview.preview;
      if (!shown) return null;
      return invokeCommand<PointRestorationPlan>('plan_object_point_restoration', { objectId: shown.targetId, atMs: shown.atMs, ...anchorArgs(shown.anchor) });
    },
    async restorePointInto(workspaceId: string, editor: ContentEditor | null | undefined, plan: { fingerprint: string }): Promise<unknown> {
      const shown = shownPreview.preview;
      if (!shown) return null;
      ensureHistoryViewable(shown.targetId);
      const text = shown.text;
      if (text.kind === 'version' && !editor) throw new PageRefusal(NO_EDITOR);
      if (text.kind === 'version') ensureReadable(editor!, text.rawHtml);
      try {
        let notBeforeMs: number | null = null;
        // The safety version comes before anything changes, the properties
        // before the text: a refused restoration leaves the text as it was.
        if (text.kind === 'version') {
          const safety = await invokeCommand<VersionMeta>('create_restore_version', { workspaceId, targetId: shown.targetId, label: SAFETY_VERSION_LABEL });
          notBeforeMs = (safety.created_at + 1) * 1000;
        }
        const outcome = await invokeCommand('restore_object_to_point', {
          objectId: shown.targetId,
          atMs: shown.atMs,
          ...anchorArgs(shown.anchor),
          fingerprint: plan.fingerprint,
          notBeforeMs,
          changedBy: await currentProfileId()
        });
        if (text.kind === 'version') editor!.commands.setContent(text.rawHtml);
        closePreview();
        return outcome;
      } finally {
        await load(workspaceId, shown.targetId, { silent: true });
      }
    },
    async deleteVersion(workspaceId: string, versionId: string): Promise<void> {
      await invokeCommand('delete_version', { workspaceId, versionId });
      const shown = shownPreview.preview;
      if (shown?.text.kind === 'version' && shown.text.meta.id === versionId) closePreview();
      versions = versions.filter((version) => version.id !== versionId);
    }
  };
}

export type VersionsStore = ReturnType<typeof createVersionsStore>;
