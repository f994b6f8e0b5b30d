import { afterEach, describe, expect, it } from 'vitest';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { cleanup, render, settle } from '$lib/ui/testing/dom';
import { pageWorld, resetPage } from '../testing/page-world';
import WhiteboardPropertiesPanel from './WhiteboardPropertiesPanel.svelte';
import { boardTypeName } from './whiteboard-tabs';

afterEach(() => {
  cleanup();
  resetPage();
});

describe('WhiteboardPropertiesPanel', () => {
  it('shows the tag bar and the type stamp, with no property to add on a plain board', async () => {
    await pageWorld(undefined, { list_tags: () => [], list_tags_by_object: () => [], list_members: () => [], get_object: () => null });
    activeWorkspace.markReady('ws-1');
    render(WhiteboardPropertiesPanel, { surfaceId: 'w' });
    await settle();
    const panel = document.querySelector('.whiteboard-properties')!;
    expect(panel).not.toBeNull();
    expect(panel.textContent).toContain('Type');
    expect(panel.textContent).toContain('Whiteboard');
    expect(panel.textContent).not.toContain('Ajouter une propriété');
  });

  it.each([
    [null, 'Whiteboard'],
    ['  ', 'Whiteboard'],
    ['Plan', 'Plan']
  ])('names the type %j as %j', (name, expected) => {
    expect(boardTypeName(name)).toBe(expected);
  });
});
