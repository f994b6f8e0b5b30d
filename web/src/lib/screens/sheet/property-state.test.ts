import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PropertyDefinition } from '$lib/api/values';
import type { AuthoredObject } from '$lib/content/authors';
import { systemClock } from '$lib/stores/clock';
import { createPropertyDraft, createStampRows, STAMP_REFRESH_MS } from './property-state.svelte';

let made = 0;
const fresh = (): PropertyDefinition => ({
  id: `draft-${++made}`, objectTypeId: null, ownerObjectId: 'o1', name: '', valueKind: 'text', containerKind: 'single', isRequired: false,
  isShownInHeader: true, defaultValue: null, selectOptions: [], allowedObjectTypeIds: [], position: 0
});

describe('the property draft', () => {
  it('creates a pending draft before starting another, and keeps the new one', () => {
    const created: string[] = [];
    const draft = createPropertyDraft(fresh, (d) => void created.push(`${d.id}:${d.name}`));
    const first = draft.start();
    draft.update({ name: 'Note' });
    const second = draft.start();
    expect(created).toEqual([`${first.id}:Note`]);
    expect(draft.current?.id).toBe(second.id);
    expect(draft.isEditing).toBe(true);
  });

  it('confirms once, then has nothing left to confirm', () => {
    const onCreate = vi.fn();
    const draft = createPropertyDraft(fresh, onCreate);
    draft.start();
    draft.confirm();
    draft.confirm();
    expect(onCreate).toHaveBeenCalledTimes(1);
    expect(draft.current).toBeNull();
    expect(draft.isEditing).toBe(false);
  });

  it('drops a cancelled draft without creating it, and ignores changes once not editing', () => {
    const onCreate = vi.fn();
    const draft = createPropertyDraft(fresh, onCreate);
    draft.start();
    draft.cancel();
    draft.update({ name: 'late' });
    draft.confirm();
    expect(onCreate).not.toHaveBeenCalled();
    expect(draft.current).toBeNull();
  });

  it('keeps a draft that onCreate replaced', () => {
    let replacement: PropertyDefinition | null = null;
    const draft = createPropertyDraft(fresh, () => {
      if (!replacement) replacement = draft.start();
    });
    draft.start();
    draft.confirm();
    expect(draft.current?.id).toBe(replacement!.id);
  });
});

describe('the stamp rows', () => {
  beforeEach(() => vi.useFakeTimers({ now: new Date('2026-03-05T10:00:00Z') }));
  afterEach(() => vi.useRealTimers());

  function setup() {
    const objects: Record<string, AuthoredObject> = {
      a: { createdAt: 0, updatedAt: Date.now() / 1000, updatedBy: 'me' },
      b: { createdAt: 0, updatedAt: Date.now() / 1000 - 7200, updatedBy: 'gone' }
    };
    const answers: Record<string, () => void> = {};
    const stamps = createStampRows({
      clock: systemClock,
      refreshStampOf: (id) => new Promise<void>((resolve) => (answers[id] = resolve)),
      objectOf: (id) => objects[id],
      directory: () => new Map([['me', 'Moi']])
    });
    return { stamps, answers };
  }
  const texts = (rows: { text: string }[]) => rows.map((row) => row.text);

  it('shows dashes until the stamp is read, then refreshes every 30 seconds', async () => {
    const { stamps, answers } = setup();
    const stop = stamps.start();
    stamps.follow('a');
    expect(texts(stamps.rows)).toEqual(['—', '—']);
    answers.a();
    await vi.advanceTimersByTimeAsync(0);
    expect(texts(stamps.rows)).toEqual(["à l'instant", 'Moi']);
    await vi.advanceTimersByTimeAsync(STAMP_REFRESH_MS);
    expect(texts(stamps.rows)[0]).toBe("à l'instant");
    await vi.advanceTimersByTimeAsync(STAMP_REFRESH_MS);
    expect(texts(stamps.rows)[0]).toBe('il y a 1 min');
    stop();
    await vi.advanceTimersByTimeAsync(5 * STAMP_REFRESH_MS);
    expect(texts(stamps.rows)[0]).toBe('il y a 1 min');
  });

  it.each([
    ['before the one shown', ['a', 'b'], [['—', '—'], ['il y a 2 h', 'Membre inconnu']]],
    ['after the one shown', ['b', 'a'], [['il y a 2 h', 'Membre inconnu'], ['il y a 2 h', 'Membre inconnu']]]
  ])('ignores a stamp of the previous object answered %s', async (_, order, shown) => {
    const { stamps, answers } = setup();
    stamps.follow('a');
    stamps.follow('b');
    for (const [at, id] of order.entries()) {
      answers[id]();
      await vi.advanceTimersByTimeAsync(0);
      expect(texts(stamps.rows)).toEqual(shown[at]);
    }
  });
});
