import { describe, expect, it } from 'vitest';
import type { ValueKind } from '../../api/values';
import { plainBadge, plainEntry } from './plain';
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
