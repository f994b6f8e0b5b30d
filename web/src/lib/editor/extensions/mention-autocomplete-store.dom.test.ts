import { Editor } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { richTextExtensions } from '../schema/rich-text';
import { loadMentionAutocomplete, MentionAutocomplete, storeMentionSettings } from './mention-autocomplete';

// Fewer than a page of the object list: the table answers every object at once.
const COUNT = 1500;
const stamps = new Map<string, number>();
const rawObject = (i: number) => ({
  id: `o${i}`, object_type_id: 'page', name: `Carnet ${i} de route`, icon: null, is_template: false, template_target_type_id: null,
  created_at: 1, updated_at: stamps.get(`o${i}`) ?? 1, created_by: 'me', updated_by: 'me'
});
const rawType = (id: string, name: string, builtIn: boolean) => ({
  id, name, plural_name: `${name}s`, icon: null, color: null, is_built_in: builtIn, position: 0, created_at: 0, updated_at: 0, created_by: null, description: null
});

beforeEach(async () => {
  stamps.clear();
  setTransport(
    tableTransport({
      get_profile: () => ({ id: 'me', name: 'Moi' }),
      list_all_objects: () => Array.from({ length: COUNT }, (_, i) => rawObject(i)),
      list_object_types: () => [rawType('page', 'Page', true), rawType('carnet', 'Carnet', false)],
      list_all_property_definitions: () => [],
      get_object: (payload) => rawObject(Number((payload as { id: string }).id.slice(1)))
    })
  );
  workspaceStore.reset();
  await workspaceStore.reloadAll();
  await objectTypeStore.load();
});
afterEach(() => document.body.replaceChildren());

/** The function that reads `updatedAt` on a candidate, wherever it is defined; null for a plain value. */
function readerOf(candidate: object): unknown {
  for (let at: object | null = candidate; at; at = Object.getPrototypeOf(at)) {
    const held = Object.getOwnPropertyDescriptor(at, 'updatedAt');
    if (held) return held.get ?? null;
  }
  return null;
}

describe('the mention candidates of the workspace, from the editor', () => {
  it('are made at the first focus with one reader of change times for all objects, which the ranking reads from the store', async () => {
    const element = document.createElement('div');
    document.body.append(element);
    const editor = new Editor({ element, extensions: [...richTextExtensions(), MentionAutocomplete] });
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.atEnd(editor.state.doc)));
    editor.view.dom.dispatchEvent(new FocusEvent('focus'));
    await loadMentionAutocomplete();
    // The focus has the index made ahead, in slices, over the candidates it made.
    for (let slice = 0; slice < 100 && !storeMentionSettings.ready!(); slice += 1) await new Promise((resolve) => setTimeout(resolve, 5));
    expect(storeMentionSettings.ready!()).toBe(true);
    const candidates = storeMentionSettings.candidates();
    expect(candidates.map((candidate) => candidate.name).slice(-2)).toEqual([`Carnet ${COUNT - 1} de route`, 'Carnet']);
    // A function per object (a getter of its own) is most of the making's time at 100,000 objects.
    const readers = new Set(candidates.filter((candidate) => candidate.kind === 'object').map(readerOf));
    expect(readers.size).toBe(1);

    // The same names, later change times: the same candidates, ranked by the new stamps.
    stamps.set('o125', 9);
    await workspaceStore.refreshStampOf('o125');
    expect(workspaceStore.byId('o125')?.updatedAt).toBe(9);
    expect(storeMentionSettings.candidates()).toBe(candidates);
    for (const character of 'carnet 12') {
      editor.view.dom.dispatchEvent(new InputEvent('beforeinput', { inputType: 'insertText', data: character, bubbles: true, cancelable: true }));
      editor.view.dispatch(editor.state.tr.insertText(character));
    }
    await new Promise((resolve) => setTimeout(resolve, 400));
    const rows = [...document.querySelectorAll('.mention-candidate-menu .label')].map((row) => row.textContent);
    expect(rows.slice(0, 4)).toEqual(['Carnet 12 de route', 'Carnet 125 de route', 'Carnet 120 de route', 'Carnet 121 de route']);
    editor.destroy();
  });
});
