import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from '../../../api/bridge';
import type { PropertyDefinition } from '../../../api/values';
import { buttonByText, cleanup, click, press, query, render, settle, type } from '../../../ui/testing/dom';
import { objectTypeStore } from '../../../stores/object-types.svelte';
import { workspaceStore } from '../../../stores/workspace.svelte';
import DefaultValueField from './DefaultValueField.svelte';
import PropertyDefinitionPopover from './PropertyDefinitionPopover.svelte';
import { changeHint, countText, displayName, readCount } from './counts';
import { disabledKinds, isLocalDefinition } from './kinds';

const base: PropertyDefinition = {
  id: 'd1',
  objectTypeId: 't1',
  ownerObjectId: null,
  name: 'Statut',
  valueKind: 'text',
  containerKind: 'single',
  isRequired: false,
  isShownInHeader: true,
  defaultValue: null,
  selectOptions: [],
  allowedObjectTypeIds: [],
  position: 0
};
const anchor = { top: 10, bottom: 30, left: 10, right: 60 };

let conform: ReturnType<typeof vi.fn>;
beforeEach(() => {
  setTransport(tableTransport({}));
  vi.spyOn(objectTypeStore, 'byId').mockImplementation((id) => (id === 't1' ? ({ id: 't1', name: 'Projet' } as never) : undefined));
  vi.spyOn(objectTypeStore, 'countObjects').mockResolvedValue(12);
  conform = vi.fn(async () => ({ converted: 0, removed: 0 }) as { converted: number; removed: number } | null);
  vi.spyOn(objectTypeStore, 'countValuesToConform').mockImplementation(conform as never);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  setTransport(null);
});

function open(definition: Partial<PropertyDefinition> = {}, props: Record<string, unknown> = {}) {
  const calls = { commit: vi.fn(), remove: vi.fn(), close: vi.fn(), cancel: vi.fn() };
  render(PropertyDefinitionPopover, {
    anchor,
    definition: { ...base, ...definition },
    countUsage: vi.fn(async () => 3 as number | null),
    onCommit: calls.commit,
    onRemove: calls.remove,
    onClose: calls.close,
    onCancel: calls.cancel,
    ...props
  });
  return calls;
}
const menu = () => [...document.querySelectorAll<HTMLButtonElement>('[role="menu"] button')].map((b) => [b.querySelector('.label')?.textContent, b.disabled]);
const title = () => query('.confirmation .title').textContent;

describe('count texts', () => {
  it.each([
    ['counting', "calcul du nombre d'objets concernés…"],
    [null, "nombre d'objets concernés inconnu."],
    [0, 'aucun objet concerné.'],
    [4, '4 objet(s) ont une valeur pour cette propriété.']
  ] as const)('%j', (count, text) => expect(countText(count)).toBe(text));

  it('an unknown count is never zero', async () => {
    expect(await readCount(async () => null)).toBeNull();
    expect(await readCount(async () => Promise.reject(new Error('x')))).toBeNull();
    expect(await readCount(undefined)).toBe(0);
    expect(changeHint(5, null)).toBeNull();
  });

  // An answer that is no count (a text, NaN, an infinity) is unknown too.
  it.each([
    [3, 3],
    [0, 0],
    ['3', null],
    [Number.NaN, null],
    [Number.POSITIVE_INFINITY, null]
  ] as const)('reads the answer %j as %j', async (answer, count) => expect(await readCount(() => answer as never)).toBe(count));

  // Values kept as they are are worth saying only when some object has one.
  it.each([
    [3, "Les valeurs sont conservées telles quelles ; aucune n'est effacée."],
    [0, null],
    [null, null]
  ] as const)('the hint of a change that keeps the values, for %j object(s)', (usage, text) =>
    expect(changeHint(usage, { converted: 0, removed: 0 })).toBe(text));

  it.each([
    ['Projet', 'Projet'],
    ['  ', 'Sans nom'],
    ['', 'Sans nom']
  ])('names a property %j as %j', (name, shown) => expect(displayName(name)).toBe(shown));
});

describe('the pickers of a definition', () => {
  it('disables no kind of a single value', () => expect(disabledKinds({ containerKind: 'single' })).toEqual([]));

  // A property of a Type is shared by its objects; one without a Type or owned by an object is local.
  it.each([
    [{ ownerObjectId: null, objectTypeId: 't1' }, false],
    [{ ownerObjectId: 'o1', objectTypeId: 't1' }, true],
    [{ ownerObjectId: 'o1', objectTypeId: null }, true],
    [{ ownerObjectId: null, objectTypeId: null }, true]
  ] as const)('%j is local: %j', (definition, local) => expect(isLocalDefinition(definition)).toBe(local));

  // Conversions and removals are named apart: a text that does not become a
  // number is deleted, not converted.
  it.each([
    [{ converted: 0, removed: 0 }, "Les valeurs sont conservées telles quelles ; aucune n'est effacée."],
    [
      { converted: 2, removed: 0 },
      "2 valeur(s) seront converties à la nouvelle forme — une liste garde son premier élément. L'ancienne valeur reste dans l'Historique de chaque objet."
    ],
    [{ converted: 0, removed: 1 }, "1 valeur sera supprimée. L'ancienne valeur reste dans l'Historique de chaque objet."],
    [
      { converted: 1, removed: 3 },
      "1 valeur(s) seront converties à la nouvelle forme — une liste garde son premier élément. 3 valeurs seront supprimées. L'ancienne valeur reste dans l'Historique de chaque objet."
    ]
  ])('the hint for %j', (tally, text) => expect(changeHint(5, tally)).toBe(text));
});

describe('PropertyDefinitionPopover', () => {
  it('holds a change of an existing property until it is confirmed, with both counts', async () => {
    conform.mockResolvedValue({ converted: 2, removed: 0 });
    const calls = open();
    await settle();
    expect(query('.scope button').textContent).toBe('Propriété du Type Projet · 12 objet(s)');
    await click(query('[aria-label="Une seule valeur, ou une liste"]'));
    await click(buttonByText('Liste'));
    expect(calls.commit).not.toHaveBeenCalled();
    await settle();
    expect(title()).toBe('Changer la cardinalité de « Statut » — 3 objet(s) ont une valeur pour cette propriété.');
    expect(query('.confirmation .hint').textContent).toBe(
      "2 valeur(s) seront converties à la nouvelle forme — une liste garde son premier élément. L'ancienne valeur reste dans l'Historique de chaque objet."
    );
    expect(conform).toHaveBeenCalledWith(expect.objectContaining({ id: 'd1', containerKind: 'list', valueKind: 'text' }));
    await click(buttonByText('Modifier'));
    expect(calls.commit).toHaveBeenCalledWith({ containerKind: 'list' });
    expect(document.querySelector('.confirmation')).toBeNull();
    expect(buttonByText('Supprimer')).toBeTruthy();
  });

  it('with counts that failed, says the count is unknown and still asks "Modifier"', async () => {
    conform.mockResolvedValue(null);
    const calls = open({}, { countUsage: vi.fn(async () => Promise.reject(new Error('hors ligne'))) });
    await click(query('[aria-label="Changer la nature de la propriété"]'));
    await click(buttonByText('Nombre'));
    await settle();
    expect(title()).toBe("Changer la nature de « Statut » — nombre d'objets concernés inconnu.");
    expect(document.querySelector('.confirmation .hint')).toBeNull();
    expect(buttonByText('Modifier').disabled).toBe(false);
    expect(calls.commit).not.toHaveBeenCalled();
    await click(buttonByText('Annuler'));
    await click(buttonByText('Supprimer'));
    await settle();
    expect(title()).toBe("Retirer « Statut » — nombre d'objets concernés inconnu.");
    expect(buttonByText('Rendre locale')).toBeTruthy();
  });

  it('applies a change of a new property at once; Escape cancels it', async () => {
    const calls = open({ name: '' }, { isDraft: true });
    await settle();
    expect(document.activeElement?.getAttribute('aria-label')).toBe('Renommer la propriété');
    await type(query<HTMLInputElement>('input[aria-label="Renommer la propriété"]'), ' Échéance ');
    expect(calls.commit).toHaveBeenCalledWith({ name: 'Échéance' });
    await click(query('[aria-label="Changer la nature de la propriété"]'));
    await click(buttonByText('Date'));
    expect(calls.commit).toHaveBeenLastCalledWith({ valueKind: 'date' });
    expect(document.querySelector('.confirmation')).toBeNull();
    expect(buttonByText('Créer')).toBeTruthy();
    await press(document.body, 'Escape');
    expect(calls.cancel).toHaveBeenCalledTimes(1);
    expect(calls.close).not.toHaveBeenCalled();
  });

  it('disables the kinds a list cannot have, and the list for those kinds', async () => {
    open({ containerKind: 'list' });
    await click(query('[aria-label="Changer la nature de la propriété"]'));
    const disabled = menu().filter(([, off]) => off).map(([label]) => label);
    expect(disabled).toEqual(['Case à cocher', 'Choix multiple']);
    cleanup();
    open({ valueKind: 'checkbox' });
    await click(query('[aria-label="Une seule valeur, ou une liste"]'));
    expect(menu()).toEqual([
      ['Valeur unique', false],
      ['Liste', true]
    ]);
  });

  it('draws a single value as one bar and a list as a grid, on the cardinality button and in its menu', async () => {
    const squares = (element: Element) => element.querySelectorAll('.container-kind-icon rect').length;
    open({ containerKind: 'list' });
    const trigger = query('[aria-label="Une seule valeur, ou une liste"]');
    expect(squares(trigger)).toBe(9);
    await click(trigger);
    expect([...document.querySelectorAll('[role="menu"] button')].map((item) => [item.querySelector('.label')?.textContent, squares(item)])).toEqual([
      ['Valeur unique', 1],
      ['Liste', 9]
    ]);
  });

  it('refuses an option already there but adds it in another letter case', async () => {
    const calls = open({ valueKind: 'single_select', selectOptions: ['Urgent'] });
    expect(query('[data-constraints]').textContent).toBe('1 option(s) ›');
    await click(query('[data-constraints]'));
    const field = query<HTMLInputElement>('input[placeholder="Ajouter une option…"]');
    await type(field, ' Urgent ');
    await press(field, 'Enter');
    expect(calls.commit).not.toHaveBeenCalled();
    expect(field.value).toBe(' Urgent ');
    await type(field, 'urgent');
    await press(field, 'Enter');
    expect(calls.commit).toHaveBeenCalledWith({ selectOptions: ['Urgent', 'urgent'] });
    expect(field.value).toBe('');
    await click(query('[aria-label="Retirer Urgent"]'));
    expect(calls.commit).toHaveBeenLastCalledWith({ selectOptions: [] });
    await click(buttonByText('‹ Retour'));
    expect(document.querySelector('.scope')).not.toBeNull();
  });

  it('ticks accepted types of a relation', async () => {
    vi.spyOn(objectTypeStore, 'userDefined', 'get').mockReturnValue([{ id: 't1', name: 'Projet' }, { id: 't2', name: 'Client' }] as never);
    const calls = open({ valueKind: 'relation', allowedObjectTypeIds: ['t2'] });
    expect(query('[data-constraints]').textContent).toBe('1 Type(s) ›');
    expect(query('[data-constraints]').parentElement!.querySelector('.label')!.textContent).toBe('Types acceptés');
    await click(query('[data-constraints]'));
    const boxes = [...document.querySelectorAll<HTMLInputElement>('.constraints input[type="checkbox"]')];
    expect(boxes.map((b) => b.checked)).toEqual([false, true]);
    boxes[0].click();
    await settle();
    expect(calls.commit).toHaveBeenCalledWith({ allowedObjectTypeIds: ['t2', 't1'] });
    // A relation has no default value.
    await click(buttonByText('‹ Retour'));
    expect(document.body.textContent).not.toContain('Valeur par défaut');
  });

  it('a local property has no default, no header flag and no "Rendre locale"', async () => {
    open({ objectTypeId: null, ownerObjectId: 'o1' });
    await settle();
    expect(query('.scope').textContent?.trim()).toBe('Locale à cet objet');
    expect(document.body.textContent).not.toContain('Valeur par défaut');
    expect(document.body.textContent).not.toContain("Visible dans l'en-tête");
    await click(buttonByText('Supprimer'));
    await settle();
    expect(document.body.textContent).not.toContain('Rendre locale');
  });

  it('a property of a type commits its header flag; promoting is offered when given', async () => {
    const onPromote = vi.fn();
    const calls = open({}, { onPromote });
    const header = [...document.querySelectorAll<HTMLLabelElement>('label.check')].find((l) => l.textContent?.includes("Visible dans l'en-tête"))!;
    header.querySelector('input')!.click();
    await settle();
    expect(calls.commit).toHaveBeenCalledWith({ isShownInHeader: false });
    await click(buttonByText('Ajouter au Type'));
    expect(onPromote).toHaveBeenCalled();
  });

  it('removing an unused property offers only "Annuler" and "Supprimer"', async () => {
    const calls = open({}, { countUsage: vi.fn(async () => 0) });
    await click(buttonByText('Supprimer'));
    await settle();
    expect(title()).toBe('Retirer « Statut » — aucun objet concerné.');
    expect([...document.querySelectorAll('.confirmation button')].map((b) => b.textContent)).toEqual(['Annuler', 'Supprimer']);
    await click(query('.confirmation .danger'));
    await settle();
    expect(calls.remove).toHaveBeenCalledWith('delete');
    expect(document.querySelector('.confirmation')).toBeNull();
  });

  it('a used property of a type can be made local', async () => {
    const calls = open();
    await click(buttonByText('Supprimer'));
    await settle();
    expect(title()).toBe('Retirer « Statut » — 3 objet(s) ont une valeur pour cette propriété.');
    await click(buttonByText('Rendre locale'));
    await settle();
    expect(calls.remove).toHaveBeenCalledWith('localize');
  });
});

describe('Escape in the popover', () => {
  // The popover takes Escape on the window and closes; the field it held is
  // then taken away, and a browser blurs a focused field it takes away.
  it.each([
    ['the name', { valueKind: 'text' }, 'button[aria-label="Renommer la propriété"]', 'input[aria-label="Renommer la propriété"]', 'Style'],
    ['the default text', { valueKind: 'text' }, 'button[aria-label="Valeur par défaut"]', 'input[aria-label="Valeur par défaut"]', 'Anonyme'],
    ['a half-typed option', { valueKind: 'single_select', selectOptions: ['A'] }, 'button[data-constraints]', 'input[placeholder="Ajouter une option…"]', 'Roman']
  ] as const)('drops %s', async (_, definition, opener, field, typed) => {
    const calls = open(definition as Partial<PropertyDefinition>);
    await click(query(opener));
    const input = query<HTMLInputElement>(field);
    input.focus();
    await type(input, typed);
    await press(input, 'Escape');
    expect(calls.close).toHaveBeenCalled();
    input.blur();
    input.dispatchEvent(new FocusEvent('blur'));
    await settle();
    expect(calls.commit).not.toHaveBeenCalled();
  });
});

describe('DefaultValueField', () => {
  it('a list default whose only entry is cleared stores null', async () => {
    const onCommit = vi.fn();
    render(DefaultValueField, { definition: { ...base, containerKind: 'list', defaultValue: '["seul"]' }, onCommit });
    await click(query('[aria-label="Valeur par défaut"]'));
    const input = query<HTMLInputElement>('input');
    await type(input, '');
    await press(input, 'Enter');
    expect(onCommit).toHaveBeenCalledWith({ defaultValue: null });
  });

  it.each([
    ['2,5', '{"defaultValue":"2.5"}'],
    ['1 234,5', '{"defaultValue":"1234.5"}'],
    ['deux', undefined]
  ])('a number default typed %j', async (typed, committed) => {
    const onCommit = vi.fn();
    render(DefaultValueField, { definition: { ...base, valueKind: 'number', defaultValue: '4' }, onCommit });
    await click(query('[aria-label="Valeur par défaut"]'));
    const input = query<HTMLInputElement>('input');
    expect(input.type).toBe('text');
    await type(input, typed);
    await press(input, 'Enter');
    await settle();
    expect(onCommit.mock.calls[0] && JSON.stringify(onCommit.mock.calls[0][0])).toBe(committed);
    // A text that is no number comes back in the field, to be mended; a number leaves it.
    if (committed) expect(query('[aria-label="Valeur par défaut"]').textContent?.trim()).toBe('4');
    else expect(query<HTMLInputElement>('input[aria-label="Valeur par défaut"]').value).toBe(typed);
  });

  it('adds a blank list entry and opens its editor; removing the last stores null', async () => {
    const onCommit = vi.fn();
    render(DefaultValueField, { definition: { ...base, valueKind: 'number', containerKind: 'list', defaultValue: '[4]' }, onCommit });
    await click(query('[aria-label="Ajouter une valeur par défaut"]'));
    expect(onCommit).toHaveBeenCalledWith({ defaultValue: '[4,""]' });
    await click(query('[aria-label="Retirer cette valeur"]'));
    expect(onCommit).toHaveBeenLastCalledWith({ defaultValue: null });
  });

  it.each([
    ['checkbox', null, 'Non', 'Oui', '{"defaultValue":"true"}'],
    ['single_select', '"A"', 'A', 'Aucune', '{"defaultValue":null}'],
    ['multi_select', '["A"]', 'A', 'A', '{"defaultValue":null}']
  ])('a %s default', async (valueKind, defaultValue, shown, choice, committed) => {
    const onCommit = vi.fn();
    render(DefaultValueField, { definition: { ...base, valueKind: valueKind as never, selectOptions: ['A', 'B'], defaultValue }, onCommit });
    const trigger = query('[aria-label="Valeur par défaut"]');
    expect(trigger.textContent?.trim()).toBe(shown);
    await click(trigger);
    await click([...document.querySelectorAll('[role="menu"] .option')].find((b) => b.querySelector('.label')?.textContent === choice)!);
    expect(JSON.stringify(onCommit.mock.calls[0][0])).toBe(committed);
  });

  it.each(['relation', 'image'] as const)('the %s kind has no default', (valueKind) => {
    render(DefaultValueField, { definition: { ...base, valueKind }, onCommit: vi.fn() });
    expect(query('.no-default').title).toBe('Aucune valeur par défaut pour cette nature');
    expect(document.querySelector('button')).toBeNull();
  });

  it('opens a type page from the scope line', async () => {
    const openType = vi.spyOn(workspaceStore, 'openObjectType').mockImplementation(() => {});
    const calls = open();
    await click(query('.scope button'));
    expect(openType).toHaveBeenCalledWith('t1');
    expect(calls.close).toHaveBeenCalled();
  });
});
