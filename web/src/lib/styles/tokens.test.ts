// The token set of app.css: every colour token has a light and a dark
// value, printing overrides a few in both themes, and the scales are whole.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

const css = readFileSync(new URL('../../app.css', import.meta.url), 'utf8');

/** The custom properties declared in the first rule of `selector` (outside @media unless `inPrint`). */
function declared(selector: string, inPrint = false): Map<string, string> {
  const scope = inPrint ? css.slice(css.indexOf('@media print')) : css.slice(0, css.indexOf('@media print'));
  const start = scope.indexOf(`${selector} {`);
  if (start < 0) return new Map();
  const body = scope.slice(scope.indexOf('{', start) + 1, scope.indexOf('}', start));
  return new Map([...body.matchAll(/(--[a-z0-9-]+)\s*:\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]));
}

const colourTokens = [
  'surface-sheet', 'surface-chrome', 'surface-track', 'surface-selected', 'surface-raised', 'surface-active', 'surface-hover',
  'surface-kbd', 'text-code-inline', 'surface-popover', 'border-default', 'border-subtle', 'border-input', 'border-divider',
  'text-title', 'text-heading', 'text-body', 'text-active', 'text-selected', 'text-strong', 'text-badge', 'text-default',
  'icon-default', 'text-muted', 'text-placeholder', 'text-hint', 'text-editor-placeholder', 'text-kbd', 'accent',
  'text-on-accent', 'button-primary', 'button-primary-hover', 'text-on-button-primary', 'info', 'info-surface', 'success',
  'success-surface', 'warning', 'warning-surface', 'danger', 'danger-surface', 'shadow-popover', 'backdrop', 'toggle-knob'
].map((name) => `--${name}`);

describe('design tokens', () => {
  const light = declared(':root');
  const dark = declared("[data-theme='dark']");

  it('every one of the 44 colour tokens has a light and a dark value', () => {
    expect(colourTokens).toHaveLength(44);
    for (const token of colourTokens) {
      expect(light.has(token), token).toBe(true);
      expect(dark.has(token), token).toBe(true);
    }
  });

  it('the dark theme redefines colours only', () => {
    expect([...dark.keys()].filter((token) => !colourTokens.includes(token))).toEqual([]);
  });

  it.each([
    ['--surface-sheet', '#ffffff', '#0d0d0d'],
    ['--accent', '#0a59a8', '#5ba8f5'],
    ['--danger', '#941e1e', '#eb9b9b'],
    ['--surface-hover', 'rgb(0 0 0 / 0.037)', 'rgb(255 255 255 / 0.035)']
  ])('%s is %s, %s in the dark', (token, lightValue, darkValue) => {
    expect([light.get(token), dark.get(token)]).toEqual([lightValue, darkValue]);
  });

  it('printing gives white sheets and near-black text in both themes', () => {
    const print = declared(":root,\n  :root[data-theme='dark']", true);
    expect(Object.fromEntries(print)).toEqual({
      '--surface-sheet': '#ffffff',
      '--surface-chrome': '#ffffff',
      '--text-title': '#1a1a1a',
      '--text-heading': '#1a1a1a',
      '--text-body': '#1a1a1a'
    });
  });

  it.each([
    ['--font-size-', [10, 11, 12, 13, 14, 15]],
    ['--space-', [2, 4, 6, 8, 10, 12, 16, 20, 24]],
    ['--radius-', [4, 5, 6, 8, 12]]
  ])('the %s scale names its own pixel values', (prefix, steps) => {
    for (const step of steps) expect(light.get(`${prefix}${step}`)).toBe(`${step}px`);
  });

  describe.each([
    ['light', light],
    ['dark', dark]
  ])('legibility in the %s theme', (_theme, theme) => {
    const surfaces = ['--surface-sheet', '--surface-chrome', '--surface-popover'];
    // Body text reaches 4.5:1 on every surface it is laid on; placeholders
    // and key caps, 3:1.
    it.each<[string, readonly string[], number]>([
      ['--text-body', surfaces, 4.5],
      ['--text-default', surfaces, 4.5],
      ['--text-muted', surfaces, 4.5],
      // Badges sit on the raised fill.
      ['--text-badge', ['--surface-raised'], 4.5],
      ['--text-hint', ['--surface-popover'], 4.5],
      ['--text-placeholder', surfaces, 3],
      ['--text-editor-placeholder', ['--surface-sheet', '--surface-chrome'], 3],
      ['--text-kbd', ['--surface-kbd'], 3]
    ])('%s reads on its surfaces', (token, on, least) => {
      for (const surface of on) expect(contrast(theme.get(token)!, theme.get(surface)!), `${token} on ${surface}`).toBeGreaterThanOrEqual(least);
    });

  });

  it('keeps, in the dark, the order of emphasis of the secondary texts and icons', () => {
    const order = ['--text-default', '--icon-default', '--text-muted', '--text-placeholder', '--text-hint', '--text-kbd', '--text-editor-placeholder'];
    const sheet = dark.get('--surface-sheet')!;
    const ratios = order.map((token) => contrast(dark.get(token)!, sheet));
    expect(ratios).toEqual([...ratios].sort((a, b) => b - a));
  });
});

/** The relative luminance of a #rrggbb colour. */
function luminance(hex: string): number {
  const [r, g, b] = [1, 3, 5].map((at) => {
    const channel = parseInt(hex.slice(at, at + 2), 16) / 255;
    return channel <= 0.03928 ? channel / 12.92 : ((channel + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrast(a: string, b: string): number {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}
