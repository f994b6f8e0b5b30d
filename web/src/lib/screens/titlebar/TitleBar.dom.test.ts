import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { homeScreen } from '$lib/stores/home.svelte';
import { layoutStore } from '$lib/stores/layout.svelte';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { cleanup, click, press, query, render, settle } from '$lib/ui/testing/dom';
import { pageWorld, resetPage, type PageObject } from '../testing/page-world';
import TitleBar from './TitleBar.svelte';

afterEach(() => {
  cleanup();
  resetPage();
  vi.restoreAllMocks();
  document.documentElement.removeAttribute('data-platform');
});

const tabs = () => [...document.querySelectorAll<HTMLElement>('.tabs-scroll [role="tab"]')];
const strip = () =>
  tabs().map((tab) => {
    const marks = ['active', 'dragging', 'drop-before', 'drop-after'].filter((mark) => tab.classList.contains(mark));
    return [tab.querySelector('.tab-label')?.textContent, tab.getAttribute('aria-selected'), ...marks].join(' ');
  });

async function openTabs(ids: string[], objects?: PageObject[]) {
  const world = await pageWorld(objects);
  for (const id of ids) workspaceStore.openObject(id, { inNewTab: true });
  const view = render(TitleBar, {});
  await settle();
  return { ...world, view };
}

function drag(type: string, target: Element, clientX = 0): Event {
  const event = new Event(type, { bubbles: true, cancelable: true });
  const data = new Map<string, string>();
  Object.defineProperty(event, 'clientX', { value: clientX });
  Object.defineProperty(event, 'dataTransfer', {
    value: { effectAllowed: '', dropEffect: '', setData: (kind: string, text: string) => data.set(kind, text), data }
  });
  target.dispatchEvent(event);
  flushSync();
  return event;
}

/** Each tab 100 px wide, side by side from x = 0. */
function layOut() {
  tabs().forEach((tab, index) => {
    tab.getBoundingClientRect = () => ({ left: index * 100, width: 100, top: 0, bottom: 30, right: index * 100 + 100, height: 30, x: 0, y: 0, toJSON: () => ({}) });
  });
}

describe('tabs', () => {
  it('marks the active tab and selects it; with the home shown no tab is selected', async () => {
    await openTabs(['a', 'w']);
    homeScreen.show();
    await settle();
    expect(strip()).toEqual(['Alpha false', 'Tableau false']);
    expect(query('.home-btn').classList.contains('active')).toBe(true);
    await click(tabs()[1]);
    expect(homeScreen.open).toBe(false);
    expect(strip()).toEqual(['Alpha false', 'Tableau true active']);
    expect(tabs()[1].querySelector('.tab-icon svg')).not.toBeNull();
    expect(tabs()[0].querySelector('.tab-icon')).toBeNull();
    await click(query('.home-btn'));
    expect(strip()).toEqual(['Alpha false', 'Tableau false']);
  });

  it("names a Type's screen in the tab that stands for it, never with an object's tab", async () => {
    const type = { id: 't-livre', name: 'Livre', plural_name: 'Livres', icon: null, color: null, is_built_in: false, position: 0, created_at: 1, updated_at: 1, created_by: null, description: '' };
    await pageWorld(undefined, { list_object_types: () => [type], list_objects_by_type: () => [], list_property_values_by_type: () => [], list_relations_resolved_by_type: () => [], list_all_property_definitions: () => [] });
    activeWorkspace.markReady('ws-1');
    await objectTypeStore.load();
    workspaceStore.openObject('a', { inNewTab: true });
    render(TitleBar, {});
    await settle();
    workspaceStore.openObjectType('t-livre');
    await settle();
    expect(strip()).toEqual(['Alpha false', 'Livre true active']);
    expect(query('[data-type-tab="t-livre"]').title).toBe('Livre');
    // Going back to the object's tab leaves no tab behind for the Type.
    await click(tabs()[0]);
    expect(strip()).toEqual(['Alpha true active']);
    // A Type not read yet (a link followed at the start) has a tab too, untitled until it is.
    workspaceStore.openObjectType('t-inconnu');
    await settle();
    expect(strip()).toEqual(['Alpha false', 'Sans titre true active']);
  });

  it('brings the tab switched to into view, and a wheel turn scrolls a strip that overflows', async () => {
    const shown: string[] = [];
    vi.spyOn(HTMLElement.prototype, 'scrollIntoView').mockImplementation(function (this: HTMLElement) {
      shown.push(this.dataset.tabId ?? '');
    });
    await openTabs(['a', 'b', 'c']);
    shown.length = 0;
    await click(tabs()[0]);
    expect(shown).toEqual(['a']);
    const scroller = query<HTMLElement>('.tabs-scroll');
    const wheel = (deltaY: number, deltaX = 0) => {
      const event = new WheelEvent('wheel', { deltaY, deltaX, bubbles: true, cancelable: true });
      scroller.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(wheel(100)).toBe(false); // nothing to scroll yet
    Object.defineProperty(scroller, 'scrollWidth', { value: 900, configurable: true });
    Object.defineProperty(scroller, 'clientWidth', { value: 300, configurable: true });
    expect([wheel(100), scroller.scrollLeft]).toEqual([true, 100]);
    expect(wheel(0, 40)).toBe(false); // a sideways gesture scrolls by itself
  });

  it('Enter activates the focused tab; the close button closes without activating', async () => {
    await openTabs(['a', 'b', 'c']);
    await press(tabs()[1], 'Enter');
    expect(workspaceStore.activeSurface).toEqual({ kind: 'object', id: 'b' });
    await click(tabs()[0].querySelector('.close-btn')!);
    expect(strip()).toEqual(['Beta true active', 'Gamma false']);
  });

  it('a blank name reads "Sans titre", in the label, the title and the close button', async () => {
    await openTabs(['a'], [{ id: 'a', name: '   ' }]);
    const tab = tabs()[0];
    expect(tab.querySelector('.tab-label')?.textContent).toBe('Sans titre');
    expect(tab.title).toBe('Sans titre');
    expect(tab.querySelector('.close-btn')?.getAttribute('aria-label')).toBe("Fermer l'onglet Sans titre");
  });

  it('a tab name is text, never markup', async () => {
    await openTabs(['a'], [{ id: 'a', name: '<img src=x onerror=alert(1)>' }]);
    expect(tabs()[0].querySelector('img')).toBeNull();
    expect(tabs()[0].querySelector('.tab-label')?.textContent).toBe('<img src=x onerror=alert(1)>');
  });

  it('dragging A over the right half of C drops it after C', async () => {
    await openTabs(['a', 'b', 'c']);
    layOut();
    const start = drag('dragstart', tabs()[0]);
    expect((start as unknown as { dataTransfer: { data: Map<string, string>; effectAllowed: string } }).dataTransfer.data.get('text/plain')).toBe('a');
    const over = drag('dragover', tabs()[2], 260);
    expect(over.defaultPrevented).toBe(true);
    expect(strip()).toEqual(['Alpha false dragging', 'Beta false', 'Gamma true active drop-after']);
    drag('drop', tabs()[2], 260);
    expect(strip()).toEqual(['Beta false', 'Gamma true active', 'Alpha false']);
  });

  it('dropping A on the left half of B changes nothing; over the filler it goes last', async () => {
    await openTabs(['a', 'b', 'c']);
    layOut();
    drag('dragstart', tabs()[0]);
    drag('dragover', tabs()[1], 120);
    expect(strip()[1]).toBe('Beta false drop-before');
    drag('drop', tabs()[1], 120);
    expect(strip()).toEqual(['Alpha false', 'Beta false', 'Gamma true active']);
    drag('dragstart', tabs()[0]);
    drag('dragover', query('.tabs-filler'));
    drag('drop', query('.tabs-filler'));
    expect(strip().map((line) => line.split(' ')[0])).toEqual(['Beta', 'Gamma', 'Alpha']);
  });

  it('a drag over the strip without a dragged tab is left to others; drag end clears the marks', async () => {
    await openTabs(['a', 'b']);
    layOut();
    expect(drag('dragover', tabs()[1], 150).defaultPrevented).toBe(false);
    expect(drag('dragover', query('.tabs-filler')).defaultPrevented).toBe(false);
    drag('dragstart', tabs()[0]);
    drag('dragover', tabs()[1], 150);
    drag('dragend', tabs()[0]);
    expect(strip()).toEqual(['Alpha false', 'Beta true active']);
  });
});

describe('the bar', () => {
  it.each([
    ['ws-1', 'Mon espace'],
    ['ws-2', 'Sans titre']
  ])('shows the open workspace %s as "%s", hidden with the sidebar', async (id, name) => {
    await pageWorld();
    activeWorkspace.markReady(id);
    render(TitleBar, {});
    await settle();
    expect(query('.workspace-zone .workspace-name').textContent).toBe(name);
    expect(query('.workspace-zone').classList.contains('sidebar-open')).toBe(true);
    layoutStore.toggleSidebar();
    await settle();
    expect(query('.workspace-zone').classList.contains('sidebar-open')).toBe(false);
  });

  it('marks its empty parts as drag regions, never its buttons or tabs', async () => {
    await openTabs(['a']);
    const marked = [...document.querySelectorAll('[data-window-drag]')].map((element) => element.className.split(' ')[0]);
    expect(marked).toEqual(expect.arrayContaining(['titlebar', 'workspace-zone', 'tabs-zone', 'tabs-scroll', 'tabs-filler', 'window-zone']));
    expect(document.querySelector('button[data-window-drag], [role="tab"][data-window-drag]')).toBeNull();
    expect(query('header.titlebar').hasAttribute('data-no-print')).toBe(true);
  });

  it('on Linux: the platform is written, the buttons show their stand-in characters and act', async () => {
    const { sent, fake } = await openTabs([]);
    expect(document.documentElement.getAttribute('data-platform')).toBe('linux');
    const buttons = [...document.querySelectorAll<HTMLButtonElement>('.window-controls button.control')];
    expect(buttons.map((button) => `${button.getAttribute('aria-label')} ${button.querySelector('.fallback')?.textContent}`)).toEqual([
      'Réduire –', 'Agrandir □', 'Fermer ✕'
    ]);
    expect(sent('plugin:window|is_maximized')).toHaveLength(1);
    for (const button of buttons) await click(button);
    expect(fake.calls.map((call) => call.command).filter((name) => /minimize|toggle_maximize|\|close/.test(name))).toEqual([
      'plugin:window|minimize', 'plugin:window|toggle_maximize', 'plugin:window|close'
    ]);
  });

  it('asks again after every resize and shows the restore button when maximised', async () => {
    let maximized = false;
    const { fake, sent } = await pageWorld(undefined, { 'plugin:window|is_maximized': () => maximized });
    render(TitleBar, {});
    await settle();
    maximized = true;
    fake.emit('window-resized', { maximized: true });
    await settle();
    expect(sent('plugin:window|is_maximized')).toHaveLength(2);
    const restore = document.querySelectorAll<HTMLButtonElement>('.window-controls button.control')[1];
    expect([restore.title, restore.querySelector('.fallback')?.textContent]).toEqual(['Niveau inférieur', '❐']);
  });

  it('on macOS draws no window buttons', async () => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)');
    await openTabs([]);
    expect(document.querySelector('.window-controls')).toBeNull();
    expect(query('.workspace-zone').classList.contains('macos')).toBe(true);
    expect(document.documentElement.getAttribute('data-platform')).toBe('macos');
  });
});
