import { describe, expect, it } from 'vitest';
import { cssColorToHex, hexToHsv, hsvToHex, isClearColor, isLightColor, normalizeHexColor } from './color';

describe('colour texts', () => {
  it.each([
    ['#ABC', '#aabbcc'],
    ['0af', '#00aaff'],
    ['#00AAFF', '#00aaff'],
    ['  #123456 ', '#123456'],
    ['#12345', null],
    ['0ag', null],
    ['#1234567', null],
    ['', null]
  ])('normalizeHexColor(%j) is %j', (text, hex) => {
    expect(normalizeHexColor(text)).toBe(hex);
  });

  it.each([
    ['rgb(255, 0, 128)', '#ff0080'],
    ['rgb(255 0 128)', '#ff0080'],
    ['rgba(10.4, 10.6, 300, 0.5)', '#0a0bff'],
    ['RGB(-5, 0, 0)', '#000000'],
    ['rgb(1 2 3 / 50%)', '#010203'],
    ['#FFF', '#ffffff'],
    ['red', null],
    ['rgb(1, 2)', null],
    ['hsl(0, 100%, 50%)', null],
    ['rgb(1, 2, 3); background:url(x)', null]
  ])('cssColorToHex(%j) is %j', (text, hex) => {
    expect(cssColorToHex(text)).toBe(hex);
  });

  it('reads nothing from absent values', () => {
    expect(cssColorToHex(null)).toBeNull();
    expect(cssColorToHex(undefined)).toBeNull();
  });
});

describe('hue, saturation, brightness', () => {
  it.each([
    ['#ff0000', { h: 0, s: 1, v: 1 }],
    ['#00ff00', { h: 120, s: 1, v: 1 }],
    ['#0000ff', { h: 240, s: 1, v: 1 }],
    ['#ff00ff', { h: 300, s: 1, v: 1 }],
    ['#ff0080', { h: 329.88, s: 1, v: 1 }],
    ['#000000', { h: 0, s: 0, v: 0 }],
    ['#808080', { h: 0, s: 0, v: 0.502 }]
  ])('%s reads as %j', (hex, hsv) => {
    const got = hexToHsv(hex)!;
    expect(got.h).toBeCloseTo(hsv.h, 1);
    expect(got.s).toBeCloseTo(hsv.s, 2);
    expect(got.v).toBeCloseTo(hsv.v, 2);
  });

  it('gives every colour back through both conversions', () => {
    for (const hex of ['#000000', '#ffffff', '#808080', '#ff0080', '#00aaff', '#12ab34', '#fedcba', '#010203', '#7f007f']) {
      expect(hsvToHex(hexToHsv(hex)!)).toBe(hex);
    }
  });

  it.each([
    [{ h: 360, s: 1, v: 1 }, '#ff0000'],
    [{ h: -120, s: 1, v: 1 }, '#0000ff'],
    [{ h: 60, s: 2, v: -1 }, '#000000'],
    [{ h: 180, s: 0.5, v: 1 }, '#80ffff']
  ])('hsvToHex(%j) wraps and clamps to %s', (hsv, hex) => {
    expect(hsvToHex(hsv)).toBe(hex);
  });

  it('reads nothing from an unreadable colour', () => {
    expect(hexToHsv('nope')).toBeNull();
  });
});

describe('clear and light colours', () => {
  it.each([
    ['', true],
    [null, true],
    ['transparent', true],
    [' Transparent ', true],
    ['rgb(100% 100% 100% / 0%)', true],
    ['rgb(0 0 0 / 0)', true],
    ['rgba(255, 255, 255, 0)', true],
    ['rgba(255, 255, 255, 0.0)', true],
    ['hsla(0, 0%, 0%, 0)', true],
    ['rgba(255, 255, 255, 0.5)', false],
    ['rgb(0 0 0 / 10%)', false],
    // black written in the comma form ends in ", 0)" too, and is a colour
    ['rgb(0, 0, 0)', false],
    ['rgb(12, 40, 0)', false],
    ['#000000', false],
    ['#00000000', false]
  ])('isClearColor(%j) is %s', (value, clear) => {
    expect(isClearColor(value)).toBe(clear);
  });

  it.each([
    ['#ffffff', true],
    ['#e8e8e6', true],
    ['#FFF', true],
    ['#ffffff00', true],
    ['#c8c8c8', false],
    ['#7d7a75', false],
    ['rgb(250, 250, 250)', true],
    ['nope', false]
  ])('isLightColor(%j) is %s', (value, light) => {
    expect(isLightColor(value)).toBe(light);
  });
});
