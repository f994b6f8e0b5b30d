import { describe, expect, it } from 'vitest';
import type { ValueKind } from '../../api/values';
import { plainBadge, plainEntry, plainField } from './plain';
import { relationBadge } from './relations';

const names = (username: string) => ({ anne: 'Anne Marie Durand' })[username] ?? username;

describe('plain drawing of one entry', () => {
  it.each([
    ['text', 'Bonjour', undefined, { part: 'text', text: 'Bonjour', muted: false, link: false, title: 'Bonjour' }],
    ['text', null, undefined, { part: 'text', text: 'Vide', muted: true, link: false, title: null }],
    ['number', null, undefined, { part: 'text', text: '—', muted: true, link: false, title: null }],
    ['time', '', undefined, { part: 'text', text: '--:--', muted: true, link: false, title: null }],
    ['date', '2026-03-05', undefined, { part: 'text', text: '5 mars 2026', muted: false, link: false, title: '5 mars 2026' }],
    ['url', 'https://www.exemple.fr/doc', undefined, { part: 'text', text: 'exemple.fr', muted: false, link: true, title: 'https://www.exemple.fr/doc' }],
    ['url', 'exemple.fr/page', undefined, { part: 'text', text: 'exemple.fr', muted: false, link: true, title: 'exemple.fr/page' }],
    ['url', 'javascript:alert(1)', undefined, { part: 'text', text: 'javascript:alert(1)', muted: false, link: false, title: 'javascript:alert(1)' }],
    ['checkbox', true, undefined, { part: 'checkbox', checked: true }],
    ['checkbox', null, undefined, { part: 'checkbox', checked: false }],
    ['multi_select', ['Rouge', 'Vert'], undefined, { part: 'pills', options: ['Rouge', 'Vert'] }],
    ['multi_select', ['Rouge', 'Vert'], 'Vert', { part: 'pills', options: ['Vert'] }],
    ['multi_select', null, null, { part: 'text', text: 'Aucune', muted: true, link: false, title: null }],
    ['single_select', 'Bleu', undefined, { part: 'pills', options: ['Bleu'] }],
    ['person', 'anne', undefined, { part: 'person', initials: 'AM', firstName: 'Anne' }],
    ['person', 'inconnu', undefined, { part: 'person', initials: 'I', firstName: 'inconnu' }],
    ['person', null, undefined, { part: 'text', text: 'Aucune', muted: true, link: false, title: null }]
  ] as const)('%s %j (option %j)', (kind, entry, shown, expected) =>
    expect(plainEntry(kind as ValueKind, entry, shown as string | null | undefined, names)).toEqual(expected));

  it('draws a link as its badge, an empty entry as the empty label', () => {
    const link = {
      objectId: 'o1',
      propertyDefinitionId: 'd1',
      targetObjectId: 'o2',
      position: 0,
      target: { name: 'Corbeille', icon: null, objectTypeId: 't1', isTrashed: true }
    };
    expect(plainBadge(relationBadge(link, [], () => undefined), 'Aucun objet')).toEqual({
      part: 'badge',
      badge: { targetId: 'o2', label: 'Corbeille (supprimé)', pending: true, tooltip: 'Corbeille (supprimé)', trashed: true, icon: null, color: null }
    });
    expect(plainBadge(null, 'Aucun objet')).toEqual({ part: 'no-link', text: 'Aucun objet' });
  });
});

describe('plain drawing of a field', () => {
  const link = (targetObjectId: string) => ({
    objectId: 'o1',
    propertyDefinitionId: 'd1',
    targetObjectId,
    position: 0,
    target: { name: targetObjectId, icon: null, objectTypeId: 't1', isTrashed: false }
  });
  const badge = (name: string) => ({ part: { part: 'badge', badge: expect.objectContaining({ label: name }) }, removable: expect.any(Boolean) });
  const field = (valueKind: ValueKind, containerKind: 'single' | 'list', value: unknown, rest: { editable?: boolean; objectId?: string; links?: ReturnType<typeof link>[] } = {}) =>
    plainField({
      definition: { name: 'Champ', valueKind, containerKind, allowedObjectTypeIds: [] },
      value,
      links: rest.links ?? [],
      editable: rest.editable ?? true,
      objectId: rest.objectId ?? 'o1',
      personName: names,
      typeOf: () => undefined
    });
  const marks = (drawn: ReturnType<typeof plainField>) => [drawn.entries.map((entry) => entry.removable), drawn.addable, drawn.emptyLabel, drawn.single];

  // An object not saved yet (no id) has no link to remove nor add; a read-only row neither.
  it.each([
    ['a list of links', field('relation', 'list', null, { links: [link('o2'), link('o3')] }), [[true, true], true, null, false]],
    ['a list of links of no object yet', field('relation', 'list', null, { objectId: '', links: [link('o2')] }), [[false], false, null, false]],
    ['a read-only list of links', field('relation', 'list', null, { editable: false, links: [link('o2')] }), [[false], false, null, false]],
    ['a list without links', field('relation', 'list', null), [[], true, 'Aucun objet', false]],
    ['one link', field('relation', 'single', null, { links: [link('o2'), link('o3')] }), [[false], false, null, true]],
    ['no link of a single relation', field('relation', 'single', null), [[false], false, null, true]],
    ['a list of texts', field('text', 'list', ['a', 'b']), [[true, true], true, null, false]],
    ['a read-only list of texts', field('text', 'list', ['a'], { editable: false }), [[false], false, null, false]],
    ['a read-only empty list', field('text', 'list', [], { editable: false }), [[], false, 'Vide', false]],
    ['a multiple choice', field('multi_select', 'single', ['Rouge', 'Vert']), [[false, false], false, null, false]]
  ] as const)('marks %s', (_, drawn, expected) => expect(marks(drawn)).toEqual(expected));

  it('draws each entry of a list, and one link of a single relation', () => {
    expect(field('text', 'list', ['a', 'b']).entries.map((entry) => entry.part)).toEqual([
      { part: 'text', text: 'a', muted: false, link: false, title: 'a' },
      { part: 'text', text: 'b', muted: false, link: false, title: 'b' }
    ]);
    expect(field('relation', 'single', null, { links: [link('o2'), link('o3')] }).entries).toEqual([badge('o2')]);
    expect(field('relation', 'single', null).entries.map((entry) => entry.part)).toEqual([{ part: 'no-link', text: 'Aucun objet' }]);
  });

  it('holds a link pending only where the relation accepts some types and not its own', () => {
    const target = { name: 'Deux', icon: null, objectTypeId: 't1', isTrashed: false };
    const drawn = (allowed: string[]) =>
      relationBadge({ objectId: 'o1', propertyDefinitionId: 'd1', targetObjectId: 'o2', position: 0, target }, allowed, () => undefined).pending;
    expect([drawn([]), drawn(['t1']), drawn(['t2'])]).toEqual([false, false, true]);
  });
});
