import { describe, expect, it } from 'vitest';
import { defaultPreferences } from '$lib/stores/preferences.svelte';
import { asksPermission, declaredValue, editorToSave, initialsOf, themePreview } from './settings';

describe('avatar initials', () => {
  it.each([
    ['Marie Dupont', 'MD'],
    ['  élise  ', 'É'],
    ['Jean Paul Sartre', 'JP'],
    ['', '?'],
    ['   ', '?']
  ])('%j gives %j', (name, initials) => {
    expect(initialsOf(name)).toBe(initials);
  });
});

describe('editor record as saved', () => {
  const stored = defaultPreferences().editor;
  const fields = (font_size: unknown, max_width: unknown) => ({ heading_font_family: 'mono', body_font_family: 'serif', font_size, max_width });

  it.each([
    [40, 100, 24, 480],
    [8, 5000, 12, 1200],
    [15.6, 733, 16, 733],
    [null, null, stored.font_size, stored.max_width],
    ['', 'abc', stored.font_size, stored.max_width]
  ])('size %j and width %j give %d and %d', (size, width, savedSize, savedWidth) => {
    expect(editorToSave(fields(size, width), stored)).toEqual({
      heading_font_family: 'mono',
      body_font_family: 'serif',
      font_size: savedSize,
      max_width: savedWidth
    });
  });
});

describe('notification permission', () => {
  const all = { assignment: true, mention: true, close_to_tray: true };
  const none = { assignment: false, mention: false, close_to_tray: false };
  it.each([
    ['mention', none, true],
    ['assignment', none, true],
    ['mention', all, false],
    ['close_to_tray', none, false]
  ] as const)('turning %s from %j asks: %s', (key, before, asks) => {
    expect(asksPermission(key, before)).toBe(asks);
  });
});

describe('theme previews', () => {
  const sheet = `/* Forêt */
:root {
  --surface-chrome: #eef3ee;
  --surface-sheet: #ffffff;
  --accent-hover: #123456;
  --accent: #2f7d32;
}
[data-theme="dark"] {
  --surface-chrome: #101a10;
  --surface-sheet: #0b120b;
}`;

  it('reads the light colours from ":root"', () => {
    expect(themePreview(sheet, false)).toEqual({ background: '#eef3ee', sidebar: '#eef3ee', editor: '#ffffff', accent: '#2f7d32' });
  });

  it('reads the dark block first while the page is dark, then ":root"', () => {
    expect(themePreview(sheet, true)).toEqual({ background: '#101a10', sidebar: '#101a10', editor: '#0b120b', accent: '#2f7d32' });
  });

  it('a sheet without a dark block previews its light colours in dark mode', () => {
    expect(themePreview(':root { --accent: rgb(10 20 30); }', true).accent).toBe('rgb(10 20 30)');
  });

  it.each([
    [':root { --accent: url(https://example.com/x.png); }'],
    [':root { --accent: red url(x); }'],
    [':root { --accent: expression"; }'],
    [':root { --accent: ; }'],
    [':root { --accent-soft: #fff; }'],
    ['not a style sheet'],
    [null]
  ])('%j leaves the accent to the page', (css) => {
    expect(themePreview(css, false).accent).toBe('var(--accent)');
  });

  it.each([
    ['--accent: red; background: url(x)', 'red'],
    ['--accent:blue\n--x: 1', 'blue'],
    ['x--accent: red', null],
    ['--accent :  #abc  ;', '#abc']
  ])('the value of --accent in %j is %j', (block, value) => {
    expect(declaredValue(block, '--accent')).toBe(value);
  });
});
