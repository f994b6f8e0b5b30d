import { afterEach, describe, expect, it, vi } from 'vitest';
import ColorLetter from '$lib/ui/ColorLetter.svelte';
import { cleanup, query, render, settle } from '$lib/ui/testing/dom';
import Lazy from './Lazy.svelte';
import { lazyPart, preloadWhenIdle } from './lazy.svelte';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const letterModule = () => import('$lib/ui/ColorLetter.svelte');

describe('a part fetched on first use', () => {
  it('asks for its module the first time it is drawn, once, then draws it with its properties', async () => {
    const importer = vi.fn(letterModule);
    const part = lazyPart(importer);
    expect(importer).not.toHaveBeenCalled();
    const first = render(Lazy, { part, color: '#ff0000', bar: null });
    render(Lazy, { part, color: '#00ff00', bar: null });
    expect(first.target.querySelector('.letter')).toBeNull();
    await vi.waitFor(() => expect(part.component).not.toBeNull());
    await settle();
    expect(importer).toHaveBeenCalledTimes(1);
    expect(query('.letter', first.target).style.color).toMatch(/^(#ff0000|rgb\(255, 0, 0\))$/);
    expect(document.querySelectorAll('.letter')).toHaveLength(2);
  });

  it('is drawn at once when its module has already arrived', async () => {
    const part = lazyPart(letterModule);
    expect(await part.load()).toBe(ColorLetter);
    expect(part.failed).toBe(false);
    const drawn = render(Lazy, { part, color: null, bar: null });
    expect(drawn.target.querySelector('.letter')).not.toBeNull();
  });

  it('asks again on the next use after a failed fetch', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const failure = new Error('réseau');
    const importer = vi.fn().mockRejectedValueOnce(failure).mockImplementation(letterModule);
    const part = lazyPart(importer);
    expect(await part.load()).toBeNull();
    expect(part.failed).toBe(true);
    expect(logged).toHaveBeenCalledWith('[page] module non chargé', failure);
    expect(await part.load()).toBe(ColorLetter);
    expect(importer).toHaveBeenCalledTimes(2);
  });

  it('is preloaded after the first frame, and not once the preload is stopped', async () => {
    const frames: FrameRequestCallback[] = [];
    const win = {
      requestAnimationFrame: (callback: FrameRequestCallback) => frames.push(callback),
      cancelAnimationFrame: vi.fn(),
      setTimeout: (callback: () => void) => callback()
    } as unknown as Window;
    const order: string[] = [];
    const part = (name: string) => ({ load: vi.fn(async () => void order.push(name)) });
    const [first, second] = [part('first'), part('second')];
    const stopped = part('stopped');
    preloadWhenIdle([first, second], win);
    const stop = preloadWhenIdle([stopped], win);
    expect(first.load).not.toHaveBeenCalled();
    stop();
    for (const frame of frames) frame(0);
    await vi.waitFor(() => expect(order).toEqual(['first', 'second']));
    expect(stopped.load).not.toHaveBeenCalled();
  });
  it('preloads one part at a time, each in an idle moment, until stopped; the first marks the start', async () => {
    const idle: (() => void)[] = [];
    const marks: string[] = [];
    const timeout = vi.fn();
    const win = {
      requestAnimationFrame: (callback: FrameRequestCallback) => (callback(0), 1),
      cancelAnimationFrame: () => {},
      requestIdleCallback(this: unknown, callback: () => void) {
        expect(this).toBe(win);
        idle.push(callback);
      },
      setTimeout: timeout,
      performance: { mark: (name: string) => marks.push(name) }
    } as unknown as Window;
    const releases: (() => void)[] = [];
    const started: string[] = [];
    const part = (name: string) => ({
      load: () => {
        started.push(name);
        return new Promise<void>((resolve) => releases.push(resolve));
      }
    });
    const stop = preloadWhenIdle([part('un'), part('deux'), part('trois')], win);
    expect([started, idle.length, marks]).toEqual([[], 1, []]);
    idle.shift()!();
    expect([started, marks]).toEqual([['un'], ['ombrel:preload']]);
    expect(idle).toHaveLength(0);
    releases[0]();
    await vi.waitFor(() => expect(idle).toHaveLength(1));
    idle.shift()!();
    expect(started).toEqual(['un', 'deux']);
    stop();
    releases[1]();
    await vi.waitFor(() => expect(idle).toHaveLength(1));
    idle.shift()!();
    expect(started).toEqual(['un', 'deux']);
    expect(marks).toEqual(['ombrel:preload']);
    expect(timeout).not.toHaveBeenCalled();
  });
});
