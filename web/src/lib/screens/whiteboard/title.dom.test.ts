// The board's name field, through the screen with its real header, when the
// native side saves or refuses the name typed there.
import { describe, expect, it, vi } from 'vitest';
import type { CommandHandler } from '$lib/api/bridge';
import { press, query, settle, type } from '$lib/ui/testing/dom';
import { holdTypedKeys } from '$lib/ui/held-keys';
import { toastStore } from '$lib/ui/toasts.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { boardScreenWorld, fakeSession } from '../testing/board-screen';

const world = boardScreenWorld();

/** Types `typed` in the name field of a board whose rename `renameObject` answers, and leaves it with Enter. */
async function nameTyped(typed: string, renameObject: CommandHandler): Promise<HTMLInputElement> {
  await world.open(fakeSession(true), undefined, { rename_object: renameObject });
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
