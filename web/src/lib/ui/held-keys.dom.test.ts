import { afterEach, describe, expect, it, vi } from 'vitest';
import { focusWithTypedKeys, holdTypedKeys, releaseTypedKeys, takeTypedKeys } from './held-keys';

afterEach(() => {
  releaseTypedKeys();
  vi.useRealTimers();
  document.body.replaceChildren();
});

type Key = string | { key: string; ctrlKey?: boolean; altKey?: boolean; metaKey?: boolean; isComposing?: boolean };

/** Sends each key to the focused element as the browser would, and says which ones the page below saw. */
function typeKeys(keys: Key[]): string[] {
  const seen: string[] = [];
  const below = (event: KeyboardEvent) => seen.push(event.key);
  document.addEventListener('keydown', below);
  for (const key of keys) {
    const init = typeof key === 'string' ? { key } : key;
    document.body.dispatchEvent(new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true }));
  }
  document.removeEventListener('keydown', below);
  return seen;
}

describe('keys held while a new page is made', () => {
  it.each<[string, Key[], string, string[]]>([
    ['letters and spaces', ['T', 'a', 'b', ' ', 'é'], 'Tab é', []],
    ['Backspace takes back the last character, even an emoji', ['a', '😀', 'Backspace', 'b'], 'ab', []],
    ['Backspace keeps all but the last of a longer text', ['T', 'o', 'p', 'Backspace'], 'To', []],
    ['Backspace on nothing', ['Backspace', 'x'], 'x', []],
    ['Enter goes nowhere', ['a', 'Enter'], 'a', []],
    ['AltGr types its character', [{ key: '@', ctrlKey: true, altKey: true }], '@', []],
    ['a shortcut is left to the page', [{ key: 'z', ctrlKey: true }, { key: 's', metaKey: true }, { key: 'f', altKey: true }], '', ['z', 's', 'f']],
    ['a key of a composition is left to it', [{ key: 'a', isComposing: true }], '', ['a']],
    ['arrows and Tab are left to the page', ['ArrowLeft', 'Tab', 'x'], 'x', ['ArrowLeft', 'Tab']]
  ])('%s', (_, keys, held, passed) => {
    holdTypedKeys();
    expect(typeKeys(keys)).toEqual(passed);
    expect(takeTypedKeys()).toBe(held);
    // Taken, the hold is over: the keys reach the page again.
    expect(typeKeys(['y'])).toEqual(['y']);
    expect(takeTypedKeys()).toBe('');
  });

  it('a second hold goes on with the first; a press of the pointer or three seconds end it and drop its keys', () => {
    vi.useFakeTimers();
    holdTypedKeys();
    typeKeys(['a']);
    holdTypedKeys();
    typeKeys(['b']);
    expect(takeTypedKeys()).toBe('ab');
    holdTypedKeys();
    typeKeys(['c']);
    window.dispatchEvent(new MouseEvent('pointerdown'));
    expect(typeKeys(['d'])).toEqual(['d']);
    expect(takeTypedKeys()).toBe('');
    // Also a press on a control that keeps its pointer events to itself.
    holdTypedKeys();
    const menu = document.createElement('button');
    menu.addEventListener('pointerdown', (event) => event.stopPropagation());
    document.body.append(menu);
    menu.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true }));
    expect(typeKeys(['d'])).toEqual(['d']);
    expect(takeTypedKeys()).toBe('');
    holdTypedKeys();
    typeKeys(['e']);
    vi.advanceTimersByTime(2999);
    expect(typeKeys(['f'])).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(typeKeys(['g'])).toEqual(['g']);
    expect(takeTypedKeys()).toBe('');
    // A hold taken early leaves no timer to end the next one.
    holdTypedKeys();
    vi.advanceTimersByTime(2000);
    expect(takeTypedKeys()).toBe('');
    holdTypedKeys();
    vi.advanceTimersByTime(2000);
    expect(typeKeys(['h'])).toEqual([]);
    expect(takeTypedKeys()).toBe('h');
  });

  it('the field is given the held text, shaped, with the caret at its end', () => {
    holdTypedKeys();
    typeKeys(['t', 'a', 'b']);
    const field = document.createElement('input');
    document.body.append(field);
    expect(focusWithTypedKeys(field, (text) => text.toUpperCase())).toBe('TAB');
    expect([field.value, document.activeElement === field, field.selectionStart, field.selectionEnd]).toEqual(['TAB', true, 3, 3]);
    expect(typeKeys(['x'])).toEqual(['x']);
    holdTypedKeys();
    typeKeys(['z']);
    expect(focusWithTypedKeys(null)).toBe('z');
  });
});
