// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { accentInkColor, inkColor, isDarkTheme, onThemeChange, paperColor, resolveInk } from './appearance';

afterEach(() => document.documentElement.removeAttribute('data-theme'));

describe('theme of the page', () => {
  it('reads the theme from the root element', () => {
    expect(isDarkTheme()).toBe(false);
    expect([inkColor(), paperColor(), resolveInk('auto')]).toEqual(['#000000', 'rgb(255, 255, 255)', '#000000']);
    document.documentElement.setAttribute('data-theme', 'dark');
    expect(isDarkTheme()).toBe(true);
    expect([inkColor(), paperColor(), accentInkColor(), resolveInk(undefined)]).toEqual(['#ffffff', 'rgb(13, 13, 13)', '#8ab4f8', '#ffffff']);
  });

  it('calls back on a theme change until unsubscribed', async () => {
    let calls = 0;
    const stop = onThemeChange(() => calls++);
    document.documentElement.setAttribute('data-theme', 'dark');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(calls).toBe(1);
    stop();
    document.documentElement.setAttribute('data-theme', 'light');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(calls).toBe(1);
  });
});
