// The object types of the open workspace with the property definitions of
// each type, the saved views of each type and the type suggestions. Every
// change calls its command, updates the state, keeps the workspace store in
// step when objects moved, were created or deleted, and asks for a metadata
// push; a refusal shows its French sentence and leaves the state as it was.
//
// The counts that confirmation dialogs are built on answer null when the
// native side could not count: a 0 there would tell the user that nothing
// is touched while a kind change or a deletion rewrites values.

import { attemptCommand, type CommandError } from '../api/command';
import { exportViewAsCsv, exportViewAsJson } from '../api/commands/export';
import { listIncompleteObjectsForType } from '../api/commands/objects';
import {
  attachObjectsToTypeFromSuggestion,
  convertAndDeleteObjectType,
  countObjectsOfType,
  countReferencesToObjectType,
  createObjectType,
  createObjectTypeView,
  createTypeFromSuggestion,
  deleteObjectTypeView,
  dismissTypeSuggestion,
  exportObjectTypeAsCsv,
  exportObjectTypeAsJson,
  getObjectTypeView,
  listObjectTypes,
  listObjectTypeViews,
  previewTypeDeletion,
  renameObjectType,
  renameObjectTypeView,
  reorderObjectTypes,
  suggestObjectTypes,
  trashObjectsAndDeleteObjectType,
  undoDeleteObjectType,
  updateObjectType,
  updateObjectTypeViewConfig
} from '../api/commands/object_types';
import {
  copyPropertyDefinitions,
  countPropertyDefinitionUsage,
  countPropertyValuesToConform,
  type ConformTally,
  listAllPropertyDefinitions,
  promotePropertyToType,
  removePropertyDefinition,
  reorderPropertyDefinitions,
  upsertPropertyDefinition
} from '../api/commands/properties';
import { typeCountNoun, typeDisplayPlural } from '../api/model';
import {
  viewConfigWithTemplate,
  viewTemplateOf,
  type ObjectTypeRecord,
  type ObjectTypeUpdate,
  type PropertyDefinition,
  type TypeDeletionPreview,
  type TypeSuggestion,
  type ViewFilters,
  type ViewRecord
} from '../api/records';
import { reportCommandError, showToast } from '../ui/toasts.svelte';
import { definitionsShown, writeDefinition } from './definition-writes.svelte';
import { answerOrder } from './answer-order';
import { recordChains } from './in-order';
import { reuse, reuseList } from './reuse';
import { guardReadOnly, remoteWorkspaceSync, scheduleMetadataPush } from './sync-state.svelte';
import { workspaceStore, type WorkspaceStore } from './workspace.svelte';

const NO_DEFINITIONS: readonly PropertyDefinition[] = [];

/** Built-in types whose names never block a new type's name. */
const NAME_FREE_BUILT_INS: ReadonlySet<string> = new Set(['whiteboard', 'task']);

/** `base` when no type bears it (case ignored, whiteboard and task left out), else `base 2`, `base 3`… */
export function uniqueTypeName(types: readonly Pick<ObjectTypeRecord, 'id' | 'name'>[], base: string): string {
  const taken = new Set(types.filter((type) => !NAME_FREE_BUILT_INS.has(type.id)).map((type) => type.name.toLowerCase()));
  if (!taken.has(base.toLowerCase())) return base;
  for (let n = 2; ; n++) {
    const candidate = `${base} ${n}`;
    if (!taken.has(candidate.toLowerCase())) return candidate;
  }
}

/** Definitions of types (not those local to one object), by type, each list by position. */
export function groupDefinitionsByType(definitions: readonly PropertyDefinition[]): Map<string, PropertyDefinition[]> {
  const grouped = new Map<string, PropertyDefinition[]>();
  for (const definition of definitions) {
    if (definition.objectTypeId === null) continue;
    const list = grouped.get(definition.objectTypeId);
    if (list) list.push(definition);
    else grouped.set(definition.objectTypeId, [definition]);
  }
  for (const list of grouped.values()) list.sort((a, b) => a.position - b.position);
  return grouped;
}

const viewNameOrder = new Intl.Collator('fr');
const byViewName = (a: ViewRecord, b: ViewRecord) => viewNameOrder.compare(a.name, b.name);

type WorkspaceSide = Pick<
  WorkspaceStore,
  | 'activeSurface'
  | 'nameOf'
  | 'closeSurface'
  | 'reloadAll'
  | 'reloadTree'
  | 'reloadLoadedTypes'
  | 'loadTrash'
  | 'isTrashOpen'
  | 'loadDefinitionsOf'
  | 'loadValuesOf'
  | 'loadRelationsOf'
  | 'followTypeDefinitions'
>;

export type ObjectTypeStoreDeps = {
  /** Read at each use: the workspace store and this one load each other's modules. */
  workspace(): WorkspaceSide;
  schedulePush(): void;
  /** The open workspace may only be read. */
  isViewer(): boolean;
  /** True, after saying so, when the open workspace may not be changed: every change then stops before its command. */
  guardReadOnly(): boolean;
};

export function createObjectTypeStore(deps: ObjectTypeStoreDeps) {
  let types = $state.raw<ObjectTypeRecord[]>([]);
  let definitionsByType = $state.raw(new Map<string, PropertyDefinition[]>());
  let viewsByType = $state.raw(new Map<string, ViewRecord[]>());
  let suggestions = $state.raw<TypeSuggestion[]>([]);
  // Whether this workspace's Types were read once: none before that is no Type-less workspace.
  let typesRead = $state(false);
  // A read sent before a reset tells of the workspace left.
  const order = answerOrder<'types'>();

  const loadFailed = (error: CommandError, message: string) => reportCommandError(error, message, 'info');
  const changeFailed = (error: CommandError, message: string) => reportCommandError(error, message, 'error');
  const push = () => deps.schedulePush();

  const replaceType = (type: ObjectTypeRecord) => {
    types = types.map((known) => (known.id === type.id ? type : known));
  };
  const dropType = (typeId: string) => {
    types = types.filter((type) => type.id !== typeId);
    const surface = deps.workspace().activeSurface;
    if (surface.kind === 'objectType' && surface.id === typeId) deps.workspace().closeSurface();
  };
  // After objects went to the trash or came back from it: the trash, when it
  // is the screen shown, lists what it now holds.
  const reloadWithTrash = async () => {
    await deps.workspace().reloadAll();
    await deps.workspace().reloadTree();
    if (deps.workspace().isTrashOpen) await deps.workspace().loadTrash();
  };
  /** The definitions read back, by type; a type's list read back unchanged stays the list held, and so does the map when all do. */
  const takeDefinitions = (read: readonly PropertyDefinition[]) => {
    const grouped = groupDefinitionsByType(read);
    let changed = grouped.size !== definitionsByType.size;
    for (const [typeId, list] of grouped) {
      const held = definitionsByType.get(typeId);
      const kept = held ? (reuseList(held, list, (definition) => definition.id)) : list;
      grouped.set(typeId, kept);
      if (kept !== held) changed = true;
    }
    if (!changed) return;
    definitionsByType = grouped;
    deps.workspace().followTypeDefinitions(grouped);
  };
  const setViews = (typeId: string, views: ViewRecord[]) => {
    const next = new Map(viewsByType);
    next.set(typeId, views);
    viewsByType = next;
  };

  /** A change through `update_object_type`; true when it was saved. */
  const inOrder = recordChains();
  /** Sends one change of a Type whose answer is the whole Type, after the Type's earlier ones. */
  async function changeType(typeId: string, run: () => Promise<ObjectTypeRecord>, failure: string): Promise<boolean> {
    if (deps.guardReadOnly()) return false;
    return inOrder(typeId, async () => {
      const outcome = await attemptCommand(run);
      if (!outcome.ok) {
        changeFailed(outcome.error, failure);
        return false;
      }
      replaceType(outcome.value);
      push();
      return true;
    });
  }
  const updateWith = (typeId: string, update: ObjectTypeUpdate, failure: string): Promise<boolean> =>
    changeType(typeId, () => updateObjectType(typeId, update), failure);

  const isCount = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
  /** A count for a confirmation: null when it could not be read, never a made-up 0. */
  async function countOrNull(run: () => Promise<number>): Promise<number | null> {
    const outcome = await attemptCommand(run);
    if (!outcome.ok) {
      console.error(`[${outcome.error.commandName}] ${outcome.error.message}`);
      return null;
    }
    return isCount(outcome.value) ? outcome.value : null;
  }

  const store = {
    // ---- readers ----------------------------------------------------------------
    get all(): readonly ObjectTypeRecord[] {
      return types;
    },
    get userDefined(): ObjectTypeRecord[] {
      return types.filter((type) => !type.isBuiltIn);
    },
    get suggestions(): readonly TypeSuggestion[] {
      return suggestions;
    },
    get typesRead(): boolean {
      return typesRead;
    },
    get selectedTypeId(): string {
      const surface = deps.workspace().activeSurface;
      return surface.kind === 'objectType' ? (surface.id ?? '') : '';
    },
    byId(typeId: string): ObjectTypeRecord | undefined {
      return types.find((type) => type.id === typeId);
    },
    nameOf(typeId: string): string {
      return store.byId(typeId)?.name ?? '';
    },
    pluralOf(typeId: string): string {
      return typeDisplayPlural(store.byId(typeId));
    },
    /** An object's name, else a type's name. */
    nameOfAny(id: string): string {
      const objectName = deps.workspace().nameOf(id);
      return objectName !== '' ? objectName : store.nameOf(id);
    },
    /** A type's definitions, each as the user sees it while it is being saved. */
    definitionsOf(typeId: string): readonly PropertyDefinition[] {
      return definitionsShown(definitionsByType.get(typeId) ?? NO_DEFINITIONS);
    },
    viewsOf(typeId: string): readonly ViewRecord[] {
      return viewsByType.get(typeId) ?? [];
    },
    suggestionForObject(objectId: string): TypeSuggestion | undefined {
      return suggestions.find((suggestion) => suggestion.objectIds.includes(objectId));
    },
    uniqueTypeName(base: string): string {
      return uniqueTypeName(types, base);
    },

    // ---- types ------------------------------------------------------------------
    async load(): Promise<void> {
      const request = order.ask('types');
      const outcome = await attemptCommand(async () => ({ list: await listObjectTypes(), definitions: await listAllPropertyDefinitions() }));
      if (!order.tellsMore('types', request)) return;
      if (!outcome.ok) return loadFailed(outcome.error, 'Erreur lors du chargement des Types.');
      types = reuseList(types, outcome.value.list, (type) => type.id);
      takeDefinitions(outcome.value.definitions);
      typesRead = true;
    },
    /** Forgets the workspace left: its Types, their definitions, views and suggestions, and any read of them under way. */
    reset(): void {
      order.reset();
      types = [];
      definitionsByType = new Map();
      viewsByType = new Map();
      suggestions = [];
      typesRead = false;
    },
    async reloadDefinitions(): Promise<void> {
      const outcome = await attemptCommand(() => listAllPropertyDefinitions());
      if (!outcome.ok) return loadFailed(outcome.error, 'Erreur lors du chargement des propriétés.');
      takeDefinitions(outcome.value);
    },
    async create(name: string): Promise<ObjectTypeRecord | null> {
      if (deps.guardReadOnly()) return null;
      const outcome = await attemptCommand(() => createObjectType(name));
      if (!outcome.ok) {
        changeFailed(outcome.error, 'Impossible de créer le Type.');
        return null;
      }
      types = [...types, outcome.value];
      const next = new Map(definitionsByType);
      next.set(outcome.value.id, []);
      definitionsByType = next;
      push();
      return outcome.value;
    },
    /** False when the name was not saved, so the field can keep what was typed. */
    async rename(typeId: string, name: string): Promise<boolean> {
      if (deps.guardReadOnly()) return false;
      const type = store.byId(typeId);
      // A plural that only repeats the name follows it.
      if (type && type.pluralName === type.name) return updateWith(typeId, { name, pluralName: name }, 'Impossible de renommer le Type.');
      return changeType(typeId, () => renameObjectType(typeId, name), 'Impossible de renommer le Type.');
    },
    async updatePlural(typeId: string, plural: string): Promise<void> {
      await updateWith(typeId, { pluralName: plural }, 'Impossible de mettre à jour le pluriel du Type.');
    },
    /** False when the description was not saved, so that its field keeps what was typed. */
    updateDescription(typeId: string, description: string): Promise<boolean> {
      return updateWith(typeId, { description }, 'Impossible de mettre à jour la description du Type.');
    },
    async updateAppearance(typeId: string, fields: ObjectTypeUpdate): Promise<void> {
      await updateWith(typeId, fields, "Impossible de mettre à jour l'apparence du Type.");
    },
    async convertAndRemove(typeId: string, targetTypeId: string): Promise<boolean> {
      if (deps.guardReadOnly()) return false;
      const outcome = await attemptCommand(() => convertAndDeleteObjectType(typeId, targetTypeId));
      if (!outcome.ok) {
        changeFailed(outcome.error, 'Impossible de supprimer le Type.');
        return false;
      }
      dropType(typeId);
      await deps.workspace().reloadAll();
      push();
      return true;
    },
    async trashObjectsAndRemove(typeId: string, deletedBy: string | null = null): Promise<boolean> {
      if (deps.guardReadOnly()) return false;
      const outcome = await attemptCommand(() => trashObjectsAndDeleteObjectType(typeId, deletedBy));
      if (!outcome.ok) {
        changeFailed(outcome.error, 'Impossible de supprimer le Type.');
        return false;
      }
      dropType(typeId);
      await reloadWithTrash();
      push();
      return true;
    },
    async undoRemove(typeId: string): Promise<boolean> {
      if (deps.guardReadOnly()) return false;
      const outcome = await attemptCommand(() => undoDeleteObjectType(typeId));
      if (!outcome.ok) {
        changeFailed(outcome.error, "Impossible d'annuler la suppression du Type.");
        return false;
      }
      await store.load();
      await reloadWithTrash();
      push();
      return true;
    },
    async reorder(orderedIds: string[]): Promise<void> {
      if (deps.guardReadOnly()) return;
      const outcome = await attemptCommand(() => reorderObjectTypes(orderedIds));
      if (!outcome.ok) return changeFailed(outcome.error, "Impossible d'enregistrer le nouvel ordre.");
      const place = new Map(orderedIds.map((id, index) => [id, index]));
      types = [...types].sort((a, b) => (place.get(a.id) ?? a.position) - (place.get(b.id) ?? b.position));
      push();
    },
    /** The type's objects; null when they could not be counted. */
    countObjects(typeId: string): Promise<number | null> {
      return countOrNull(() => countObjectsOfType(typeId));
    },
    /** References to the type's objects; null when they could not be counted. */
    countReferences(typeId: string): Promise<number | null> {
      return countOrNull(() => countReferencesToObjectType(typeId));
    },
    async previewDeletion(typeId: string, targetTypeId: string): Promise<TypeDeletionPreview | null> {
      const outcome = await attemptCommand(() => previewTypeDeletion(typeId, targetTypeId));
      return outcome.ok ? outcome.value : null;
    },

    // ---- property definitions ---------------------------------------------------------
    /** Saves a definition after the saves of it still in flight; it shows as given until the last is answered. */
    /** False when the definition was not saved, so the field can keep what was typed. */
    async upsertDefinition(definition: PropertyDefinition): Promise<boolean> {
      if (deps.guardReadOnly()) return false;
      const storedOf = (id: string, typeId: string | null) => (typeId === null ? undefined : definitionsByType.get(typeId)?.find((d) => d.id === id));
      return writeDefinition(definition, storedOf(definition.id, definition.objectTypeId), async (next) => {
        const before = storedOf(next.id, next.objectTypeId);
        const outcome = await attemptCommand(() => upsertPropertyDefinition(next));
        if (!outcome.ok) {
          changeFailed(outcome.error, 'Impossible de mettre à jour la propriété.');
          return false;
        }
        await store.reloadDefinitions();
        const kindChanged = !!before && (before.valueKind !== next.valueKind || before.containerKind !== next.containerKind);
        if (kindChanged) await deps.workspace().reloadLoadedTypes();
        push();
        return true;
      });
    },
    /** Objects holding a value or relation for the definition; null when they could not be counted. */
    countDefinitionUsage(definitionId: string): Promise<number | null> {
      return countOrNull(() => countPropertyDefinitionUsage(definitionId));
    },
    /** Stored values a kind change would rewrite, and those it would drop; null when they could not be counted. */
    async countValuesToConform(definition: Pick<PropertyDefinition, 'id' | 'valueKind' | 'containerKind'>): Promise<ConformTally | null> {
      const outcome = await attemptCommand(() => countPropertyValuesToConform(definition.id, definition.valueKind, definition.containerKind));
      if (!outcome.ok) {
        console.error(`[${outcome.error.commandName}] ${outcome.error.message}`);
        return null;
      }
      const tally = outcome.value as Partial<ConformTally> | null;
      return tally && isCount(tally.converted) && isCount(tally.removed) ? { converted: tally.converted, removed: tally.removed } : null;
    },
    async removeDefinition(definitionId: string, mode: 'delete' | 'localize'): Promise<void> {
      if (deps.guardReadOnly()) return;
      const outcome = await attemptCommand(() => removePropertyDefinition(definitionId, mode));
      if (!outcome.ok) return changeFailed(outcome.error, 'Impossible de supprimer la propriété.');
      await store.reloadDefinitions();
      if (mode === 'localize') {
        const read = await deps.workspace().reloadLoadedTypes();
        const ids = Array.isArray(outcome.value) ? outcome.value : [];
        const workspace = deps.workspace();
        // The values of the object shown were just read with the loaded Types.
        await Promise.all(
          ids.flatMap((id) => [workspace.loadDefinitionsOf(id), id === read.valuesOf ? null : workspace.loadValuesOf(id), workspace.loadRelationsOf(id)])
        );
      }
      push();
    },
    async promoteToType(definitionId: string): Promise<void> {
      if (deps.guardReadOnly()) return;
      const outcome = await attemptCommand(() => promotePropertyToType(definitionId));
      if (!outcome.ok) return changeFailed(outcome.error, 'Impossible d’ajouter la propriété au Type.');
      await store.reloadDefinitions();
      push();
    },
    async copyDefinitions(definitionIds: string[], targetTypeId: string): Promise<void> {
      if (deps.guardReadOnly()) return;
      const outcome = await attemptCommand(() => copyPropertyDefinitions(definitionIds, targetTypeId));
      if (!outcome.ok) return changeFailed(outcome.error, 'Impossible de reprendre ces propriétés.');
      await store.reloadDefinitions();
      push();
    },
    async listIncompleteObjectIds(typeId: string): Promise<string[]> {
      const outcome = await attemptCommand(() => listIncompleteObjectsForType(typeId));
      return outcome.ok && Array.isArray(outcome.value) ? outcome.value : [];
    },
    async reorderDefinitionsOfType(orderedIds: string[]): Promise<void> {
      if (deps.guardReadOnly()) return;
      const outcome = await attemptCommand(() => reorderPropertyDefinitions(orderedIds));
      if (!outcome.ok) return changeFailed(outcome.error, "Impossible d'enregistrer le nouvel ordre.");
      await store.reloadDefinitions();
      push();
    },

    // ---- views -------------------------------------------------------------------------
    async loadViews(typeId: string): Promise<void> {
      const outcome = await attemptCommand(() => listObjectTypeViews(typeId));
      if (!outcome.ok) return loadFailed(outcome.error, 'Erreur lors du chargement des vues.');
      setViews(typeId, outcome.value);
    },
    async createView(typeId: string, name: string): Promise<ViewRecord | null> {
      if (deps.guardReadOnly()) return null;
      const outcome = await attemptCommand(() => createObjectTypeView(typeId, name, 'template', '{}'));
      if (!outcome.ok) {
        changeFailed(outcome.error, 'Impossible de créer la vue.');
        return null;
      }
      setViews(typeId, [...store.viewsOf(typeId), outcome.value].sort(byViewName));
      push();
      return outcome.value;
    },
    async renameView(typeId: string, viewId: string, name: string): Promise<ViewRecord | null> {
      if (deps.guardReadOnly()) return null;
      // The answer holds the whole view: one rename at a time, or an earlier
      // one's late answer would put its name back over a later one's.
      return inOrder(viewId, async () => {
        const outcome = await attemptCommand(() => renameObjectTypeView(viewId, name));
        if (!outcome.ok) {
          changeFailed(outcome.error, 'Impossible de renommer la vue.');
          return null;
        }
        setViews(typeId, store.viewsOf(typeId).map((view) => (view.id === viewId ? outcome.value : view)).sort(byViewName));
        push();
        return outcome.value;
      });
    },
    async deleteView(typeId: string, viewId: string): Promise<void> {
      if (deps.guardReadOnly()) return;
      const outcome = await attemptCommand(() => deleteObjectTypeView(viewId));
      if (!outcome.ok) return changeFailed(outcome.error, 'Impossible de supprimer la vue.');
      setViews(typeId, store.viewsOf(typeId).filter((view) => view.id !== viewId));
      push();
    },
    /**
     * The view's template as users and peers wrote it: markdown text, never
     * trusted markup; whatever renders it must sanitise what it makes.
     */
    async readViewTemplate(viewId: string): Promise<string> {
      return viewTemplateOf(await store.readViewConfig(viewId));
    },
    /** The view's whole stored configuration text ("" when it has none); throws when it cannot be read. */
    async readViewConfig(viewId: string): Promise<string> {
      const view = await getObjectTypeView(viewId);
      return view?.config ?? '';
    },
    /**
     * Saves the template into `config` (the configuration read at loading),
     * so its other members stay; false after the error toast.
     */
    async saveViewTemplate(viewId: string, template: string, config: string | null = null): Promise<boolean> {
      if (deps.guardReadOnly()) return false;
      const outcome = await attemptCommand(() => updateObjectTypeViewConfig(viewId, viewConfigWithTemplate(template, config)));
      if (!outcome.ok) {
        changeFailed(outcome.error, 'Impossible de sauvegarder la vue.');
        return false;
      }
      push();
      return true;
    },

    // ---- type suggestions -------------------------------------------------------------
    async checkTypeSuggestions(): Promise<void> {
      if (deps.isViewer()) return;
      const outcome = await attemptCommand(() => suggestObjectTypes());
      if (outcome.ok) suggestions = reuse(suggestions, outcome.value);
    },
    async dismissSuggestion(suggestion: TypeSuggestion): Promise<void> {
      if (deps.guardReadOnly()) return;
      suggestions = suggestions.filter((known) => known.signature !== suggestion.signature);
      await dismissTypeSuggestion(suggestion.signature, suggestion.objectIds);
      push();
    },
    async acceptSuggestion(suggestion: TypeSuggestion): Promise<void> {
      if (deps.guardReadOnly()) return;
      const existing = suggestion.suggestedExistingTypeId;
      const outcome = await attemptCommand(() =>
        existing
          ? attachObjectsToTypeFromSuggestion(existing, suggestion.objectIds, suggestion.commonPropertyNames)
          : createTypeFromSuggestion(suggestion.objectIds, suggestion.commonPropertyNames, store.uniqueTypeName('Nouveau Type'))
      );
      if (!outcome.ok) return changeFailed(outcome.error, 'Impossible de créer le Type.');
      const type = outcome.value;
      suggestions = suggestions.filter((known) => known !== suggestion && known.signature !== suggestion.signature);
      await store.load();
      await deps.workspace().reloadAll();
      await deps.workspace().reloadTree();
      push();
      showToast(
        existing
          ? `Rattaché à « ${type.name} » : ${suggestion.objectIds.length} ${typeCountNoun(store.byId(type.id) ?? type, suggestion.objectIds.length).toLowerCase()}.`
          : `Type « ${type.name} » créé — renommez-le depuis la section Types.`,
        'success'
      );
    }
  };
  return store;
}

export type ObjectTypeStore = ReturnType<typeof createObjectTypeStore>;

// ---- exports ---------------------------------------------------------------------------

/** The type's objects as CSV ("csv") or JSON (any other format); errors reach the caller. */
export function exportObjectTypeText(format: string, typeId: string): Promise<string> {
  return format === 'csv' ? exportObjectTypeAsCsv(typeId) : exportObjectTypeAsJson(typeId);
}

/** A view's objects as CSV or JSON, its filters written without the page's local column names. */
export function exportViewText(format: string, filters: Partial<ViewFilters>, hostObjectId?: string | null): Promise<string> {
  return format === 'csv' ? exportViewAsCsv(filters, hostObjectId ?? null) : exportViewAsJson(filters, hostObjectId ?? null);
}

export const objectTypeStore: ObjectTypeStore = createObjectTypeStore({
  workspace: () => workspaceStore,
  schedulePush: () => scheduleMetadataPush(),
  isViewer: () => remoteWorkspaceSync.activeIsViewer,
  guardReadOnly: () => guardReadOnly()
});
