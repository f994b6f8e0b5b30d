import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

// The sheet's body is the rich-text host; a stand-in keeps these tests on the sheet.
vi.mock('../editor/RichTextEditor.svelte', async () => ({ default: (await import('./testing/FakeRichTextEditor.svelte')).default }));
// Previews are opened by the test, not through the history commands.
// The banner reads the preview through the versions store: here, the page's preview alone.
vi.mock('../../editor/history/versions', async () => ({ versionsStore: (await import('$lib/stores/version-preview.svelte')).versionPreview }));

import type { Editor } from '@tiptap/core';
import { setTransport } from '../../api/bridge';
import { commandTableFixture } from '../../api/transport-fixtures';
import type { TypeSuggestion } from '../../api/records';
import type { HistoryPreview } from '../../stores/versions.svelte';
import { objectTypeStore } from '../../stores/object-types.svelte';
import { remoteWorkspaceSync } from '../../stores/sync-state.svelte';
import { workspaceStore } from '../../stores/workspace.svelte';
import { activeWorkspace } from '../../stores/active.svelte';
import { collectionViewBlock } from '$lib/views/layouts/LazyCollectionViewBlock.svelte';
import { cleanup, click, press, query, render, settle } from '../../ui/testing/dom';
import { dismissToast, toastStore } from '../../ui/toasts.svelte';
import KeptSheet from './KeptSheet.svelte';
import { setKeptObjectIds } from './kept-sheets';
import { mountObjectSheet } from './mount-sheet.svelte';
import ObjectSheet from './ObjectSheet.svelte';
import TitleInput from './TitleInput.svelte';
import { fakeEditors } from './testing/fake-editor';
import { loadTemplateReader } from '$lib/editor/nodes/view-template';
import { changingProps } from './testing/props.svelte';
import { versionPreview as previewStore } from '$lib/stores/version-preview.svelte';
import { createVersionsStore } from '$lib/stores/versions.svelte';
import { objectCreation } from '../../stores/creation';
import TypeSuggestionBanner from './TypeSuggestionBanner.svelte';
import { typeSuggestionBanner } from './lazy-sheet';

const objectRow = (id: string, objectTypeId: string, name: string) => ({
  id, object_type_id: objectTypeId, name, icon: null, is_template: false, template_target_type_id: null,
  created_at: 0, updated_at: 0, created_by: null, updated_by: null
});
const typeRow = (id: string, name: string, isBuiltIn: boolean) => ({
  id, name, plural_name: `${name}s`, icon: null, color: null, is_built_in: isBuiltIn, position: 0, created_at: 0, updated_at: 0, created_by: null, description: ''
});
const viewRow = (id: string, name: string, template: string) => ({
  id, object_type_id: 'book', name, view_kind: 'template', config: JSON.stringify({ template }), position: 0
});

const authorDefinition = {
  id: 'author', object_type_id: 'book', owner_object_id: null, name: 'Auteur', value_kind: 'text', container_kind: 'single', is_required: false,
  is_shown_in_header: false, default_value: null, select_options: [], allowed_object_type_ids: [], position: 0
};
const cardTemplate = '# Fiche\n\n{Auteur editable=true}';

// The template reader arrives on first use (its own tests cover that); these draw with it there.
beforeAll(async () => void (await loadTemplateReader()));

const fixture = commandTableFixture();
let author: string;
let names: Record<string, string>;
let refuseRename: boolean;
// How many of the next renames are refused, each told when it is sent.
let refusedRenames: number;
let renameAnswer: Promise<void>;
let suggestions: unknown[];
let viewAnswers: Record<string, Promise<void>>;
let creationAnswer: Promise<boolean>;
let typeAnswer: Promise<void>;

beforeEach(async () => {
  names = { p1: 'Idées', p2: 'Courses', b1: 'Dune' };
  author = 'Herbert';
  refuseRename = false;
  refusedRenames = 0;
  renameAnswer = Promise.resolve();
  suggestions = [];
  viewAnswers = {};
  fakeEditors.reset();
  fixture.transport({
    list_all_objects: () => [objectRow('p1', 'page', names.p1), objectRow('p2', 'page', names.p2), objectRow('b1', 'book', names.b1)],
    list_object_types: () => [typeRow('page', 'Page', true), typeRow('book', 'Livre', false)],
    list_all_property_definitions: () => [authorDefinition],
    list_property_definitions_for_object: () => [],
    list_property_values: (payload) =>
      (payload as { objectId: string }).objectId === 'b1' ? [{ object_id: 'b1', property_definition_id: 'author', value: JSON.stringify(author) }] : [],
    set_property_value: (payload) => {
      author = JSON.parse((payload as { value: string }).value);
      return null;
    },
    list_relations_resolved_for_object: () => [],
    is_object_incomplete: () => false,
    list_object_type_views: (payload) => ((payload as { objectTypeId: string }).objectTypeId === 'book' ? [viewRow('v-card', 'Carte', cardTemplate), viewRow('v-empty', 'Vide', '  ')] : []),
    get_object_type_view: async (payload) => {
      await viewAnswers[(payload as { id: string }).id];
      return [viewRow('v-card', 'Carte', cardTemplate), viewRow('v-empty', 'Vide', '  ')].find((view) => view.id === (payload as { id: string }).id) ?? null;
    },
    get_profile: () => ({ id: 'me', name: 'Moi' }),
    rename_object: async (payload) => {
      const { id, name } = payload as { id: string; name: string };
      const refused = refusedRenames > 0;
      if (refused) refusedRenames -= 1;
      await renameAnswer;
      if (refuseRename || refused) throw 'Ce nom est refusé.';
      names[id] = name;
      return null;
    },
    list_tree_entries: () => [],
    create_object: async () => {
      if (!(await creationAnswer)) throw 'Création refusée.';
      names.n1 = 'Nouvelle page';
      return objectRow('n1', 'page', names.n1);
    },
    list_objects_by_type: () => [],
    list_property_values_by_type: () => [],
    list_relations_resolved_by_type: () => [],
    suggest_object_types: () => suggestions,
    reconstruct_object_at: () => {
      throw 'Objet introuvable : « b1 ».';
    },
    create_type_from_suggestion: async () => {
      await typeAnswer;
      return typeRow('t-new', 'Nouveau Type', false);
    },
    dismiss_type_suggestion: () => null,
    // The tag bar and the stamp rows read these when a sheet mounts.
    list_tags: () => [],
    list_tags_by_object: () => [],
    get_asset_data_url: (payload) => ((payload as { assetId: string }).assetId === 'a1' ? 'data:image/png;base64,AA' : null),
    get_object: (payload) => {
      const id = (payload as { id: string }).id;
      return id in names ? objectRow(id, id === 'b1' ? 'book' : 'page', names[id]) : null;
    }
  });
  workspaceStore.reset();
  await workspaceStore.reloadAll();
  await objectTypeStore.load();
});

afterEach(() => {
  cleanup();
  previewStore.closePreview();
  vi.restoreAllMocks();
  setTransport(null);
});

/** Lets every command answer and every effect run. */
async function flush() {
  for (let round = 0; round < 4; round++) await settle();
}

const renames = () => fixture.calls('rename_object').map((call) => (call.payload as { name: string }).name);

function titleOf(props: Record<string, unknown> = {}) {
  const editor = fakeEditors.make('p1');
  const view = render(TitleInput, { objectId: 'p1', editor: editor as unknown as Editor, ...props });
  const field = query<HTMLTextAreaElement>('textarea.title-input', view.target);
  return { view, field, editor };
}

async function typeInto(field: HTMLTextAreaElement, text: string) {
  field.focus();
  field.value = text;
  field.setSelectionRange(text.length, text.length);
  field.dispatchEvent(new Event('input', { bubbles: true }));
  await settle();
}

async function blur(field: HTMLTextAreaElement) {
  field.blur();
  await flush();
}

describe('the title field', () => {
  it('shows the stored name, one line, spell-checking off', () => {
    const { field } = titleOf();
    expect(field.value).toBe('Idées');
    expect(field.getAttribute('rows')).toBe('1');
    expect(field.getAttribute('spellcheck')).toBe('false');
    expect(field.placeholder).toBe('Nouvelle page');
  });

  it('makes a pasted multi-line title one line and saves it trimmed', async () => {
    const { field } = titleOf();
    await typeInto(field, 'Liste  \n  de courses\r\n\r\n pour samedi\n');
    expect(field.value).toBe('Liste de courses pour samedi ');
    await blur(field);
    expect(renames()).toEqual(['Liste de courses pour samedi']);
    expect(field.value).toBe('Liste de courses pour samedi');
  });

  it.each(['Enter', 'Tab'])('%s saves and moves the caret into the text', async (key) => {
    const { field, editor } = titleOf();
    await typeInto(field, 'Nouveau nom');
    const event = await press(field, key);
    await flush();
    expect(event.defaultPrevented).toBe(true);
    expect(renames()).toEqual(['Nouveau nom']);
    expect(editor.focusCalls).toBe(1);
    expect(workspaceStore.byId('p1')?.name).toBe('Nouveau nom');
  });

  it.each([
    ['Enter, the caret still in the title', true, false, 1],
    ['Enter, the title left meanwhile', true, true, 0],
    ['no Enter, the caret still in the title', false, false, 0]
  ])('an editor made after the title is typed into moves the caret into it only once asked: %s', async (_, enter, leave, focused) => {
    const props = changingProps<{ objectId: string; editor: Editor | null }>({ objectId: 'p1', editor: null });
    const view = render(TitleInput, props);
    const field = query<HTMLTextAreaElement>('textarea.title-input', view.target);
    await typeInto(field, 'Avec tableau');
    if (enter) await press(field, 'Enter');
    if (leave) field.blur();
    const editor = fakeEditors.make('p1');
    props.editor = editor as unknown as Editor;
    await flush();
    expect(editor.focusCalls).toBe(focused);
    expect(renames()).toEqual(enter ? ['Avec tableau'] : []);
    // A later editor, the title focused again without Enter, leaves the caret there.
    field.focus();
    const next = fakeEditors.make('p1');
    props.editor = next as unknown as Editor;
    await flush();
    expect(next.focusCalls).toBe(0);
  });

  it('Escape brings the stored name back and saves nothing', async () => {
    const { field, editor } = titleOf();
    await typeInto(field, 'Brouillon');
    await press(field, 'Escape');
    await blur(field);
    expect(field.value).toBe('Idées');
    expect(renames()).toEqual([]);
    expect(editor.focusCalls).toBe(1);
  });

  it.each(['Enter', 'Tab'])('%s hands the caret to the text before the rename has answered', async (key) => {
    let answer: () => void = () => {};
    renameAnswer = new Promise<void>((resolve) => (answer = resolve));
    const { field, editor } = titleOf();
    await typeInto(field, 'Compte rendu été');
    field.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    // Within the key's own handler: the next key goes to the text.
    expect(editor.focusCalls).toBe(1);
    field.blur();
    await flush();
    expect(renames()).toEqual(['Compte rendu été']);
    expect(field.value).toBe('Compte rendu été');
    answer();
    await flush();
    expect(workspaceStore.byId('p1')?.name).toBe('Compte rendu été');
    expect(field.value).toBe('Compte rendu été');
    expect(renames()).toEqual(['Compte rendu été']);
  });

  it('keeps the typed text, editable, when the rename is refused', async () => {
    const { field, editor } = titleOf();
    refuseRename = true;
    await typeInto(field, 'Nom refusé');
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    // The caret has gone on to the text; the refused name waits in the field.
    expect(editor.focusCalls).toBe(1);
    await blur(field);
    expect(renames()).toEqual(['Nom refusé']);
    await flush();
    // The refusal is said on screen, not only in the console.
    expect(toastStore.toasts.map((toast) => toast.message)).toContain('Ce nom est refusé.');
    expect(field.value).toBe('Nom refusé');
    expect(field.readOnly).toBe(false);
    // A sync round bringing the old name back does not erase it either.
    await workspaceStore.reloadAll();
    await flush();
    expect(field.value).toBe('Nom refusé');
    refuseRename = false;
    field.focus();
    await press(field, 'Enter');
    await flush();
    expect(workspaceStore.byId('p1')?.name).toBe('Nom refusé');
    expect(editor.focusCalls).toBe(2);
  });

  it.each([
    ['sent', true],
    ['still typed', false]
  ])('a rename refused once the next one was %s leaves that one in the field, sent once', async (_, sendNext) => {
    for (const toast of [...toastStore.toasts]) dismissToast(toast.id);
    let answer: () => void = () => {};
    renameAnswer = new Promise<void>((resolve) => (answer = resolve));
    refusedRenames = 1;
    const { view, field } = titleOf();
    await typeInto(field, 'Premier nom');
    await press(field, 'Enter');
    await blur(field);
    await typeInto(field, 'Second nom');
    if (sendNext) {
      await press(field, 'Enter');
      await blur(field);
    }
    answer();
    await flush();
    const shown = field.value;
    view.destroy();
    await flush();
    expect([shown, renames(), toastStore.toasts.map((toast) => toast.message)]).toEqual([
      'Second nom',
      ['Premier nom', 'Second nom'],
      ['Ce nom est refusé.']
    ]);
  });

  it.each([
    ['emptied', ''],
    ['left with spaces only', '   ']
  ])('a title %s renames nothing and shows the stored name again once left', async (_, typed) => {
    const { field } = titleOf();
    await typeInto(field, typed);
    await blur(field);
    expect(renames()).toEqual([]);
    expect(field.value).toBe('Idées');
  });

  it('an object the workspace does not hold shows an empty title, with its placeholder', async () => {
    const view = render(TitleInput, { objectId: 'inconnu' });
    const field = query<HTMLTextAreaElement>('textarea.title-input', view.target);
    expect([field.value, field.placeholder]).toEqual(['', 'Nouvelle page']);
  });

  it.each<[string, Record<string, unknown>, (field: HTMLTextAreaElement) => Promise<unknown>, string]>([
    ['typed into keeps what is typed', {}, (field) => typeInto(field, 'Ma version'), 'Ma version'],
    ['left by Escape shows it', {}, async (field) => (await typeInto(field, 'Brouillon'), await press(field, 'Escape')), 'Version du pair'],
    ['read-only and focused shows it', { readonly: true }, async (field) => field.focus(), 'Version du pair']
  ])('a name change of the same object: the title %s', async (_, props, act, shown) => {
    const { field } = titleOf(props);
    await act(field);
    names.p1 = 'Version du pair';
    await workspaceStore.reloadAll();
    await flush();
    expect(field.value).toBe(shown);
  });

  it('shows the stored name of another object at once', async () => {
    const editor = fakeEditors.make('p1');
    const props = changingProps({ objectId: 'p1', editor: editor as unknown as Editor });
    const view = render(TitleInput, props);
    const field = query<HTMLTextAreaElement>('textarea', view.target);
    await typeInto(field, 'Début de titre');
    props.objectId = 'p2';
    await settle();
    expect(field.value).toBe('Courses');
  });

  it('takes the pending focus of a new object once: empty and focused', async () => {
    workspaceStore.setPendingTitleFocus('p1');
    const { field } = titleOf();
    await flush();
    expect(field.value).toBe('');
    expect(document.activeElement).toBe(field);
    expect(workspaceStore.pendingTitleFocus).toBe('');
    await typeInto(field, 'Première page');
    await blur(field);
    expect(field.value).toBe('Première page');
    // A second request for the same object is not this field's to take.
    workspaceStore.setPendingTitleFocus('p1');
    await flush();
    expect(field.value).toBe('Première page');
    expect(document.activeElement).not.toBe(field);
    expect(workspaceStore.pendingTitleFocus).toBe('p1');
    workspaceStore.clearPendingTitleFocus();
  });

  // A fast typist's keys between « Nouvelle page » and its title: none renames the page still focused.
  it.each([
    ['made', true, 'Rap'],
    ['refused', false, '']
  ])('holds the keys typed while a page is being %s for its title', async (_, made, held) => {
    let answer!: (made: boolean) => void;
    creationAnswer = new Promise((resolve) => (answer = resolve));
    const { field } = titleOf();
    field.focus();
    const creating = objectCreation.createPageInTree(null, 'Nouvelle page');
    const keys = ['R', 'a', 'p'].map((key) => {
      const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
      field.dispatchEvent(event);
      return event.defaultPrevented;
    });
    expect(keys).toEqual([true, true, true]);
    answer(made);
    await creating;
    await flush();
    if (!made) {
      // Nothing was made: the keys go where the focus is again.
      const after = new KeyboardEvent('keydown', { key: 'x', bubbles: true, cancelable: true });
      field.dispatchEvent(after);
      expect(after.defaultPrevented).toBe(false);
      return;
    }
    const fresh = render(TitleInput, { objectId: 'n1' });
    await flush();
    const title = query<HTMLTextAreaElement>('textarea.title-input', fresh.target);
    expect([title.value, document.activeElement === title, title.selectionStart]).toEqual([held, true, held.length]);
    await blur(title);
    expect(renames()).toEqual(['Rap']);
  });

  // Ctrl+N from a focused title: its sheet goes without the field being left first.
  it('saves what was typed when the sheet goes while its title is being edited', async () => {
    const { view, field } = titleOf();
    await typeInto(field, 'Idées du soir');
    view.destroy();
    await flush();
    expect(renames()).toEqual(['Idées du soir']);
  });

  it('leaves the pending focus of another object alone', async () => {
    workspaceStore.setPendingTitleFocus('p2');
    const { field } = titleOf();
    await flush();
    expect(field.value).toBe('Idées');
    expect(workspaceStore.pendingTitleFocus).toBe('p2');
    workspaceStore.clearPendingTitleFocus();
  });

  it('read-only: keys do nothing and nothing is saved', async () => {
    const { field, editor } = titleOf({ readonly: true });
    expect(field.readOnly).toBe(true);
    field.focus();
    field.value = 'Essai';
    const event = await press(field, 'Enter');
    await blur(field);
    expect(event.defaultPrevented).toBe(false);
    expect(renames()).toEqual([]);
    expect(editor.focusCalls).toBe(0);
  });
});

describe('the type suggestion banner', () => {
  const suggestion = (suggestedExistingTypeId: string | null, commonPropertyNames = ['Auteur', 'Année']): TypeSuggestion => ({
    signature: 'sig', objectIds: ['p1', 'p2', 'p3'], commonPropertyNames, suggestedExistingTypeId
  });

  it.each<[string, TypeSuggestion, string, string]>([
    ['a new type', suggestion(null), '3 pages partagent « Auteur », « Année ».', 'En faire un Type'],
    ['a known existing type', suggestion('book', ['Auteur']), '3 pages partagent « Auteur ».', 'Rattacher à « Livre »'],
    ['an existing type the page does not know', suggestion('gone'), '3 pages partagent « Auteur », « Année ».', 'En faire un Type']
  ])('for %s', (_name, shown, text, accept) => {
    const view = render(TypeSuggestionBanner, { suggestion: shown });
    expect(query('.type-suggestion .text', view.target).textContent).toBe(text);
    expect(query('button.accept', view.target).textContent).toBe(accept);
    expect(query('button.dismiss', view.target).title).toBe('Ignorer cette suggestion');
  });

  it('makes the type once accepted, its button held until the answer', async () => {
    let answer!: () => void;
    typeAnswer = new Promise((resolve) => (answer = resolve));
    const view = render(TypeSuggestionBanner, { suggestion: suggestion(null) });
    const accept = query<HTMLButtonElement>('button.accept', view.target);
    await click(accept);
    expect(accept.disabled).toBe(true);
    expect(fixture.calls('create_type_from_suggestion').map((call) => call.payload)).toMatchObject([{ objectIds: ['p1', 'p2', 'p3'], propertyNames: ['Auteur', 'Année'] }]);
    answer();
    await flush();
    expect(accept.disabled).toBe(false);
  });

  it('keeps property names as text', () => {
    const view = render(TypeSuggestionBanner, { suggestion: suggestion(null, ['<img src=x onerror=alert(1)>']) });
    expect(view.target.querySelector('img')).toBeNull();
    expect(query('.text', view.target).textContent).toContain('« <img src=x onerror=alert(1)> »');
  });
});

describe('the object sheet', () => {
  async function sheetOf(objectId: string) {
    const view = render(ObjectSheet, { objectId, active: true });
    await flush();
    return view;
  }

  it('gives an editor the breadcrumb, whose type button opens the type', async () => {
    const view = await sheetOf('p1');
    const nav = query('nav', view.target);
    expect(nav.getAttribute('aria-label')).toBe("Fil d'ariane");
    expect(query('.breadcrumb-type', nav).textContent).toBe('Page');
    expect(query('.breadcrumb-type', nav).title).toBe('Ouvrir le Type');
    expect(query('.breadcrumb-current', nav).textContent).toBe('Idées');
    expect(query('[aria-hidden="true"]', nav).textContent).toBe('/');
    expect(query<HTMLTextAreaElement>('textarea.title-input', view.target).readOnly).toBe(false);
    expect(query('.fake-editor', view.target).dataset.editable).toBe('true');
    await click(query('.breadcrumb-type', nav));
    expect(workspaceStore.activeSurface).toEqual({ kind: 'objectType', id: 'page' });
  });

  it('names no type for an object no list knows yet, and asks for no view of one', async () => {
    const view = await sheetOf('x');
    expect(view.target.querySelector('.breadcrumb-type')).toBeNull();
    expect(query<HTMLTextAreaElement>('textarea.title-input', view.target).placeholder).toBe('Sans titre');
    expect(fixture.calls('list_object_type_views')).toEqual([]);
  });

  it("shows a viewer no breadcrumb bar, a read-only title and text, and no suggestion", async () => {
    suggestions = [{ signature: 's', common_property_names: ['Auteur'], object_ids: ['p1', 'p2'], suggested_existing_type_id: null }];
    await objectTypeStore.checkTypeSuggestions();
    vi.spyOn(remoteWorkspaceSync, 'activeIsViewer', 'get').mockReturnValue(true);
    const view = await sheetOf('p1');
    expect(view.target.querySelector('.sheet-actions')).toBeNull();
    expect(view.target.querySelector('nav')).toBeNull();
    expect(query<HTMLTextAreaElement>('textarea.title-input', view.target).readOnly).toBe(true);
    expect(query('.fake-editor', view.target).dataset.editable).toBe('false');
    expect(view.target.querySelector('.type-suggestion')).toBeNull();
  });

  it('offers an editor the suggestion for the page, and dismissing it hides it at once', async () => {
    suggestions = [{ signature: 's', common_property_names: ['Auteur'], object_ids: ['p1', 'p2'], suggested_existing_type_id: null }];
    await objectTypeStore.checkTypeSuggestions();
    const view = await sheetOf('p1');
    expect(query('.type-suggestion .text', view.target).textContent).toBe('2 pages partagent « Auteur ».');
    await click(query('button.dismiss', view.target));
    expect(view.target.querySelector('.type-suggestion')).toBeNull();
  });

  it('shows the suggestion once it arrives for a page already open', async () => {
    const view = await sheetOf('p1');
    expect(view.target.querySelector('.type-suggestion')).toBeNull();
    suggestions = [{ signature: 's', common_property_names: ['Auteur'], object_ids: ['p1', 'p2'], suggested_existing_type_id: null }];
    await objectTypeStore.checkTypeSuggestions();
    await typeSuggestionBanner.load();
    await flush();
    expect(query('.type-suggestion .text', view.target).textContent).toBe('2 pages partagent « Auteur ».');
  });

  it('names the placeholder after the type', async () => {
    const view = await sheetOf('b1');
    expect(query<HTMLTextAreaElement>('textarea.title-input', view.target).placeholder).toBe('Livre');
  });

  it('keeps the rich-text body when the chosen view has an empty template', async () => {
    const view = await sheetOf('b1');
    const select = query<HTMLSelectElement>('select.view-select', view.target);
    expect(select.title).toBe("Modèle d'affichage");
    expect([...select.options].map((option) => option.textContent)).toEqual(['Vue par défaut', 'Carte', 'Vide']);
    const choose = async (value: string) => {
      select.value = value;
      select.dispatchEvent(new Event('change', { bubbles: true }));
      await flush();
    };
    await choose('v-empty');
    expect(view.target.querySelector('.fake-editor')).not.toBeNull();
    expect(view.target.querySelector('.view-host')).toBeNull();
    await choose('v-card');
    expect(view.target.querySelector('.view-host')).not.toBeNull();
    expect(view.target.querySelector('.fake-editor')).toBeNull();
    await choose('');
    expect(view.target.querySelector('.fake-editor')).not.toBeNull();
  });

  it("draws the chosen view with the object's values, and saves what is typed into it", async () => {
    const view = await sheetOf('b1');
    const select = query<HTMLSelectElement>('select.view-select', view.target);
    const choose = async (value: string) => {
      select.value = value;
      select.dispatchEvent(new Event('change', { bubbles: true }));
      await flush();
    };
    await choose('v-card');
    const host = query('.live-body .view-host', view.target);
    // The text, not its heading tag: under this DOM the sanitiser's library
    // unwraps some tags (its own tests run under jsdom).
    expect(host.textContent).toContain('Fiche');
    const field = query<HTMLInputElement>('input.ovr-input', host);
    expect(field.value).toBe('Herbert');
    field.value = 'Frank Herbert';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    // Leaving the view sends what was typed at once, without waiting for the pause.
    await choose('');
    expect(fixture.calls('set_property_value').map((call) => call.payload)).toEqual([
      expect.objectContaining({ objectId: 'b1', propertyDefinitionId: 'author', value: '"Frank Herbert"' })
    ]);
    await choose('v-card');
    expect(query<HTMLInputElement>('.view-host input.ovr-input', view.target).value).toBe('Frank Herbert');
  });

  it('lets only the latest view choice land, however slow the one before', async () => {
    let answerCard = () => {};
    viewAnswers['v-card'] = new Promise((resolve) => (answerCard = resolve));
    const view = await sheetOf('b1');
    const select = query<HTMLSelectElement>('select.view-select', view.target);
    for (const value of ['v-card', 'v-empty']) {
      select.value = value;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }
    await flush();
    answerCard();
    await flush();
    expect(view.target.querySelector('.view-host')).toBeNull();
    expect(view.target.querySelector('.fake-editor')).not.toBeNull();
  });

  it('shows no view select for a page', async () => {
    const view = await sheetOf('p1');
    expect(view.target.querySelector('select.view-select')).toBeNull();
    expect(fixture.calls('list_object_type_views')).toEqual([]);
  });

  it('moves the caret from the title into the live text', async () => {
    const view = await sheetOf('p1');
    const field = query<HTMLTextAreaElement>('textarea.title-input', view.target);
    await typeInto(field, 'Idées du jour');
    await press(field, 'Enter');
    await flush();
    expect(fakeEditors.made.find((editor) => editor.nodeId === 'p1')?.focusCalls).toBe(1);
    expect(query('.breadcrumb-current', view.target).textContent).toBe('Idées du jour');
  });

  const versionPreview = (targetId: string, sheet: unknown = null): HistoryPreview => ({
    targetId,
    atMs: 1000,
    entryKey: 'k',
    text: {
      kind: 'version',
      meta: { id: 'v1', target_id: targetId, kind: 'auto', label: null, title: 'Ancien titre', contributors: [], created_at: 1, created_by: null, data: [], properties_snapshot: null },
      rawHtml: '<p>Ancien texte</p>'
    },
    sheet,
    anchor: null
  });

  // The refusal's reason went to the log only: the sheet said no more than that nothing was rebuilt.
  it('a past state whose properties the native side refused to rebuild says why', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const view = await sheetOf('b1');
    const versions = createVersionsStore({ renderVersionHtml: () => '', objectTypeOf: () => 'book', membersOf: () => [], preview: previewStore });
    await versions.openPoint('ws-1', 'b1', { atMs: 5000, entryKey: 'k' }, false);
    await flush();
    expect(query('.past-notice', view.target).textContent).toBe('Propriétés non reconstituables à cette date : Objet introuvable : « b1 ».');
  });

  it('shows a past state read-only over the live editor, which stays mounted', async () => {
    const view = await sheetOf('b1');
    previewStore.show(versionPreview('b1'));
    await flush();
    const live = query('.live-body', view.target);
    expect(live.hidden).toBe(true);
    expect(live.querySelector('.fake-editor')).not.toBeNull();
    expect(query('.rte-host.rte-document', view.target).textContent).toContain('Ancien texte');
    const field = query<HTMLTextAreaElement>('textarea.title-input', view.target);
    expect([field.value, field.readOnly]).toEqual(['Ancien titre', true]);
    expect(query('.breadcrumb-current', view.target).textContent).toBe('Ancien titre');
    expect(query('.sheet-actions', view.target).classList.contains('is-past')).toBe(true);
    expect(query<HTMLSelectElement>('select.view-select', view.target).disabled).toBe(true);
    expect(query('.past-notice', view.target).textContent).toBe('Propriétés non reconstituables à cette date');
    previewStore.closePreview();
    await flush();
    expect(live.hidden).toBe(false);
    expect(view.target.querySelector('.rte-document')).toBeNull();
    expect([fakeEditors.made.length, fakeEditors.destroyed]).toEqual([1, []]);
    expect(field.value).toBe('Dune');
  });

  // The user decides a restore on this picture: what the version holds is drawn, not left out.
  it("draws a version's image and collection view in its preview", async () => {
    activeWorkspace.markReady('w1');
    const view = await sheetOf('p1');
    const preview = versionPreview('p1');
    previewStore.show({
      ...preview,
      text: { ...preview.text, rawHtml: '<p>Avant</p><p><img data-asset-id="a1" alt="Plan"></p><div data-collectionview="book" data-viewtype="table"></div>' } as HistoryPreview['text']
    });
    await flush();
    await vi.waitFor(() => expect(query<HTMLImageElement>('.rte-document img[alt="Plan"]', view.target).getAttribute('src')).toBe('data:image/png;base64,AA'));
    await collectionViewBlock.load();
    await flush();
    expect(query('.rte-document .dbview-block .collection-header', view.target).textContent).toContain('Type : Livre');
  });

  it('names the past type and title from the reconstructed sheet', async () => {
    const view = await sheetOf('b1');
    previewStore.show(versionPreview('b1', { name: 'Dune (brouillon)', object_type_name: 'Roman', properties: [], tags: [] }));
    await flush();
    expect(query('.breadcrumb-type', view.target).textContent).toBe('Roman');
    expect(query('.breadcrumb-current', view.target).textContent).toBe('Dune (brouillon)');
    expect(view.target.querySelector('.past-notice')).toBeNull();
  });

  it('closes, when shown, a preview of another object; a kept sheet out of view leaves it', async () => {
    previewStore.show(versionPreview('p2'));
    render(ObjectSheet, { objectId: 'p1', active: false });
    await flush();
    expect(previewStore.preview?.targetId).toBe('p2');
    await sheetOf('p1');
    expect(previewStore.preview).toBeNull();
  });

  it('mounted on its own for the kept sheets, follows active and is destroyed whole', async () => {
    const host = document.createElement('div');
    document.body.append(host);
    const sheet = mountObjectSheet(host, 'p1');
    await flush();
    expect(host.querySelector<HTMLTextAreaElement>('textarea.title-input')?.value).toBe('Idées');
    expect(host.querySelector<HTMLElement>('.fake-editor')?.dataset.active).toBe('true');
    sheet.setActive(false);
    await flush();
    expect(host.querySelector<HTMLElement>('.fake-editor')?.dataset.active).toBe('false');
    sheet.destroy();
    await flush();
    expect(host.querySelector('.object-sheet')).toBeNull();
    expect(fakeEditors.destroyed).toEqual(['p1']);
    host.remove();
  });

  it('shows the notice the live editor reports above the bar, except during a preview', async () => {
    const view = await sheetOf('p1');
    fakeEditors.made[0].reportNotice('offline');
    await flush();
    expect(query('.sheet-offline .offline-notice', view.target).getAttribute('role')).toBe('status');
    previewStore.show(versionPreview('p1'));
    await flush();
    expect(view.target.querySelector('.sheet-offline')).toBeNull();
    previewStore.closePreview();
    fakeEditors.made[0].reportNotice(null);
    await flush();
    expect(view.target.querySelector('.sheet-offline')).toBeNull();
    expect(query('.sheet-actions', view.target).style.top).toBe('0px');
  });

  it('in place of a tab, keeps the sheets of open tabs and destroys the one whose tab was replaced', async () => {
    setKeptObjectIds(new Set(['p1', 'b1']));
    const props = changingProps({ objectId: 'p1' });
    const view = render(KeptSheet, props);
    await flush();
    props.objectId = 'b1';
    await flush();
    expect(query('.breadcrumb-current', view.target).textContent).toBe('Dune');
    setKeptObjectIds(new Set(['p2', 'b1']));
    props.objectId = 'p2';
    await flush();
    expect(query('.breadcrumb-current', view.target).textContent).toBe('Courses');
    expect(fakeEditors.destroyed).toEqual(['p1']);
    props.objectId = 'b1';
    await flush();
    expect(fakeEditors.made.filter((editor) => editor.nodeId === 'b1')).toHaveLength(1);
    cleanup();
    setKeptObjectIds(new Set());
    expect(fakeEditors.destroyed.sort()).toEqual(['b1', 'p1', 'p2']);
  });

  it('keeps object names as text', async () => {
    names.p1 = '<img src=x onerror=alert(1)>';
    await workspaceStore.reloadAll();
    const view = await sheetOf('p1');
    expect(view.target.querySelector('img')).toBeNull();
    expect(query('.breadcrumb-current', view.target).textContent).toBe('<img src=x onerror=alert(1)>');
  });
});

describe('the title field', () => {
  it('takes the height of its text at its first size report, and again only when its width changes', async () => {
    const reports: ((entries: { contentRect: { width: number } }[]) => void)[] = [];
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(report: (entries: { contentRect: { width: number } }[]) => void) {
          reports.push(report);
        }
        observe() {}
        disconnect() {}
      }
    );
    let height = 48;
    vi.spyOn(HTMLTextAreaElement.prototype, 'scrollHeight', 'get').mockImplementation(() => height);
    try {
      render(TitleInput, { objectId: 'o-titre', value: 'Un titre' });
      await settle();
      const field = query<HTMLTextAreaElement>('textarea.title-input');
      expect(field.style.height).toBe('');
      reports.forEach((report) => report([{ contentRect: { width: 300 } }]));
      expect(field.style.height).toBe('48px');
      height = 96;
      reports.forEach((report) => report([{ contentRect: { width: 300 } }]));
      expect(field.style.height).toBe('48px');
      reports.forEach((report) => report([{ contentRect: { width: 150 } }]));
      expect(field.style.height).toBe('96px');
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
