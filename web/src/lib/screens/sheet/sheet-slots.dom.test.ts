import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../editor/RichTextEditor.svelte', async () => ({ default: (await import('./testing/FakeRichTextEditor.svelte')).default }));
// The banner reads the preview through the versions store: here, the page's preview alone.
vi.mock('../../editor/history/versions', async () => ({ versionsStore: (await import('$lib/stores/version-preview.svelte')).versionPreview }));

import { setTransport } from '../../api/bridge';
import { commandTableFixture } from '../../api/transport-fixtures';
import type { HistoryPreview } from '../../stores/versions.svelte';
import { layoutStore } from '../../stores/layout.svelte';
import { objectTypeStore } from '../../stores/object-types.svelte';
import { tagStore } from '../../stores/tags.svelte';
import { workspaceStore } from '../../stores/workspace.svelte';
import { cleanup, query, render, settle } from '../../ui/testing/dom';
import ObjectSheet from './ObjectSheet.svelte';
import { versionPreview as previewStore } from '$lib/stores/version-preview.svelte';
import { historyPreviewBanner, propertiesTable } from './lazy-sheet';

const fixture = commandTableFixture();
const preview = (sheet: unknown): HistoryPreview => ({ targetId: 'b1', atMs: Date.UTC(2026, 2, 5, 12), entryKey: 'e:1', text: { kind: 'no_text' }, sheet, anchor: null });

// The table and the banner arrive on first use; these check what they show once there.
beforeAll(async () => void (await Promise.all([propertiesTable.load(), historyPreviewBanner.load()])));

beforeEach(async () => {
  fixture.transport({
    list_all_objects: () => [{ id: 'b1', object_type_id: 'book', name: 'Dune', icon: null, is_template: false, template_target_type_id: null, created_at: 0, updated_at: 0, created_by: null, updated_by: null }],
    list_object_types: () => [{ id: 'book', name: 'Livre', plural_name: 'Livres', icon: null, color: null, is_built_in: false, position: 0, created_at: 0, updated_at: 0, created_by: null, description: '' }],
    list_all_property_definitions: () => [],
    list_property_definitions_for_object: () => [],
    list_property_values: () => [],
    list_relations_resolved_for_object: () => [],
    is_object_incomplete: () => false,
    list_object_type_views: () => [],
    list_tree_entries: () => [],
    suggest_object_types: () => [],
    get_object: () => null,
    get_profile: () => ({ id: 'me', name: 'Moi' }),
    list_tags: () => [{ id: 't1', name: 'Idée', color: '#6bb5d7' }],
    list_tags_by_object: () => ({ b1: ['t1'] })
  });
  workspaceStore.reset();
  tagStore.reset();
  await workspaceStore.reloadAll();
  await objectTypeStore.load();
  if (!layoutStore.propertiesOpenFor('b1')) layoutStore.toggleProperties('b1');
});
afterEach(() => {
  cleanup();
  previewStore.closePreview();
  setTransport(null);
});

const flush = async () => {
  for (let round = 0; round < 4; round++) await settle();
};
const chips = () => [...document.querySelectorAll('.tag-chip .chip-label')].map((label) => label.textContent);

describe('the sheet’s properties, tags and banner', () => {
  it('shows the live tags and the properties panel, editable', async () => {
    render(ObjectSheet, { objectId: 'b1' });
    await flush();
    expect(chips()).toEqual(['Idée']);
    expect(document.querySelector('.tag-add')).not.toBeNull();
    expect(document.querySelector('.properties-panel .property-add')).not.toBeNull();
    expect(document.querySelector('.preview-banner')).toBeNull();
  });

  it('during a preview shows the banner, the past tags read-only and the past properties', async () => {
    render(ObjectSheet, { objectId: 'b1' });
    await flush();
    previewStore.show(preview({ name: 'Dune', tags: [{ id: 't1', name: 'Ancienne idée' }, { id: 'gone', name: null }], properties: [] }));
    await flush();
    expect(query('.preview-banner').textContent).toContain('lecture seule');
    expect(chips()).toEqual(['Ancienne idée', 'tag supprimé']);
    expect(document.querySelector('.tag-add, .chip-remove')).toBeNull();
    expect(document.querySelector('.properties-panel .property-add')).toBeNull();
  });

  it('says the properties could not be rebuilt when the past sheet is missing', async () => {
    render(ObjectSheet, { objectId: 'b1' });
    previewStore.show(preview(null));
    await flush();
    expect(query('.past-notice').textContent).toBe('Propriétés non reconstituables à cette date');
    expect(document.querySelector('.properties-panel')).toBeNull();
  });
});
