// The board's name field, through the screen with its real header, when the
// native side saves or refuses the name typed there.
import { describe, expect, it, vi } from 'vitest';
import type { CommandHandler } from '$lib/api/bridge';
import { press, query, settle, type } from '$lib/ui/testing/dom';
import { holdTypedKeys } from '$lib/ui/held-keys';
import { dismissToast, toastStore } from '$lib/ui/toasts.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { boardScreenWorld, fakeSession } from '../testing/board-screen';
import { objectCommands } from '../testing/page-world';

const world = boardScreenWorld();

/** Types `typed` in the name field of a board whose rename `renameObject` answers, and leaves it with Enter. */
async function nameTyped(typed: string, renameObject: CommandHandler, table: Record<string, CommandHandler> = {}): Promise<HTMLInputElement> {
  await world.open(fakeSession(true), undefined, { rename_object: renameObject, ...table });
  const field = query<HTMLInputElement>('.wb-name-input');
  field.focus();
  field.dispatchEvent(new FocusEvent('focus'));
  await type(field, typed);
  await press(field, 'Enter');
  for (let i = 0; i < 4; i += 1) await settle();
  return field;
}

describe("the board's name field", () => {
  it.each(['Lecture seule : votre rôle ne permet pas de modifier ce workspace.', 'Objet inconnu : w'])(
    'refused « %s », says it and gives the typed name back to the field, focused',
    async (sentence) => {
      vi.spyOn(console, 'error').mockImplementation(() => {});
      const field = await nameTyped('Plan du salon', () => {
        throw sentence;
      });
      expect(toastStore.toasts.map((toast) => toast.message)).toContain(sentence);
      expect([field.value, document.activeElement === field]).toEqual(['Plan du salon', true]);
    }
  );

  it.each([
    { typed: '  Plan du salon ', sent: ['Plan du salon'] },
    { typed: '   ', sent: [] }
  ])('left with « $typed », sends $sent without the spaces around it and lets the field go', async ({ typed, sent }) => {
    const renamed: { id: string; name: string }[] = [];
    const field = await nameTyped(typed, (payload) => void renamed.push(payload as { id: string; name: string }));
    expect([renamed.map(({ id, name }) => [id, name]), document.activeElement === field]).toEqual([sent.map((name) => ['w', name]), false]);
  });
});

describe("the board's name while its rename is on its way", () => {
  // The stored name showed again as soon as the field was left, until the answer.
  it.each([
    { answer: 'saved', refusal: null, after: 'Plan du salon' },
    { answer: 'refused', refusal: 'Lecture seule : votre rôle ne permet pas de modifier ce workspace.', after: 'Plan du salon' }
  ])('shows what was typed until the answer, then the answer’s: $answer', async ({ refusal, after }) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    for (const toast of [...toastStore.toasts]) dismissToast(toast.id);
    let answer = () => {};
    const answered = new Promise<void>((resolve) => (answer = resolve));
    let stored = 'Tableau';
    const board = () => objectCommands([{ id: 'w', name: stored, type: 'whiteboard' }]);
    const field = await nameTyped('Plan du salon', async (payload) => {
      await answered;
      if (refusal) throw refusal;
      stored = (payload as { name: string }).name;
      return null;
    }, { list_tree_entries: (payload) => board().list_tree_entries(payload), list_all_objects: (payload) => board().list_all_objects(payload) });
    const label = () => query('[aria-label^="Tableau blanc"]').getAttribute('aria-label');
    const meanwhile = [field.value, label()];
    answer();
    for (let i = 0; i < 4; i += 1) await settle();
    expect([meanwhile, field.value, toastStore.toasts.map((toast) => toast.message)]).toEqual([
      ['Plan du salon', 'Tableau blanc « Plan du salon »'],
      after,
      refusal ? [refusal] : []
    ]);
  });
});

describe("a new board's name field", () => {
  it('has the focus and the keys typed since the board was asked for', async () => {
    await world.open(fakeSession(true), () => {
      workspaceStore.setPendingTitleFocus('w');
      holdTypedKeys();
      for (const key of 'Plan') window.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    });
    for (let i = 0; i < 3; i += 1) await settle();
    const field = query<HTMLInputElement>('.wb-name-input');
    expect([document.activeElement === field, field.value, workspaceStore.pendingTitleFocus]).toEqual([true, 'Plan', '']);
  });
});
