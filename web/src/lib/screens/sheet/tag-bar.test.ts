import { describe, expect, it } from 'vitest';
import type { TagRecord } from '$lib/api/records';
import { chipColor, currentSwatch, GONE_TAG_COLOR, pastTagsOf, tagMenuItems } from './tag-bar';

const tags: TagRecord[] = [
  { id: 't1', name: 'Idée', color: '#6bb5d7' },
  { id: 't2', name: 'Urgent', color: 'url(https://evil.test/x)' }
];
const taken = (name: string) => tags.some((tag) => tag.name.toLowerCase() === name.trim().toLowerCase());

describe('the add menu', () => {
  it.each([
    ['an empty query lists the tags, no create row', tags, '', ['Idée', 'Urgent']],
    ['a new name adds a create row', [], 'Projet ', ['Créer le tag « Projet »']],
    ['a taken name in another case offers no create row', [tags[0]], 'idée', ['Idée']],
    ['a blank query offers no create row', [], '   ', []]
  ])('%s', (_, suggestions, query, labels) => {
    expect(tagMenuItems(suggestions, query, taken).map((item) => item.label)).toEqual(labels);
  });
  it('marks the create row', () => expect(tagMenuItems([], 'x', taken)[0].id).toBe('__create__'));
});

describe('colours', () => {
  it.each([
    ['#6bb5d7', '#6bb5d7'],
    ['rgb(1, 2, 3)', 'rgb(1, 2, 3)'],
    // A peer's colour goes into a style: what the colour check refuses draws grey.
    ['url(https://evil.test/x)', GONE_TAG_COLOR],
    ['red; background: url(x)', GONE_TAG_COLOR],
    [null, GONE_TAG_COLOR],
    ['', GONE_TAG_COLOR]
  ])('chip colour of %s', (color, expected) => expect(chipColor(color)).toBe(expected));

  it.each([
    ['#6BB5D7', '#6bb5d7'],
    ['#123456', null],
    [null, null]
  ])('palette mark of %s', (color, expected) => expect(currentSwatch(color)).toBe(expected));
});

describe('past tags', () => {
  it('names each by its past name, else its current one, else as deleted; colours as now', () => {
    const sheet = { tags: [{ id: 't1', name: 'Ancienne idée' }, { id: 't2', name: null }, { id: 'gone', name: null }, { name: 'no id' }] };
    expect(pastTagsOf(sheet, (id) => tags.find((tag) => tag.id === id))).toEqual([
      { id: 't1', name: 'Ancienne idée', color: '#6bb5d7' },
      { id: 't2', name: 'Urgent', color: 'url(https://evil.test/x)' },
      { id: 'gone', name: 'tag supprimé', color: GONE_TAG_COLOR }
    ]);
  });
  it.each([null, [], { tags: 'x' }])('reads %o as no tag', (sheet) => expect(pastTagsOf(sheet, () => undefined)).toEqual([]));
});
