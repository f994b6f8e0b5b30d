import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { Awareness } from 'y-protocols/awareness';
import { cleanup, render, settle } from '$lib/ui/testing/dom';
import { toastStore } from '$lib/ui/toasts.svelte';
import { installBoardEnvironment, type ManualFrames } from '$lib/whiteboard/controller/testing/board';
import { boardElements, insertElement } from '$lib/whiteboard/model/document';
import PresentationMode from './PresentationMode.svelte';

let frames: ManualFrames;
beforeEach(() => {
  frames = installBoardEnvironment();
});
afterEach(() => cleanup());

function board(): Y.Doc {
  const doc = new Y.Doc();
  insertElement(doc, { id: 'b', type: 'frame', name: 'Suite', x: 600, y: 10, width: 400, height: 300 }, 'seed');
  insertElement(doc, { id: 'a', type: 'frame', name: 'Début', x: 0, y: 0, width: 400, height: 300 }, 'seed');
  return doc;
}

async function present(doc: Y.Doc, startFrameId: string | null = null, already = false) {
  const onExit = vi.fn();
  const windowScreen = { isFullscreen: vi.fn(async () => already), setFullscreen: vi.fn(async () => {}) };
  const timers = { set: vi.fn(() => 1), clear: vi.fn() };
  const mounted = render(PresentationMode, { doc, provider: { awareness: new Awareness(doc) }, startFrameId, onExit, windowScreen, timers });
  await settle();
  frames.flushAll();
  await settle();
  return { onExit, windowScreen, mounted, indicator: () => document.querySelector('.wp-indicator')?.textContent ?? null };
}

const key = async (name: string, repeat = false) => {
  window.dispatchEvent(new KeyboardEvent('keydown', { key: name, repeat, bubbles: true, cancelable: true }));
  await settle();
};

describe('the presentation', () => {
  it('shows the frames in reading order from the given one, steps with the keys and leaves once', async () => {
    const { onExit, indicator, windowScreen } = await present(board(), 'b');
    const overlay = document.querySelector('.wb-present')!;
    expect(overlay.getAttribute('role')).toBe('dialog');
    expect(overlay.getAttribute('aria-label')).toBe('Présentation');
    expect(document.activeElement).toBe(overlay);
    expect(indicator()).toBe('2 / 2 · Suite');
    await key('ArrowRight');
    expect(indicator()).toBe('2 / 2 · Suite');
    await key('Home');
    expect(indicator()).toBe('1 / 2 · Début');
    await key('Tab');
    expect(document.activeElement).toBe(overlay);
    expect(windowScreen.setFullscreen).toHaveBeenCalledWith(true);
    await key('Escape', true);
    expect(onExit).not.toHaveBeenCalled();
    await key('Escape');
    await key('Escape');
    expect(onExit).toHaveBeenCalledOnce();
    cleanup();
    await settle();
    expect(windowScreen.setFullscreen.mock.calls).toEqual([[true], [false]]);
  });

  // At the close the focus goes back where it was; where it was nowhere, the overlay lets it go, and only its own.
  it.each([
    { before: 'a field', during: 'the overlay', after: 'the field' },
    { before: 'nothing', during: 'the overlay', after: 'nothing' },
    { before: 'nothing', during: 'a field', after: 'the field' }
  ])('given the focus on $before before and on $during at the close, leaves it on $after', async ({ before, during, after }) => {
    const field = document.body.appendChild(document.createElement('input'));
    try {
      if (before === 'a field') field.focus();
      else (document.activeElement as HTMLElement | null)?.blur();
      const { mounted } = await present(board(), 'a');
      expect(document.activeElement).toBe(document.querySelector('.wb-present'));
      if (during === 'a field') field.focus();
      mounted.destroy();
      await settle();
      expect(document.activeElement).toBe(after === 'the field' ? field : document.body);
    } finally {
      field.remove();
    }
  });

  it('starts at the first slide when the start frame is gone, and leaves a full screen it did not set alone', async () => {
    const { indicator, windowScreen } = await present(board(), 'gone', true);
    expect(indicator()).toBe('1 / 2 · Début');
    cleanup();
    await settle();
    expect(windowScreen.setFullscreen).not.toHaveBeenCalled();
  });

  it('follows frames deleted elsewhere, and ends when none is left', async () => {
    const doc = board();
    const { indicator, onExit } = await present(doc, 'a');
    boardElements(doc).delete('a');
    frames.flushAll();
    await settle();
    expect(indicator()).toBe('1 / 1 · Suite');
    boardElements(doc).delete('b');
    frames.flushAll();
    await settle();
    expect(onExit).toHaveBeenCalledOnce();
    expect(toastStore.toasts.map((toast) => toast.message)).toContain('Aucune frame à présenter');
  });

  it('refuses a board without frames', async () => {
    const { onExit } = await present(new Y.Doc());
    expect(onExit).toHaveBeenCalledOnce();
  });
});
