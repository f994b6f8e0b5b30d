import { beforeAll, describe, expect, it } from 'vitest';

// Dates are read in local time: run far from UTC so that a date read through UTC shows.
process.env.TZ = 'Pacific/Pago_Pago';
let m: typeof import('./authors');
beforeAll(async () => {
  m = await import('./authors');
});

const now = Date.UTC(2026, 11, 14, 20, 5, 0);
const ago = (ms: number) => (now - ms) / 1000;
const MIN = 60_000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;

describe('names', () => {
  it('builds the directory: username fallback, local profile wins, unnamed local profile is Vous', () => {
    const members = [
      { profile_id: 'p1', display_name: '', username: 'ana' },
      { profile_id: '', display_name: 'Ghost', username: 'g' },
      { profile_id: 'p2', display_name: 'Bo', username: 'bo' },
      { profile_id: 'p2', display_name: 'Bo bis', username: 'bo' }
    ];
    expect([...m.memberDirectory({ id: 'p1', name: 'Moi' }, members)]).toEqual([['p1', 'Moi'], ['p2', 'Bo bis']]);
    expect(m.memberDirectory(null, members).get('p1')).toBe('ana');
    expect(m.memberDirectory({ id: 'p9', name: '' }, []).get('p9')).toBe('Vous');
  });

  it('names unknown ids once and joins names in French', () => {
    const directory = new Map([['a', 'Ana'], ['b', 'Bo'], ['c', 'Cy'], ['a2', 'Ana']]);
    expect(m.authorName('zz', directory)).toBe('Membre inconnu');
    expect(m.authorName('', directory)).toBe('Membre inconnu');
    expect(m.authorName(null, directory)).toBe('Membre inconnu');
    expect(m.authorNames(['x', '', null], directory)).toBe('Membre inconnu');
    expect(m.authorNames(['a', 'a2', 'b'], directory)).toBe('Ana et Bo');
    const cases: [string[], string][] = [[[], ''], [['Ana'], 'Ana'], [['Ana', 'Bo'], 'Ana et Bo'], [['Ana', 'Bo', 'Cy'], 'Ana, Bo et Cy']];
    for (const [names, text] of cases) expect(m.joinNames(names)).toBe(text);
  });
});

describe('time labels', () => {
  it('gives relative times at their boundaries', () => {
    const cases: [number, string][] = [
      [-5 * MIN, "à l'instant"],
      [59_999, "à l'instant"],
      [MIN, 'il y a 1 min'],
      [59 * MIN + 59_000, 'il y a 59 min'],
      [HOUR, 'il y a 1 h'],
      [23 * HOUR + 59 * MIN, 'il y a 23 h']
    ];
    for (const [delta, label] of cases) expect(m.relativeTime(ago(delta), now), String(delta)).toBe(label);
  });

  it('writes older times as a local French date with hours and minutes', () => {
    // 2026-12-14 20:05 UTC is 09:05 in Pago Pago (UTC−11), on the 14th.
    expect(m.relativeTime(ago(DAY), now)).toMatch(/^13 déc\.? 2026 à 09h05$/);
    const local = new Date(2026, 0, 3, 7, 4);
    expect(m.relativeTime(local.getTime() / 1000, now)).toMatch(/^3 janv\.? 2026 à 07h04$/);
  });

  it('gives relative ages at their boundaries', () => {
    const cases: [number, string][] = [
      [23 * HOUR, 'il y a 23 h'],
      [DAY, 'il y a 1 j'],
      [6 * DAY + 23 * HOUR, 'il y a 6 j'],
      [7 * DAY, 'il y a 1 sem.'],
      [29 * DAY, 'il y a 4 sem.'],
      [30 * DAY, 'il y a 1 mois'],
      [364 * DAY, 'il y a 12 mois'],
      [365 * DAY, 'il y a 1 an'],
      [730 * DAY, 'il y a 2 ans'],
      [-DAY, "à l'instant"]
    ];
    for (const [delta, label] of cases) expect(m.relativeAge(ago(delta), now), String(delta)).toBe(label);
  });

  it('builds label rows and meta lines', () => {
    const directory = new Map([['a', 'Ana']]);
    const object = { createdAt: ago(2 * MIN), updatedAt: ago(3 * HOUR), createdBy: 'a', updatedBy: null };
    expect(m.createdRows(object, directory, now)).toEqual([{ label: 'créé le', text: 'il y a 2 min' }, { label: 'créé par', text: 'Ana' }]);
    expect(m.modifiedRows(object, directory, now)).toEqual([
      { label: 'dernière modification le', text: 'il y a 3 h' },
      { label: 'modifié par', text: '—' }
    ]);
    expect(m.createdRows(null, directory, now).map((row) => row.text)).toEqual(['—', '—']);
    expect(m.objectMetaLine({ parentName: '  ', modifierName: '', updatedAt: ago(2 * DAY), nowMs: now })).toBe('Dernière modification : il y a 2 j');
    expect(m.objectMetaLine({ parentName: null, updatedAt: ago(2 * DAY), nowMs: now })).toBe('Dernière modification : il y a 2 j');
    expect(m.objectMetaLine({ parentName: ' Projets ', modifierName: 'Ana', updatedAt: ago(2 * DAY), nowMs: now })).toBe(
      'Projets • Ana • Dernière modification : il y a 2 j'
    );
    expect(m.propertyLine({ name: 'Statut', value: null })).toBe('Propriété : Statut');
    expect(m.propertyLine({ name: 'Statut', value: 'Fait' })).toBe('Statut : Fait');
  });
});

describe('boldSegments', () => {
  const plain = (text: string) => ({ text, bold: false });
  const bold = (text: string) => ({ text, bold: true });
  it('cuts text into plain and bold pieces, overlaps and out-of-range ranges included', () => {
    const cases: [string, [number, number][], { text: string; bold: boolean }[]][] = [
      ['abcdef', [[1, 3], [2, 5]], [plain('a'), bold('bc'), bold('de'), plain('f')]],
      ['abcdef', [[0, 6]], [bold('abcdef')]],
      ['abc', [[1, 1], [5, 9]], [plain('abc')]],
      ['abc', [[2, 10]], [plain('ab'), bold('c')]],
      ['abcdef', [[0, 4], [1, 3]], [bold('abcd'), plain('ef')]],
      ['', [[0, 2]], [plain('')]]
    ];
    for (const [text, ranges, segments] of cases) expect(m.boldSegments(text, ranges)).toEqual(segments);
  });
});
