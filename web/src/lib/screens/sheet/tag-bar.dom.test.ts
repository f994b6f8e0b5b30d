import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '$lib/api/bridge';
import { commandTableFixture } from '$lib/api/transport-fixtures';
import { tagStore } from '$lib/stores/tags.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { dismissToast, toastStore } from '$lib/ui/toasts.svelte';
import { cleanup, click, press, query, render, settle, type } from '$lib/ui/testing/dom';
import TagBar from './TagBar.svelte';

type Tag = { id: string; name: string; color: string | null };
const fixture = commandTableFixture();
let tags: Tag[];
let carried: Record<string, string[]>;

beforeEach(async () => {
  tags = [
    { id: 't1', name: 'Projet', color: '#7cc47f' },
    { id: 't2', name: '<b>Urgent</b>', color: 'url(https://evil.test/x.png)' },
    { id: 't3', name: 'Idée reçue', color: '#123456' }
  ];
  carried = { o1: ['t1', 't2'] };
  fixture.transport({
    list_tags: () => tags,
    list_tags_by_object: () => carried,
    attach_tag: (payload) => void (carried.o1 = [...carried.o1, (payload as { tagId: string }).tagId]),
    detach_tag: () => null,
    create_tag: (payload) => {
      const made = { id: 'new', name: (payload as { name: string }).name, color: null };
      tags.push(made);
      return made;
    },
    set_tag_color: (payload) => {
      const { id, color } = payload as { id: string; color: string };
      return { ...tags.find((tag) => tag.id === id)!, color };
    },
    get_object: () => null,
    get_profile: () => ({ id: 'me', name: 'Moi' })
  });
  tagStore.reset();
  await tagStore.load();
});
afterEach(() => {
  cleanup();
  for (const toast of [...toastStore.toasts]) dismissToast(toast.id);
  setTransport(null);
});

/** Tags made from now on are refused once the answer returned is called; attaching goes through. */
function refusingCreations(): () => void {
  let answer = () => {};
  const answered = new Promise<void>((resolve) => (answer = resolve));
  fixture.transport({
    list_tags: () => tags,
    list_tags_by_object: () => carried,
    attach_tag: () => null,
    create_tag: async () => {
      await answered;
      throw 'Lecture seule : votre rôle ne permet pas de modifier ce workspace.';
    },
    get_object: () => null,
    get_profile: () => ({ id: 'me', name: 'Moi' })
  });
  return answer;
}

const chips = () => [...document.querySelectorAll('.tag-chip .chip-label')].map((label) => label.textContent);
const menuLabels = () => [...document.querySelectorAll('[aria-label="Ajouter un tag"][role="dialog"] [role="menuitem"], [aria-label="Ajouter un tag"][role="dialog"] button')].map((item) => item.textContent?.trim());

describe('the tag bar', () => {
  it('renders nothing read-only without tags, and only "+ Tag" when editable', async () => {
    render(TagBar, { objectId: 'o2', editable: false });
    expect(document.querySelector('.tag-bar')).toBeNull();
    cleanup();
    render(TagBar, { objectId: 'o2' });
    expect(query('.tag-bar').textContent?.trim()).toBe('+ Tag');
  });

  it('draws names as text and refused colours in grey', () => {
    render(TagBar, { objectId: 'o1' });
    expect(chips()).toEqual(['<b>Urgent</b>', 'Projet']);
    expect(document.querySelector('.tag-chip b')).toBeNull();
    const styles = [...document.querySelectorAll<HTMLElement>('.tag-chip')].map((chip) => chip.style.getPropertyValue('--tag-color'));
    expect(styles).toEqual(['#8a8a8a', '#7cc47f']);
    expect(query('.tag-add').textContent?.trim()).toBe('+');
  });

  it('suggests unattached tags, offers a create row for a new name only, and creates it', async () => {
    render(TagBar, { objectId: 'o1' });
    await click(query('.tag-add'));
    const search = query<HTMLInputElement>('.tag-search');
    expect(document.activeElement).toBe(search);
    expect(menuLabels()).toEqual(['Idée reçue']);
    await type(search, 'IDÉE REÇUE');
    expect(menuLabels()).toEqual(['Idée reçue']);
    await type(search, 'Idée');
    expect(menuLabels()).toEqual(['Idée reçue', 'Créer le tag « Idée »']);
    await click([...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent?.includes('Créer'))!);
    await settle();
    expect(fixture.calls('create_tag')[0].payload).toMatchObject({ name: 'Idée', color: null });
    expect(fixture.calls('attach_tag')[0].payload).toMatchObject({ objectId: 'o1', tagId: 'new' });
    expect(chips()).toContain('Idée');
    expect(document.querySelector('.tag-search')).toBeNull();
  });

  it.each([
    { name: 'Enter on a new name creates it', typed: 'Nouveau', keys: ['Enter'], created: 'Nouveau', attached: 'new' },
    { name: '↓ then Enter on a new name creates it', typed: 'Nouveau', keys: ['ArrowDown', 'Enter'], created: 'Nouveau', attached: 'new' },
    { name: 'the spaces around a new name are left out of it', typed: '  Nouveau  ', keys: ['Enter'], created: 'Nouveau', attached: 'new' },
    { name: 'Enter attaches the first tag found', typed: 'Idée', keys: ['Enter'], created: null, attached: 't3' },
    { name: '↓ then Enter reaches the create row below the tags found', typed: 'Idée', keys: ['ArrowDown', 'Enter'], created: 'Idée', attached: 'new' },
    { name: '↓ ↑ Enter comes back to the first row', typed: 'Idée', keys: ['ArrowDown', 'ArrowUp', 'Enter'], created: null, attached: 't3' }
  ])('from the keyboard: $name', async ({ typed, keys, created, attached }) => {
    render(TagBar, { objectId: 'o1' });
    await click(query('.tag-add'));
    const search = query<HTMLInputElement>('.tag-search');
    await type(search, typed);
    for (const key of keys) await press(search, key);
    await settle();
    expect(fixture.calls('create_tag').map((call) => (call.payload as { name: string }).name)).toEqual(created ? [created] : []);
    expect(fixture.calls('attach_tag').map((call) => (call.payload as { tagId: string }).tagId)).toEqual([attached]);
    expect(document.querySelector('.tag-search')).toBeNull();
  });

  it('opens one popover at a time, closes a palette from its own dot, and marks the present colour', async () => {
    render(TagBar, { objectId: 'o1' });
    const [urgentDot, projetDot] = [...document.querySelectorAll<HTMLButtonElement>('.chip-swatch')];
    await click(query('.tag-add'));
    await click(projetDot);
    expect(document.querySelector('.tag-search')).toBeNull();
    expect(query('[aria-label="Couleurs"]')).toBeTruthy();
    expect([...document.querySelectorAll('.swatch.current')].map((s) => s.getAttribute('title'))).toEqual(['#7cc47f']);
    await click(projetDot);
    expect(document.querySelector('[aria-label="Couleurs"]')).toBeNull();
    await click(urgentDot);
    expect(document.querySelectorAll('.swatch.current')).toHaveLength(0);
    await click(query('.tag-add'));
    expect(document.querySelector('[aria-label="Couleurs"]')).toBeNull();
  });

  it('recolours and detaches a tag', async () => {
    render(TagBar, { objectId: 'o1' });
    await click(query('[aria-label="Changer la couleur de Projet"]'));
    await click(query('.swatch[title="#d97d7d"]'));
    await settle();
    expect(fixture.calls('set_tag_color')[0].payload).toEqual({ id: 't1', color: '#d97d7d' });
    expect(document.querySelector('[aria-label="Couleurs"]')).toBeNull();
    expect(document.activeElement).toBe(query('[aria-label="Changer la couleur de Projet"]'));
    await click(query('[aria-label="Retirer Projet"]'));
    await settle();
    expect(fixture.calls('detach_tag')[0].payload).toMatchObject({ objectId: 'o1', tagId: 't1' });
    expect(chips()).toEqual(['<b>Urgent</b>']);
  });

  it('closes the add popover from its own button, as it opened it', async () => {
    render(TagBar, { objectId: 'o1' });
    await click(query('.tag-add'));
    await type(query<HTMLInputElement>('.tag-search'), 'Idé');
    await click(query('.tag-add'));
    expect([document.querySelector('.tag-search'), query('.tag-add').getAttribute('aria-expanded')]).toEqual([null, 'false']);
  });

  it('closes the add popover on Escape with the focus back on its button', async () => {
    render(TagBar, { objectId: 'o1' });
    await click(query('.tag-add'));
    await press(query('.tag-search'), 'Escape');
    expect(document.querySelector('.tag-search')).toBeNull();
    expect(document.activeElement).toBe(query('.tag-add'));
  });

  it.each([
    ['a tag attached', async () => {
      await click(query('.tag-add'));
      await click([...document.querySelectorAll('[role="dialog"] [role="menuitem"], [role="dialog"] button')].find((b) => b.textContent?.includes('Idée reçue'))!);
    }],
    ['a tag taken off', () => click(query('[aria-label="Retirer Projet"]'))]
  ])('%s gives the object the change stamp the native side now holds', async (_case, act) => {
    const row = (updatedAt: number, updatedBy: string | null) => ({
      id: 'o1', object_type_id: 'page', name: 'o1', icon: null, is_template: false, template_target_type_id: null,
      created_at: 1, updated_at: updatedAt, created_by: null, updated_by: updatedBy
    });
    let stored = row(1, null);
    fixture.transport({
      list_tags: () => tags,
      list_tags_by_object: () => carried,
      attach_tag: () => void (stored = row(9, 'me')),
      detach_tag: () => void (stored = row(9, 'me')),
      list_all_objects: () => [stored],
      list_tree_entries: () => [],
      list_all_property_definitions: () => [],
      get_object: () => stored,
      get_profile: () => ({ id: 'me', name: 'Moi' })
    });
    workspaceStore.reset();
    await workspaceStore.reloadAll();
    render(TagBar, { objectId: 'o1' });
    await act();
    await settle();
    expect([fixture.calls('attach_tag').length + fixture.calls('detach_tag').length, workspaceStore.byId('o1')?.updatedAt, workspaceStore.byId('o1')?.updatedBy]).toEqual([1, 9, 'me']);
  });

  // The refused name comes back in the picker only where nothing took its place.
  it.each([
    { meanwhile: 'the picker opened again, another name typed', act: async () => {
      await click(query('.tag-add'));
      await type(query<HTMLInputElement>('.tag-search'), 'Autre');
    }, search: 'Autre' },
    { meanwhile: 'the bar gone', act: async () => cleanup(), search: null },
    { meanwhile: 'nothing', act: async () => {}, search: 'Nouveau' }
  ])('a new tag refused once $meanwhile: the picker shows $search', async ({ act, search }) => {
    const answer = refusingCreations();
    render(TagBar, { objectId: 'o1' });
    await click(query('.tag-add'));
    await type(query<HTMLInputElement>('.tag-search'), 'Nouveau');
    await press(query('.tag-search'), 'Enter');
    const focusedAfterChoice = document.activeElement === document.querySelector('.tag-add');
    await act();
    answer();
    for (let i = 0; i < 4; i++) await settle();
    expect([focusedAfterChoice, document.querySelector<HTMLInputElement>('.tag-search')?.value ?? null]).toEqual([true, search]);
  });

  // The refused name came back in the picker over the tag attached since.
  it('a new tag refused once another tag was attached from the picker opens it no more, the refusal told', async () => {
    const answer = refusingCreations();
    render(TagBar, { objectId: 'o1' });
    await click(query('.tag-add'));
    await type(query<HTMLInputElement>('.tag-search'), 'Nouveau');
    await press(query('.tag-search'), 'Enter');
    await click(query('.tag-add'));
    await type(query<HTMLInputElement>('.tag-search'), 'Idée');
    await press(query('.tag-search'), 'Enter');
    answer();
    for (let i = 0; i < 4; i++) await settle();
    expect([
      fixture.calls('create_tag').length,
      fixture.calls('attach_tag').map((call) => (call.payload as { tagId: string }).tagId),
      document.querySelector('.tag-search'),
      toastStore.toasts.map((toast) => toast.message)
    ]).toEqual([1, ['t3'], null, ['Lecture seule : votre rôle ne permet pas de modifier ce workspace.']]);
  });

  it('shows past tags read-only', () => {
    render(TagBar, { objectId: 'o1', editable: false, tags: [{ id: 'x', name: 'Ancien', color: '#8a8a8a' }] });
    expect(chips()).toEqual(['Ancien']);
    expect(document.querySelector('button')).toBeNull();
  });
});
