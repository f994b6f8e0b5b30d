// Creating what a user asks for from the sidebar, the command palette, the
// type list and collection views: pages through the generic object creation
// (with the type's template when it has exactly one), whiteboards through
// their own commands, tasks through the project store, object types under a
// name no other type bears. Each opens what it made and asks for its title
// to be focused, except the creations a collection view places itself.

import { currentProfileId } from '../api/command';
import { holdTypedKeys, releaseTypedKeys } from '../ui/held-keys';
import type { ObjectRecord, ObjectTypeRecord, TreeListEntry, TreePlacement } from '../api/records';
import { activeWorkspace } from './active.svelte';
import { objectTypeStore } from './object-types.svelte';
import { loadPmStore } from './pm-later';
import { workspaceStore } from './workspace.svelte';

export const NEW_TYPE_NAME = 'Nouveau Type';
export const NEW_WHITEBOARD_NAME = 'Nouveau whiteboard';
export const NEW_TASK_TITLE = 'Nouvelle tâche';

export type CreationDeps = {
  workspace: {
    create(typeId: string, name: string, placement: TreePlacement | null, createdBy: string | null, templateId: string | null): Promise<ObjectRecord | null>;
    createWhiteboard(parentEntryId: string | null, name: string, createdBy: string | null): Promise<TreeListEntry | null>;
    createUnplacedWhiteboard(name: string, createdBy: string | null): Promise<ObjectRecord | null>;
    templatesForType(typeId: string): readonly ObjectRecord[];
    openObject(id: string): void;
    openObjectType(typeId: string): void;
    setPendingTitleFocus(id: string): void;
  };
  types: { create(name: string): Promise<ObjectTypeRecord | null>; uniqueTypeName(base: string): string };
  createTask(input: { title: string }): Promise<{ id: string } | null>;
  /** The local profile's id; the empty text when it cannot be read. */
  author(): Promise<string>;
  workspaceChosen(): boolean;
};

export type CreatedObject = { id: string; objectTypeId: string };

/**
 * One run at a time per key: a second press while the first creation is in
 * flight gets the first one's answer instead of making a second object (or a
 * second type under a name the first has just taken).
 */
export function inFlightOnce() {
  const running = new Map<string, Promise<unknown>>();
  return <T>(key: string, run: () => Promise<T>): Promise<T> => {
    const current = running.get(key);
    if (current) return current as Promise<T>;
    const started = run().finally(() => running.delete(key));
    running.set(key, started);
    return started;
  };
}

export function createObjectCreation(deps: CreationDeps) {
  const { workspace } = deps;
  const once = inFlightOnce();
  const authorOrNull = async () => (await deps.author()) || null;
  const open = (id: string) => {
    workspace.setPendingTitleFocus(id);
    workspace.openObject(id);
  };
  /**
   * What was made (a page, a board, a Type), then shown by `show`; the keys
   * typed meanwhile are held for its name field, which takes them.
   */
  const titled = async <T extends { id: string }>(make: () => Promise<T | null>, show: (id: string) => void = open): Promise<T | null> => {
    holdTypedKeys();
    try {
      const made = await make();
      if (made) show(made.id);
      else releaseTypedKeys();
      return made;
    } catch (error) {
      releaseTypedKeys();
      throw error;
    }
  };

  const self = {
    /** The type's only template, or null with none or several. */
    singleTemplateOf(typeId: string): string | null {
      const templates = workspace.templatesForType(typeId);
      return templates.length === 1 ? templates[0].id : null;
    },
    isSpecialCreationType(typeId: string): boolean {
      return typeId === 'whiteboard' || typeId === 'task';
    },
    createPageInTree(parentEntryId: string | null, name: string): Promise<ObjectRecord | null> {
      return once(`page:${parentEntryId}:${name}`, () =>
        titled(async () => workspace.create('page', name, { parentEntryId, position: null }, await authorOrNull(), self.singleTemplateOf('page')))
      );
    },
    createWhiteboardInTree(parentEntryId: string | null, name: string): Promise<TreeListEntry | null> {
      return once(`whiteboard:${parentEntryId}:${name}`, () => titled(async () => workspace.createWhiteboard(parentEntryId, name, await authorOrNull())));
    },
    createUnplacedPage(name: string): Promise<ObjectRecord | null> {
      return once(`page::${name}`, () => titled(async () => workspace.create('page', name, null, await authorOrNull(), self.singleTemplateOf('page'))));
    },
    createUnplacedWhiteboard(name: string): Promise<ObjectRecord | null> {
      return once(`whiteboard::${name}`, () => titled(async () => workspace.createUnplacedWhiteboard(name, await authorOrNull())));
    },
    async createObjectType(): Promise<ObjectTypeRecord | null> {
      if (!deps.workspaceChosen()) return null;
      return once('type', () =>
        titled(
          () => deps.types.create(deps.types.uniqueTypeName(NEW_TYPE_NAME)),
          (id) => {
            workspace.setPendingTitleFocus(id);
            workspace.openObjectType(id);
          }
        )
      );
    },
    /** Whiteboards and tasks made for a collection view, not opened. */
    async createSpecialObject(typeId: string): Promise<CreatedObject | null> {
      if (typeId === 'whiteboard') {
        const board = await workspace.createUnplacedWhiteboard(NEW_WHITEBOARD_NAME, await authorOrNull());
        return board ? { id: board.id, objectTypeId: board.objectTypeId } : null;
      }
      if (typeId === 'task') {
        const task = await deps.createTask({ title: NEW_TASK_TITLE });
        return task ? { id: task.id, objectTypeId: 'task' } : null;
      }
      return null;
    },
    async createObjectOfType(typeId: string): Promise<CreatedObject | null> {
      if (self.isSpecialCreationType(typeId)) return self.createSpecialObject(typeId);
      return workspace.create(typeId, '', null, await authorOrNull(), self.singleTemplateOf(typeId));
    }
  };
  return self;
}

export type ObjectCreation = ReturnType<typeof createObjectCreation>;

export const objectCreation: ObjectCreation = createObjectCreation({
  workspace: {
    create: (...args) => workspaceStore.create(...args),
    createWhiteboard: (...args) => workspaceStore.createWhiteboard(...args),
    createUnplacedWhiteboard: (...args) => workspaceStore.createUnplacedWhiteboard(...args),
    templatesForType: (typeId) => workspaceStore.templatesForType(typeId),
    openObject: (id) => workspaceStore.openObject(id),
    openObjectType: (typeId) => workspaceStore.openObjectType(typeId),
    setPendingTitleFocus: (id) => workspaceStore.setPendingTitleFocus(id)
  },
  types: { create: (name) => objectTypeStore.create(name), uniqueTypeName: (base) => objectTypeStore.uniqueTypeName(base) },
  createTask: async (input) => (await (await loadPmStore())?.createTask(input)) ?? null,
  author: async () => (await currentProfileId()) ?? '',
  workspaceChosen: () => activeWorkspace.id !== ''
});
