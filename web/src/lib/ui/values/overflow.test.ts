import { describe, expect, it } from 'vitest';
import { firstHiddenEntry } from './overflow';

describe('which entries of a row hide', () => {
  it.each([
    ['all fit', 200, [50, 100, 150], false, null],
    ['the last fits only without the reserve', 200, [50, 100, 190], false, null],
    ['the last one just within the tolerance', 200, [50, 100, 201], false, null],
    ['the last one too wide', 200, [50, 100, 202], false, 2],
    ['a middle entry passes the reserve: it and every later one hide', 200, [50, 170, 190], false, 1],
    ['within the tolerance of the reserve', 200, [50, 169, 250], false, 2],
    ['the first entry alone too wide', 100, [150], false, 0],
    ['expanded: nothing hides', 200, [50, 170, 400], true, null],
    ['no width yet: nothing hides', 0, [50, 170, 400], false, null],
    ['no entry', 200, [], false, null]
  ])('%s', (_, width, edges, expanded, first) => expect(firstHiddenEntry(width, edges, expanded)).toBe(first));
});
