import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { cleanup, press, render, settle, type } from '$lib/ui/testing/dom';
import { dismissToast, toastStore } from '$lib/ui/toasts.svelte';
import TypeDescriptionField from './TypeDescriptionField.svelte';

// A Type's description field over the native side's answers: what it shows,
// when it saves, and what it lets another window's change do to it.

/** The description the native side holds, and the ones it was asked to save. */
let held = '';
let saves: string[] = [];
let listed = true;
/** While set, each save waits here for its answer. */
let answers: (() => void)[] | null = null;
const rawLivre = () => ({
  id: 't-livre', name: 'Livre', plural_name: 'Livres', icon: null, color: null, is_built_in: false, position: 0,
  created_at: 0, updated_at: 0, created_by: null, description: held
});

/** A clock whose timer never runs by itself: the tests leave the field, or run it. */
const timers: (() => void)[] = [];
const clock = { setTimeout: (run: () => void) => timers.push(run), clearTimeout: () => {} };

beforeEach(async () => {
  held = '';
  saves = [];
  listed = true;
  answers = null;
  timers.length = 0;
  setTransport(
    tableTransport({
      list_object_types: () => (listed ? [rawLivre()] : []),
      list_all_property_definitions: () => [],
      update_object_type: (payload) => {
        const text = (payload as { update: { description: string } }).update.description;
        saves.push(text);
        const answer = () => {
          held = text;
          return rawLivre();
        };
        const waiting = answers;
        return waiting ? new Promise((resolve) => waiting.push(() => resolve(answer()))) : answer();
      }
    })
  );
  workspaceStore.reset();
  activeWorkspace.markReady('ws-1');
  await objectTypeStore.load();
});
afterEach(() => {
  cleanup();
  for (const toast of [...toastStore.toasts]) dismissToast(toast.id);
  activeWorkspace.markClosed();
  setTransport(null);
});

const field = () => document.querySelector<HTMLTextAreaElement>('textarea.type-description');
/** The native side's description changed by another window, read again. */
async function changedElsewhere(description: string) {
  held = description;
  await objectTypeStore.load();
  await settle();
}
async function typeIn(text: string) {
  field()!.focus();
  await type(field() as unknown as HTMLInputElement, text);
}

describe("a Type's description field", () => {
  it.each([
    { readonly: false, stored: '', shown: true },
    { readonly: false, stored: 'Romans', shown: true },
    { readonly: true, stored: '', shown: false },
    { readonly: true, stored: 'Romans', shown: true }
  ])('read-only $readonly over « $stored »: a field $shown', async ({ readonly, stored, shown }) => {
    await changedElsewhere(stored);
    render(TypeDescriptionField, readonly ? { objectTypeId: 't-livre', readonly } : { objectTypeId: 't-livre' });
    expect([field()?.value, field()?.readOnly]).toEqual(shown ? [stored, readonly] : [undefined, undefined]);
  });

  it('shows the description of a Type read only after the field was drawn', async () => {
    listed = false;
    await objectTypeStore.load();
    render(TypeDescriptionField, { objectTypeId: 't-livre' });
    expect(field()?.value).toBe('');
    listed = true;
    await changedElsewhere('Romans');
    expect(field()?.value).toBe('Romans');
  });

  it.each([
    { variant: undefined, placeholder: 'Ajouter une description : à quoi sert ce Type, comment s’en servir…' },
    { variant: 'panel' as const, placeholder: 'À quoi sert ce Type, comment s’en servir…' }
  ])('in the $variant place asks « $placeholder »', ({ variant, placeholder }) => {
    render(TypeDescriptionField, variant ? { objectTypeId: 't-livre', variant } : { objectTypeId: 't-livre' });
    expect(field()?.placeholder).toBe(placeholder);
  });

  it.each([
    { leave: 'its timer', how: async () => timers.shift()!() },
    { leave: 'a blur', how: async () => field()!.blur() },
    { leave: 'Escape', how: async () => void (await press(field()!, 'Escape')) },
    { leave: 'the screen going away', how: async () => cleanup() }
  ])('saves what is typed on $leave, an emptied text too', async ({ how }) => {
    await changedElsewhere('Romans');
    for (const typed of ['Romans de science-fiction', '']) {
      render(TypeDescriptionField, { objectTypeId: 't-livre', clock });
      await typeIn(typed);
      expect(saves).toEqual([]);
      await how();
      await settle();
      expect(saves).toEqual([typed]);
      saves = [];
      cleanup();
    }
  });

  it('keeps the focus on other keys, and saves nothing when the text is left as stored', async () => {
    await changedElsewhere('Romans');
    render(TypeDescriptionField, { objectTypeId: 't-livre', clock });
    await typeIn('Romans de');
    await press(field()!, 'Enter');
    expect(document.activeElement).toBe(field());
    await type(field() as unknown as HTMLInputElement, ' Romans ');
    field()!.blur();
    await settle();
    expect(saves).toEqual([]);
  });

  it("keeps what is typed over another window's change, and shows the next change once left and saved", async () => {
    await changedElsewhere('Romans');
    render(TypeDescriptionField, { objectTypeId: 't-livre', clock });
    await typeIn('Romans de science-fiction');
    await changedElsewhere('Essais');
    expect(field()?.value).toBe('Romans de science-fiction');
    field()!.blur();
    await settle();
    await settle();
    expect([saves, field()?.value]).toEqual([['Romans de science-fiction'], 'Romans de science-fiction']);
    await changedElsewhere('Nouvelles');
    expect(field()?.value).toBe('Nouvelles');
  });

  it('shows the last text left while an earlier save is answered, then the stored one', async () => {
    answers = [];
    render(TypeDescriptionField, { objectTypeId: 't-livre', clock });
    for (const text of ['Romans', 'Romans de science-fiction']) {
      await typeIn(text);
      field()!.blur();
      await settle();
    }
    answers.shift()!();
    await settle();
    await settle();
    expect([saves, field()?.value]).toEqual([['Romans', 'Romans de science-fiction'], 'Romans de science-fiction']);
    answers.shift()!();
    await settle();
    await settle();
    await changedElsewhere('Nouvelles');
    expect(field()?.value).toBe('Nouvelles');
  });

  it('saves what is typed for a Type read no more when the field goes away', async () => {
    render(TypeDescriptionField, { objectTypeId: 't-livre', clock });
    await typeIn('Romans');
    listed = false;
    await objectTypeStore.load();
    await settle();
    cleanup();
    await settle();
    expect(saves).toEqual(['Romans']);
  });

  it('grows and shrinks with its text', async () => {
    const scrollHeight = Object.getOwnPropertyDescriptor(Element.prototype, 'scrollHeight')!;
    // The DOM here lays nothing out: a line of text is 20 px high.
    Object.defineProperty(HTMLTextAreaElement.prototype, 'scrollHeight', {
      configurable: true,
      get(this: HTMLTextAreaElement) {
        return 20 * this.value.split('\n').length;
      }
    });
    try {
      await changedElsewhere('Romans');
      render(TypeDescriptionField, { objectTypeId: 't-livre', clock });
      expect(field()!.style.height).toBe('20px');
      await typeIn('Romans\nde\nscience-fiction');
      expect(field()!.style.height).toBe('60px');
      await type(field() as unknown as HTMLInputElement, 'Romans');
      expect(field()!.style.height).toBe('20px');
    } finally {
      delete (HTMLTextAreaElement.prototype as { scrollHeight?: number }).scrollHeight;
      expect(Object.getOwnPropertyDescriptor(Element.prototype, 'scrollHeight')).toEqual(scrollHeight);
    }
  });
});
