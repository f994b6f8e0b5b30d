import { afterEach, describe, expect, it } from 'vitest';
import { tableThemeColors } from './table';

afterEach(() => {
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.style.cssText = '';
});

describe('tableThemeColors', () => {
  it('reads the CSS variables once per theme and keeps the defaults for missing ones', () => {
    document.documentElement.style.setProperty('--border-default', '#abcdef');
    document.documentElement.setAttribute('data-theme', 'light');
    const light = tableThemeColors();
    expect(light.grid).toMatch(/#abcdef|rgb\(171, 205, 239\)/);
    document.documentElement.style.setProperty('--border-default', '#000001');
    expect(tableThemeColors()).toBe(light);
    document.documentElement.setAttribute('data-theme', 'dark');
    expect(tableThemeColors()).not.toBe(light);
    expect(document.body.querySelectorAll('span')).toHaveLength(0);
  });

  it('keeps the default for a variable the page does not define, not the inherited colour', () => {
    document.documentElement.setAttribute('data-theme', 'other');
    document.body.style.color = 'rgb(1, 2, 3)';
    const colors = tableThemeColors();
    expect(colors.paper).toBe('rgb(255, 255, 255)');
    expect(colors.text).toBe('#000000');
    document.body.style.color = '';
  });
});
