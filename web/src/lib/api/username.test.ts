import { describe, expect, it } from 'vitest';
import { deriveUsername, memberUsernameIn, usernameForProfile } from './username';

describe('deriveUsername', () => {
  it.each([
    ['', 'Jean-Paul Sartre', 'jean-paul_sartre'],
    ['   ', '', 'user'],
    ['', '___', 'user'],
    ['', 'Élise Durand', 'lise_durand'],
    ['  Ana.B ', 'ignored', 'ana_b'],
    ['', 'a'.repeat(40), 'a'.repeat(32)],
    ['', '  _x_ ', 'x'],
    ['', 'Zoé 🙂 Li', 'zo____li']
  ])('(%j, %j) -> %j', (username, name, expected) => expect(deriveUsername(username, name)).toBe(expected));
});

describe('usernameForProfile', () => {
  it('is empty when both are blank, else derived', () => {
    expect(usernameForProfile('', '')).toBe('');
    expect(usernameForProfile('  ', ' ')).toBe('');
    expect(usernameForProfile('Ana Bell', '')).toBe('ana_bell');
    expect(usernameForProfile('Ana', 'abell')).toBe('abell');
  });
});

describe('memberUsernameIn', () => {
  const profile = { name: 'Ana Bell', username: '', email: 'ana@x.fr' };
  const members = [
    { username: 'owner', display_name: 'O', email: '', role: 'owner', profile_id: 'p-0' },
    { username: 'ana2', display_name: 'Ana', email: 'ana@x.fr', role: 'member', profile_id: 'p-1' }
  ];
  it('prefers the member linked to the profile id', () => expect(memberUsernameIn(members, 'p-1', profile)).toBe('ana2'));
  it('derives from the profile otherwise', () => {
    expect(memberUsernameIn(members, 'p-9', profile)).toBe('ana_bell');
    expect(memberUsernameIn([], null, profile)).toBe('ana_bell');
  });
});
