import { describe, expect, it, vi } from 'vitest';
import {
  dictionaryWordCount,
  findWordRanges,
  isDictionaryWord,
  isValidDictionaryWord,
  normalizeDictionaryWord,
  onDictionaryChange,
  setDictionaryWords,
  wordAtOffset
} from './dictionary';

describe('word syntax', () => {
  it('keeps joined words whole', () => {
    const text = "aujourd’hui, peut-être l'été 2024 -x";
    expect(findWordRanges(text).map((r) => text.slice(r.start, r.end))).toEqual([
      'aujourd’hui',
      'peut-être',
      "l'été",
      '2024',
      'x'
    ]);
  });

  it.each([
    ['le chat', 2, 'le'],
    ['le chat', 3, 'chat'],
    ['le chat', 0, 'le'],
    ['le chat', 7, 'chat'],
    ['le  chat', 3, null],
    ['', 0, null]
  ])('wordAtOffset(%j, %i) = %j', (text, offset, word) => expect(wordAtOffset(text, offset)).toBe(word));

  it.each([
    ['bonjour', true],
    ['  peut-être ', true],
    ['deux mots', false],
    ['a'.repeat(64), true],
    ['a'.repeat(65), false],
    ['', false],
    ['mot!', false],
    ["-mot", false]
  ])('isValidDictionaryWord(%j) = %j', (text, valid) => expect(isValidDictionaryWord(text)).toBe(valid));

  it('normalises apostrophes, composition, blanks and case', () => {
    expect(normalizeDictionaryWord(' Aujourd’Hui ')).toBe("aujourd'hui");
    expect(normalizeDictionaryWord('e\u0301te\u0301')).toBe('été');
  });
});

describe('dictionary set', () => {
  it('rebuilds, answers membership and calls listeners until removed', () => {
    const listener = vi.fn();
    const remove = onDictionaryChange(listener);
    setDictionaryWords(["Aujourd'hui", '  ', 'Ombrel']);
    expect(dictionaryWordCount()).toBe(2);
    expect(isDictionaryWord('aujourd’hui')).toBe(true);
    expect(isDictionaryWord('ombrel')).toBe(true);
    expect(isDictionaryWord('autre')).toBe(false);
    remove();
    setDictionaryWords([]);
    expect(listener).toHaveBeenCalledTimes(1);
    expect(dictionaryWordCount()).toBe(0);
  });
});
