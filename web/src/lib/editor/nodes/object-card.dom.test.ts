// @vitest-environment jsdom
// jsdom: these read templates through the sanitiser, whose library removes nothing under happy-dom.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { cleanup, render, settle } from '$lib/ui/testing/dom';
import ObjectCardBlock from './ObjectCardBlock.svelte';
import { loadTemplateReader, TEMPLATE_SAVE_DELAY_MS } from './view-template';

// The template reader arrives on first use (its own tests cover that); these draw with it there.
beforeAll(async () => void (await loadTemplateReader()));

const rawObject = (id: string, name: string, type: string) => ({
  id, object_type_id: type, name, icon: null, is_template: false, template_target_type_id: null, created_at: 1, updated_at: 2, created_by: null, updated_by: null
});
const rawType = (id: string, name: string) => ({
  id, name, plural_name: `${name}s`, icon: null, color: null, is_built_in: false, position: 0, created_at: 0, updated_at: 0, created_by: null, description: null
});
const rawDefinition = (id: string, name: string, header: boolean, position: number) => ({
  id, object_type_id: 'contact', owner_object_id: null, name, value_kind: 'text', container_kind: 'single', is_required: false,
  is_shown_in_header: header, default_value: null, select_options: null, allowed_object_type_ids: null, position
});
const TEMPLATE = '## Fiche\n\nTéléphone : {d-phone}\n\nNote : {Note editable=true}';

let stored: Record<string, string>;
let objectsGate: Promise<void>;
let releaseObjects: () => void;

beforeEach(async () => {
  workspaceStore.reset();
  stored = { 'd-phone': JSON.stringify('01 02 03'), 'd-company': JSON.stringify('Ombrel'), 'd-note': JSON.stringify('Appeler') };
  objectsGate = new Promise((resolve) => (releaseObjects = resolve));
  releaseObjects();
  setTransport(
    tableTransport({
      list_all_objects: async () => (await objectsGate, [rawObject('c1', 'Camille Martin', 'contact')]),
      list_object_types: () => [rawType('contact', 'Contacts')],
      list_all_property_definitions: () => [rawDefinition('d-phone', 'Téléphone', true, 0), rawDefinition('d-company', 'Entreprise', false, 1), rawDefinition('d-note', 'Note', false, 2)],
      list_property_values: () => Object.entries(stored).map(([id, value]) => ({ object_id: 'c1', property_definition_id: id, value })),
      list_object_type_views: () => [{ id: 'v-fiche', object_type_id: 'contact', name: 'Fiche', view_kind: 'template', config: '{}', position: 0 }],
      get_object_type_view: () => ({ id: 'v-fiche', object_type_id: 'contact', name: 'Fiche', view_kind: 'template', config: JSON.stringify({ template: TEMPLATE }), position: 0 }),
      set_property_value: (payload) => {
        const { propertyDefinitionId, value } = payload as { propertyDefinitionId: string; value: string };
        stored[propertyDefinitionId] = value;
        return null;
      },
      is_object_incomplete: () => false,
      get_object: () => rawObject('c1', 'Camille Martin', 'contact'),
      get_profile: () => ({ id: 'p-1', name: 'Ana', color: '#cf5148' })
    })
  );
  await objectTypeStore.load();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  setTransport(null);
  vi.restoreAllMocks();
  vi.useRealTimers();
});

/** Lets the loads answer and the effects run. */
async function settled(): Promise<void> {
  for (let round = 0; round < 6; round++) await settle();
}

const texts = (root: HTMLElement, selector: string) => [...root.querySelectorAll(selector)].map((el) => el.textContent?.replace(/\s+/g, ' ').trim());

describe('the four forms of an object card', () => {
  it.each([
    ['card', '', { toolbar: true, shown: '.oiv-props', texts: { '.oiv-prop-name': ['Téléphone'], '.oiv-prop-value': ['01 02 03'] } }],
    ['row', '', { toolbar: false, shown: '.oiv-row-line', texts: { '.oiv-row-name': ['Camille Martin'], '.oiv-row-type': ['Contacts'] } }],
    ['banner', '', { toolbar: true, shown: '.oiv-banner', texts: { '.oiv-banner-name': ['Camille Martin'], '.oiv-banner-prop': ['Téléphone 01 02 03'] } }],
    ['row', 'v-fiche', { toolbar: true, shown: '.ovr-template', texts: { '.ovr-template h2': ['Fiche'], '.oiv-view': ['· Fiche'] } }]
  ] as const)('%s mode with template %j', async (displayMode, templateId, expected) => {
    const { target } = render(ObjectCardBlock, { objectId: 'c1', templateId, displayMode });
    await settled();
    expect(target.querySelector('.oiv-loading')).toBeNull();
    expect(target.querySelector('.oiv-toolbar') !== null).toBe(expected.toolbar);
    expect(target.querySelector(expected.shown)).not.toBeNull();
    for (const [selector, wanted] of Object.entries(expected.texts)) expect(texts(target, selector)).toEqual(wanted);
    if (expected.toolbar) expect(texts(target, '.oiv-slug')).toEqual(['Camille Martin']);
    // Only header properties outside a template.
    if (!templateId) expect(target.textContent).not.toContain('Ombrel');
  });

  it('draws the template with its values, the editable one as a field', async () => {
    const { target } = render(ObjectCardBlock, { objectId: 'c1', templateId: 'v-fiche', displayMode: 'card' });
    await settled();
    const template = target.querySelector('.ovr-template')!;
    expect(template.textContent).toContain('Téléphone : 01 02 03');
    expect(template.querySelector<HTMLInputElement>('input.ovr-input')!.value).toBe('Appeler');
  });

  it('says "Objet introuvable" for an object the loaded workspace does not hold, and "Chargement…" only until then', async () => {
    objectsGate = new Promise((resolve) => (releaseObjects = resolve));
    const { target } = render(ObjectCardBlock, { objectId: 'gone', templateId: '', displayMode: 'card' });
    await settled();
    expect(texts(target, '.oiv-body')).toEqual(['Chargement…']);
    releaseObjects();
    await settled();
    expect(workspaceStore.allLoaded).toBe(true);
    expect(texts(target, '.oiv-body')).toEqual(['Objet introuvable']);
    expect(target.querySelector('.oiv-loading')).toBeNull();
    // Nothing to open.
    expect(target.querySelector('.oiv-toolbar')).toBeNull();
  });

  it('names an untitled object "Sans titre", as board cards do, rather than a loading "…"', async () => {
    workspaceStore.reset();
    setTransport(tableTransport({ list_all_objects: () => [rawObject('c1', '', 'contact')], list_property_values: () => [] }));
    const { target } = render(ObjectCardBlock, { objectId: 'c1', templateId: '', displayMode: 'row' });
    await settled();
    expect(texts(target, '.oiv-row-name')).toEqual(['Sans titre']);
  });
});

describe('typing into a template field', () => {
  it('writes back to the object and keeps the focus and the caret when its own save comes back', async () => {
    const { target } = render(ObjectCardBlock, { objectId: 'c1', templateId: 'v-fiche', displayMode: 'card' });
    await settled();
    const field = target.querySelector<HTMLInputElement>('input.ovr-input')!;
    field.focus();
    field.value = 'Appeler lundi';
    field.setSelectionRange(7, 7);
    field.dispatchEvent(new Event('input'));
    await new Promise((resolve) => setTimeout(resolve, TEMPLATE_SAVE_DELAY_MS + 50));
    await settled();
    expect(stored['d-note']).toBe(JSON.stringify('Appeler lundi'));
    const now = target.querySelector<HTMLInputElement>('input.ovr-input')!;
    expect(now.value).toBe('Appeler lundi');
    expect(document.activeElement).toBe(now);
    expect([now.selectionStart, now.selectionEnd]).toEqual([7, 7]);
  });
});
