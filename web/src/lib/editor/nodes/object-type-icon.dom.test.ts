import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { loadLibraryIcons } from '$lib/ui/icons/library.svelte';
import { cleanup, render, settle } from '$lib/ui/testing/dom';
import ObjectTypeIcon from './ObjectTypeIcon.svelte';

afterEach(() => {
  cleanup();
  setTransport(null);
});

// The library's drawings come with a large module of their own: the test
// waits for that module, not for a count of tries that a loaded machine
// could spend before the import ends.
async function until(found: () => Element | null): Promise<Element | null> {
  await loadLibraryIcons();
  await settle();
  return found();
}

const drawing = () => document.querySelector('.type-icon svg, svg.type-icon');

let typeIcon: string | null = null;
async function loadTypes(icon: string | null): Promise<void> {
  typeIcon = icon;
  setTransport(
    tableTransport({
      list_object_types: () => [
        { id: 'livre', name: 'Livre', plural_name: 'Livres', icon: typeIcon, color: null, is_built_in: false, position: 0, created_at: 0, updated_at: 0, created_by: null, description: null }
      ],
      list_all_property_definitions: () => []
    })
  );
  await objectTypeStore.load();
}

describe('object type icon', () => {
  it.each([['page'], ['task'], ['whiteboard']])('draws a picture for a %s', async (type) => {
    render(ObjectTypeIcon, { objectTypeId: type });
    expect(await until(drawing)).not.toBeNull();
  });

  it("draws a Type's own icon, at its size, and follows it when it changes", async () => {
    await loadTypes('📚');
    render(ObjectTypeIcon, { objectTypeId: 'livre', size: 18 });
    const emoji = await until(() => document.querySelector('.type-icon .icon-emoji'));
    expect(emoji?.textContent).toBe('📚');
    expect((emoji as HTMLElement).style.fontSize).toBe('18px');

    await loadTypes('reicon:tasks');
    await settle();
    const svg = await until(drawing);
    expect(svg?.getAttribute('width')).toBe('18');
    expect(document.querySelectorAll('.type-icon > *')).toHaveLength(1);
    expect(document.querySelector('.type-icon .icon-emoji')).toBeNull();
  });
});
