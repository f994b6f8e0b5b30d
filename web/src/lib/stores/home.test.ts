import { describe, expect, it } from 'vitest';
import { homeScreen } from './home.svelte';

describe('homeScreen', () => {
  it('starts open and follows show and hide', () => {
    expect(homeScreen.open).toBe(true);
    homeScreen.hide();
    expect(homeScreen.open).toBe(false);
    homeScreen.show();
    expect(homeScreen.open).toBe(true);
  });

  it.each([
    ['the start decides', () => homeScreen.startDecided(), true],
    ['a surface opens', () => homeScreen.hide(), false],
    ['the home is asked for', () => homeScreen.show(), true]
  ])('waits at start until %s', (_, decide, open) => {
    homeScreen.show();
    expect(homeScreen.deciding).toBe(false);
    homeScreen.awaitStart();
    expect(homeScreen.deciding).toBe(true);
    expect(homeScreen.open).toBe(true);
    decide();
    expect(homeScreen.deciding).toBe(false);
    expect(homeScreen.open).toBe(open);
  });
});
