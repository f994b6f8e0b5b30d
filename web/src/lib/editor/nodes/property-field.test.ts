import { describe, expect, it } from 'vitest';
import { placeholderText, propertyDefinitionName } from './property-field';

describe('property field', () => {
  const types = {
    all: [{ id: 'a' }, { id: 'b' }],
    definitionsOf: (typeId: string) => (typeId === 'a' ? [{ id: 'p1', name: 'Nom' }] : [{ id: 'p1', name: 'Autre' }, { id: 'p2', name: 'Ville' }])
  };
  it.each([
    ['p1', 'Nom'],
    ['p2', 'Ville'],
    ['supprimée', 'supprimée'],
    ['', '?']
  ])('names %j %j', (id, name) => expect(propertyDefinitionName(id, types)).toBe(name));

  it('writes its placeholder in the template syntax', () => {
    expect([placeholderText('p1', false), placeholderText('p1', true)]).toEqual(['{prop:p1}', '{prop:p1 editable=true}']);
  });
});
