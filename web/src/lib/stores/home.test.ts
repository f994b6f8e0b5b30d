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
});
