import { describe, expect, it } from 'vitest';
import { headingNumberLabels, outlineTree, type OutlineEntry } from '$lib/editor/nodes/heading-outline';
import { outlinePlacement, railBoxWidth, railLineWidth, railWidth } from './outline';

const entry = (level: number, text: string, pos = 0): OutlineEntry => ({ level, text, numberPrefix: null, pos });

describe('outline geometry', () => {
  it.each([
    [1, 26], [2, 22], [3, 18], [4, 14], [5, 10], [6, 8]
  ])('a level-%i line is %ipx', (level, width) => expect(railLineWidth(level)).toBe(width));

  it('is as wide as the widest indented line', () => {
    // H1 (26) · H3 under it at depth 1 (12 + 18 = 30) · H6 under that at depth 2 (24 + 8 = 32).
    const tree = outlineTree([entry(1, 'A'), entry(3, 'B'), entry(6, 'C')]);
    expect(railWidth(tree)).toBe(32);
    expect(railBoxWidth(tree)).toBe('calc(32px + 1.2rem + 2px)');
    expect(railWidth([])).toBe(0);
  });

  it('places the box at the middle and inner right edge of its area', () => {
    expect(outlinePlacement({ top: 40, height: 600, right: 1000 }, 985, 1200, 0)).toEqual({ middle: 340, right: 215, height: 600 });
  });
});

describe('outlineTree', () => {
  it('nests a level-3 heading directly under a level-1 one', () => {
    const [root] = outlineTree([entry(1, 'Intro'), entry(3, 'Détail')]);
    expect(root.children.map((child) => child.entry.text)).toEqual(['Détail']);
  });

  it('gives siblings of the same level and text different keys', () => {
    const tree = outlineTree([entry(1, 'A'), entry(2, 'Note'), entry(2, 'Note'), entry(1, 'B'), entry(2, 'Note')]);
    expect(tree.map((node) => node.key)).toEqual(['1|A|0', '1|B|1']);
    expect(tree[0].children.map((node) => node.key)).toEqual(['2|Note|0', '2|Note|1']);
    expect(tree[1].children.map((node) => node.key)).toEqual(['2|Note|0']);
  });

  it('starts a new root for a heading above every earlier one', () => {
    expect(outlineTree([entry(2, 'a'), entry(1, 'b'), entry(2, 'c')]).map((node) => [node.entry.text, node.children.length])).toEqual([['a', 0], ['b', 1]]);
  });
});

describe('headingNumberLabels', () => {
  const h = (level: number, numbered = true) => ({ level, numbered });
  it.each([
    ['an unnumbered H1 does not restart the numbering below it', [h(1), h(2), h(1, false), h(2)], ['1.', '1.1', null, '1.2']],
    ['a skipped level does not show', [h(1), h(3)], ['1.', '1.1']],
    ['a numbered H2 with no H1 before it', [h(2)], ['1.']],
    ['a level-6 heading is never numbered', [h(1), h(6)], ['1.', null]],
    ['siblings count up and deeper levels restart', [h(1), h(2), h(2), h(1), h(2)], ['1.', '1.1', '1.2', '2.', '2.1']]
  ])('%s', (_, headings, labels) => expect(headingNumberLabels(headings)).toEqual(labels));
});
