process.env.TZ = 'Europe/Paris';

import { describe, expect, it, vi } from 'vitest';
import type { ObjectTypeRecord, PropertyDefinition } from '$lib/api/records';
import { emptyQuickAccessFilters, type QuickAccessFilterState } from '$lib/stores/quick-access.svelte';
import {
  chipLabel,
  choosePreset,
  clauseFor,
  clauseValueText,
  clearChip,
  filterableProperties,
  initialLiteral,
  offeredMembers,
  offeredTypes,
  pickRangeEnd,
  relationCandidates,
  toggleType,
  type ChipContext
} from './filter-bar';
import { dateChoiceLabel, longDateLabel, namesSummary } from './labels';
import { quickAccessCommandsWith, type CommandDeps } from './commands';

const type = (id: string, name: string, isBuiltIn = false): ObjectTypeRecord => ({
  id, name, pluralName: name, icon: null, color: null, isBuiltIn, position: 0, createdAt: 0, updatedAt: 0, createdBy: null, description: ''
});
const definition = (id: string, typeId: string, valueKind: PropertyDefinition['valueKind'], extra: Partial<PropertyDefinition> = {}): PropertyDefinition => ({
  id, objectTypeId: typeId, ownerObjectId: null, name: id, valueKind, containerKind: 'single', isRequired: false, isShownInHeader: false,
  defaultValue: null, selectOptions: [], allowedObjectTypeIds: [], position: 0, ...extra
});

const now = new Date(2026, 5, 10, 12).getTime();
const base = emptyQuickAccessFilters();

describe('offered types and members', () => {
  it('lists the built-ins by their stored names, Task only with the module on, then the user types by name', () => {
    const types = [type('page', 'Note', true), type('whiteboard', '', true), type('task', 'Tâche', true), type('t2', 'Zèbre'), type('t1', 'Écurie')];
    expect(offeredTypes(types, false).map((t) => t.name)).toEqual(['Note', 'Whiteboard', 'Écurie', 'Zèbre']);
    expect(offeredTypes(types, true).map((t) => t.id)).toEqual(['page', 'whiteboard', 'task', 't1', 't2']);
  });

  it('puts the local profile first, the others in French order', () => {
    const directory = new Map([['p3', 'Zoé'], ['me', 'Moi'], ['p2', 'Élise'], ['p1', 'Bruno']]);
    expect(offeredMembers(directory, 'me').map((m) => m.name)).toEqual(['Moi', 'Bruno', 'Élise', 'Zoé']);
  });
});

describe('the filter rules', () => {
  const definitions = new Map([['d1', definition('d1', 't1', 'text')]]);
  const definitionOf = (id: string) => definitions.get(id);
  const withClause: QuickAccessFilterState = { ...base, property: clauseFor('d1', '"x"') };

  it('selecting a type that does not own the clause drops it; clearing the types keeps it', () => {
    expect(toggleType(withClause, 't1', definitionOf).property).not.toBeNull();
    const other = toggleType(withClause, 't2', definitionOf);
    expect(other.property).toBeNull();
    const kept = clearChip(toggleType(withClause, 't1', definitionOf), 'type');
    expect(kept.objectTypeIds).toEqual([]);
    expect(kept.property).toEqual(withClause.property);
    expect(toggleType(withClause, 't2', () => undefined).property).toBeNull();
  });

  it('a preset chosen again clears the date; another replaces it', () => {
    const today = choosePreset(base, 'today', now);
    expect(today.modifiedDate).toEqual({ kind: 'today' });
    expect(today.updatedAfter).toBe(new Date(2026, 5, 10).getTime() / 1000);
    expect(choosePreset(today, 'last7Days', now).modifiedDate).toEqual({ kind: 'last7Days' });
    expect(choosePreset(today, 'today', now)).toMatchObject({ modifiedDate: null, updatedAfter: null, updatedBefore: null });
  });

  it.each<[string, [('from' | 'to'), string][], { from: string | null; to: string | null }]>([
    ['only the end', [['to', '2026-03-05']], { from: null, to: '2026-03-05' }],
    ['both ends', [['from', '2026-03-01'], ['to', '2026-03-05']], { from: '2026-03-01', to: '2026-03-05' }],
    ['a start after the end swaps them', [['to', '2026-03-05'], ['from', '2026-03-09']], { from: '2026-03-05', to: '2026-03-09' }],
    ['an end before the start swaps them', [['from', '2026-03-09'], ['to', '2026-03-01']], { from: '2026-03-01', to: '2026-03-09' }]
  ])('range: %s', (_name, picks, range) => {
    let state = choosePreset(base, 'last30Days', now);
    for (const [end, day] of picks) state = pickRangeEnd(state, end, day, now);
    expect(state.modifiedDate).toEqual({ kind: 'range', ...range });
    expect(state.updatedBefore).toBe(new Date(2026, 2, Number(range.to!.slice(8)) + 1).getTime() / 1000 - 1);
  });

  it('offers the filterable properties, of the selected types when some are', () => {
    const defs = new Map([
      ['t1', [definition('a', 't1', 'text'), definition('img', 't1', 'image'), definition('b', 't1', 'relation')]],
      ['t2', [definition('c', 't2', 'checkbox')]]
    ]);
    const types = [type('t1', 'Livre'), type('t2', 'Film')];
    const of = (typeId: string) => defs.get(typeId) ?? [];
    expect(filterableProperties(types, of, []).map((p) => `${p.definition.id}:${p.typeName}`)).toEqual(['a:Livre', 'b:Livre', 'c:Film']);
    expect(filterableProperties(types, of, ['t2']).map((p) => p.definition.id)).toEqual(['c']);
  });

  it.each<[PropertyDefinition['valueKind'], string[], string]>([
    ['relation', [], ''],
    ['checkbox', [], 'true'],
    ['number', [], '0'],
    ['single_select', ['Rouge', 'Bleu'], '"Rouge"'],
    ['multi_select', [], '""'],
    ['text', [], '""'],
    ['date', [], '""']
  ])('a new %s clause starts at %j', (kind, options, literal) => {
    expect(initialLiteral({ valueKind: kind, selectOptions: options })).toBe(literal);
  });
});

describe('chip texts', () => {
  it.each([
    ['2026-03-03', '3 mars'],
    ['2025-12-25', '25 décembre 2025'],
    ['pas une date', 'pas une date']
  ])('long date %s', (text, label) => {
    expect(longDateLabel(text, now)).toBe(label);
  });

  it.each([
    [{ kind: 'today' as const }, "Aujourd'hui"],
    [{ kind: 'range' as const, from: '2026-03-03', to: '2026-03-03' }, 'Le 3 mars'],
    [{ kind: 'range' as const, from: '2026-03-03', to: '2026-04-01' }, 'Du 3 mars au 1 avril'],
    [{ kind: 'range' as const, from: '2026-03-03', to: null }, 'Depuis le 3 mars'],
    [{ kind: 'range' as const, from: null, to: '2026-03-03' }, "Jusqu'au 3 mars"],
    [{ kind: 'range' as const, from: null, to: null }, 'Plage de dates']
  ])('date choice %j', (choice, label) => {
    expect(dateChoiceLabel(choice, now)).toBe(label);
  });

  it('summarises names', () => {
    expect([namesSummary(['A']), namesSummary(['A', 'B']), namesSummary(['A', 'B', 'C', 'D'])]).toEqual(['A', 'A, B', 'A, B +2']);
  });

  const context: ChipContext = {
    offeredTypes: [{ id: 'page', name: 'Page' }],
    directory: new Map([['p1', 'Ana']]),
    definitionOf: (id) => (id === 'rel' ? definition('rel', 't1', 'relation', { name: 'Auteur' }) : id === 'done' ? definition('done', 't1', 'checkbox', { name: 'Fait' }) : undefined),
    objectName: (id) => (id === 'o1' ? 'Hugo' : null),
    nowMs: now
  };
  it.each<[string, QuickAccessFilterState, Parameters<typeof chipLabel>[1], string]>([
    ['an unset chip', base, 'type', 'Type'],
    ['types with a deleted one', { ...base, objectTypeIds: ['page', 'gone'] }, 'type', 'Type : Page, (Type supprimé)'],
    ['members with an unknown one', { ...base, createdBy: ['p1', 'px'] }, 'createdBy', 'Créé par : Ana, Membre inconnu'],
    ['a date', { ...base, modifiedDate: { kind: 'last7Days' } }, 'date', 'Date de modification : 7 derniers jours'],
    ['a relation clause', { ...base, property: clauseFor('rel', 'o1') }, 'property', 'Auteur : Hugo'],
    ['a relation to a lost object', { ...base, property: clauseFor('rel', 'o9') }, 'property', 'Auteur : (objet introuvable)'],
    ['a checkbox clause', { ...base, property: clauseFor('done', 'false') }, 'property', 'Fait : Décoché'],
    ['a deleted property', { ...base, property: clauseFor('gone', '"x"') }, 'property', 'Propriété supprimée']
  ])('%s', (_name, state, chip, text) => {
    expect(chipLabel(state, chip, context)).toBe(text);
  });

  it.each<[PropertyDefinition['valueKind'], string, string]>([
    ['text', '"Bonjour"', 'Bonjour'],
    ['number', '12.5', '12,5'],
    ['number', '12345.5', '12\u202f345,5'],
    ['date', '"2026-03-03"', '3 mars'],
    ['checkbox', 'true', 'Coché'],
    ['text', 'pas du json', 'pas du json']
  ])('value text of %s %s', (kind, literal, text) => {
    expect(clauseValueText(clauseFor('d', literal), { valueKind: kind }, () => null, now)).toBe(text);
  });
});

describe('relationCandidates', () => {
  const o = (id: string, name: string, objectTypeId = 'page', isTemplate = false) =>
    ({ id, name, objectTypeId, isTemplate, icon: null, templateTargetTypeId: null, createdAt: 0, updatedAt: 0, createdBy: null, updatedBy: null });
  it('keeps non-template objects of the allowed types whose name holds the text, at most 30', () => {
    const objects = [o('a', 'Étoile'), o('b', 'étoile filante', 'film'), o('c', 'ÉTOILE', 'page', true), o('d', 'Lune')];
    expect(relationCandidates(objects, { allowedObjectTypeIds: [] }, 'étoi').map((x) => x.id)).toEqual(['a', 'b']);
    expect(relationCandidates(objects, { allowedObjectTypeIds: ['film'] }, '').map((x) => x.id)).toEqual(['b']);
    const many = Array.from({ length: 40 }, (_, i) => o(`m${i}`, 'x'));
    expect(relationCandidates(many, { allowedObjectTypeIds: [] }, '')).toHaveLength(30);
  });
});

describe('quick-access commands', () => {
  function commandsWith(over: Partial<CommandDeps> = {}) {
    const deps: CommandDeps = {
      workspaceChosen: () => true,
      structureLocked: () => false,
      projectModuleOn: () => true,
      setMode: vi.fn(),
      hidePalette: vi.fn(),
      ensureContentSpace: vi.fn(),
      createPage: vi.fn(),
      createWhiteboard: vi.fn(),
      createObjectType: vi.fn(),
      showQuickTask: vi.fn(),
      ...over
    };
    return { deps, commands: quickAccessCommandsWith(deps) };
  }
  const availableIds = (over: Partial<CommandDeps>) => commandsWith(over).commands.filter((c) => c.available()).map((c) => c.id);

  it.each<[string, Partial<CommandDeps>, string[]]>([
    ['everything', {}, ['search-titles', 'create-page', 'create-task', 'create-whiteboard', 'search-content', 'create-object-type']],
    ['a locked structure (viewer or revoked)', { structureLocked: () => true }, ['search-titles', 'search-content']],
    ['no workspace', { workspaceChosen: () => false }, ['search-titles', 'search-content']],
    ['the module off', { projectModuleOn: () => false }, ['search-titles', 'create-page', 'create-whiteboard', 'search-content', 'create-object-type']]
  ])('with %s', (_name, over, ids) => {
    expect(availableIds(over)).toEqual(ids);
  });

  it('creations hide the palette and return to the content space first', () => {
    const { deps, commands } = commandsWith();
    const order: string[] = [];
    (deps.hidePalette as ReturnType<typeof vi.fn>).mockImplementation(() => order.push('hide'));
    (deps.ensureContentSpace as ReturnType<typeof vi.fn>).mockImplementation(() => order.push('content'));
    (deps.createWhiteboard as ReturnType<typeof vi.fn>).mockImplementation((name: string) => order.push(name));
    commands.find((c) => c.id === 'create-whiteboard')!.run();
    expect(order).toEqual(['hide', 'content', 'Nouveau whiteboard']);
    commands.find((c) => c.id === 'create-page')!.run();
    expect(deps.createPage).toHaveBeenCalledWith('Nouvelle page');
    commands.find((c) => c.id === 'create-task')!.run();
    expect(deps.showQuickTask).toHaveBeenCalled();
    commands.find((c) => c.id === 'search-content')!.run();
    expect(deps.setMode).toHaveBeenCalledWith('content');
  });
});
