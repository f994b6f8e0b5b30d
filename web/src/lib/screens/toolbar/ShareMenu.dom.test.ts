import { Editor } from '@tiptap/core';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { editorState } from '$lib/editor/session/editor-state.svelte';
import { richTextExtensions } from '$lib/editor/schema/rich-text';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { cleanup, click, press, query, render, settle } from '$lib/ui/testing/dom';
import { dismissToast, toastStore } from '$lib/ui/toasts.svelte';
import { defaultObjects, objectCommands, pageWorld, resetPage, type PageObject } from '../testing/page-world';
import ShareMenu from './ShareMenu.svelte';
import { loadExports } from './share';

let editor: Editor;
let world: Awaited<ReturnType<typeof pageWorld>>;

// The writer comes with the first export; here it has come already.
beforeAll(async () => void (await loadExports()));
// 't' is known to the tree and not (yet) to the object list.
let objects: PageObject[];
beforeEach(async () => {
  objects = [...defaultObjects, { id: 't', name: 'Croquis' }];
  world = await pageWorld(objects, {
    list_all_objects: () => objectCommands(objects.filter((o) => o.id !== 't')).list_all_objects({}),
    list_tree_entries: () => objectCommands(objects).list_tree_entries({}),
    save_text_file: () => '/tmp/Alpha.md',
    restore_pointer_visibility: () => null,
    get_asset_data_url: () => 'data:image/png;base64,AAAA'
  });
  editor = new Editor({ extensions: richTextExtensions(), content: '<p>Texte</p><img data-asset-id="i1" alt="plan">' });
  editorState.setEditor(editor);
});
afterEach(() => {
  cleanup();
  editorState.setEditor(null);
  editor.destroy();
  for (const toast of [...toastStore.toasts]) dismissToast(toast.id);
  resetPage();
  // The test page has no print dialog; each test that prints puts one in.
  Reflect.deleteProperty(window, 'print');
});

const button = () => query<HTMLButtonElement>('button.share-button');
const items = () => [...document.querySelectorAll('.popover [role="menuitem"]')].map((item) => item.querySelector('.label')?.textContent);
const toasts = () => toastStore.toasts.map((toast) => `${toast.type}: ${toast.message}`);
async function choose(label: string) {
  if (button().getAttribute('aria-expanded') !== 'true') await click(button());
  await click([...document.querySelectorAll('.popover [role="menuitem"]')].find((item) => item.textContent?.includes(label))!);
  for (let i = 0; i < 5; i++) await settle();
}

describe('the share menu', () => {
  it('opens its two exports from its button, and closes at a second press, Escape or a click outside', async () => {
    render(ShareMenu, {});
    expect(button().getAttribute('aria-expanded')).toBe('false');
    expect(items()).toEqual([]);
    const closings: [string, () => Promise<unknown>][] = [
      ['second press', () => click(button())],
      ['Escape', () => press(document.body, 'Escape')],
      ['click outside', () => click(document.body)]
    ];
    for (const [how, close] of closings) {
      await click(button());
      expect(button().getAttribute('aria-expanded'), how).toBe('true');
      expect(items(), how).toEqual(['Exporter en Markdown…', 'Exporter en PDF…']);
      await close();
      expect(button().getAttribute('aria-expanded'), how).toBe('false');
      expect(items(), how).toEqual([]);
    }
  });

  // Stored images are read from the open workspace; with none open, they are left out.
  it.each([
    ['a workspace open', 'ws-1', [{ workspaceId: 'ws-1', assetId: 'i1' }]],
    ['no workspace open', '', []]
  ])('exports the shown page as <name>.md with %s', async (_label, workspaceId, reads) => {
    if (workspaceId !== '') activeWorkspace.markReady(workspaceId);
    workspaceStore.openObject('a');
    render(ShareMenu, {});
    await choose('Markdown');
    expect(items()).toEqual([]);
    expect(world.sent('get_asset_data_url').map((call) => call.payload)).toEqual(reads);
    const saved = world.sent('save_text_file').map((call) => call.payload as { fileName: string; contents: string });
    expect(saved.map((call) => call.fileName)).toEqual(['Alpha.md']);
    expect(saved[0].contents).toContain('Texte');
    expect(saved[0].contents.includes('data:image/png;base64,AAAA')).toBe(reads.length > 0);
    expect(toasts()).toEqual(['success: Document exporté en Markdown.']);
  });

  it('prints the shown page under its name, and puts the title back', async () => {
    workspaceStore.openObject('a');
    render(ShareMenu, {});
    const before = document.title;
    const titles: string[] = [];
    window.print = () => void titles.push(document.title);
    await choose('PDF');
    expect(titles).toEqual(['Alpha']);
    expect(document.title).toBe(before);
    expect(world.sent('save_text_file')).toEqual([]);
  });

  // A page shown, then made a whiteboard: known so by the object list, or by the tree only.
  // Without a shown object nothing happens.
  it.each([
    ['a whiteboard of the object list', 'a', ["error: Un whiteboard s'exporte en PNG depuis son propre menu."]],
    ['a whiteboard of the tree only', 't', ["error: Un whiteboard s'exporte en PNG depuis son propre menu."]],
    ['no object shown', '', []]
  ])('exports nothing for %s', async (_label, id, shown) => {
    const print = vi.fn();
    window.print = print;
    if (id !== '') {
      workspaceStore.openObject(id);
      objects = objects.map((o) => (o.id === id ? { ...o, type: 'whiteboard' } : o));
      await workspaceStore.reloadTree();
      await workspaceStore.reloadAll();
      expect(workspaceStore.activeSurface).toEqual({ kind: 'object', id });
    }
    render(ShareMenu, {});
    for (const label of ['Markdown', 'PDF']) await choose(label);
    expect(world.sent('save_text_file')).toEqual([]);
    expect(print).not.toHaveBeenCalled();
    expect(toasts()).toEqual(shown.length ? [...shown, ...shown] : []);
  });
});
