import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from '../../../api/bridge';
import type { PropertyDefinition, ValueKind } from '../../../api/values';
import { activeWorkspace } from '../../../stores/active.svelte';
import { memberStore } from '../../../stores/members.svelte';
import ToastList from '../../../ui/ToastList.svelte';
import { cleanup, click, press, query, render, settle, type } from '../../../ui/testing/dom';
import { dismissToast, toastStore } from '../../../ui/toasts.svelte';
import DefaultValueField from './DefaultValueField.svelte';

// A property's default value of each kind, as a Type's definition shows it
// and as its control commits it, with the workspace's members for a person.

const members = [
  { username: 'anne', display_name: 'Anne Marie Dupont', email: 'anne@exemple.fr', role: 'owner' },
  { username: 'paul', display_name: 'Paul Martin', email: 'paul@exemple.fr', role: 'editor' }
];

beforeEach(async () => {
  setTransport(tableTransport({ get_members: () => ({ owner: 'anne', members }) }));
  activeWorkspace.markReady('w-defaults');
  await memberStore.load('w-defaults');
});
afterEach(() => {
  cleanup();
  for (const toast of [...toastStore.toasts]) dismissToast(toast.id);
  memberStore.invalidate('w-defaults');
  activeWorkspace.markClosed();
  setTransport(null);
});

const LABEL = '[aria-label="Valeur par défaut"]';
function field(valueKind: ValueKind, defaultValue: string | null, editable = true) {
  const onCommit = vi.fn();
  const definition = { valueKind, containerKind: 'single', selectOptions: ['A', 'B'], defaultValue } as Pick<
    PropertyDefinition,
    'valueKind' | 'containerKind' | 'selectOptions' | 'defaultValue'
  >;
  render(DefaultValueField, { definition, editable, onCommit });
  return onCommit;
}
const committed = (onCommit: ReturnType<typeof vi.fn>) => onCommit.mock.calls.map(([change]) => change.defaultValue);

describe('a default value shown', () => {
  // [kind, stored default, shown, muted as no value]
  const cases: [ValueKind, string | null, string, boolean][] = [
    ['checkbox', 'true', 'Oui', false],
    ['checkbox', null, 'Non', false],
    ['single_select', '"A"', 'A', false],
    ['single_select', null, '—', true],
    ['person', '"anne"', 'Anne Marie Dupont', false],
    ['person', '"jean"', 'jean', false],
    ['person', null, '—', true],
    ['date', '"2026-03-05"', '5 mars 2026', false],
    ['date', null, '--/--/--', true],
    ['text', '"Anonyme"', 'Anonyme', false],
    ['text', null, '—', true],
    ['number', '4', '4', false]
  ];
  it.each(cases)('read-only, a %s default %s shows %j', (kind, stored, shown, muted) => {
    field(kind, stored, false);
    const value = query('.default-shown');
    expect([value.textContent, value.classList.contains('muted')]).toEqual([shown, muted]);
  });
  it.each([
    [null, '—', true],
    ['["A","B"]', 'A, B', false]
  ])('read-only, a multi_select default %s shows %j', (stored, shown, muted) => {
    field('multi_select', stored, false);
    const value = [...document.body.querySelectorAll('span')].find((span) => span.textContent === shown)!;
    expect(value.classList.contains('muted')).toBe(muted);
  });

  it('a person default shows its user name while the members are not read', () => {
    memberStore.invalidate('w-defaults');
    field('person', '"anne"', false);
    expect(query('.default-shown').textContent).toBe('anne');
  });
  it.each(cases.filter(([kind]) => kind !== 'text' && kind !== 'number'))('editable, a %s default %s shows %j on its control', (kind, stored, shown, muted) => {
    field(kind, stored);
    const value = query('.default-shown', query(LABEL));
    expect([value.textContent, value.classList.contains('muted')]).toEqual([shown, muted]);
  });
});

describe('a default value chosen', () => {
  const options = () => [...document.querySelectorAll<HTMLElement>('[role="menu"] .option')];
  const pick = (label: string) => click(options().find((option) => option.querySelector('.label')?.textContent === label)!);

  it.each([
    { kind: 'checkbox', stored: 'true', offered: ['Oui', 'Non'], checked: 'Oui', picked: 'Non', commits: 'false' },
    { kind: 'checkbox', stored: null, offered: ['Oui', 'Non'], checked: 'Non', picked: 'Oui', commits: 'true' },
    { kind: 'single_select', stored: '"A"', offered: ['Aucune', 'A', 'B'], checked: 'A', picked: 'B', commits: '"B"' },
    { kind: 'person', stored: null, offered: ['Aucune', 'Anne Marie Dupont', 'Paul Martin'], checked: 'Aucune', picked: 'Paul Martin', commits: '"paul"' },
    { kind: 'person', stored: '"paul"', offered: ['Aucune', 'Anne Marie Dupont', 'Paul Martin'], checked: 'Paul Martin', picked: 'Aucune', commits: null }
  ] as const)('a $kind default $stored offers $offered and commits $commits for « $picked »', async ({ kind, stored, offered, checked, picked, commits }) => {
    const onCommit = field(kind, stored);
    await click(query(LABEL));
    expect(options().map((option) => option.querySelector('.label')?.textContent)).toEqual(offered);
    expect(options().filter((option) => option.getAttribute('aria-checked') === 'true').map((option) => option.querySelector('.label')?.textContent)).toEqual([checked]);
    await pick(picked);
    expect(committed(onCommit)).toEqual([commits]);
  });

  it('a person default offers no one but « Aucune » while the members are not read', async () => {
    memberStore.invalidate('w-defaults');
    field('person', null);
    await click(query(LABEL));
    expect(options().map((option) => option.querySelector('.label')?.textContent)).toEqual(['Aucune']);
  });

  it('a date default opens the calendar on its month, commits the picked day and closes', async () => {
    const onCommit = field('date', '"2026-03-05"');
    await click(query(LABEL));
    expect(query('[data-month-label]').textContent).toBe('mars 2026');
    await click(query('[data-day="2026-03-17"]'));
    expect(committed(onCommit)).toEqual(['"2026-03-17"']);
    await press(document.body, 'Escape');
    expect(document.querySelector('[data-month-label]')).toBeNull();
  });
});

describe('a default value typed', () => {
  it.each([
    ['text', 'text', null],
    ['number', 'text', 'decimal'],
    ['time', 'time', null],
    ['url', 'url', null]
  ] as const)('a %s default is typed in a %s field, keyboard %s', async (kind, inputType, inputMode) => {
    field(kind, null);
    await click(query(LABEL));
    const input = query<HTMLInputElement>(`input${LABEL}`);
    expect([input.type, input.getAttribute('inputmode')]).toEqual([inputType, inputMode]);
  });

  it('a number default that is no number is refused with an error', async () => {
    render(ToastList, {});
    const onCommit = field('number', '4');
    await click(query(LABEL));
    const input = query<HTMLInputElement>(`input${LABEL}`);
    await type(input, 'deux');
    await press(input, 'Enter');
    await settle();
    expect([committed(onCommit), query('.toast--error[role="alert"] .toast-message').textContent]).toEqual([
      [],
      "« deux » n'est pas un nombre : la valeur reste inchangée."
    ]);
  });
});
