import { describe, expect, it } from 'vitest';
import type { PropertyDefinition } from '../api/values';
import { definitionWrites, definitionsShown } from './definition-writes.svelte';

// Only the id and the name matter here.
const definition = (id: string, name: string): PropertyDefinition => ({
  id, name, objectTypeId: 't1', ownerObjectId: null, valueKind: 'text', containerKind: 'single', isRequired: false,
  isShownInHeader: false, defaultValue: null, selectOptions: [], allowedObjectTypeIds: [], position: 0
});

describe('definitions shown while saved', () => {
  it('shows a definition being saved as given, and keeps each list none of whose definitions is being saved', async () => {
    const status = definition('d1', 'Statut');
    const owner = definition('d2', 'Responsable');
    const withBoth = [status, owner];
    const ownerOnly = [owner];
    expect(definitionsShown(withBoth)).toBe(withBoth);
    let answer!: (saved: boolean) => void;
    const renamed = { ...status, name: 'État' };
    const save = definitionWrites.write('d1', status, () => renamed, () => new Promise<boolean>((resolve) => (answer = resolve)));
    expect(definitionsShown(withBoth)).toEqual([renamed, owner]);
    expect(definitionsShown(ownerOnly)).toBe(ownerOnly);
    await Promise.resolve();
    answer(true);
    await save;
    expect(definitionsShown(withBoth)).toBe(withBoth);
  });
});
