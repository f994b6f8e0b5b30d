import { describe, expect, it } from 'vitest';
import type { PropertyDefinition } from '$lib/api/values';
import { dueDateLabel, formatDueDate, formatTaskNumber, isTaskLate, rowPreview } from './rows';

describe('task rows', () => {
  it.each([
    [7, '#007'],
    [42, '#042'],
    [1234, '#1234'],
    [0, '#—'],
    [null, '#—'],
    [undefined, '#—']
  ])('formatTaskNumber(%s) = %s', (number, text) => {
    expect(formatTaskNumber(number)).toBe(text);
  });

  it('writes due dates as day/month/two-digit year, marking a late unfinished task only', () => {
    expect(formatDueDate('2026-03-05')).toBe('05/03/26');
    // Only a whole date is one: a text around it is shown as it is.
    expect(['bientôt', 'le 2026-03-05', '2026-03-05 midi'].map(formatDueDate)).toEqual(['bientôt', 'le 2026-03-05', '2026-03-05 midi']);
    const cases: [string | null, boolean, boolean][] = [
      ['2026-03-01', false, true],
      ['2026-03-01', true, false],
      ['2026-03-05', false, false],
      [null, false, false]
    ];
    for (const [deadline, finished, late] of cases) expect(isTaskLate(deadline, finished, '2026-03-05')).toBe(late);
    expect(dueDateLabel('2026-03-01', true)).toBe('01/03/26 · en retard');
    expect(dueDateLabel('2026-03-01', false)).toBe('01/03/26');
  });
});

describe('list preview', () => {
  const definition = (id: string, kind: PropertyDefinition['valueKind'], header: boolean, owner: string | null = null): PropertyDefinition => ({
    id, objectTypeId: owner ? null : 'book', ownerObjectId: owner, name: id, valueKind: kind, containerKind: 'single', isRequired: false,
    isShownInHeader: header, defaultValue: null, selectOptions: [], allowedObjectTypeIds: [], position: 0
  });
  const definitions = [
    definition('local', 'text', true, 'o1'),
    definition('hidden', 'text', false),
    definition('read', 'checkbox', true),
    definition('genres', 'multi_select', true),
    definition('author', 'text', true)
  ];
  it('shows the first two header properties of the type, joined', () => {
    const values: Record<string, unknown> = { local: 'x', hidden: 'y', read: true, genres: ['Roman', 'Essai'], author: 'Zola' };
    expect(rowPreview(definitions, (id) => values[id])).toBe('Oui · Roman, Essai');
  });
  it('drops empty texts and shows nothing when both are empty', () => {
    expect(rowPreview(definitions, (id) => (id === 'genres' ? ['Roman'] : undefined))).toBe('Roman');
    expect(rowPreview(definitions, () => undefined)).toBe('');
  });
});
