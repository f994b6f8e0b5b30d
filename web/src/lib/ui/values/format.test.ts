import { afterAll, describe, expect, it } from 'vitest';
import {
  emptyValuePlaceholder,
  firstWord,
  formatDateTime,
  formatDateValue,
  isSameDay,
  monthGrid,
  memberInitials,
  nameInitials,
  parseIsoDate,
  stepMonth,
  toIsoDate,
  withWebScheme,
  urlHostLabel,
  urlShownText,
  valueInputWidth,
  valueKindWidths
} from './format';

const originalZone = process.env.TZ;
afterAll(() => {
  process.env.TZ = originalZone;
});

// West and east of UTC: a day read or written through UTC slips in one of them.
describe.each(['Pacific/Pago_Pago', 'Pacific/Kiritimati'])('in %s', (zone) => {
  const inZone = <T>(body: () => T): T => {
    process.env.TZ = zone;
    return body();
  };

  it('runs in that zone', () => inZone(() => expect(new Date(2026, 0, 1).getTimezoneOffset()).toBe(zone === 'Pacific/Pago_Pago' ? 660 : -840)));

  it.each([
    ['2026-03-05', '5 mars 2026'],
    ['2026-03-05T23:30:00Z', '5 mars 2026'],
    ['2026-12-31', '31 décembre 2026'],
    ['pas une date', 'pas une date'],
    ['12/03/2026', '12/03/2026'],
    ['March 3, 2026', 'March 3, 2026'],
    ['', ''],
    [null, ''],
    [undefined, '']
  ])('formatDateValue(%j) is %j', (value, expected) => inZone(() => expect(formatDateValue(value)).toBe(expected)));

  it('formats an instant in local time, and nothing for 0 or none', () =>
    inZone(() => {
      const instant = new Date(2026, 2, 5, 14, 7).getTime();
      expect(formatDateTime(instant)).toBe('05/03/2026 14:07');
      expect(formatDateTime(0)).toBe('');
      expect(formatDateTime(null)).toBe('');
      expect(formatDateTime(undefined)).toBe('');
    }));

  it('writes the years before 1000 on four figures, and nothing for an instant out of range', () =>
    inZone(() => {
      const instant = new Date(2026, 2, 5, 14, 7);
      instant.setFullYear(33);
      expect(formatDateTime(instant.getTime())).toBe('05/03/0033 14:07');
      expect(toIsoDate(instant)).toBe('0033-03-05');
      expect(formatDateValue('0033-03-05')).toBe('5 mars 0033');
      expect(formatDateTime(9e15)).toBe('');
    }));

  it.each([
    [33, 2, '0033-03'],
    [100, 0, '0100-01']
  ])('monthGrid(%i, %i) keeps a year of fewer than four figures', (year, month, prefix) =>
    inZone(() => {
      const cells = monthGrid(year, month);
      expect(cells.filter((cell) => cell.inMonth).map((cell) => toIsoDate(cell.date).slice(0, 7))).toEqual(
        Array(new Date(2026, month + 1, 0).getDate()).fill(prefix)
      );
    }));

  it('reads and writes the local day', () =>
    inZone(() => {
      const day = parseIsoDate('2026-01-31 et la suite')!;
      expect([day.getFullYear(), day.getMonth(), day.getDate(), day.getHours()]).toEqual([2026, 0, 31, 0]);
      expect(toIsoDate(day)).toBe('2026-01-31');
      expect(toIsoDate(new Date(2026, 0, 1, 0, 0))).toBe('2026-01-01');
      expect(toIsoDate(new Date(2026, 0, 1, 23, 59))).toBe('2026-01-01');
      expect(parseIsoDate('31/01/2026')).toBeNull();
      expect(parseIsoDate(null)).toBeNull();
      expect(isSameDay(new Date(2026, 4, 2, 0, 1), new Date(2026, 4, 2, 23, 59))).toBe(true);
      expect(isSameDay(new Date(2026, 4, 2), new Date(2026, 4, 3))).toBe(false);
      expect(isSameDay(new Date(2026, 4, 2), new Date(2027, 4, 2))).toBe(false);
      expect(isSameDay(new Date(2026, 4, 2), new Date(2026, 5, 2))).toBe(false);
    }));

  it.each([
    // year, month, first cell, last cell
    [2026, 5, '2026-06-01', '2026-07-12'], // June 2026 starts on a Monday
    [2026, 1, '2026-01-26', '2026-03-08'], // February 2026 starts on a Sunday
    [2027, 1, '2027-02-01', '2027-03-14'], // 28 days from a Monday: two full weeks of March follow
    [2024, 1, '2024-01-29', '2024-03-10'] // leap year
  ])('monthGrid(%i, %i) runs from %s to %s', (year, month, first, last) =>
    inZone(() => {
      const cells = monthGrid(year, month);
      expect(cells).toHaveLength(42);
      expect(toIsoDate(cells[0].date)).toBe(first);
      expect(toIsoDate(cells[41].date)).toBe(last);
      for (let i = 1; i < 42; i++) expect(Math.round((cells[i].date.getTime() - cells[i - 1].date.getTime()) / 3_600_000) % 24).toBe(0);
      const inMonth = cells.filter((cell) => cell.inMonth);
      expect(inMonth.every((cell) => cell.date.getMonth() === month)).toBe(true);
      expect(inMonth.length).toBe(new Date(year, month + 1, 0).getDate());
      expect(cells[0].date.getDay()).toBe(1);
    }));
});

describe('labels', () => {
  it.each([
    ['exemple.fr/page/deux', 'exemple.fr'],
    ['  https://www.exemple.fr/x  ', 'exemple.fr'],
    ['HTTP://Www.Exemple.fr', 'exemple.fr'],
    ['www.exemple.fr', 'exemple.fr'],
    ['mailto:anne@exemple.fr', ''],
    ['http://[::1', 'http://[::1'],
    ['a b', 'a b'],
    // A colon further on names no scheme; a "www" inside the host stays.
    ['exemple.fr/page:2', 'exemple.fr'],
    ['monwww.exemple.fr', 'monwww.exemple.fr'],
    ['   ', ''],
    ['', ''],
    [null, '']
  ])('urlHostLabel(%j) is %j', (address, label) => expect(urlHostLabel(address)).toBe(label));

  it.each([
    ['  exemple.fr  ', 'https://exemple.fr'],
    ['exemple.fr/page:2', 'https://exemple.fr/page:2'],
    ['mailto:anne@exemple.fr', 'mailto:anne@exemple.fr'],
    ['   ', '']
  ])('withWebScheme(%j) is %j', (text, address) => expect(withWebScheme(text)).toBe(address));

  it.each([
    ['https://www.exemple.fr/x', 'exemple.fr'],
    ['  mailto:anne@exemple.fr ', 'anne@exemple.fr'],
    ['tel:+33123456789', '+33123456789'],
    [null, '']
  ])('a filled address %j shows %j', (address, shown) => expect(urlShownText(address)).toBe(shown));

  it.each([
    ['anne marie dupont', 'AM', 'anne'],
    ['  Élodie  ', 'É', 'Élodie'],
    ['   ', '', ''],
    ['', '', ''],
    [null, '', ''],
    [undefined, '', '']
  ])('initials and first word of %j', (name, initials, first) => {
    expect(nameInitials(name)).toBe(initials);
    expect(firstWord(name)).toBe(first);
  });

  it.each([
    ['jean.dupont', 'JD'],
    ['anne_marie', 'AM'],
    ['jean-luc', 'JL'],
    ['marie', 'M'],
    ['  éva . .__--  lambert  x', 'ÉL'],
    ['camille_dupr', 'CD'],
    ['', ''],
    [null, '']
  ])('member initials of %j are %j', (userName, initials) => expect(memberInitials(userName)).toBe(initials));

  it('steps months across years', () => {
    expect(stepMonth(2026, 0, -1)).toEqual({ year: 2025, month: 11 });
    expect(stepMonth(2026, 11, 1)).toEqual({ year: 2027, month: 0 });
    expect(stepMonth(2026, 5, 1)).toEqual({ year: 2026, month: 6 });
  });

  it('gives time inputs more room than times shown', () => {
    expect(valueInputWidth('time')).toBe(110);
    expect(valueKindWidths.time).toBe(60);
    expect(valueInputWidth('text')).toBe(180);
  });

  // An empty field says so in words or a dash, never nothing at all.
  it.each([
    ['text', 'Vide'],
    ['number', '—'],
    ['checkbox', '—'],
    ['date', '--/--/--'],
    ['time', '--:--'],
    ['single_select', 'Aucune'],
    ['multi_select', 'Aucune'],
    ['image', '—'],
    ['url', 'https://exemple.fr'],
    ['person', 'Aucune'],
    ['relation', 'Aucun objet'],
    ['inconnu', '—']
  ])('an empty %s field shows %j', (kind, placeholder) => expect(emptyValuePlaceholder(kind)).toBe(placeholder));
});
