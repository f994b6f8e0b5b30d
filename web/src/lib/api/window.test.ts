import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from './bridge';
import { commandTableFixture } from './transport-fixtures';
import {
  closeWindow, isWindowMaximized, minimizeWindow, onWindowResized, setWindowFullscreen, startDraggingWindow, toggleMaximizeWindow
} from './window';

const fixture = commandTableFixture();
afterEach(() => setTransport(null));

describe('window calls', () => {
  it.each([
    ['minimize', () => minimizeWindow(), {}],
    ['toggle_maximize', () => toggleMaximizeWindow(), {}],
    ['close', () => closeWindow(), {}],
    ['start_dragging', () => startDraggingWindow(), {}],
    ['set_fullscreen', () => setWindowFullscreen(true), { fullscreen: true }]
  ])('plugin:window|%s', async (name, run, payload) => {
    fixture.transport({ [`plugin:window|${name}`]: () => null });
    await run();
    expect(fixture.calls(`plugin:window|${name}`).map((call) => call.payload)).toEqual([payload]);
  });

  it.each([
    [true, true],
    [false, false],
    ['yes', false]
  ])('is_maximized answering %s reads %s', async (answer, maximized) => {
    fixture.transport({ 'plugin:window|is_maximized': () => answer });
    expect(await isWindowMaximized()).toBe(maximized);
  });

  it('a refused call rejects with the shell text', async () => {
    fixture.transport({});
    await expect(minimizeWindow()).rejects.toThrow();
  });

  it('the resize event gives the maximised state when said, and stops when asked', async () => {
    const fake = fixture.transport({});
    const seen: (boolean | null)[] = [];
    const stop = await onWindowResized((maximized) => seen.push(maximized));
    fake.emit('window-resized', { maximized: true });
    fake.emit('window-resized', {});
    stop();
    fake.emit('window-resized', { maximized: false });
    expect(seen).toEqual([true, null]);
  });
});
