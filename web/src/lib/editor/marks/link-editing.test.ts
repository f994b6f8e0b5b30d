import { describe, expect, it, vi } from 'vitest';
import { PasteRule } from '@tiptap/core';
import { mayHoldPastedAddress, withAddressGuard } from './link-editing';

describe('the paste rule of links looks for addresses only where one may be', () => {
  it.each([
    ['a dotted host', 'voir exemple.fr pour la suite', true],
    ['an address with a scheme', 'lien : https://exemple.fr/a', true],
    ['a mail address', 'écrire à camille@exemple.fr', true],
    ['a scheme without slashes', 'mailto:camille', true],
    ['a host and port', 'localhost:3000', true],
    ['prose whose dots end sentences', 'Fin du chapitre. Le suivant commence ici. Puis un autre', false],
    ['a colon before a space', 'Liste : un, deux', false],
    ['an empty block', '', false]
  ])('%s', (_label, text, expected) => {
    expect(mayHoldPastedAddress(text)).toBe(expected);
  });

  it('hands the finder only the text blocks that may hold an address', () => {
    const find = vi.fn(() => [{ index: 5, text: 'exemple.fr' }]);
    const rule = withAddressGuard(new PasteRule({ find, handler: () => {} }));
    const finder = rule.find as (text: string) => unknown;
    expect(finder('Un long paragraphe de prose. Sans adresse.')).toBeNull();
    expect(find).not.toHaveBeenCalled();
    expect(finder('voir exemple.fr')).toEqual([{ index: 5, text: 'exemple.fr' }]);
    expect(find).toHaveBeenCalledTimes(1);
  });
});
