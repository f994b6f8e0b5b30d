import { describe, expect, it } from 'vitest';
import { relativeAge } from '$lib/content/authors';
import { readExcerpt } from './excerpt';

describe('readExcerpt', () => {
  it.each([
    ['plain text', 'une note', [{ text: 'une note', bold: false }]],
    ['bold runs', 'la <b>réu</b>nion', [{ text: 'la ', bold: false }, { text: 'réu', bold: true }, { text: 'nion', bold: false }]],
    ['the five entities', '&quot;a&quot; &amp; &#39;b&#39; &lt;c&gt;', [{ text: `"a" & 'b' <c>`, bold: false }]],
    ['an escaped tag stays text', '&lt;b&gt;x&lt;/b&gt;', [{ text: '<b>x</b>', bold: false }]],
    ['another tag stays literal', '<img src=x onerror=alert(1)>', [{ text: '<img src=x onerror=alert(1)>', bold: false }]],
    ['an escaped script stays text', '&lt;script&gt;alert(1)&lt;/script&gt;', [{ text: '<script>alert(1)</script>', bold: false }]],
    ['an unclosed bold lasts to the end', 'a <b>b c', [{ text: 'a ', bold: false }, { text: 'b c', bold: true }]],
    ['a stray closing tag is dropped', 'a</b> b', [{ text: 'a b', bold: false }]],
    ['a lone "<" stays', 'a < b', [{ text: 'a < b', bold: false }]],
    ['an unknown entity stays', '&nbsp;', [{ text: '&nbsp;', bold: false }]],
    ['empty', '', []]
  ])('%s', (_name, excerpt, segments) => {
    expect(readExcerpt(excerpt)).toEqual(segments);
  });
});

describe('modification ages', () => {
  const now = 1_000_000_000_000;
  const ago = (seconds: number) => now / 1000 - seconds;
  it.each([
    [30, "à l'instant"],
    [5 * 60, 'il y a 5 min'],
    [3 * 3600, 'il y a 3 h'],
    [2 * 86400, 'il y a 2 j'],
    [15 * 86400, 'il y a 2 sem.'],
    [95 * 86400, 'il y a 3 mois'],
    [400 * 86400, 'il y a 1 an'],
    [800 * 86400, 'il y a 2 ans']
  ])('%i s ago → %s', (seconds, text) => {
    expect(relativeAge(ago(seconds), now)).toBe(text);
  });
});
