import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Handler = (payload: any) => unknown;

const nativeType = (id: string, name: string, position: number, builtIn = false) => ({
  id,
  name,
  plural_name: name,
  icon: null,
  color: null,
  is_built_in: builtIn,
  position,
  created_at: 1,
  updated_at: 1,
  created_by: null,
  description: ''
});
const previewOf = (carried: string) => ({ object_count: 2, carried: [{ name: carried, object_count: 2 }], localized: [], emptied: [], absorbed: [] });

let cleanup: (() => void) | null = null;

async function openDialog(table: Record<string, Handler>) {
  vi.resetModules();
  const bridge = await import('$lib/api/bridge');
  const fake = bridge.tableTransport({
    get_profile: () => ({ id: 'p-1' }),
    list_object_types: () => [nativeType('page', 'Page', 0, true), nativeType('whiteboard', 'Whiteboard', 1, true), nativeType('t-livre', 'Livre', 2), nativeType('t-note', 'Note', 3)],
    list_all_property_definitions: () => [],
    list_all_objects: () => [],
    list_tree_entries: () => [],
    ...table
  });
  bridge.setTransport(fake);
  const { workspaceRegistry } = await import('$lib/stores/workspaces.svelte');
  workspaceRegistry.repoPath = 'ws';
  const { objectTypeStore } = await import('$lib/stores/object-types.svelte');
  await objectTypeStore.load();
  const toasts = await import('$lib/ui/toasts.svelte');
  const dom = await import('$lib/ui/testing/dom');
  cleanup = dom.cleanup;
  const Dialog = (await import('./TypeDeletionDialog.svelte')).default;
  const onClose = vi.fn();
  dom.render(Dialog, { type: objectTypeStore.byId('t-livre')!, onClose });
  for (let i = 0; i < 4; i++) await dom.settle();
  const sent = (command: string) => fake.calls.filter((call) => call.command === command);
  return { dom, onClose, sent, toasts };
}

beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}));
afterEach(() => {
  cleanup?.();
  cleanup = null;
  vi.restoreAllMocks();
});

const text = (selector: string) => document.querySelector(selector)?.textContent?.trim() ?? null;
const failing = () => {
  throw 'échec';
};

describe('type deletion dialog', () => {
  it('unknown counts are said, and the choice is still asked', async () => {
    const { sent } = await openDialog({ count_objects_of_type: failing, count_references_to_object_type: failing, preview_type_deletion: () => previewOf('Auteur') });
    expect(text('.delete-text')).toContain("Nombre d'objets concernés inconnu — choisis quoi en faire.");
    expect(text('.delete-text')).toContain('Nombre de références vers ses objets inconnu.');
    expect(text('.delete-text')).not.toContain("Aucun objet n'est de ce Type.");
    expect(document.querySelector('.delete-choice')).not.toBeNull();
    expect(text('.delete-choice-hint')).toBe('Reprises telles quelles : Auteur.');
    expect(sent('convert_and_delete_object_type')).toEqual([]);
  });

  it('a type with no object has no choice and converts to the page type', async () => {
    const { dom, sent, onClose, toasts } = await openDialog({
      count_objects_of_type: () => 0,
      count_references_to_object_type: () => 0,
      preview_type_deletion: () => previewOf('x'),
      convert_and_delete_object_type: () => null
    });
    expect(document.querySelector('.delete-choice')).toBeNull();
    expect(text('.delete-warning')).toBe('Le Type et ses propriétés disparaîtront. Un bouton « Annuler » restera quelques secondes après la suppression.');
    await dom.click(dom.query('.btn-delete-confirm'));
    await dom.settle();
    expect(sent('convert_and_delete_object_type').map((call) => call.payload)).toEqual([{ id: 't-livre', targetTypeId: 'page', changedBy: 'p-1' }]);
    expect(onClose).toHaveBeenCalled();
    expect(toasts.toastStore.toasts.map((toast) => toast.message)).toContain('Type « Livre » supprimé.');
  });

  it('the targets leave out the type itself, whiteboards and tasks', async () => {
    await openDialog({ count_objects_of_type: () => 2, count_references_to_object_type: () => 0, preview_type_deletion: () => previewOf('x') });
    expect([...document.querySelectorAll('.delete-choice option')].map((option) => option.textContent)).toEqual(['Page', 'Note']);
  });

  it('a slow preview for the earlier target does not replace the current one', async () => {
    const waiting = new Map<string, (value: unknown) => void>();
    const { dom } = await openDialog({
      count_objects_of_type: () => 2,
      count_references_to_object_type: () => 0,
      preview_type_deletion: ({ targetTypeId }) => new Promise((resolve) => waiting.set(targetTypeId, resolve))
    });
    const select = dom.query<HTMLSelectElement>('.delete-choice select');
    select.value = 't-note';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    await dom.settle();
    waiting.get('t-note')!(previewOf('pour Note'));
    await dom.settle();
    waiting.get('page')!(previewOf('pour Page'));
    await dom.settle();
    expect(text('.delete-choice-hint')).toBe('Reprises telles quelles : pour Note.');
  });

  // Without a profile the deletion is signed by no one, never by a made-up id.
  it.each([
    [{ id: 'p-1' }, 'p-1'],
    [null, '']
  ])('trash (profile %o), then the toast undo brings the type back', async (profile, deletedBy) => {
    const { dom, sent, toasts } = await openDialog({
      get_profile: () => profile,
      count_objects_of_type: () => 1,
      count_references_to_object_type: () => 2,
      preview_type_deletion: () => previewOf('x'),
      trash_objects_and_delete_object_type: () => null,
      undo_delete_object_type: () => null
    });
    expect(text('.delete-text')).toContain('1 objet est concerné');
    expect(text('.delete-text')).toContain('2 objets contiennent une référence');
    await dom.click(document.querySelector<HTMLInputElement>('input[value="trash"]')!);
    expect(dom.query<HTMLSelectElement>('.delete-choice select').disabled).toBe(true);
    expect(text('.delete-choice-hint')).toContain('Tous les objets de ce Type partent à la corbeille');
    await dom.click(dom.query('.btn-delete-confirm'));
    await dom.settle();
    expect(sent('trash_objects_and_delete_object_type').map((call) => call.payload)).toEqual([{ id: 't-livre', deletedBy }]);
    const toast = toasts.toastStore.toasts.find((shown) => shown.action?.label === 'Annuler')!;
    expect(toast.message).toBe('Type « Livre » supprimé, ses objets sont à la corbeille.');
    toasts.runToastAction(toast);
    for (let i = 0; i < 3; i++) await dom.settle();
    expect(sent('undo_delete_object_type')).toHaveLength(1);
    expect(toasts.toastStore.toasts.map((shown) => shown.message)).toContain('Type « Livre » rétabli.');
  });

  it('is an alert dialog named by its title, focused inside, closed by Escape', async () => {
    const { dom, onClose } = await openDialog({ count_objects_of_type: () => 0, count_references_to_object_type: () => 0, preview_type_deletion: () => null });
    const dialog = dom.query('[role="alertdialog"]');
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(document.getElementById(dialog.getAttribute('aria-labelledby') ?? '')?.textContent).toBe('Supprimer le Type « Livre » ?');
    expect(dialog.contains(document.activeElement)).toBe(true);
    await dom.press(document.body, 'Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
