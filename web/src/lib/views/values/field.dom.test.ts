import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from '../../api/bridge';
import type { ResolvedRelation } from '../../api/records';
import type { ContainerKind, ValueKind } from '../../api/values';
import { buttonByText, cleanup, click, press, query, render, settle, type } from '../../ui/testing/dom';
import { activeWorkspace } from '../../stores/active.svelte';
import { objectTypeStore } from '../../stores/object-types.svelte';
import { workspaceStore } from '../../stores/workspace.svelte';
import { closeHoverPreview } from '../previews/hover';
import PropertyField from './PropertyField.svelte';
import PlainCell from './testing/PlainCell.svelte';
import { fieldEntries, valueWithEntry, valueWithoutEntry } from './entries';

beforeEach(() => {
  setTransport(tableTransport({ get_profile: () => ({ id: 'p1' }) }));
  activeWorkspace.markReady('w1');
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  setTransport(null);
});

const definition = (valueKind: ValueKind, containerKind: ContainerKind = 'single', allowedObjectTypeIds: string[] = []) => ({
  id: 'd1',
  name: 'Étiquettes',
  valueKind,
  containerKind,
  selectOptions: ['Rouge', 'Vert', 'Bleu'],
  allowedObjectTypeIds
});

describe('entries of a value', () => {
  it.each([
    ['list', 'text', ['a', 'b'], ['a', 'b']],
    ['list', 'text', null, []],
    ['list', 'text', 'seul', ['seul']],
    ['single', 'multi_select', ['Rouge', 'Vert'], ['Rouge', 'Vert']],
    ['single', 'multi_select', null, [null]],
    ['single', 'number', 3, [3]],
    ['single', 'text', undefined, [null]]
  ] as const)('%s %s of %j', (container, kind, value, entries) =>
    expect(fieldEntries({ valueKind: kind, containerKind: container }, value)).toEqual(entries));

  it('commits whole values', () => {
    const list = { valueKind: 'text' as const, containerKind: 'list' as const };
    const single = { valueKind: 'multi_select' as const, containerKind: 'single' as const };
    expect(valueWithEntry(list, ['a', 'b', 'c'], 1, 'B')).toEqual(['a', 'B', 'c']);
    expect(valueWithEntry(list, ['a', 'b', 'c'], 1, null)).toEqual(['a', 'c']);
    expect(valueWithEntry(list, ['a', 'b', 'c'], 1, [])).toEqual(['a', 'c']);
    expect(valueWithEntry(single, ['Rouge'], 0, [])).toEqual([]);
    expect(valueWithoutEntry(list, ['a'], 0)).toEqual([]);
    expect(valueWithoutEntry(single, ['a'], 0)).toBeNull();
  });
});

describe('PropertyField values', () => {
  it('commits a changed list entry and a removal as whole lists', async () => {
    const onCommit = vi.fn();
    render(PropertyField, { definition: definition('single_select', 'list'), value: ['Rouge', 'Vert'], objectId: 'o1', onCommit });
    const triggers = document.querySelectorAll<HTMLButtonElement>('[aria-label="Choisir une option"]');
    expect(triggers).toHaveLength(2);
    // A field of its own, not a table cell, has no cell's look.
    expect(query('.property-field').classList.contains('cell')).toBe(false);
    await click(triggers[1]);
    await click(buttonByText('Bleu'));
    expect(onCommit).toHaveBeenLastCalledWith(['Rouge', 'Bleu']);
    await click(document.querySelectorAll('[aria-label="Retirer cette valeur"]')[0]);
    expect(onCommit).toHaveBeenLastCalledWith(['Vert']);
  });

  it('ticks an option of a multiple choice from any of its pills, keeping the others', async () => {
    const onCommit = vi.fn();
    render(PropertyField, { definition: definition('multi_select'), value: ['Rouge', 'Vert'], objectId: 'o1', onCommit });
    const triggers = document.querySelectorAll<HTMLButtonElement>('[aria-label="Choisir une option"]');
    expect([...triggers].map((trigger) => trigger.textContent?.trim())).toEqual(['Rouge', 'Vert']);
    await click(triggers[1]);
    const items = [...document.querySelectorAll<HTMLButtonElement>('[role="menuitemcheckbox"]')];
    expect(items.map((item) => item.getAttribute('aria-checked'))).toEqual(['true', 'true', 'false']);
    await click(items[2]);
    expect(onCommit).toHaveBeenLastCalledWith(['Rouge', 'Vert', 'Bleu']);
  });

  it('adds a blank entry and opens its editor', async () => {
    const onCommit = vi.fn();
    const field = render(PropertyField, { definition: definition('text', 'list'), value: ['un'], objectId: 'o1', onCommit });
    await click(query('[aria-label="Ajouter une valeur"]'));
    expect(onCommit).toHaveBeenCalledWith(['un', '']);
    field.destroy();
    render(PropertyField, { definition: definition('text', 'list'), value: ['un', ''], objectId: 'o1', onCommit });
    await settle();
    // A field drawn again without the marker opens nothing by itself.
    expect(document.querySelector('input')).toBeNull();
  });

  it('a list shown without a saver takes a remove click without failing', async () => {
    render(PropertyField, { definition: definition('text', 'list'), value: ['un', 'deux'], objectId: 'o1' });
    await expect(click(document.querySelectorAll('[aria-label="Retirer cette valeur"]')[0])).resolves.not.toThrow();
  });

  it('a value shown without a saver closes its editor once typed in and left, keeping nothing open', async () => {
    const { target } = render(PropertyField, { definition: definition('text'), value: 'x', objectId: 'o1' });
    await click(query('button', target));
    const input = query<HTMLInputElement>('input', target);
    await type(input, 'y');
    await press(input, 'Enter');
    await settle();
    expect(target.querySelector('input')).toBeNull();
  });

  it('a single value has no remove button; a cell click opens its editor', async () => {
    const onCommit = vi.fn();
    const { target } = render(PropertyField, { definition: definition('text'), value: 'x', objectId: 'o1', appearance: 'cell', onCommit });
    expect(document.querySelector('[aria-label="Retirer cette valeur"]')).toBeNull();
    const cell = query('.property-field', target);
    expect(cell.hasAttribute('data-field-cell')).toBe(true);
    await click(cell);
    expect(document.activeElement?.tagName).toBe('INPUT');
  });

  it('a value that cannot be drawn shows as unreadable and logs why', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const broken = {
      toJSON() {
        throw new Error('cassé');
      }
    };
    render(PropertyField, { definition: definition('text'), value: broken, objectId: 'o1', onCommit: vi.fn() });
    await settle();
    const shown = query('.unreadable');
    expect([shown.textContent, shown.title]).toEqual(['valeur illisible', 'Cette valeur ne peut pas être affichée']);
    expect(log.mock.calls.some((call) => call[0] === 'Propriété « Étiquettes » illisible (d1)')).toBe(true);
  });
});

describe('PropertyField relations', () => {
  const relation = (targetObjectId: string, position: number, target: ResolvedRelation['target']): ResolvedRelation => ({
    objectId: 'o1',
    propertyDefinitionId: 'd1',
    targetObjectId,
    position,
    target
  });
  const relations = [
    relation('o3', 2, null),
    relation('o2', 1, { name: 'Corbeille', icon: null, objectTypeId: 't1', isTrashed: true }),
    relation('o4', 3, { name: 'Ancien', icon: null, objectTypeId: 't9', isTrashed: false }),
    relation('o5', 0, { name: 'Valide', icon: '📁', objectTypeId: 't1', isTrashed: false }),
    { ...relation('o6', 0, { name: 'Autre propriété', icon: null, objectTypeId: 't1', isTrashed: false }), propertyDefinitionId: 'd2' }
  ];
  const badges = () =>
    [...document.querySelectorAll<HTMLButtonElement>('.relation-badge')].map((b) => [b.textContent?.trim(), b.classList.contains('pending'), b.title, b.disabled]);

  it('draws trashed, missing and no longer accepted targets as pending', () => {
    vi.spyOn(objectTypeStore, 'byId').mockReturnValue(undefined);
    render(PropertyField, { definition: definition('relation', 'list', ['t1']), value: null, objectId: 'o1', relations });
    expect(badges()).toEqual([
      ['📁 Valide', false, '', false],
      ['Corbeille (supprimé)', true, 'Corbeille (supprimé)', false],
      ['(objet supprimé)', true, '(objet supprimé)', true],
      ['Ancien', true, "Ce Type n'est plus accepté par cette relation", false]
    ]);
  });

  // The target's type colour is a peer's text: it may colour the badge's icon, never add a declaration.
  it.each([
    ['red;background:url(https://tracker.test/p.png)', 'inherit'],
    ['rgb(10, 20, 30)', 'rgb(10, 20, 30)']
  ])('the type colour %j colours the link icon as %j and adds nothing', (color, shown) => {
    vi.spyOn(objectTypeStore, 'byId').mockReturnValue({ icon: null, color } as never);
    render(PropertyField, { definition: definition('relation'), value: null, objectId: 'o1', relations: relations.slice(3, 4) });
    const icon = query<HTMLElement>('.relation-icon');
    expect(icon.getAttribute('style')?.includes('url(') ?? false).toBe(false);
    expect(icon.style.color).toBe(shown);
  });

  it('opens a trashed target, ignores a pick already linked and writes new targets', async () => {
    const open = vi.spyOn(workspaceStore, 'openObject').mockImplementation(() => {});
    const write = vi.spyOn(workspaceStore, 'setRelations').mockResolvedValue(true);
    vi.spyOn(workspaceStore, 'ensureAllLoaded').mockResolvedValue();
    vi.spyOn(workspaceStore, 'summaries').mockReturnValue([
      { id: 'o2', name: 'Corbeille', objectTypeId: 't1' },
      { id: 'o7', name: 'Nouveau lien', objectTypeId: 't1' }
    ]);
    render(PropertyField, { definition: definition('relation', 'list'), value: null, objectId: 'o1', relations });
    await click(buttonByText('Corbeille (supprimé)'));
    expect(open).toHaveBeenCalledWith('o2');
    await click(query('[aria-label="Lier un objet"]'));
    const offered = [...document.querySelectorAll('[role="menu"] button')].map((b) => b.textContent?.trim());
    expect(offered).toEqual(['Nouveau lien']);
    await click(buttonByText('Nouveau lien'));
    expect(write).toHaveBeenCalledWith('o1', 'd1', ['o5', 'o2', 'o3', 'o4', 'o7']);
    await click(document.querySelectorAll('[aria-label="Retirer cette valeur"]')[1]);
    expect(write).toHaveBeenLastCalledWith('o1', 'd1', ['o5', 'o3', 'o4']);
  });

  it('a read-only list of links offers no way to remove one', () => {
    render(PropertyField, { definition: definition('relation', 'list'), value: null, objectId: 'o1', relations, editable: false });
    expect(document.querySelectorAll('.relation-badge').length).toBeGreaterThan(0);
    expect(document.querySelector('[aria-label="Retirer cette valeur"]')).toBeNull();
  });

  it('a single relation shows its first link, or an empty button that opens the picker', async () => {
    const write = vi.spyOn(workspaceStore, 'setRelations').mockResolvedValue(true);
    vi.spyOn(workspaceStore, 'ensureAllLoaded').mockResolvedValue();
    vi.spyOn(workspaceStore, 'summaries').mockReturnValue([{ id: 'o5', name: 'Valide', objectTypeId: 't1' }, { id: 'o8', name: 'Huit', objectTypeId: 't1' }]);
    render(PropertyField, { definition: definition('relation'), value: null, objectId: 'o1', relations: [] });
    expect(document.querySelector('[aria-label="Lier un objet"]')).toBeNull();
    await click(query('.relation-empty'));
    await click(buttonByText('Huit'));
    expect(write).toHaveBeenCalledWith('o1', 'd1', ['o8']);
    expect(document.querySelector('[aria-label="Rechercher un objet"]')).toBeNull();
    cleanup();
    render(PropertyField, { definition: definition('relation'), value: null, objectId: 'o1', relations: relations.slice(3) });
    expect(badges().map((b) => b[0])).toEqual(['📁 Valide']);
  });

  it('hovering a badge shows the preview of its target, never of a trashed or missing one', () => {
    vi.useFakeTimers();
    vi.spyOn(workspaceStore, 'ensureAllLoaded').mockResolvedValue();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(PropertyField, { definition: definition('relation', 'list'), value: null, objectId: 'o1', relations });
    const hovered = (label: string) => {
      const badge = [...document.querySelectorAll('.relation-badge')].find((b) => b.textContent?.trim().endsWith(label))!;
      badge.dispatchEvent(new PointerEvent('pointerenter', { pointerType: 'mouse', buttons: 0 }));
      vi.advanceTimersByTime(400);
      const card = document.querySelector('[role="tooltip"]');
      closeHoverPreview();
      return card !== null;
    };
    try {
      expect([hovered('Valide'), hovered('Ancien'), hovered('Corbeille (supprimé)'), hovered('(objet supprimé)')]).toEqual([true, true, false, false]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a pick of an object already linked changes nothing', async () => {
    const { targetsAfterPick } = await import('./relations');
    expect(targetsAfterPick(['a', 'b'], 'b', 'list')).toBeNull();
    expect(targetsAfterPick(['a'], 'c', 'list')).toEqual(['a', 'c']);
    expect(targetsAfterPick(['a'], 'c', 'single')).toEqual(['c']);
  });
});

describe('an empty value', () => {
  // French words, and no figure a value never set could be read as.
  it.each([
    ['number', '—'],
    ['time', '--:--'],
    ['single_select', 'Aucune'],
    ['multi_select', 'Aucune'],
    ['person', 'Aucune'],
    ['relation', 'Aucun objet'],
    ['image', '—']
  ] as const)('of kind %s shows %j in a field, a read-only field and a table cell', async (kind, shown) => {
    const drawn = (made: { target: HTMLElement }) => made.target.textContent?.trim();
    const relations = kind === 'relation' ? { relations: [] } : {};
    expect(drawn(render(PropertyField, { definition: definition(kind), value: null, objectId: 'o1', onCommit: vi.fn(), ...relations }))).toBe(shown);
    expect(drawn(render(PropertyField, { definition: definition(kind), value: null, objectId: 'o1', editable: false, ...relations }))).toBe(shown);
    expect(drawn(render(PlainCell, { definition: definition(kind), value: null, objectId: 'o1', onCommit: vi.fn(), ...relations }))).toBe(shown);
  });
});

describe('a plain table cell', () => {
  const field = () => query('.property-field');
  const focusFrom = (element: HTMLElement, from: Element) => element.dispatchEvent(new FocusEvent('focusin', { bubbles: true, relatedTarget: from }));

  it('draws plainly, read by its value, until the pointer reaches it', () => {
    render(PlainCell, { definition: definition('text'), value: 'Bonjour', objectId: 'o1', onCommit: vi.fn() });
    expect([field().hasAttribute('data-plain'), field().getAttribute('role'), field().tabIndex, field().textContent?.trim()]).toEqual([
      true,
      'button',
      0,
      'Bonjour'
    ]);
    expect(field().querySelector('button')).toBeNull();
    field().dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
    expect([field().hasAttribute('data-plain'), field().hasAttribute('role'), field().hasAttribute('tabindex')]).toEqual([false, false, false]);
    expect(query('.value-editor button', field()).textContent?.trim()).toBe('Bonjour');
  });

  it('listens to nothing itself, and wakes even inside a handler that stops what reaches it', () => {
    const added = vi.spyOn(HTMLElement.prototype, 'addEventListener');
    const { target } = render(PlainCell, { definition: definition('text'), value: 'Bonjour', objectId: 'o1', onCommit: vi.fn() });
    // The target itself holds what the mount puts there.
    expect(added.mock.contexts.filter((context) => context !== target && target.contains(context as Node))).toEqual([]);
    added.mockRestore();
    target.addEventListener('pointerover', (event) => event.stopPropagation());
    field().dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
    expect([field().hasAttribute('data-plain'), query('.value-editor button', field()).textContent?.trim()]).toEqual([false, 'Bonjour']);
  });

  it('is an image field from the start, with no plain drawing left behind', () => {
    const { target } = render(PlainCell, { definition: definition('image'), value: null, objectId: 'o1', onCommit: vi.fn() });
    expect([target.querySelector('[data-plain]'), target.querySelectorAll('.property-field').length]).toEqual([null, 1]);
    expect(query('.property-field button[title="Choisir une image"]', target)).toBeTruthy();
  });

  it.each([
    ['url', 'single', 'https://www.exemple.fr/doc', [], 'exemple.fr'],
    ['person', 'single', 'inconnu', ['SPAN'], 'Iinconnu'],
    ['multi_select', 'single', ['Rouge', 'Vert'], ['SPAN', 'SPAN'], 'RougeVert'],
    ['single_select', 'list', ['Rouge', 'Vert'], ['SPAN', 'SPAN', 'SPAN', 'SPAN', 'SPAN'], 'Rouge✕Vert✕+'],
    ['checkbox', 'single', true, ['INPUT'], ''],
    ['relation', 'list', null, [], '+'],
    ['text', 'list', [], [], '+']
  ] as const)('draws a plain %s (%s) in as few elements as it can', (kind, container, value, elements, text) => {
    render(PlainCell, { definition: definition(kind, container), value, objectId: 'o1', relations: [], onCommit: vi.fn() });
    expect([[...field().children].map((child) => child.tagName), field().textContent]).toEqual([elements, text]);
  });

  // The drawing takes the editors' look from its classes, and hides its marks and its box from a screen reader.
  it.each([
    ['a text', definition('text'), 'Bonjour', [], 'cell property-field plain-field plain-text plain-limit-text', 'field', []],
    ['an empty text', definition('text'), null, [], 'cell property-field plain-field plain-text plain-limit-text plain-muted', 'field', []],
    ['an address', definition('url'), 'https://www.exemple.fr', [], 'cell property-field plain-field plain-text plain-limit-url plain-link link', 'field', []],
    [
      'a list of choices',
      definition('single_select', 'list'),
      ['Rouge'],
      [],
      'cell property-field plain-field',
      null,
      [['SPAN', 'pill plain-pill', null], ['SPAN', 'plain-mark', 'true'], ['SPAN', 'plain-mark', 'true']]
    ],
    [
      'a list of people',
      definition('person', 'list'),
      ['inconnu'],
      [],
      'cell property-field plain-field',
      null,
      [['SPAN', 'plain-value plain-limit-person', null], ['SPAN', 'plain-mark', 'true'], ['SPAN', 'plain-mark', 'true']]
    ],
    ['a list of texts', definition('text', 'list'), ['a', ''], [], 'cell property-field plain-field', 'list', [
      ['SPAN', 'plain-value plain-limit-text', null],
      ['SPAN', 'plain-mark', 'true'],
      ['SPAN', 'plain-value plain-limit-text plain-muted', null],
      ['SPAN', 'plain-mark', 'true'],
      ['SPAN', 'plain-mark', 'true']
    ]],
    ['a list of addresses', definition('url', 'list'), ['exemple.fr'], [], 'cell property-field plain-field', 'list', [
      ['SPAN', 'plain-value plain-limit-url plain-link link', null],
      ['SPAN', 'plain-mark', 'true'],
      ['SPAN', 'plain-mark', 'true']
    ]],
    ['a box', definition('checkbox'), true, [], 'cell property-field plain-field', null, [['INPUT', 'plain-checkbox', 'true']]],
    ['a missing link', definition('relation'), null, [], 'cell property-field plain-field', null, [['SPAN', 'plain-value plain-muted', null]]],
    [
      'a link to the trash',
      definition('relation', 'list'),
      null,
      [{ objectId: 'o1', propertyDefinitionId: 'd1', targetObjectId: 'o2', position: 0, target: { name: 'Deux', icon: '📁', objectTypeId: 't1', isTrashed: true } }],
      'cell property-field plain-field',
      null,
      [['SPAN', 'relation-badge plain-badge plain-limit-relation pending', null], ['SPAN', 'plain-mark', 'true'], ['SPAN', 'plain-mark', 'true']]
    ],
    ['an empty row', definition('relation', 'list'), null, [], 'cell property-field plain-field plain-alone plain-mark plain-lone-mark', null, []]
  ] as const)('draws %s with the classes of its look', (_, shape, value, relations, classes, cellKind, children) => {
    render(PlainCell, { definition: shape, value, objectId: 'o1', relations: [...relations], onCommit: vi.fn() });
    const marks = [field().hasAttribute('data-field-cell') ? 'field' : field().hasAttribute('data-list-cell') ? 'list' : null, field().getAttribute('data-plain')];
    expect([field().className, ...marks, [...field().children].map((child) => [child.tagName, child.className, child.getAttribute('aria-hidden')])]).toEqual([
      classes,
      cellKind,
      '',
      children
    ]);
  });

  it('draws a box that is no Tab stop of its own', () => {
    render(PlainCell, { definition: definition('checkbox'), value: true, objectId: 'o1', onCommit: vi.fn() });
    const box = query<HTMLInputElement>('input', field());
    expect([box.type, box.checked, box.tabIndex]).toEqual(['checkbox', true, -1]);
  });

  it('draws a badge as one box: the icon in its colour, the name a text beside it', () => {
    vi.spyOn(objectTypeStore, 'byId').mockReturnValue({ icon: '📁', color: '#c8443c' } as never);
    const relations: ResolvedRelation[] = [
      { objectId: 'o1', propertyDefinitionId: 'd1', targetObjectId: 'o2', position: 0, target: { name: 'Deux', icon: null, objectTypeId: 't1', isTrashed: false } }
    ];
    render(PlainCell, { definition: definition('relation', 'list'), value: null, objectId: 'o1', relations, onCommit: vi.fn() });
    const badge = query('.plain-badge', field());
    expect([[...badge.children].map((child) => [child.textContent, child.getAttribute('style'), child.className]), badge.lastChild?.nodeType, badge.textContent]).toEqual([
      [['📁', 'color: #c8443c;', 'plain-badge-icon']],
      Node.TEXT_NODE,
      '📁Deux'
    ]);
  });

  it('cuts a long option at its width, and leaves a short one inline', () => {
    const long = 'Une option au nom bien trop long';
    const twelve = 'Douze lettre';
    render(PlainCell, { definition: { ...definition('multi_select'), selectOptions: ['Vert', twelve, long] }, value: ['Vert', twelve, long], objectId: 'o1', onCommit: vi.fn() });
    expect([...field().children].map((pill) => [pill.textContent, pill.classList.contains('plain-pill-long'), pill.getAttribute('title')])).toEqual([
      ['Vert', false, 'Vert'],
      [twelve, false, twelve],
      [long, true, long]
    ]);
  });

  it('reads an empty row as the add button it stands for', () => {
    render(PlainCell, { definition: definition('relation', 'list'), value: null, objectId: 'o1', relations: [], onCommit: vi.fn() });
    expect([field().getAttribute('role'), field().getAttribute('aria-label')]).toEqual(['button', 'Lier un objet']);
    field().dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
    expect([field().hasAttribute('aria-label'), query('[aria-label="Lier un objet"]', field()).tagName]).toEqual([false, 'BUTTON']);
  });

  it('shows the empty label of a read-only row without entries', () => {
    render(PlainCell, { definition: definition('text', 'list'), value: [], objectId: 'o1', editable: false, onCommit: vi.fn() });
    expect([field().children.length, field().textContent, field().hasAttribute('tabindex')]).toEqual([0, 'Vide', false]);
  });

  it('is the element of a lone value while plain, and gives the element back whole when it wakes', () => {
    render(PlainCell, { definition: definition('url'), value: 'https://www.exemple.fr/doc', objectId: 'o1', onCommit: vi.fn() });
    const marks = () => [field().title, field().classList.contains('link'), field().classList.contains('plain-field'), field().classList.contains('cell'), field().hasAttribute('data-plain')];
    expect(marks()).toEqual(['https://www.exemple.fr/doc', true, true, true, true]);
    field().dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
    expect(marks()).toEqual(['', false, false, true, false]);
    expect([field().getAttribute('data-property-id'), field().hasAttribute('data-field-cell')]).toEqual(['d1', true]);
    expect(query('a', field()).textContent?.trim()).toBe('exemple.fr');
  });

  it('takes the focus Tab gives it into its first control, or its last coming back', () => {
    const before = document.createElement('button');
    const after = document.createElement('button');
    const list = { definition: definition('single_select', 'list'), value: ['Rouge', 'Vert'], objectId: 'o1', onCommit: vi.fn() };
    const first = render(PlainCell, list);
    first.target.before(before);
    focusFrom(query('.property-field', first.target), before);
    expect(document.activeElement?.getAttribute('aria-label')).toBe('Choisir une option');
    expect(document.activeElement?.textContent?.trim()).toBe('Rouge');
    const second = render(PlainCell, list);
    second.target.after(after);
    focusFrom(query('.property-field', second.target), after);
    expect(document.activeElement?.getAttribute('aria-label')).toBe('Ajouter une valeur');
    expect(second.target.contains(document.activeElement)).toBe(true);
  });

  it('passes a click that reaches it plainly to its control', async () => {
    const onCommit = vi.fn();
    render(PlainCell, { definition: definition('checkbox'), value: false, objectId: 'o1', onCommit });
    expect([field().getAttribute('role'), field().getAttribute('aria-checked'), field().getAttribute('aria-label')]).toEqual(['checkbox', 'false', 'Étiquettes']);
    await click(field());
    expect(onCommit).toHaveBeenCalledWith(true);
    cleanup();
    render(PlainCell, { definition: definition('multi_select'), value: ['Vert'], objectId: 'o1', onCommit });
    await click(query('.pill'));
    expect(document.querySelectorAll('[role="menuitemcheckbox"]')).toHaveLength(3);
  });

  it('takes its woken field down with it, an open menu included', async () => {
    const cell = render(PlainCell, { definition: definition('multi_select'), value: ['Vert'], objectId: 'o1', onCommit: vi.fn() });
    await click(query('.pill'));
    expect(document.querySelectorAll('[role="menuitemcheckbox"]')).toHaveLength(3);
    cell.destroy();
    await settle();
    expect(document.querySelectorAll('[role="menuitemcheckbox"], .property-field')).toHaveLength(0);
  });

  it('is a Tab stop only where its editors hold a control', () => {
    const stops = (props: Record<string, unknown>) => {
      cleanup();
      render(PlainCell, { objectId: 'o1', onCommit: vi.fn(), ...props } as never);
      return field().getAttribute('tabindex');
    };
    expect(stops({ definition: definition('text'), value: 'x', editable: false })).toBeNull();
    // Read as a button only where it is one.
    expect(field().hasAttribute('role')).toBe(false);
    expect(stops({ definition: definition('url'), value: 'exemple.fr', editable: false })).toBe('0');
    expect(stops({ definition: definition('relation', 'list'), value: null, editable: false, relations: [] })).toBeNull();
    const link = (target: ResolvedRelation['target']) => [{ objectId: 'o1', propertyDefinitionId: 'd1', targetObjectId: 'o2', position: 0, target }];
    const readOnlyRelation = { definition: definition('relation', 'list'), value: null, editable: false };
    expect(stops({ ...readOnlyRelation, relations: link(null) })).toBeNull();
    expect(stops({ ...readOnlyRelation, relations: link({ name: 'Deux', icon: null, objectTypeId: 't1', isTrashed: false }) })).toBe('0');
  });

  it('shows a value it cannot draw as unreadable and logs why', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const broken = {
      toJSON() {
        throw new Error('cassé');
      }
    };
    render(PlainCell, { definition: definition('text'), value: broken, objectId: 'o1', onCommit: vi.fn() });
    const shown = query('.unreadable');
    expect([shown.textContent, shown.title, field().hasAttribute('tabindex')]).toEqual(['valeur illisible', 'Cette valeur ne peut pas être affichée', false]);
    expect(log.mock.calls.some((call) => call[0] === 'Propriété « Étiquettes » illisible (d1)')).toBe(true);
  });
});
