import { describe, expect, it } from 'vitest';
import { handlePageShortcut, type ShortcutTargets } from './shortcuts';

type Keys = { key: string; code: string; ctrlKey?: boolean; shiftKey?: boolean; altKey?: boolean; prevented?: boolean };

function keyEvent({ key, code, ctrlKey = false, shiftKey = false, altKey = false, prevented = false }: Keys) {
  const event = {
    key, code, ctrlKey, shiftKey, altKey, metaKey: false,
    defaultPrevented: prevented,
    preventDefault() {
      event.defaultPrevented = true;
    }
  };
  return event;
}

function targets(projectModuleOn: boolean) {
  const done: string[] = [];
  const record = (what: string) => () => void done.push(what);
  const held: ShortcutTargets = {
    projectModuleOn: () => projectModuleOn,
    showPalette: record('palette'),
    hidePalette: record('palette hidden'),
    showQuickTask: record('quick task'),
    showHome: record('home'),
    toggleSidebar: record('sidebar')
  };
  return { held, done };
}

describe('page shortcuts', () => {
  it.each([
    ['Ctrl+Shift+K with the module on: quick task, never the palette', { key: 'K', code: 'KeyK', ctrlKey: true, shiftKey: true }, true, ['palette hidden', 'quick task'], true],
    ['Ctrl+Shift+K with the module off: nothing, but the key is kept from the page', { key: 'K', code: 'KeyK', ctrlKey: true, shiftKey: true }, false, [], true],
    ['Ctrl+K reads the character: k typed on another key', { key: 'k', code: 'KeyL', ctrlKey: true }, false, ['palette'], true],
    ['Ctrl+K reads the character: the K key typing another letter', { key: 'x', code: 'KeyK', ctrlKey: true }, false, [], false],
    ['Ctrl+K with Alt held still opens the palette', { key: 'k', code: 'KeyK', ctrlKey: true, altKey: true }, false, ['palette'], true],
    ['Ctrl+J reads the physical key', { key: 'q', code: 'KeyJ', ctrlKey: true }, false, ['home'], true],
    ['Ctrl+J: the character j on another key does nothing', { key: 'j', code: 'KeyC', ctrlKey: true }, false, [], false],
    ['Ctrl+Shift+J does nothing', { key: 'J', code: 'KeyJ', ctrlKey: true, shiftKey: true }, false, [], false],
    ['Ctrl+\\ toggles the sidebar', { key: '\\', code: 'Backslash', ctrlKey: true }, false, ['sidebar'], true],
    ['Ctrl+Shift+Tab toggles the sidebar', { key: 'Tab', code: 'Tab', ctrlKey: true, shiftKey: true }, false, ['sidebar'], true],
    ['K without Ctrl does nothing', { key: 'k', code: 'KeyK' }, true, [], false],
    ['a key a component already handled does nothing', { key: 'k', code: 'KeyK', ctrlKey: true, prevented: true }, true, [], true]
  ])('%s', (_name, keys, moduleOn, effects, prevented) => {
    const { held, done } = targets(moduleOn);
    const event = keyEvent(keys);
    handlePageShortcut(event as unknown as KeyboardEvent, held);
    expect(done).toEqual(effects);
    expect(event.defaultPrevented).toBe(prevented);
  });
});
