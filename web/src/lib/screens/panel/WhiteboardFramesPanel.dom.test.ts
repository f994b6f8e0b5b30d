import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { createWhiteboardFramesStore } from '$lib/stores/whiteboard-frames.svelte';
import { cleanup, click, press, query, render, settle } from '$lib/ui/testing/dom';
import WhiteboardFramesPanel from './WhiteboardFramesPanel.svelte';

const frames = [
  { id: 'f1', name: 'Intro' },
  { id: 'f2', name: '' },
  { id: 'f3', name: 'Fin' }
];

function board(options: { frames?: typeof frames; readonly?: boolean; selected?: string | null } = {}) {
  const store = createWhiteboardFramesStore();
  const actions = { focusFrame: vi.fn(), renameFrame: vi.fn(), present: vi.fn() };
  store.attach(actions);
  store.update({ frames: options.frames ?? frames, selectedFrameId: options.selected ?? null, readonly: options.readonly ?? false });
  render(WhiteboardFramesPanel, { surfaceId: 'w', frames: store });
  return { store, actions };
}

const items = () => [...document.querySelectorAll<HTMLButtonElement>('button.fp-item')];
const rowButtons = (label: string) => document.querySelectorAll(`button[title="${label}"]`);

afterEach(cleanup);

describe('WhiteboardFramesPanel', () => {
  it('without frames: no count, presentation disabled, the creation hint', async () => {
    board({ frames: [] });
    await settle();
    expect(document.querySelector('.fp-count')).toBeNull();
    expect(query<HTMLButtonElement>('button.fp-present').disabled).toBe(true);
    expect(query('p.fp-empty').textContent).toBe('Aucune frame — F pour en créer une');
  });

  it('lists the frames with their numbers, "Sans nom" and the count', async () => {
    const { actions } = board();
    await settle();
    expect(query('.fp-count').textContent).toBe('3');
    expect(items().map((item) => item.textContent?.replace(/\s+/g, ' ').trim())).toEqual(['1 Intro', '2 Sans nom', '3 Fin']);
    expect(items()[0].title).toBe('Intro — double-cliquer pour renommer');
    await click(items()[2]);
    expect(actions.focusFrame).toHaveBeenCalledWith('f3');
    await click(query('button.fp-present'));
    expect(actions.present).toHaveBeenCalledWith(null);
    await click(rowButtons('Présenter à partir d’ici')[1]);
    expect(actions.present).toHaveBeenLastCalledWith('f2');
  });

  it('on a read-only board: no rename, bare titles, presenting still works', async () => {
    const { actions } = board({ readonly: true });
    await settle();
    expect(rowButtons('Renommer (F2)')).toHaveLength(0);
    expect(items()[0].title).toBe('Intro');
    const f2 = await press(items()[0], 'F2');
    expect(f2.defaultPrevented).toBe(false);
    items()[0].dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    await settle();
    expect(document.querySelector('input.fp-edit')).toBeNull();
    await click(rowButtons('Présenter à partir d’ici')[0]);
    expect(actions.present).toHaveBeenCalledWith('f1');
  });

  it.each([
    ['the same name', 'Intro', 'Enter', null],
    ['the same name with blanks', '  Intro  ', 'Enter', null],
    ['a new name, trimmed', ' Début ', 'Enter', 'Début'],
    ['Escape', 'Autre', 'Escape', null]
  ])('renaming to %s', async (_label, text, key, sent) => {
    const { actions } = board();
    await settle();
    const event = await press(items()[0], 'F2');
    expect(event.defaultPrevented).toBe(true);
    await settle();
    const input = query<HTMLInputElement>('input.fp-edit');
    expect(document.activeElement).toBe(input);
    input.value = text;
    const keyEvent = await press(input, key);
    await settle();
    expect(keyEvent.defaultPrevented).toBe(true);
    expect(actions.renameFrame.mock.calls).toEqual(sent === null ? [] : [['f1', sent]]);
    expect(document.querySelector('input.fp-edit')).toBeNull();
    expect(document.activeElement).toBe(items()[0]);
  });

  it('moves with the arrows and stays on the last frame', async () => {
    const { actions } = board();
    await settle();
    await press(items()[1], 'ArrowDown');
    await settle();
    expect(actions.focusFrame).toHaveBeenLastCalledWith('f3');
    expect(document.activeElement).toBe(items()[2]);
    const last = await press(items()[2], 'ArrowDown');
    expect(last.defaultPrevented).toBe(true);
    expect(actions.focusFrame).toHaveBeenCalledTimes(1);
    await press(items()[2], 'ArrowUp');
    expect(actions.focusFrame).toHaveBeenLastCalledWith('f2');
  });

  it('scrolls the selected frame into view and marks it', async () => {
    const scrolled: string[] = [];
    const spy = vi.spyOn(HTMLElement.prototype, 'scrollIntoView').mockImplementation(function (this: HTMLElement) {
      scrolled.push(this.dataset.frameId ?? '');
    });
    const { store } = board();
    await settle();
    store.update({ frames, selectedFrameId: 'f3', readonly: false });
    flushSync();
    expect(scrolled).toEqual(['f3']);
    expect(query('li.selected').dataset.frameId).toBe('f3');
    spy.mockRestore();
  });

  it('drops a rename whose frame disappears, and empties on detach', async () => {
    const { store, actions } = board();
    await settle();
    await press(items()[0], 'F2');
    store.update({ frames: frames.slice(1), selectedFrameId: null, readonly: false });
    await settle();
    expect(document.querySelector('input.fp-edit')).toBeNull();
    store.detach();
    await settle();
    expect(query('p.fp-empty')).toBeTruthy();
    await click(query('button.fp-present'));
    expect(actions.present).not.toHaveBeenCalled();
  });
});
