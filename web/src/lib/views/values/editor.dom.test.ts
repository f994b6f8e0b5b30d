import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from '../../api/bridge';
import type { PropertyDefinition, ValueKind } from '../../api/values';
import { buttonByText, cleanup, click, press, query, render, settle, type } from '../../ui/testing/dom';
import { activeWorkspace } from '../../stores/active.svelte';
import { memberStore } from '../../stores/members.svelte';
import { objectTypeStore } from '../../stores/object-types.svelte';
import { workspaceStore } from '../../stores/workspace.svelte';
import MemberSearch from './MemberSearch.svelte';
import PropertyField from './PropertyField.svelte';
import PropertyValueEditor from './PropertyValueEditor.svelte';
import RelationSearch from './RelationSearch.svelte';
import { relationCandidates } from './relations';

const members = [
  { username: 'anne', display_name: 'Anne Marie Dupont', email: 'anne@exemple.fr', role: 'owner' },
  { username: 'paul', display_name: 'Paul Martin', email: 'paul@exemple.fr', role: 'editor' }
];

let fake: ReturnType<typeof tableTransport>;
beforeEach(async () => {
  fake = tableTransport({
    get_profile: () => ({ id: 'p1' }),
    get_members: () => ({ owner: 'anne', members }),
    get_asset_data_url: ({ assetId }: Record<string, unknown>) => (assetId === 'a1' ? 'data:image/png;base64,AA' : null)
  } as never);
  setTransport(fake);
  activeWorkspace.markReady('w1');
  await memberStore.load('w1');
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  setTransport(null);
});

const definition = (valueKind: ValueKind, extra: Partial<PropertyDefinition> = {}) => ({
  id: `d-${valueKind}`,
  name: 'Champ',
  valueKind,
  containerKind: 'single' as const,
  selectOptions: ['Rouge', 'Vert', 'Bleu'],
  allowedObjectTypeIds: [],
  ...extra
});

async function edit(kind: ValueKind, value: unknown, typed: string, key = 'Enter') {
  const onCommit = vi.fn();
  render(PropertyValueEditor, { definition: definition(kind), value, onCommit });
  await click(query(kind === 'url' && value === null ? '[aria-label="Saisir Champ"]' : '[aria-label="Modifier Champ"]'));
  const input = query<HTMLInputElement>('input');
  expect(document.activeElement).toBe(input);
  await type(input, typed);
  await press(input, key);
  return onCommit;
}

describe('text-like values', () => {
  it.each([
    ['a number cleared', 'number', 12, '', [[null]]],
    ['a number that is not one', 'number', 12, 'douze', []],
    ['a French decimal', 'number', 12, '2,5', [[2.5]]],
    ['a French decimal below one', 'number', null, '0,75', [[0.75]]],
    ['a French number with grouped thousands', 'number', null, '1 234,5', [[1234.5]]],
    ['a French number grouped by non-breaking spaces', 'number', null, '1\u202f234\u00a0567', [[1234567]]],
    ['a decimal with a point', 'number', null, '2.5', [[2.5]]],
    ['a decimal without its zero', 'number', null, ',75', [[0.75]]],
    ['a power of ten', 'number', null, '1e5', [[100000]]],
    ['a negative power of ten', 'number', null, '2,5E-3', [[0.0025]]],
    ['a power of ten in two digits', 'number', null, '1e10', [[1e10]]],
    ['two commas', 'number', 12, '1,2,3', []],
    ['a cleared number already empty', 'number', null, '', []],
    ['the same number again', 'number', 12, '12', []],
    ['a new number', 'number', 12, ' 13.5 ', [[13.5]]],
    ['an untrimmed text left as it was', 'text', '  à moitié  ', '  à moitié  ', []],
    ['a text keeps its spaces', 'text', 'a', ' b ', [[' b ']]],
    ['a url typed with spaces', 'url', null, '  exemple.fr/page  ', [['exemple.fr/page']]],
    ['a time', 'time', '09:30', '10:15', [['10:15']]]
  ] as const)('%s', async (_, kind, value, typed, commits) => {
    const onCommit = await edit(kind, value, typed);
    expect(onCommit.mock.calls).toEqual(commits);
  });

  it('refuses a typed text that is no number in French and keeps the value, back in editing with what was typed', async () => {
    const toasts = await import('../../ui/toasts.svelte');
    const before = toasts.toastStore.toasts.length;
    const onCommit = await edit('number', 12, '12 kg');
    await settle();
    // Said once: Enter leaves the field, and the leaving says it.
    expect(toasts.toastStore.toasts.slice(before)).toMatchObject([{ type: 'error', message: "« 12 kg » n'est pas un nombre : la valeur reste inchangée." }]);
    expect(onCommit).not.toHaveBeenCalled();
    const input = query<HTMLInputElement>('input');
    expect([input.value, document.activeElement]).toEqual(['12 kg', input]);
    // Escape gives the typing up: the stored value shows again.
    await press(input, 'Escape');
    expect(query('[aria-label="Modifier Champ"]').textContent).toBe('12');
    expect(onCommit).not.toHaveBeenCalled();
  });

  it('types a number as text, so the page language never reads its comma', async () => {
    render(PropertyValueEditor, { definition: definition('number'), value: 2.5, onCommit: vi.fn() });
    await click(query('[aria-label="Modifier Champ"]'));
    expect([query<HTMLInputElement>('input').type, query('input').getAttribute('inputmode')]).toEqual(['text', 'decimal']);
  });

  it.each([
    [4.5, '4,5'],
    [12345.25, '12\u202f345,25'],
    [2024, '2024']
  ])('shows %s as a French page writes it, and opens it so for typing', async (value, shown) => {
    const onCommit = vi.fn();
    render(PropertyValueEditor, { definition: definition('number'), value, onCommit });
    expect(query('[aria-label="Modifier Champ"]').textContent).toBe(shown);
    await click(query('[aria-label="Modifier Champ"]'));
    expect(query<HTMLInputElement>('input').value).toBe(shown);
    await press(query('input'), 'Enter');
    expect(onCommit).not.toHaveBeenCalled();
  });

  it('keeps the typing going through keys other than Enter and Escape, which the page does not hear', async () => {
    const onCommit = vi.fn();
    render(PropertyValueEditor, { definition: definition('text'), value: 'avant', onCommit });
    await click(query('[aria-label="Modifier Champ"]'));
    const input = query<HTMLInputElement>('input');
    await type(input, 'aprè');
    const heard = vi.fn();
    window.addEventListener('keydown', heard);
    try {
      for (const key of ['s', 'ArrowLeft', 'Backspace', ' ']) await press(input, key);
    } finally {
      window.removeEventListener('keydown', heard);
    }
    expect([document.activeElement, input.isConnected, onCommit.mock.calls, heard.mock.calls]).toEqual([input, true, [], []]);
    await type(input, 'après');
    await press(input, 'Enter');
    expect(onCommit.mock.calls).toEqual([['après']]);
  });

  it('Escape leaves the value as it was and shows it again', async () => {
    const onCommit = await edit('text', 'avant', 'après', 'Escape');
    expect(onCommit).not.toHaveBeenCalled();
    expect(document.querySelector('input')).toBeNull();
    expect(query('[aria-label="Modifier Champ"]').textContent).toBe('avant');
  });

  it('goes back to editing with the typed text when the save fails', async () => {
    const onCommit = vi.fn(async () => false);
    render(PropertyValueEditor, { definition: definition('text'), value: 'avant', onCommit });
    await click(query('[aria-label="Modifier Champ"]'));
    await type(query<HTMLInputElement>('input'), 'tapé');
    await press(query('input'), 'Enter');
    await settle();
    expect(onCommit).toHaveBeenCalledWith('tapé');
    expect(query<HTMLInputElement>('input').value).toBe('tapé');
  });

  it('keys typed in the input go no further', async () => {
    const page = vi.fn();
    document.body.addEventListener('keydown', page);
    render(PropertyValueEditor, { definition: definition('text'), value: 'x', autoEdit: true, onCommit: vi.fn() });
    await settle();
    await press(query('input'), 'a');
    expect(page).not.toHaveBeenCalled();
    document.body.removeEventListener('keydown', page);
  });
});

describe('keys on a value reached by Tab', () => {
  // Tab stops on the value's button before its editor opens: what is typed there starts the text.
  it.each([
    ['a text', 'text', 'avant', 'Modifier Champ', 'r', 'rouge', 'rouge'],
    ['a number', 'number', 12, 'Modifier Champ', '7', '7,5', 7.5],
    ['an empty number', 'number', null, 'Modifier Champ', '3', '3', 3],
    ['an empty address', 'url', null, 'Saisir Champ', 'e', 'exemple.fr', 'exemple.fr'],
    ['an address through its pencil', 'url', 'https://a.fr', 'Modifier Champ', 'b', 'b.fr', 'b.fr']
  ] as const)('%s: a printable key opens the editor with it typed, nothing lost', async (_, kind, value, label, key, typed, saved) => {
    const onCommit = vi.fn();
    render(PropertyValueEditor, { definition: definition(kind), value, onCommit });
    const button = query(`[aria-label="${label}"]`);
    button.focus();
    const event = await press(button, key);
    expect(event.defaultPrevented).toBe(true);
    const input = query<HTMLInputElement>('input');
    expect([document.activeElement, input.value, input.selectionStart]).toEqual([input, key, 1]);
    await type(input, typed);
    await press(input, 'Enter');
    expect(onCommit.mock.calls).toEqual([[saved]]);
  });

  it.each([
    ['Control held', { key: 'c', ctrlKey: true }],
    ['Alt held', { key: 'r', altKey: true }],
    ['a named key', { key: 'ArrowDown' }],
    ['Space, which presses the button', { key: ' ' }]
  ])('%s starts no typing', async (_, init) => {
    render(PropertyValueEditor, { definition: definition('text'), value: 'avant', onCommit: vi.fn() });
    const button = query('[aria-label="Modifier Champ"]');
    button.dispatchEvent(new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true }));
    await settle();
    expect(document.querySelector('input')).toBeNull();
  });

  it('a time opens its own control on the value', async () => {
    render(PropertyValueEditor, { definition: definition('time'), value: '09:30', onCommit: vi.fn() });
    await press(query('[aria-label="Modifier Champ"]'), '1');
    expect(query<HTMLInputElement>('input').value).toBe('09:30');
  });

  it.each(['Enter', 'Escape'])('%s in the editor gives the focus back to the value, not to the page', async (key) => {
    render(PropertyValueEditor, { definition: definition('text'), value: 'avant', onCommit: vi.fn() });
    await click(query('[aria-label="Modifier Champ"]'));
    await type(query<HTMLInputElement>('input'), 'après');
    await press(query('input'), key);
    await settle();
    expect(document.activeElement).toBe(query('[aria-label="Modifier Champ"]'));
  });
});

describe('url values', () => {
  it.each([
    ['https://www.exemple.fr/doc', 'https://www.exemple.fr/doc', 'exemple.fr'],
    ['exemple.fr/page', 'https://exemple.fr/page', 'exemple.fr'],
    ['mailto:anne@exemple.fr', 'mailto:anne@exemple.fr', 'anne@exemple.fr']
  ])('%s links to %s', (value, href, label) => {
    render(PropertyValueEditor, { definition: definition('url'), value, onCommit: vi.fn() });
    const link = query<HTMLAnchorElement>('a');
    expect([link.getAttribute('href'), link.textContent, link.title, link.target, link.rel]).toEqual([href, label, value, '_blank', 'noreferrer noopener']);
  });

  it.each([
    ['changed', 'Modifier Champ', 'https://autre.fr', [['https://autre.fr']]],
    ['cleared', 'Effacer Champ', null, [[null]]]
  ] as const)('a filled address is %s beside its link', async (_, button, typed, commits) => {
    const onCommit = vi.fn();
    render(PropertyValueEditor, { definition: definition('url'), value: 'https://exemple.fr', onCommit });
    await click(query(`button[aria-label="${button}"]`));
    if (typed !== null) {
      const input = query<HTMLInputElement>('input');
      expect(input.value).toBe('https://exemple.fr');
      await type(input, typed);
      await press(input, 'Enter');
    }
    expect(onCommit.mock.calls).toEqual(commits);
  });

  it('a read-only address offers neither', () => {
    render(PropertyValueEditor, { definition: definition('url'), value: 'https://exemple.fr', editable: false, onCommit: vi.fn() });
    expect(document.querySelector('button')).toBeNull();
  });

  it.each(['javascript:alert(1)', ' JavaScript:window.x=1', 'data:text/html,<b>x</b>', 'file:///etc/passwd'])('%s is shown as text, without a link', (value) => {
    render(PropertyValueEditor, { definition: definition('url'), value, onCommit: vi.fn() });
    expect(document.querySelector('a')).toBeNull();
    expect(query('.value-text').textContent).toBe(value);
  });
});

describe('choices, dates, people and images', () => {
  it('unticking the only option of a multi-select commits null; ticking adds', async () => {
    const onCommit = vi.fn();
    render(PropertyValueEditor, { definition: definition('multi_select'), value: ['Vert'], onCommit });
    await click(query('[aria-label="Choisir une option"]'));
    const items = () => [...document.querySelectorAll<HTMLButtonElement>('[role="menuitemcheckbox"]')];
    await click(items()[1]);
    await click(items()[2]);
    expect(onCommit.mock.calls).toEqual([[null], [['Vert', 'Bleu']]]);
  });

  it('a single choice commits the option text', async () => {
    const onCommit = vi.fn();
    render(PropertyValueEditor, { definition: definition('single_select'), value: null, onCommit });
    expect(query('.placeholder').textContent).toBe('Aucune');
    await click(query('[aria-label="Choisir une option"]'));
    await click(buttonByText('Bleu'));
    expect(onCommit).toHaveBeenCalledWith('Bleu');
  });

  it('shows only the option it is given', () => {
    render(PropertyValueEditor, { definition: definition('multi_select'), value: ['Rouge', 'Vert'], shownOption: 'Vert', editable: false, onCommit: vi.fn() });
    expect([...document.querySelectorAll('.pill')].map((p) => p.textContent)).toEqual(['Vert']);
  });

  it('a date opens the calendar on its month and commits the picked day', async () => {
    const onCommit = vi.fn();
    render(PropertyValueEditor, { definition: definition('date'), value: '2026-03-05', onCommit });
    const button = query('[aria-label="Modifier Champ"]');
    expect(button.textContent).toBe('5 mars 2026');
    await click(button);
    expect(query('[data-month-label]').textContent).toBe('mars 2026');
    await click(query('[data-day="2026-03-17"]'));
    expect(onCommit).toHaveBeenCalledWith('2026-03-17');
    expect(document.querySelector('[data-month-label]')).toBeNull();
  });

  it('a person shows initials and first name, of the user name when nobody has it', async () => {
    render(PropertyValueEditor, { definition: definition('person'), value: 'anne', onCommit: vi.fn() });
    expect([query('.initials').textContent, query('.first-name').textContent]).toEqual(['AM', 'Anne']);
    cleanup();
    render(PropertyValueEditor, { definition: definition('person'), value: 'jean claude', onCommit: vi.fn() });
    expect([query('.initials').textContent, query('.first-name').textContent]).toEqual(['JC', 'jean']);
  });

  it('an image resolves through the workspace and opens large', async () => {
    render(PropertyValueEditor, { definition: definition('image'), value: 'a1', onCommit: vi.fn() });
    await settle();
    expect(fake.calls.find((c) => c.command === 'get_asset_data_url')?.payload).toEqual({ workspaceId: 'w1', assetId: 'a1' });
    await click(query('[title="Voir en grand"]'));
    expect(query('.image-preview img').getAttribute('src')).toBe('data:image/png;base64,AA');
    await press(document.body, 'Escape');
    expect(document.querySelector('.image-preview')).toBeNull();
    cleanup();
    render(PropertyValueEditor, { definition: definition('image'), value: 'manquant', onCommit: vi.fn() });
    await settle();
    expect(query('[title="Choisir une image"]').textContent).toBe('—');
  });
});

describe('an image the native side refuses to store', () => {
  const READ_ONLY = 'Lecture seule : votre rôle ne permet pas de modifier ce workspace.';
  const onCommit = vi.fn();

  const single = () => render(PropertyValueEditor, { definition: definition('image'), value: null, onCommit });
  const listed = () => render(PropertyField, { definition: definition('image', { containerKind: 'list' }), value: ['a1'], objectId: 'o1', onCommit });
  it.each<[string, () => void, string, unknown, string]>([
    ['a single image', single, '[title="Choisir une image"]', READ_ONLY, READ_ONLY],
    ['an image added to a list', listed, '[aria-label="Ajouter une valeur"]', READ_ONLY, READ_ONLY],
    ['a single image whose call got no answer', single, '[title="Choisir une image"]', new TypeError('Failed to fetch'), 'Impossible d’ajouter l’image.']
  ])('%s shows why and commits nothing', async (_, mount, button, answer, sentence) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fake = tableTransport({ pick_and_insert_asset: () => Promise.reject(answer), restore_pointer_visibility: () => null } as never);
    setTransport(fake);
    const toasts = await import('../../ui/toasts.svelte');
    const before = toasts.toastStore.toasts.length;
    onCommit.mockClear();
    mount();
    await click(query(button));
    for (let i = 0; i < 3; i++) await settle();
    expect(toasts.toastStore.toasts.slice(before)).toMatchObject([{ type: 'error', message: sentence }]);
    expect(onCommit).not.toHaveBeenCalled();
  });
});

describe('MemberSearch', () => {
  const labels = () => [...document.querySelectorAll('[role="menu"] button')].map((b) => b.textContent?.trim());
  const anchor = { top: 0, bottom: 20, left: 0, right: 50 };

  it('offers "Aucune" only for a chosen person and an empty query', async () => {
    const onPick = vi.fn();
    const onClose = vi.fn();
    render(MemberSearch, { anchor, selected: 'anne', onPick, onClose });
    expect(labels()).toEqual(['Aucune', 'Anne Marie Dupont', 'Paul Martin']);
    const field = query<HTMLInputElement>('input');
    expect(document.activeElement).toBe(field);
    await type(field, 'p');
    expect(labels()).toEqual(['Anne Marie Dupont', 'Paul Martin']);
    await type(field, ' MART ');
    expect(labels()).toEqual(['Paul Martin']);
    await type(field, 'zzz');
    expect(query('.empty').textContent).toBe('Aucun membre trouvé');
    await type(field, '');
    await click(buttonByText('Aucune'));
    expect(onPick).toHaveBeenCalledWith(null);
    expect(onClose).toHaveBeenCalledTimes(1);
    cleanup();
    render(MemberSearch, { anchor, selected: null, onPick, onClose });
    expect(labels()).toEqual(['Anne Marie Dupont', 'Paul Martin']);
    await click(buttonByText('Paul Martin'));
    expect(onPick).toHaveBeenLastCalledWith('paul');
  });
});

describe('RelationSearch', () => {
  const summaries = [
    { id: 'o1', name: 'Moi', objectTypeId: 't1' },
    { id: 'o2', name: 'Projet Alpha', objectTypeId: 't1' },
    { id: 'o3', name: 'Projet Beta', objectTypeId: 't2' },
    { id: 'o4', name: 'Déjà lié', objectTypeId: 't1' }
  ];
  const types = [
    { id: 't1', name: 'Projet' },
    { id: 't2', name: 'Personne' }
  ];
  const candidates = (query: string, allowedTypeIds: string[] = []) =>
    relationCandidates({ summaries, objectId: 'o1', linkedIds: ['o4'], allowedTypeIds, userTypes: types, typeOf: (id) => types.find((t) => t.id === id), query });

  it.each([
    ['', [], ['o2:Projet Alpha', 'o3:Projet Beta']],
    ['', ['t2'], ['o3:Projet Beta']],
    ['  projet ', [], ['o2:Projet Alpha', 'o3:Projet Beta', '__create__:t1:Créer « projet »', '__create__:t2:Créer « projet »']],
    ['PROJET ALPHA', [], ['o2:Projet Alpha']],
    ['neuf', ['t2', 'inconnu'], ['__create__:t2:Créer « neuf »']],
    ['moi', [], ['__create__:t1:Créer « moi »', '__create__:t2:Créer « moi »']]
  ])('query %j with accepted types %j', (q, allowed, expected) => {
    expect(candidates(q, allowed).map((item) => `${item.id}:${item.label}`)).toEqual(expected);
  });

  it('over 10,000 objects, lowers each name once, not at every key, and draws only a window of them', async () => {
    let reads = 0;
    const many = Array.from({ length: 10_000 }, (_, i) => {
      const name = `Carnet ${String(i).padStart(5, '0')}`;
      return {
        id: `c${i}`,
        objectTypeId: 't1',
        get name() {
          reads += 1;
          return name;
        }
      };
    });
    vi.spyOn(workspaceStore, 'ensureAllLoaded').mockResolvedValue();
    vi.spyOn(workspaceStore, 'summaries').mockReturnValue(many);
    vi.spyOn(objectTypeStore, 'userDefined', 'get').mockReturnValue(types as never);
    render(RelationSearch, { anchor: { top: 0, bottom: 20, left: 0, right: 50 }, definition: { allowedObjectTypeIds: [] }, objectId: 'o1', linkedIds: [], onPick: vi.fn(), onClose: vi.fn() });
    await settle();
    const drawn = () => document.querySelectorAll('[role="menu"] button').length;
    expect(drawn()).toBeGreaterThan(0);
    expect(drawn()).toBeLessThan(100);
    reads = 0;
    for (const typed of ['z', 'zz', 'zzq']) await type(query<HTMLInputElement>('input'), typed);
    expect([...document.querySelectorAll('[role="menu"] button')].map((b) => b.textContent?.replace(/\s+/g, ' ').trim())).toEqual([
      'Créer « zzq » Projet',
      'Créer « zzq » Personne'
    ]);
    // The names were lowered as the picker opened: no key reads them again.
    expect(reads).toBeLessThan(100);
  });

  it('creates an object of the chosen type and links it', async () => {
    vi.spyOn(workspaceStore, 'ensureAllLoaded').mockResolvedValue();
    vi.spyOn(workspaceStore, 'summaries').mockReturnValue(summaries);
    vi.spyOn(objectTypeStore, 'userDefined', 'get').mockReturnValue(types as never);
    const create = vi.spyOn(workspaceStore, 'create').mockResolvedValue({ id: 'nouveau' } as never);
    const onPick = vi.fn();
    const onClose = vi.fn();
    render(RelationSearch, { anchor: { top: 0, bottom: 20, left: 0, right: 50 }, definition: { allowedObjectTypeIds: [] }, objectId: 'o1', linkedIds: ['o4'], onPick, onClose });
    await type(query<HTMLInputElement>('input'), ' Nouveau ');
    const item = [...document.querySelectorAll<HTMLButtonElement>('[role="menu"] button')].find((b) => b.textContent?.includes('Personne'))!;
    expect(item.textContent).toContain('Créer « Nouveau »');
    await click(item);
    await settle();
    expect(create).toHaveBeenCalledWith('t2', 'Nouveau', null, 'p1');
    expect(onPick).toHaveBeenCalledWith('nouveau');
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
