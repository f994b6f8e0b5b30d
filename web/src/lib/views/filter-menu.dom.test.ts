import { afterEach, describe, expect, it } from 'vitest';
import { emptyViewFilters, type ObjectRecord, type ObjectTypeRecord, type ViewFilters } from '../api/records';
import type { PropertyDefinition } from '../api/values';
import { cleanup, click, query, render, settle, type } from '../ui/testing/dom';
import type { ViewCatalog } from './catalog';
import { reactiveBox } from './testing/host.svelte';
import ViewFilterMenu from './ViewFilterMenu.svelte';

afterEach(cleanup);

const typeRecord = (id: string, name: string): ObjectTypeRecord => ({
  id, name, pluralName: name, icon: null, color: null, isBuiltIn: false, position: 0, createdAt: 0, updatedAt: 0, createdBy: null, description: ''
});
const definition = (id: string, name: string, valueKind: PropertyDefinition['valueKind']): PropertyDefinition => ({
  id, objectTypeId: 'book', ownerObjectId: null, name, valueKind, containerKind: 'single', isRequired: false, isShownInHeader: false,
  defaultValue: null, selectOptions: valueKind === 'single_select' ? ['Lu', 'À lire'] : [], allowedObjectTypeIds: [], position: 0
});
const object = (id: string, name: string): ObjectRecord => ({
  id, objectTypeId: 'book', name, icon: null, isTemplate: false, templateTargetTypeId: null, createdAt: 0, updatedAt: 0, createdBy: null, updatedBy: null
});
const objects: ObjectRecord[] = [object('b1', 'Dune'), object('b2', '')];

function menu(initial: Partial<ViewFilters>, tags: { id: string; name: string; color: string | null }[] = [], projectModuleOn = true) {
  const changes: ViewFilters[] = [];
  const filters = reactiveBox<ViewFilters>({ ...emptyViewFilters(), ...initial });
  const catalog: ViewCatalog = {
    types: () => [typeRecord('book', 'Livre'), typeRecord('film', 'Film'), typeRecord('task', 'Tâche')],
    definitionsOf: (id) =>
      id === 'book'
        ? [definition('status', 'Statut', 'single_select'), definition('price', 'Prix', 'number'), definition('cover', 'Couverture', 'image')]
        : id === 'reader'
          ? [definition('read', 'A lu', 'relation')]
          : [],
    tags: () => tags,
    objects: () => objects,
    objectName: (id) => objects.find((held) => held.id === id)?.name,
    isWhiteboard: () => false,
    projectModuleOn: () => projectModuleOn,
    loadForFilters: () => {}
  };
  const props = {
    get filters() {
      return filters.value;
    },
    onChange: (next: ViewFilters) => {
      changes.push(next);
      filters.value = next;
    },
    catalog
  };
  const view = render(ViewFilterMenu, props);
  const checkbox = (label: string) =>
    [...view.target.querySelectorAll('label')].find((held) => held.textContent?.trim() === label)!.querySelector('input')!;
  return { view, changes, checkbox, current: () => filters.value };
}

describe('the filter menu in the browser build', () => {
  it('checking a second type drops the clauses', async () => {
    const clause = { propertyDefinitionId: 'status', value: { kind: 'literal' as const, value: '"Lu"' } };
    const { checkbox, changes } = menu({ objectTypeIds: ['book'], properties: [clause] });
    await click(checkbox('Film'));
    expect(changes.at(-1)).toMatchObject({ objectTypeIds: ['book', 'film'], properties: [] });
  });

  // A tag's colour comes from any member: only a plain colour reaches the dot, never an image fetched from elsewhere.
  it("a tag's dot takes its colour only when it is a plain colour", () => {
    const tags = [
      { id: 'g', name: 'Lecture', color: '#f00' },
      { id: 'h', name: 'Suivi', color: 'url(https://suivi.example/pixel.png)' },
      { id: 'i', name: 'Sans', color: null }
    ];
    const { view } = menu({}, tags);
    const dots = [...view.target.querySelectorAll<HTMLElement>('.dot')].map((dot) => dot.style.background);
    expect(dots).toHaveLength(3);
    expect(dots[0]).toMatch(/^(#f00|rgb\(255, 0, 0\))$/);
    expect(dots.slice(1)).toEqual(['currentcolor', 'currentcolor']);
  });

  it('tags, types and the two flags each check and uncheck, the rest of the record kept', async () => {
    const tags = [
      { id: 'g', name: 'Lecture', color: '#f00' },
      { id: 'h', name: 'Travail', color: null }
    ];
    const { checkbox, current } = menu({ objectTypeIds: ['book', 'film'] }, tags);
    await click(checkbox('Lecture'));
    await click(checkbox('Travail'));
    await click(checkbox('Lecture'));
    expect(current().tagIds).toEqual(['h']);
    await click(checkbox('Objets non rangés'));
    await click(checkbox('Objets incomplets'));
    await click(checkbox('Objets incomplets'));
    await click(checkbox('Film'));
    expect(current()).toEqual({ ...emptyViewFilters(), objectTypeIds: ['book'], tagIds: ['h'], unplaced: true, incomplete: false });
  });

  it('has no tag section without tags and no task type while the project module is off', () => {
    const { view } = menu({}, [], false);
    expect(view.target.querySelector('[aria-label="Tag"]')).toBeNull();
    expect(view.target.textContent).not.toContain('Tâche');
    expect(view.target.querySelector('[aria-label="Propriétés"]')).toBeNull();
  });

  it('a type without filterable properties offers none to add', () => {
    const { view } = menu({ objectTypeIds: ['film'] });
    expect(view.target.querySelector('[aria-label="Propriétés"]')).not.toBeNull();
    expect(view.target.querySelector('select[aria-label="Ajouter un filtre de propriété"]')).toBeNull();
  });

  it('offers filterable properties; a number clause starts at 0 and its field writes JSON numbers', async () => {
    const { view, changes, current } = menu({ objectTypeIds: ['book'] }, [{ id: 'g', name: 'Lecture', color: '#f00' }]);
    expect(view.target.querySelector('[aria-label="Tag"]')).not.toBeNull();
    const add = query<HTMLSelectElement>('select[aria-label="Ajouter un filtre de propriété"]', view.target);
    expect([...add.options].map((option) => option.textContent)).toEqual(['+ Ajouter un filtre de propriété…', 'Statut', 'Prix']);
    add.value = 'price';
    add.dispatchEvent(new Event('change', { bubbles: true }));
    await settle();
    expect(current().properties).toEqual([{ propertyDefinitionId: 'price', value: { kind: 'literal', value: '0' } }]);
    expect(add.value).toBe('');
    expect([...add.options].map((option) => option.textContent)).toEqual(['+ Ajouter un filtre de propriété…', 'Statut']);
    await type(query<HTMLInputElement>('[data-clause="price"] input', view.target), '42');
    expect(current().properties[0].value).toEqual({ kind: 'literal', value: '42' });
    await click(query('[data-clause="price"] .remove', view.target));
    expect(current().properties).toEqual([]);
    expect(changes.length).toBe(3);
  });

  // The page's language must not read the comma: "2,5" is 2.5, never 25 nor nothing.
  it.each([
    ['2,5', 2.5],
    ['0,75', 0.75],
    ['1 234,5', 1234.5],
    ['2.5', 2.5],
    ['abc', 25]
  ])('a number clause typed "%s" filters at %s', async (typed, wanted) => {
    const { view, current } = menu({ objectTypeIds: ['book'], properties: [{ propertyDefinitionId: 'price', value: { kind: 'literal', value: '25' } }] });
    const field = query<HTMLInputElement>('[data-clause="price"] input', view.target);
    expect([field.type, field.getAttribute('inputmode'), field.value]).toEqual(['text', 'decimal', '25']);
    await type(field, typed);
    expect(current().properties[0].value).toEqual({ kind: 'literal', value: JSON.stringify(wanted) });
  });

  it('a relation clause opens its chooser from its button and closes it from there again; a pick names the object', async () => {
    const { view, current } = menu({ objectTypeIds: ['reader'], properties: [{ propertyDefinitionId: 'read', value: { kind: 'current_object' } }] });
    const target = query('[data-clause="read"] .target', view.target);
    const chooser = () => view.target.querySelector('[data-clause="read"] [role="listbox"]');
    expect(target.textContent).toBe("L'objet courant");
    await click(target);
    expect([...chooser()!.querySelectorAll('.candidate')].map((candidate) => candidate.textContent)).toEqual(['Dune', 'Sans titre']);
    await click(target);
    expect(chooser()).toBeNull();
    await click(target);
    await click(query('.candidate', chooser()!));
    expect([current().properties[0].value, chooser(), target.textContent]).toEqual([{ kind: 'literal', value: 'b1' }, null, 'Dune']);
  });

  it('shows a number clause in French', () => {
    const { view } = menu({ objectTypeIds: ['book'], properties: [{ propertyDefinitionId: 'price', value: { kind: 'literal', value: '12345.5' } }] });
    expect(query<HTMLInputElement>('[data-clause="price"] input', view.target).value).toBe('12\u202f345,5');
  });
});
