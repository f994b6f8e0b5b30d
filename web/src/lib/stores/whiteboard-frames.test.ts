import { describe, expect, it, vi } from 'vitest';
import { createWhiteboardFramesStore } from './whiteboard-frames.svelte';

describe('whiteboard frames bridge', () => {
  it('starts empty and does nothing with no board attached', () => {
    const store = createWhiteboardFramesStore();
    expect([store.frames, store.selectedFrameId, store.readonly, store.actions]).toEqual([[], null, false, null]);
    expect(() => (store.focusFrame('f'), store.renameFrame('f', 'x'), store.present())).not.toThrow();
  });

  it('passes calls to the attached board, and detaching resets everything', () => {
    const store = createWhiteboardFramesStore();
    const actions = { focusFrame: vi.fn(), renameFrame: vi.fn(), present: vi.fn() };
    store.attach(actions);
    store.update({ frames: [{ id: 'f1', name: 'Intro' }], selectedFrameId: 'f1', readonly: true });
    expect([store.frames, store.selectedFrameId, store.readonly]).toEqual([[{ id: 'f1', name: 'Intro' }], 'f1', true]);
    store.focusFrame('f1');
    store.renameFrame('f1', 'Début');
    store.present();
    store.present('f1');
    expect(actions.focusFrame).toHaveBeenCalledWith('f1');
    expect(actions.renameFrame).toHaveBeenCalledWith('f1', 'Début');
    expect(actions.present.mock.calls).toEqual([[null], ['f1']]);
    store.detach();
    expect([store.frames, store.selectedFrameId, store.readonly, store.actions]).toEqual([[], null, false, null]);
    store.focusFrame('f1');
    expect(actions.focusFrame).toHaveBeenCalledTimes(1);
  });
});
