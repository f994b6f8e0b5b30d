import { describe, expect, it } from 'vitest';
import type { LinkTarget } from '$lib/whiteboard/cards/card-info';
import { currentLink, filterLinkTargets, linkRows, parseLinkInput, TARGET_LIMIT } from './link-panel';

describe('reading an address from the input', () => {
  it.each([
    ['https://exemple.fr/page', { url: 'https://exemple.fr/page', bare: false }],
    ['  HTTP://Exemple.fr  ', { url: 'http://exemple.fr/', bare: false }],
    ['mailto:camille@exemple.fr', { url: 'mailto:camille@exemple.fr', bare: false }],
    ['www.exemple.fr', { url: 'https://www.exemple.fr/', bare: false }],
    ['WWW.exemple.fr/a?b#c', { url: 'https://www.exemple.fr/a?b#c', bare: false }],
    ['camille@exemple.fr', { url: 'mailto:camille@exemple.fr', bare: false }],
    ['exemple.fr', { url: 'https://exemple.fr/', bare: true }],
    ['exemple.fr/plan', { url: 'https://exemple.fr/plan', bare: true }],
    ['exemple.fr:8080', { url: 'https://exemple.fr:8080/', bare: true }],
    ['deux mots', null],
    ['exemple. fr', null],
    ['', null],
    ['plan', null],
    ['v1.2', null],
    ['javascript:alert(1)', null],
    ['JavaScript:alert(document.cookie)//exemple.fr', null],
    ['data:text/html,<script>alert(1)</script>', null],
    ['data:text/html;base64,PHNjcmlwdD4=', null],
    ['file:///etc/passwd', null],
    ['tel:+33100000000', null],
    ['a@b@exemple.fr', null],
    ['a/b@exemple.fr', null]
  ])('%j', (typed, expected) => {
    expect(parseLinkInput(typed)).toEqual(expected);
  });
});

const target = (id: string, title: string, kind: LinkTarget['kind'] = 'object'): LinkTarget => ({ id, kind, title, typeName: kind === 'whiteboard' ? 'Whiteboard' : 'Page' });

describe('the targets matching a name', () => {
  const targets = [target('1', 'Compte rendu'), target('2', 'Réunion lundi'), target('3', 'Notes de réunion'), target('4', 'Réunions', 'whiteboard')];

  it('lists the titles starting with the text first, then the others holding it, each in order', () => {
    expect(filterLinkTargets(targets, ' reunion ').map((t) => t.id)).toEqual(['2', '4', '3']);
    expect(filterLinkTargets(targets, 'zz')).toEqual([]);
  });

  it('keeps at most 50, also for an empty text', () => {
    const many = Array.from({ length: 80 }, (_, i) => target(String(i), i < 60 ? `Autre ${i}` : `Plan ${i}`));
    expect(filterLinkTargets(many, '')).toHaveLength(TARGET_LIMIT);
    const found = filterLinkTargets(many, 'plan');
    expect(found.map((t) => t.id)).toEqual(Array.from({ length: 20 }, (_, i) => String(60 + i)));
    expect(filterLinkTargets(many, 'a')).toHaveLength(TARGET_LIMIT);
  });
});

describe('the rows', () => {
  const targets = [target('1', 'exemple.fr notes'), target('2', 'Autre')];
  const kinds = (text: string, withTargets = true) => linkRows(text, targets, withTargets).map((row) => (row.kind === 'address' ? `@${row.url}` : row.target.id));
  it('puts a bare domain after the objects, an address with its prefix first', () => {
    expect(kinds('exemple.fr')).toEqual(['1', '@https://exemple.fr/']);
    expect(kinds('www.exemple.fr')).toEqual(['@https://www.exemple.fr/']);
    expect(kinds('https://exemple.fr')).toEqual(['@https://exemple.fr/']);
  });

  it('lists no objects for a text link', () => {
    expect(kinds('exemple.fr', false)).toEqual(['@https://exemple.fr/']);
    expect(kinds('javascript:alert(1)', false)).toEqual([]);
  });
});

describe('the current link of the selection', () => {
  it.each([
    ['nothing selected', [], null],
    ['no link at all', [{}, {}], null],
    ['one object for all', [{ linkObjectId: 'o' }, { linkObjectId: 'o' }], { kind: 'object', id: 'o' }],
    ['one address for all', [{ linkUrl: 'https://a.fr' }, { linkUrl: 'https://a.fr' }], { kind: 'url', url: 'https://a.fr/' }],
    ['two objects', [{ linkObjectId: 'o' }, { linkObjectId: 'p' }], 'mixed'],
    ['one linked, one not', [{ linkObjectId: 'o' }, {}], 'mixed'],
    ['a refused address counts as none', [{ linkUrl: 'javascript:alert(1)' }], null],
    ['the object wins over an address on one element', [{ linkObjectId: 'o', linkUrl: 'https://a.fr' }], { kind: 'object', id: 'o' }],
    ['an empty object id leaves the address', [{ linkObjectId: '', linkUrl: 'https://a.fr' }], { kind: 'url', url: 'https://a.fr/' }]
  ])('%s', (_name, selection, expected) => {
    expect(currentLink(selection)).toEqual(expected);
  });
});
