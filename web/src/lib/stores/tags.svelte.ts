// The tags of the open workspace and which tags each object carries, for the
// tag chips and picker of the object screens. The list stays sorted by name
// (lower case, locale order; names equal but for case keep their listed
// order). After every change the object's change stamp is refreshed and a
// metadata push is asked for.

import { attemptCommand } from '../api/command';
import { attachTag, createTag, detachTag, listTags, listTagsByObject, setTagColor } from '../api/commands/tags';
import type { TagRecord } from '../api/records';
import { reportCommandError } from '../ui/toasts.svelte';
import { answerOrder } from './answer-order';
import { recordChains } from './in-order';
import { reuse } from './reuse';
import { guardReadOnly, scheduleMetadataPush } from './sync-state.svelte';
import { workspaceStore } from './workspace.svelte';

const collator = new Intl.Collator();
const byName = (a: TagRecord, b: TagRecord) => collator.compare(a.name.toLowerCase(), b.name.toLowerCase());
/** A stable sort: equal names keep the order they came in. */
const sortedTags = (tags: readonly TagRecord[]): TagRecord[] => [...tags].sort(byName);

export type TagStoreDeps = {
  noteLocalModification(objectId: string): void;
  schedulePush(): void;
  /** True, after saying so, when the open workspace may not be changed. */
  guardReadOnly(): boolean;
};

export function createTagStore(deps: TagStoreDeps) {
  let tags = $state.raw<TagRecord[]>([]);
  let tagsByObject = $state.raw<Record<string, string[]>>({});
  let loaded = $state(false);

  const byId = (id: string) => tags.find((tag) => tag.id === id);
  const inOrder = recordChains();

  // Which tag an object carries, as of when the read or change that told it
  // was sent; a load tells of every object's tags.
  const order = answerOrder<'carried'>();
  const carriedKey = (objectId: string, tagId: string) => `${objectId}\u0000${tagId}`;
  /** Marks the object's tag as told by what was sent at `at`; false when something sent later told it already. */
  const tellCarried = (objectId: string, tagId: string, at: number): boolean => order.take('carried', carriedKey(objectId, tagId), at);
  /** The mapping a load read, with each tag changed after it was asked as the store holds it. */
  const mappingAfter = (read: Record<string, string[]>, asked: number): Record<string, string[]> => {
    const changed = order.takenAfter('carried', asked);
    if (changed.length === 0) return read;
    const mapping = { ...read };
    for (const key of changed) {
      const [objectId, tagId] = key.split('\u0000');
      const carried = (tagsByObject[objectId] ?? []).includes(tagId);
      const listed = mapping[objectId] ?? [];
      if (carried && !listed.includes(tagId)) mapping[objectId] = [...listed, tagId];
      else if (!carried && listed.includes(tagId)) mapping[objectId] = listed.filter((id) => id !== tagId);
    }
    return mapping;
  };

  const store = {
    get all(): readonly TagRecord[] {
      return tags;
    },
    get loaded(): boolean {
      return loaded;
    },
    byId,
    tagsOf(objectId: string): TagRecord[] {
      const found: TagRecord[] = [];
      for (const id of tagsByObject[objectId] ?? []) {
        const tag = byId(id);
        if (tag) found.push(tag);
      }
      return sortedTags(found);
    },
    suggestionsFor(objectId: string, query: string): TagRecord[] {
      const carried = new Set(tagsByObject[objectId] ?? []);
      const wanted = query.trim().toLowerCase();
      return tags.filter((tag) => !carried.has(tag.id) && (wanted === '' || tag.name.toLowerCase().includes(wanted)));
    },
    nameIsTaken(name: string): boolean {
      const wanted = name.trim().toLowerCase();
      return tags.some((tag) => tag.name.toLowerCase() === wanted);
    },
    async load(): Promise<void> {
      const asked = order.send();
      const outcome = await attemptCommand(async () => ({ list: await listTags(), mapping: await listTagsByObject() }));
      if (!outcome.ok) return reportCommandError(outcome.error, 'Chargement des tags impossible.', 'info');
      // A load asked before the one taken last knows less of the objects' tags.
      if (!order.tellsMore('carried', asked)) return;
      // Read back unchanged, they stay the values held: nothing showing them runs again.
      tags = reuse(tags, sortedTags(outcome.value.list));
      tagsByObject = reuse(tagsByObject, mappingAfter(outcome.value.mapping, asked));
      order.takeWhole('carried', asked);
      loaded = true;
    },
    async ensureLoaded(): Promise<void> {
      if (!loaded) await store.load();
    },
    async attach(objectId: string, tagId: string): Promise<void> {
      if (deps.guardReadOnly()) return;
      const at = order.send();
      const outcome = await attemptCommand(() => attachTag(objectId, tagId));
      if (!outcome.ok) return reportCommandError(outcome.error, 'Le tag n’a pas pu être posé.');
      const held = tagsByObject[objectId] ?? [];
      if (tellCarried(objectId, tagId, at) && !held.includes(tagId)) tagsByObject = { ...tagsByObject, [objectId]: [...held, tagId] };
      deps.noteLocalModification(objectId);
      deps.schedulePush();
    },
    async detach(objectId: string, tagId: string): Promise<void> {
      if (deps.guardReadOnly()) return;
      const at = order.send();
      const outcome = await attemptCommand(() => detachTag(objectId, tagId));
      if (!outcome.ok) return reportCommandError(outcome.error, 'Le tag n’a pas pu être retiré.');
      const held = tagsByObject[objectId] ?? [];
      if (tellCarried(objectId, tagId, at) && held.includes(tagId)) tagsByObject = { ...tagsByObject, [objectId]: held.filter((id) => id !== tagId) };
      deps.noteLocalModification(objectId);
      deps.schedulePush();
    },
    /** The native side answers the existing tag for a taken name: it is attached, not listed twice. */
    async createAndAttach(objectId: string, name: string): Promise<TagRecord | null> {
      if (deps.guardReadOnly()) return null;
      const outcome = await attemptCommand(() => createTag(name, null));
      if (!outcome.ok) {
        reportCommandError(outcome.error, 'Le tag n’a pas pu être créé.');
        return null;
      }
      const tag = outcome.value;
      if (!byId(tag.id)) tags = sortedTags([...tags, tag]);
      deps.schedulePush();
      await store.attach(objectId, tag.id);
      return tag;
    },
    async setColor(tagId: string, color: string | null): Promise<void> {
      if (deps.guardReadOnly()) return;
      // The answer holds the whole tag: one change at a time, or an earlier
      // colour's late answer would put it back over a later one.
      await inOrder(tagId, async () => {
        const outcome = await attemptCommand(() => setTagColor(tagId, color));
        if (!outcome.ok) return reportCommandError(outcome.error, 'La couleur du tag n’a pas pu être changée.');
        tags = tags.map((tag) => (tag.id === tagId ? outcome.value : tag));
        deps.schedulePush();
      });
    },
    reset(): void {
      order.reset();
      tags = [];
      tagsByObject = {};
      loaded = false;
    }
  };
  return store;
}

export type TagStore = ReturnType<typeof createTagStore>;

export const tagStore: TagStore = createTagStore({
  noteLocalModification: (objectId) => workspaceStore.noteLocalModification(objectId),
  schedulePush: () => scheduleMetadataPush(),
  guardReadOnly: () => guardReadOnly()
});
