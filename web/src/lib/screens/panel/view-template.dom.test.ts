import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { layoutStore } from '$lib/stores/layout.svelte';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { cleanup, click, press, query, render, settle } from '$lib/ui/testing/dom';
import { dismissToast, toastStore } from '$lib/ui/toasts.svelte';
import { createTemplateSession, templateSlashItems, type TemplateStore } from './view-template.svelte';
import ViewTemplateEditor from './ViewTemplateEditor.svelte';

const toasts = () => toastStore.toasts.map((toast) => `${toast.type}: ${toast.message}`);
beforeEach(() => {
  for (const toast of [...toastStore.toasts]) dismissToast(toast.id);
});
afterEach(() => {
  cleanup();
  setTransport(null);
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const timers = () => {
  const due: (() => void)[] = [];
  return { clock: { setTimeout: (run: () => void) => due.push(run) }, elapse: () => due.splice(0).forEach((run) => run()) };
};
const storeWith = (read: () => Promise<string>, save: TemplateStore['saveViewTemplate'] = vi.fn(async () => true)): TemplateStore => ({ readViewConfig: read, saveViewTemplate: save });

describe('template session', () => {
  it('opens a configuration that is not JSON empty, without error', async () => {
    const put = vi.fn();
    const session = createTemplateSession(storeWith(async () => 'pas du json'), 'v1', timers().clock);
    await session.load(put);
    expect(put).toHaveBeenCalledWith('');
    expect(session.loaded).toBe(true);
    expect(toasts()).toEqual([]);
  });

  it('marks nothing dirty until the guard is over, then every change', async () => {
    const { clock, elapse } = timers();
    const session = createTemplateSession(storeWith(async () => '{"template":"# T"}'), 'v1', clock);
    await session.load(() => session.changed());
    session.changed();
    expect(session.dirty).toBe(false);
    elapse();
    session.changed();
    expect(session.dirty).toBe(true);
  });

  it('saves into the configuration read at loading and stays dirty when the save fails', async () => {
    const { clock, elapse } = timers();
    const save = vi.fn(async () => false);
    const session = createTemplateSession(storeWith(async () => '{"template":"a","cards":{"size":"small"}}', save), 'v1', clock);
    await session.load(() => {});
    elapse();
    session.changed();
    await session.save(() => 'b');
    expect(save).toHaveBeenCalledWith('v1', 'b', '{"template":"a","cards":{"size":"small"}}');
    expect(session.dirty).toBe(true);
    save.mockResolvedValueOnce(true);
    await session.save(() => 'c');
    expect(session.dirty).toBe(false);
  });

  it('keeps the mark of an edit typed while a save runs, and saves a close asked for meanwhile', async () => {
    const { clock, elapse } = timers();
    const answers: ((ok: boolean) => void)[] = [];
    const save = vi.fn((_viewId: string, _template: string, _config: string | null) => new Promise<boolean>((resolve) => answers.push(resolve)));
    const session = createTemplateSession(storeWith(async () => '{"template":"a"}', save), 'v1', clock);
    await session.load(() => {});
    elapse();
    session.changed();
    let content = 'b';
    const first = session.save(() => content);
    // Typed during the save, then the panel closes.
    content = 'bc';
    session.changed();
    const closing = session.save(() => content);
    let closed = false;
    void closing.then(() => (closed = true));
    answers.shift()!(true);
    await vi.waitFor(() => expect(save).toHaveBeenCalledTimes(2));
    expect(session.dirty).toBe(true);
    expect(save.mock.calls.map((call) => call[1])).toEqual(['b', 'bc']);
    // The close waits for its own text to be stored, not only for the save before it.
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(closed).toBe(false);
    answers.shift()!(true);
    await Promise.all([first, closing]);
    expect(closed).toBe(true);
    expect(session.dirty).toBe(false);
    expect(session.saving).toBe(false);
  });

  it('after a failed load, stays clean and never saves over the stored template', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { clock, elapse } = timers();
    const save = vi.fn(async () => true);
    const session = createTemplateSession(storeWith(async () => Promise.reject(new Error('réseau')), save), 'v1', clock);
    await session.load(() => {});
    elapse();
    session.changed();
    await session.save(() => 'écrasé');
    expect(session.loaded).toBe(false);
    expect(session.dirty).toBe(false);
    expect(save).not.toHaveBeenCalled();
    expect(toasts()).toEqual(['error: Erreur lors du chargement de la vue.']);
  });
});

describe('template slash items', () => {
  const nodes = new Set(['paragraph', 'heading', 'callout', 'taskList']);
  const titles = (query: string, has: boolean) => templateSlashItems(query, has, nodes).map((item) => (item.kind === 'property' ? item.title : item.command.title));
  it('offers "Propriété" first only when the type has properties', () => {
    expect(titles('pro', true)).toEqual(['Propriété']);
    expect(titles('pro', false)).toEqual([]);
    expect(titles('', true)[0]).toBe('Propriété');
  });
  it('never offers views, nor entries the template editor cannot build', () => {
    expect(titles('vue', true)).toEqual([]);
    expect(titles('', false)).not.toContain('Tableau');
    expect(titles('', false)).not.toContain('Liste à puces');
    expect(titles('call', false)).toEqual(['Callout']);
  });
});

describe('ViewTemplateEditor', () => {
  const view = { id: 'v1', object_type_id: 't1', name: 'Carte', view_kind: 'template', position: 0 };
  let config = '{"template":"Nom : {prop:p1 editable=true}","cards":{"size":"small"}}';
  let refuseRename = false;
  let transport: ReturnType<typeof tableTransport>;

  beforeEach(async () => {
    refuseRename = false;
    config = '{"template":"Nom : {prop:p1 editable=true}","cards":{"size":"small"}}';
    transport = tableTransport({
      get_object_type_view: () => ({ ...view, config }),
      update_object_type_view_config: () => null,
      rename_object_type_view: (payload) => {
        if (refuseRename) throw 'nom refusé';
        return { ...view, name: (payload as { name: string }).name, config };
      }
    });
    setTransport(transport);
    layoutStore.openViewEditor({ viewPath: 'v1', dbPath: 't1', viewName: 'Carte' });
  });

  const mount = async () => {
    const handle = render(ViewTemplateEditor, {});
    await settle();
    await new Promise((resolve) => setTimeout(resolve, 80));
    flushSync();
    return handle;
  };

  it('shows the stored fields, keeps "Sauvegarder" disabled until an edit, and saves on close', async () => {
    const handle = await mount();
    const chip = query('.property-block-chip');
    expect(chip.querySelector('.prop-chip-label')?.textContent).toBe('{p1}');
    expect(chip.querySelector('input')?.checked).toBe(true);
    expect(query<HTMLButtonElement>('.panel-footer .save').disabled).toBe(true);
    expect(document.querySelector('.dirty')).toBeNull();
    const box = chip.querySelector('input')!;
    box.checked = false;
    box.dispatchEvent(new Event('change', { bubbles: true }));
    flushSync();
    expect(query('.dirty').getAttribute('title')).toBe('Modifications non sauvegardées');
    expect(query<HTMLButtonElement>('.panel-footer .save').disabled).toBe(false);
    await click(query('.panel-footer .cancel'));
    expect(layoutStore.panelOpen).toBe(false);
    handle.destroy();
    await settle();
    const saved = transport.calls.filter((call) => call.command === 'update_object_type_view_config').map((call) => call.payload);
    expect(saved).toEqual([{ id: 'v1', config: '{"template":"Nom : {prop:p1}","cards":{"size":"small"}}' }]);
  });

  it.each([
    ['/titre h2', ['Titre H2']],
    ['/bloc de c', ['Bloc de code']],
    ['/titre h9', null]
  ])('"%s" keeps the slash menu on %j while a title holds the query', async (typed, labels) => {
    const handle = await mount();
    const editor = (query('.ProseMirror') as HTMLElement & { editor: import('@tiptap/core').Editor }).editor;
    editor.chain().focus('end').insertContent(` ${typed}`).run();
    for (let i = 0; i < 3; i++) await settle();
    const menu = document.querySelector('.suggestion-menu');
    expect(menu && [...menu.querySelectorAll('[role="menuitem"]')].map((item) => item.textContent?.trim())).toEqual(labels);
    handle.destroy();
  });

  it('names its task boxes in French, as the page editor does', async () => {
    config = '{"template":"- [ ] Relire\\n- [x] "}';
    const handle = await mount();
    const labels = [...document.querySelectorAll('ul[data-type="taskList"] input[type="checkbox"]')].map((box) => box.getAttribute('aria-label'));
    expect(labels).toEqual(['Tâche : Relire', 'Tâche sans texte']);
    handle.destroy();
  });

  /** Types `name` in the view's rename field and presses Enter; gives the field. */
  const renameTo = async (name: string) => {
    await click(query('.rename'));
    const input = query<HTMLInputElement>('.view-rename-input');
    input.value = name;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    return input;
  };

  it('renames once on Enter, though the field loses the focus right after', async () => {
    await mount();
    (await renameTo('Fiche')).dispatchEvent(new FocusEvent('blur'));
    await settle();
    expect(transport.calls.filter((call) => call.command === 'rename_object_type_view').map((call) => call.payload)).toEqual([
      expect.objectContaining({ name: 'Fiche' })
    ]);
    expect(query('.view-name').textContent).toBe('Fiche');
  });

  it('shows the rename refusal beside the old name', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(objectTypeStore, 'renameView');
    refuseRename = true;
    await mount();
    await renameTo('Fiche');
    await settle();
    expect(query('.rename-error').textContent).toBe('Impossible de renommer la vue.');
    expect(query('.view-name').textContent).toBe('Carte');
  });

  it('the property picker: the arrows move its choice, Escape closes it and inserts nothing, Enter inserts the one chosen', async () => {
    const definition = (id: string, name: string, position: number) => ({
      id, object_type_id: 't1', owner_object_id: null, name, value_kind: 'text', container_kind: 'single', is_required: false,
      is_shown_in_header: false, default_value: null, select_options: null, allowed_object_type_ids: null, position
    });
    config = '{"template":"Nom : "}';
    setTransport(tableTransport({
      get_object_type_view: () => ({ ...view, config }),
      update_object_type_view_config: () => null,
      list_object_types: () => [{ id: 't1', name: 'Livre', plural_name: 'Livres', icon: null, color: null, is_built_in: false, position: 0, created_at: 0, updated_at: 0, created_by: null, description: null }],
      list_all_property_definitions: () => [definition('p1', 'Auteur', 0), definition('p2', 'Prix', 1)]
    }));
    await objectTypeStore.load();
    const handle = await mount();
    const editor = (query('.ProseMirror') as HTMLElement & { editor: import('@tiptap/core').Editor }).editor;
    const openPicker = async () => {
      editor.chain().focus('end').insertContent(' /propri').run();
      for (let i = 0; i < 3; i++) await settle();
      await press(query('.ProseMirror'), 'Enter');
      await settle();
    };
    const chosen = () => document.querySelector('.prop-picker-item[aria-selected="true"]')?.textContent;
    await openPicker();
    expect(chosen()).toBe('Auteur');
    await press(query('.ProseMirror'), 'ArrowDown');
    expect(chosen()).toBe('Prix');
    await press(query('.ProseMirror'), 'Escape');
    expect(document.querySelector('.prop-picker')).toBeNull();
    expect(document.querySelector('.property-block-chip')).toBeNull();
    await openPicker();
    await press(query('.ProseMirror'), 'ArrowUp');
    expect(chosen()).toBe('Prix');
    await press(query('.ProseMirror'), 'Enter');
    await settle();
    expect(document.querySelector('.prop-picker')).toBeNull();
    expect([...document.querySelectorAll('.property-block-chip .prop-chip-label')].map((label) => label.textContent)).toEqual(['{Prix}']);
    handle.destroy();
  });

  it('stays read-only after a failed load and saves nothing', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    setTransport(tableTransport({ get_object_type_view: () => { throw 'base verrouillée'; }, update_object_type_view_config: () => null }));
    const handle = await mount();
    expect(query('.ProseMirror').getAttribute('contenteditable')).toBe('false');
    handle.destroy();
    expect(toasts()).toEqual(['error: base verrouillée']);
  });
});
