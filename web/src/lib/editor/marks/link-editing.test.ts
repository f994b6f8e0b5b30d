import { describe, expect, it } from 'vitest';
import { mayHoldPastedAddress } from './link-editing';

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
});
