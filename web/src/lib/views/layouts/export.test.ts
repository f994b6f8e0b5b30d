import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { emptyViewFilters } from '$lib/api/records';
import { dismissToast, toastStore } from '$lib/ui/toasts.svelte';
import { exportCollectionView, exportObjectTypeData } from './export';

afterEach(() => {
  setTransport(null);
  for (const toast of toastStore.toasts) dismissToast(toast.id);
  vi.restoreAllMocks();
});

describe('exportCollectionView', () => {
  it('exports with snake_case filters, saves under the base name and says so', async () => {
    const transport = tableTransport({
      export_view_as_csv: () => 'name\nDune',
      save_text_file: () => '/home/u/Livres.csv',
      restore_pointer_visibility: () => null
    });
    setTransport(transport);
    await exportCollectionView('csv', { ...emptyViewFilters(), objectTypeIds: ['book'], localColumnNames: ['Remarque'] }, 'host-1', 'Livres');
    expect(transport.calls.filter((call) => call.command !== 'restore_pointer_visibility')).toEqual([
      {
        command: 'export_view_as_csv',
        payload: { filters: { object_type_ids: ['book'], tag_ids: [], properties: [], unplaced: false, incomplete: false }, hostObjectId: 'host-1' }
      },
      { command: 'save_text_file', payload: { fileName: 'Livres.csv', extension: 'csv', contents: 'name\nDune' } }
    ]);
    expect(toastStore.toasts.map((toast) => [toast.message, toast.type])).toEqual([['Vue exportée en CSV.', 'success']]);
  });

  it('does nothing more when the dialog is cancelled, and names an unnamed export "vue"', async () => {
    const transport = tableTransport({ export_view_as_json: () => '[]', save_text_file: () => null, restore_pointer_visibility: () => null });
    setTransport(transport);
    await exportCollectionView('json', emptyViewFilters(), null, '');
    expect(transport.calls.find((call) => call.command === 'save_text_file')?.payload).toMatchObject({ fileName: 'vue.json' });
    expect(toastStore.toasts).toEqual([]);
  });

  it('reports a failure with its text and logs it', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    setTransport(tableTransport({ export_view_as_json: () => { throw 'erreur SQLite : disque plein'; } }));
    await exportCollectionView('json', emptyViewFilters(), null, 'vue');
    expect(toastStore.toasts.map((toast) => [toast.message, toast.type])).toEqual([['Export JSON impossible : erreur SQLite : disque plein', 'error']]);
    expect(log.mock.calls[0][0]).toBe('[export view json]');
  });
});

describe('exportObjectTypeData', () => {
  it.each([
    ['Contacts', 'json', 'Contacts.json', 'Base exportée en JSON.'],
    ['  ', 'json', 'base.json', 'Base exportée en JSON.'],
    ['Contacts', 'csv', 'Contacts.csv', 'Base exportée en CSV.']
  ] as const)('a type named %j as %s proposes %s', async (name, format, fileName, toast) => {
    const transport = tableTransport({
      export_object_type_as_json: () => '[]',
      export_object_type_as_csv: () => 'a',
      save_text_file: () => `/tmp/${fileName}`,
      restore_pointer_visibility: () => null
    });
    setTransport(transport);
    await exportObjectTypeData(format, 't1', name);
    expect(transport.calls.find((call) => call.command === `export_object_type_as_${format}`)?.payload).toEqual({ objectTypeId: 't1' });
    expect(transport.calls.find((call) => call.command === 'save_text_file')?.payload).toEqual({ fileName, extension: format, contents: format === 'csv' ? 'a' : '[]' });
    expect(toastStore.toasts.map((t) => t.message)).toEqual([toast]);
  });

  it('says nothing when cancelled and reports a refused save', async () => {
    setTransport(tableTransport({ export_object_type_as_csv: () => 'a', save_text_file: () => null, restore_pointer_visibility: () => null }));
    await exportObjectTypeData('csv', 't1', 'Contacts');
    expect(toastStore.toasts).toEqual([]);
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    setTransport(tableTransport({ export_object_type_as_csv: () => 'a', save_text_file: () => { throw 'Permission refusée'; }, restore_pointer_visibility: () => null }));
    await exportObjectTypeData('csv', 't1', 'Contacts');
    expect(toastStore.toasts.map((t) => [t.message, t.type])).toEqual([['Export CSV impossible : Permission refusée', 'error']]);
    expect(log.mock.calls[0][0]).toBe('[export csv]');
  });
});
