import { describe, expect, it } from 'vitest';
import type { PropertyDefinition } from '$lib/api/values';
import {
  canAddPropertyForType,
  canPromoteForType,
  hiddenCountText,
  isRequiredEmpty,
  panelDefinitions,
  pastProperties,
  propertyActions,
  propertyMenuItems,
  shownDefinitions,
  withDraft,
  type TypeDefinitions,
  type WorkspaceDefinitions
} from './properties';

const definition = (fields: Partial<PropertyDefinition>): PropertyDefinition => ({
  id: 'd', objectTypeId: 'book', ownerObjectId: null, name: 'Auteur', valueKind: 'text', containerKind: 'single', isRequired: false,
  isShownInHeader: true, defaultValue: null, selectOptions: [], allowedObjectTypeIds: [], position: 0, ...fields
});
const local = (fields: Partial<PropertyDefinition>) => definition({ objectTypeId: null, ownerObjectId: 'o1', ...fields });

function fakes(locals: PropertyDefinition[] = [], typeDefinitions: PropertyDefinition[] = [], saves = true) {
  const calls: string[] = [];
  const saved: PropertyDefinition[] = [];
  const workspace: WorkspaceDefinitions = {
    localDefinitionsOf: () => locals,
    loadDefinitionsOf: async (id) => void calls.push(`definitions ${id}`),
    loadValuesOf: async (id) => void calls.push(`values ${id}`),
    upsertLocalDefinition: async (d) => (calls.push(`local ${d.id}`), saved.push(d), saves),
    removeLocalProperty: async (id, owner) => void calls.push(`remove-local ${id} ${owner}`)
  };
  const types: TypeDefinitions = {
    definitionsOf: () => typeDefinitions,
    upsertDefinition: async (d) => (calls.push(`type ${d.id}`), saved.push(d), saves),
    removeDefinition: async (id, mode) => void calls.push(`remove-type ${id} ${mode}`),
    promoteToType: async (id) => void calls.push(`promote ${id}`),
    checkTypeSuggestions: async () => void calls.push('suggestions')
  };
  return { calls, saved, actions: propertyActions('o1', workspace, types) };
}

describe('propertyActions', () => {
  it.each([
    ['a local rename', local({}), { name: 'Titre' }, ['local d', 'suggestions']],
    ['a local kind change', local({}), { valueKind: 'number' }, ['local d']],
    ['a type rename', definition({}), { name: 'Titre' }, ['type d', 'definitions o1', 'suggestions']],
    ['a type flag', definition({}), { isRequired: true }, ['type d', 'definitions o1']],
    ['a type kind change', definition({}), { valueKind: 'number' }, ['type d', 'definitions o1', 'values o1']],
    ['a type container change', definition({}), { containerKind: 'list' }, ['type d', 'definitions o1', 'values o1']]
  ] as const)('commits %s to its store', async (_, held, patch, calls) => {
    const { actions, calls: seen, saved } = fakes();
    await actions.commitDefinition(held, patch);
    expect(seen).toEqual(calls);
    expect(saved[0]).toMatchObject(patch);
  });

  it.each([
    ['a local one saved', local({}), true],
    ['a local one refused', local({}), false],
    ['a type one saved', definition({}), true],
    ['a type one refused', definition({}), false]
  ])('answers whether %s, for the field that keeps what was typed', async (_, held, saves) => {
    const { actions } = fakes([], [], saves);
    expect(await actions.commitDefinition(held, { name: 'Titre' })).toBe(saves);
  });

  it.each([
    ['a local one', local({ name: 'Note' }), ['local'], 'Note (copie)', 5],
    ['an unnamed local one', local({ name: '' }), ['local'], 'Sans nom (copie)', 5],
    ['a type one', definition({ name: 'Auteur' }), ['type', 'definitions o1'], 'Auteur (copie)', 8]
  ])('duplicates %s last among its kind', async (_, held, route, name, position) => {
    const { actions, calls, saved } = fakes([local({ id: 'l1', position: 4 })], [definition({ id: 't1', position: 7 })]);
    await actions.duplicateProperty(held);
    expect(calls.map((call) => call.split(' ')[0] === 'definitions' ? call : call.split(' ')[0])).toEqual(route);
    expect(saved[0]).toMatchObject({ name, position });
    expect(saved[0].id).not.toBe(held.id);
  });

  it.each([
    ['a local one', local({}), 'localize', ['remove-local d o1']],
    ['a type one, deleted', definition({}), 'delete', ['remove-type d delete', 'definitions o1']],
    ['a type one, localized', definition({}), 'localize', ['remove-type d localize', 'definitions o1']]
  ] as const)('removes %s', async (_, held, mode, calls) => {
    const { actions, calls: seen } = fakes();
    await actions.removeProperty(held, mode);
    expect(seen).toEqual(calls);
  });

  it('promotes then reloads the definitions', async () => {
    const { actions, calls } = fakes();
    await actions.promote(local({}));
    expect(calls).toEqual(['promote d', 'definitions o1']);
  });

  it.each([
    ['named', 'Note', ['local x', 'suggestions']],
    ['unnamed', '  ', ['local x']]
  ])('creates a %s draft as a local property', async (_, name, calls) => {
    const { actions, calls: seen, saved } = fakes();
    await actions.createProperty(local({ id: 'x', name }));
    expect(seen).toEqual(calls);
    expect(saved[0]).toMatchObject({ ownerObjectId: 'o1', objectTypeId: null });
  });

  it('drafts a local text property after the local ones', () => {
    const { actions } = fakes([local({ id: 'a' }), local({ id: 'b' })]);
    expect(actions.newPropertyDraft()).toMatchObject({ ownerObjectId: 'o1', objectTypeId: null, name: '', valueKind: 'text', position: 2 });
    expect(actions.isLocalRow(local({}))).toBe(true);
    expect(actions.isLocalRow(definition({}))).toBe(false);
  });
});

describe('the options menu', () => {
  const ids = (d: PropertyDefinition, isLocal: boolean, typeId: string) =>
    propertyMenuItems(d, { isLocal, canAddProperty: canAddPropertyForType(typeId), canPromote: canPromoteForType(typeId) }).map((item) => item.id);
  it.each([
    ['a whiteboard property', definition({}), false, 'whiteboard', ['edit', 'hide', 'delete']],
    ['a task property, hidden', definition({ isShownInHeader: false }), false, 'task', ['edit', 'show', 'delete']],
    ['a local page property', local({}), true, 'page', ['edit', 'duplicate', 'delete']],
    ['a local property of a user type', local({}), true, 'book', ['edit', 'duplicate', 'promote', 'delete']],
    ['a type property shown', definition({}), false, 'book', ['edit', 'duplicate', 'hide', 'delete']]
  ])('%s', (_, d, isLocal, typeId, expected) => expect(ids(d, isLocal, typeId)).toEqual(expected));

  it('marks removal as a danger', () => {
    expect(propertyMenuItems(local({}), { isLocal: true, canAddProperty: true, canPromote: true }).at(-1)).toMatchObject({ label: 'Supprimer', variant: 'danger' });
  });
});

describe('rows', () => {
  it('lists visible type properties then local ones, by position, and counts the hidden', () => {
    const shown = shownDefinitions(
      [local({ id: 'l2', position: 2 }), definition({ id: 't2', position: 1 }), local({ id: 'l1', position: 0 }), definition({ id: 'h', isShownInHeader: false }), definition({ id: 't1', position: 0 })],
      'o1'
    );
    expect(shown.definitions.map((d) => d.id)).toEqual(['t1', 't2', 'l1', 'l2']);
    expect(shown.hiddenCount).toBe(1);
    expect([hiddenCountText(1), hiddenCountText(3)]).toEqual(['1 propriété masquée', '3 propriétés masquées']);
  });

  it('lists hidden type properties too in the side panel, among the visible by position, then local ones', () => {
    const listed = panelDefinitions(
      [local({ id: 'l2', position: 2 }), definition({ id: 't2', position: 2 }), local({ id: 'l1', position: 0 }), definition({ id: 'h', position: 1, isShownInHeader: false }), definition({ id: 't1', position: 0 })],
      'o1'
    );
    expect(listed.map((d) => d.id)).toEqual(['t1', 'h', 't2', 'l1', 'l2']);
  });

  it('appends a draft once', () => {
    const draft = local({ id: 'x' });
    expect(withDraft([local({ id: 'a' })], draft).map((d) => d.id)).toEqual(['a', 'x']);
    expect(withDraft([draft], draft)).toHaveLength(1);
    expect(withDraft([draft], null)).toHaveLength(1);
  });

  it.each([
    ['not required', definition({ isRequired: false }), [], [], false],
    ['required and empty', definition({ isRequired: true }), [{ objectId: 'o1', propertyDefinitionId: 'd', value: '""' }], [], true],
    ['required with a value', definition({ isRequired: true }), [{ objectId: 'o1', propertyDefinitionId: 'd', value: '"x"' }], [], false],
    ['required relation without target', definition({ isRequired: true, valueKind: 'relation' }), [], [{ propertyDefinitionId: 'other' }], true],
    ['required relation with a target', definition({ isRequired: true, valueKind: 'relation' }), [], [{ propertyDefinitionId: 'd' }], false]
  ])('required-empty: %s', (_, d, values, relations, expected) => expect(isRequiredEmpty(d, values, relations)).toBe(expected));
});

describe('pastProperties', () => {
  const current = [definition({ id: 't1', position: 1 }), definition({ id: 'h', isShownInHeader: false }), local({ id: 'l1' })];
  const objects: Record<string, { icon: string | null; objectTypeId: string }> = { ana: { icon: 'reicon:user', objectTypeId: 'person' } };
  const sheet = {
    properties: [
      { definition_id: 'gone', definition_exists: false, is_local: true, name: null, value_kind: null, container_kind: 'list', raw_value: '"vieux"', targets: [] },
      { definition_id: 't1', definition_exists: true, is_local: false, name: 'Auteur', value_kind: 'relation', container_kind: 'list', raw_value: null, targets: [{ id: 'ana', name: 'Ana' }, { id: 'bob', name: 'Bob' }, { id: 'zed', name: null }] },
      // Targets that are not a list, or none at all, are no target.
      { definition_id: 'h', definition_exists: true, is_local: false, name: 'Cachée', value_kind: 'text', container_kind: 'single', raw_value: '"c"', targets: 'ana' },
      { definition_id: 'stale', definition_exists: true, is_local: false, name: 'Ancienne', value_kind: 'weird', container_kind: null, raw_value: null },
      'garbage'
    ]
  };
  const state = pastProperties(sheet, 'o1', current, (id) => objects[id]);

  it('keeps current definitions, then substitutes in their past order', () => {
    expect(state.definitions.map((d) => d.id)).toEqual(['t1', 'gone', 'stale']);
    expect(state.hiddenCount).toBe(1);
    expect(state.definitions[1]).toMatchObject({ name: 'Propriété supprimée', ownerObjectId: 'o1', objectTypeId: null, valueKind: 'text', containerKind: 'list', isRequired: false, isShownInHeader: true, position: 0 });
    expect(state.definitions[2]).toMatchObject({ name: 'Ancienne', ownerObjectId: null, valueKind: 'text', containerKind: 'single', position: 3 });
  });

  it('gives the past values and the targets, trashed when the object is gone', () => {
    expect(state.values).toEqual([
      { objectId: 'o1', propertyDefinitionId: 'gone', value: '"vieux"' },
      { objectId: 'o1', propertyDefinitionId: 'h', value: '"c"' }
    ]);
    expect(state.relations.map((r) => [r.targetObjectId, r.position, r.target])).toEqual([
      ['ana', 0, { name: 'Ana', icon: 'reicon:user', objectTypeId: 'person', isTrashed: false }],
      ['bob', 1, { name: 'Bob', icon: null, objectTypeId: null, isTrashed: true }],
      ['zed', 2, null]
    ]);
  });

  it.each([null, 'x', { properties: 'x' }])('reads %o as no property', (input) => {
    expect(pastProperties(input, 'o1', current, () => undefined)).toEqual({ definitions: [], values: [], relations: [], hiddenCount: 0 });
  });
});

