// The moving parts of the properties panel: the draft of a property being
// added, and the stamp rows of the object's last change, refreshed on a
// clock while the panel is shown.

import type { PropertyDefinition } from '$lib/api/values';
import { createdRows, modifiedRows, type AuthoredObject, type LabelRow, type MemberDirectory } from '$lib/content/authors';
import type { Clock } from '$lib/stores/clock';

export const STAMP_REFRESH_MS = 30_000;

export function createPropertyDraft(newDraft: () => PropertyDefinition, onCreate: (draft: PropertyDefinition) => unknown) {
  let current = $state<PropertyDefinition | null>(null);
  let isEditing = $state(false);

  const draft = {
    get current(): PropertyDefinition | null {
      return current;
    },
    get isEditing(): boolean {
      return isEditing;
    },
    /** A pending draft is created first: starting another never loses it. */
    start(): PropertyDefinition {
      draft.confirm();
      const made = newDraft();
      current = made;
      isEditing = true;
      return made;
    },
    update(patch: Partial<PropertyDefinition>): void {
      if (!isEditing || !current) return;
      current = { ...current, ...patch };
    },
    confirm(): void {
      const pending = current;
      if (!pending) return;
      // Dropped before onCreate runs: a draft it starts is the newer one and stays.
      isEditing = false;
      current = null;
      void onCreate(pending);
    },
    cancel(): void {
      isEditing = false;
      current = null;
    }
  };
  return draft;
}

export type PropertyDraft = ReturnType<typeof createPropertyDraft>;

export type StampDeps = {
  clock: Clock;
  refreshStampOf(objectId: string): Promise<void>;
  objectOf(objectId: string): AuthoredObject | undefined;
  directory(): MemberDirectory;
};

/**
 * The rows "dernière modification le" and "modifié par" of one object, and
 * with them "créé le" and "créé par".
 * follow() is called with each object id shown; the object is read only once
 * its stamp was refreshed, and a refresh answered for an object no longer
 * shown is ignored. start() runs the 30-second clock and returns its stop.
 */
export function createStampRows(deps: StampDeps) {
  let nowMs = $state(deps.clock.now());
  let followed = $state('');
  let readId = $state('');
  const readObject = () => (followed !== '' && readId === followed ? deps.objectOf(followed) : undefined);

  return {
    get nowMs(): number {
      return nowMs;
    },
    get rows(): [LabelRow, LabelRow] {
      return modifiedRows(readObject() ?? null, deps.directory(), nowMs);
    },
    /** The creation rows, then the modification rows: the side panel shows both. */
    get allRows(): LabelRow[] {
      const object = readObject() ?? null;
      const directory = deps.directory();
      return [...createdRows(object, directory, nowMs), ...modifiedRows(object, directory, nowMs)];
    },
    follow(objectId: string): void {
      if (objectId === followed) return;
      followed = objectId;
      readId = '';
      if (objectId === '') return;
      void deps.refreshStampOf(objectId).finally(() => {
        if (followed === objectId) readId = objectId;
      });
    },
    start(): () => void {
      nowMs = deps.clock.now();
      const handle = deps.clock.setInterval(() => (nowMs = deps.clock.now()), STAMP_REFRESH_MS);
      return () => deps.clock.clearInterval(handle);
    }
  };
}

export type StampRows = ReturnType<typeof createStampRows>;
