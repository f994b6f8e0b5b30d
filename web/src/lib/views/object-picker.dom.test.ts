import { afterEach, describe, expect, it, vi } from 'vitest';
import { press, settle, type } from '$lib/ui/testing/dom';

const store = vi.hoisted(() => ({
  objects: [
    { id: 't1', name: 'Tâche un', objectTypeId: 'task' },
    { id: 'c1', name: 'Contact', objectTypeId: 'contact' },
    { id: 'p1', name: 'Idées', objectTypeId: 'page' },
    { id: 'p2', name: 'Plan', objectTypeId: 'page' }
  ],
  pm: { enabled: false },
  created: null as { id: string } | null,
  create: vi.fn(),
  ensureAllLoaded: vi.fn(async () => {})
}));

vi.mock('$lib/stores/workspace.svelte', () => ({
  workspaceStore: {
    ensureAllLoaded: store.ensureAllLoaded,
    mentionables: () => store.objects,
    create: (...args: unknown[]) => {
      store.create(...args);
      return Promise.resolve(store.created);
    }
  }
}));
vi.mock('$lib/stores/pm-state.svelte', () => ({ pmState: store.pm }));
vi.mock('$lib/stores/object-types.svelte', () => ({
  objectTypeStore: { nameOf: (id: string) => ({ page: 'Page', task: 'Tâche', contact: 'Contact' })[id] ?? '' }
}));

const { closeObjectPicker, openObjectPicker } = await import('./object-picker');

const rect = { top: 10, bottom: 30, left: 10, right: 50 };
const labels = () => [...document.querySelectorAll('.object-picker [role="menu"] button')].map((b) => b.textContent?.trim());
const field = () => document.querySelector<HTMLInputElement>('.object-picker input')!;

afterEach(() => {
  closeObjectPicker();
  store.pm.enabled = false;
  store.created = null;
  store.create.mockClear();
});

describe('the page-wide object picker', () => {
  it('waits for every object, drops tasks without the project module and the excluded ids, pages first', async () => {
    await openObjectPicker(rect, { excludedIds: ['p2'], onPick: () => {} });
    await settle();
    expect(store.ensureAllLoaded).toHaveBeenCalled();
    expect(field().placeholder).toBe('Ajouter un objet…');
    expect(labels()).toEqual(['Idées', 'Contact']);
    store.pm.enabled = true;
    await openObjectPicker(rect, { onPick: () => {} });
    await settle();
    expect(document.querySelectorAll('.object-picker')).toHaveLength(1);
    expect(labels()).toEqual(['Idées', 'Plan', 'Tâche un', 'Contact']);
  });

  it('Escape closes it and gives the focus back where the opener says', async () => {
    const returnFocus = vi.fn();
    await openObjectPicker(rect, { onPick: () => {}, returnFocus });
    await settle();
    field().focus();
    await press(field(), 'Escape');
    expect(document.querySelector('.object-picker')).toBeNull();
    expect(returnFocus).toHaveBeenCalledTimes(1);
  });

  it('a pick closes the picker and reports the id', async () => {
    const onPick = vi.fn();
    await openObjectPicker(rect, { onPick });
    await settle();
    await type(field(), 'plan');
    await press(field(), 'Enter');
    expect(onPick).toHaveBeenCalledWith('p2');
    expect(document.querySelector('.object-picker')).toBeNull();
  });

  it('creating makes a page of the typed name and reports it; a failed creation reports nothing', async () => {
    const onPick = vi.fn();
    store.created = { id: 'new' };
    await openObjectPicker(rect, { onPick });
    await settle();
    await type(field(), ' Réunion ');
    await press(field(), 'Enter');
    await settle();
    expect(store.create).toHaveBeenCalledWith('page', 'Réunion');
    expect(onPick).toHaveBeenCalledWith('new');
    store.created = null;
    await openObjectPicker(rect, { onPick });
    await settle();
    await type(field(), 'Autre');
    await press(field(), 'Enter');
    await settle();
    expect(onPick).toHaveBeenCalledTimes(1);
    expect(document.querySelector('.object-picker')).toBeNull();
  });

  it('Escape closes it', async () => {
    await openObjectPicker(rect, { onPick: () => {} });
    await settle();
    await press(field(), 'Escape');
    expect(document.querySelector('.object-picker')).toBeNull();
  });
});
