import { afterEach, describe, expect, it, vi } from 'vitest';

const nativeObject = (id: string, type = 'page') => ({
  id,
  object_type_id: type,
  name: id,
  icon: null,
  is_template: false,
  template_target_type_id: null,
  created_at: 1,
  updated_at: 1,
  created_by: null,
  updated_by: null
});

let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  cleanup = null;
});

async function mountArrows() {
  vi.resetModules();
  let objects = [nativeObject('a'), nativeObject('b'), nativeObject('board', 'whiteboard')];
  const bridge = await import('$lib/api/bridge');
  bridge.setTransport(
    bridge.tableTransport({
      list_all_objects: () => objects,
      list_tree_entries: () => [],
      list_recent_objects: () => [],
      record_recent_object: () => null
    })
  );
  const { workspaceStore } = await import('$lib/stores/workspace.svelte');
  const { homeScreen } = await import('$lib/stores/home.svelte');
  const { activeWorkspace } = await import('$lib/stores/active.svelte');
  await workspaceStore.reloadAll();
  activeWorkspace.markReady('ws');
  const dom = await import('$lib/ui/testing/dom');
  cleanup = dom.cleanup;
  const Arrows = (await import('./NavigationArrows.svelte')).default;
  dom.render(Arrows, {});
  await dom.settle();
  const back = dom.query<HTMLButtonElement>('button[aria-label="Page précédente"]');
  const forward = dom.query<HTMLButtonElement>('button[aria-label="Page suivante"]');
  const remove = async (id: string) => {
    objects = objects.filter((object) => object.id !== id);
    await workspaceStore.reloadAll();
    await dom.settle();
  };
  return { dom, workspaceStore, homeScreen, activeWorkspace, back, forward, remove };
}

describe('navigation arrows', () => {
  it('the bar is the window-drag region, not its buttons', async () => {
    const { back, forward } = await mountArrows();
    const bar = document.querySelector('.navigation')!;
    expect(bar.hasAttribute('data-window-drag')).toBe(true);
    expect(back.hasAttribute('data-window-drag') || forward.hasAttribute('data-window-drag')).toBe(false);
    expect(back.title).toBe('Page précédente');
    expect(forward.title).toBe('Page suivante');
  });

  it('goes back and forth across the home, an object, a whiteboard and the trash, skipping a deleted object', async () => {
    const { dom, workspaceStore, homeScreen, back, forward, remove } = await mountArrows();
    expect(back.disabled).toBe(true);
    workspaceStore.openObject('a');
    await dom.settle();
    workspaceStore.openWhiteboard('board');
    await dom.settle();
    workspaceStore.openObject('b');
    await dom.settle();
    workspaceStore.openTrash();
    await dom.settle();
    await dom.click(back);
    expect(workspaceStore.activeSurface).toEqual({ kind: 'object', id: 'b' });
    await remove('b');
    await dom.click(back);
    expect(workspaceStore.activeSurface).toEqual({ kind: 'whiteboard', id: 'board' });
    await dom.click(back);
    await dom.click(back);
    expect(homeScreen.open).toBe(true);
    expect(back.disabled).toBe(true);
    await dom.click(forward);
    expect(homeScreen.open).toBe(false);
    expect(workspaceStore.activeSurface).toEqual({ kind: 'object', id: 'a' });
    await dom.click(forward);
    await dom.click(forward);
    expect(workspaceStore.activeSurface).toEqual({ kind: 'trash' });
    expect(forward.disabled).toBe(true);
  });

  it('a workspace switch empties the history', async () => {
    const { dom, workspaceStore, activeWorkspace, back } = await mountArrows();
    workspaceStore.openObject('a');
    await dom.settle();
    expect(back.disabled).toBe(false);
    activeWorkspace.markReady('other');
    await dom.settle();
    expect(back.disabled).toBe(true);
  });
});
