// The board's name field, through the screen with its real header, when the
// native side saves or refuses the name typed there.
import { describe, expect, it, vi } from 'vitest';
import { press, query, settle, type } from '$lib/ui/testing/dom';
import { toastStore } from '$lib/ui/toasts.svelte';
import { boardScreenWorld, fakeSession } from '../testing/board-screen';

const world = boardScreenWorld();

describe("the board's name field", () => {
  it.each(['Lecture seule : votre rôle ne permet pas de modifier ce workspace.', 'Objet inconnu : w'])(
    'refused « %s », says it and gives the typed name back to the field, focused',
    async (sentence) => {
      vi.spyOn(console, 'error').mockImplementation(() => {});
      await world.open(fakeSession(true), undefined, {
        rename_object: () => {
          throw sentence;
        }
      });
      const field = query<HTMLInputElement>('.wb-name-input');
      field.focus();
      field.dispatchEvent(new FocusEvent('focus'));
      await type(field, 'Plan du salon');
      await press(field, 'Enter');
      for (let i = 0; i < 4; i += 1) await settle();
      expect(toastStore.toasts.map((toast) => toast.message)).toContain(sentence);
      expect([field.value, document.activeElement === field]).toEqual(['Plan du salon', true]);
    }
  );

  it('saved, sends the name without the spaces around it and lets the field go', async () => {
    const renamed: unknown[] = [];
    await world.open(fakeSession(true), undefined, { rename_object: (payload) => void renamed.push(payload) });
    const field = query<HTMLInputElement>('.wb-name-input');
    field.focus();
    field.dispatchEvent(new FocusEvent('focus'));
    await type(field, '  Plan du salon ');
    await press(field, 'Enter');
    for (let i = 0; i < 4; i += 1) await settle();
    expect([renamed, document.activeElement === field]).toEqual([[expect.objectContaining({ id: 'w', name: 'Plan du salon' })], false]);
  });

  it('left blank, sends no rename', async () => {
    const renamed: unknown[] = [];
    await world.open(fakeSession(true), undefined, { rename_object: (payload) => void renamed.push(payload) });
    const field = query<HTMLInputElement>('.wb-name-input');
    field.focus();
    field.dispatchEvent(new FocusEvent('focus'));
    await type(field, '   ');
    await press(field, 'Enter');
    for (let i = 0; i < 4; i += 1) await settle();
    expect(renamed).toEqual([]);
  });
});
