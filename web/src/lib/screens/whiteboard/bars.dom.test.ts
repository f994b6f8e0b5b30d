import { afterEach, describe, expect, it, vi } from 'vitest';

type Handler = (payload: any) => unknown;

let cleanup: (() => void) | null = null;

afterEach(() => {
  cleanup?.();
  cleanup = null;
  localStorage.clear();
  vi.restoreAllMocks();
});

// The stores talk to a table of fake commands; each test gets fresh modules.
async function world(prefs: Record<string, unknown> = {}, table: Record<string, Handler> = {}) {
  vi.resetModules();
  const bridge = await import('$lib/api/bridge');
  const fake = bridge.tableTransport({
    get_preferences: () => ({ profile: { name: 'Marie', username: 'marie', email: '' }, theme: 'default', ...prefs }),
    save_preferences: () => null,
    get_profile: () => ({ id: 'p-1', name: 'Marie', email: '' }),
    ...table
  });
  bridge.setTransport(fake);
  const { preferencesStore } = await import('$lib/stores/preferences.svelte');
  await preferencesStore.load();
  const { layoutStore } = await import('$lib/stores/layout.svelte');
  const dom = await import('$lib/ui/testing/dom');
  cleanup = dom.cleanup;
  fake.calls.length = 0;
  const saved = () => fake.calls.filter((call) => call.command === 'save_preferences').map((call) => (call.payload as { prefs: any }).prefs);
  return { dom, fake, saved, layoutStore, preferencesStore };
}

const byLabel = (label: string) => document.querySelector<HTMLElement>(`[aria-label="${label}"]`);
const menuLabels = () => [...document.querySelectorAll('[role="menuitem"] .label')].map((el) => el.textContent);

describe('the header', () => {
  it('an editor gets the name field; a viewer the name and "Lecture seule", with the same options', async () => {
    const { dom } = await world();
    const Header = (await import('./WhiteboardHeader.svelte')).default;
    dom.render(Header, { name: 'Atelier', titleValue: 'Atelier' });
    await dom.settle();
    expect(dom.query<HTMLInputElement>('.wb-name-input').value).toBe('Atelier');
    expect(dom.query<HTMLInputElement>('.wb-name-input').placeholder).toBe('Nouveau whiteboard');
    expect(document.querySelector('.wb-ro')).toBeNull();
    dom.cleanup();

    dom.render(Header, { name: 'Atelier', readonly: true, onToggleFramesPanel: () => {} });
    await dom.settle();
    expect(document.querySelector('.wb-name-input')).toBeNull();
    expect(dom.query('.wb-name').textContent).toBe('Atelier');
    expect(dom.query('.wb-ro').textContent).toBe('Lecture seule');
    await dom.click(byLabel('Options du whiteboard')!);
    expect(byLabel('Options du whiteboard')!.getAttribute('aria-expanded')).toBe('true');
    expect(menuLabels()).toEqual(['Molette : déplacer la vue', 'Molette : zoomer', 'Panneau des frames']);
  });

  it('the sidebar button says what it will do', async () => {
    const { dom, layoutStore } = await world();
    const Header = (await import('./WhiteboardHeader.svelte')).default;
    dom.render(Header, { name: 'Atelier' });
    await dom.settle();
    const button = dom.query('.wb-header-button');
    expect(button.getAttribute('aria-label')).toBe('Masquer la barre latérale');
    expect(button.title).toBe('Masquer la sidebar (Ctrl+Tab)');
    await dom.click(button);
    expect(layoutStore.sidebarCollapsed).toBe(true);
    expect(button.getAttribute('aria-label')).toBe('Afficher la barre latérale');
  });
});

describe('the options menu', () => {
  it('saves the wheel mode only when it changes, and closes on a choice', async () => {
    const { dom, saved } = await world({ whiteboard_wheel_zoom: false });
    const Menu = (await import('./WhiteboardOptionsMenu.svelte')).default;
    const onToggleFramesPanel = vi.fn();
    dom.render(Menu, { framesPanelOpen: true, onToggleFramesPanel });
    await dom.settle();
    const open = async () => dom.click(byLabel('Options du whiteboard')!);
    const choose = async (label: string) => {
      const item = [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')].find((el) => el.querySelector('.label')?.textContent === label)!;
      await dom.click(item);
      for (let i = 0; i < 3; i++) await dom.settle();
    };
    await open();
    const checks = [...document.querySelectorAll('[role="menuitem"]')].map((el) => el.querySelector('.icon')?.textContent ?? '');
    expect(checks).toEqual(['✓', '', '✓']);
    await choose('Molette : déplacer la vue');
    expect(saved()).toEqual([]);
    expect(document.querySelector('[role="menuitem"]')).toBeNull();
    await open();
    await choose('Molette : zoomer');
    expect(saved().map((prefs) => prefs.whiteboard_wheel_zoom)).toEqual([true]);
    await open();
    await choose('Panneau des frames');
    expect(onToggleFramesPanel).toHaveBeenCalledTimes(1);
  });
});

describe('the panel bubble', () => {
  it('presents and toggles the side panel, its button active while it is open', async () => {
    const { dom, layoutStore } = await world();
    const Bubble = (await import('./WhiteboardPanelBubble.svelte')).default;
    const onPresent = vi.fn();
    dom.render(Bubble, { onPresent });
    await dom.settle();
    await dom.click(byLabel('Lancer la présentation')!);
    expect(onPresent).toHaveBeenCalledTimes(1);
    await dom.click(byLabel('Afficher le panneau latéral')!);
    expect(layoutStore.panelOpen).toBe(true);
    expect(byLabel('Masquer le panneau latéral')!.classList.contains('active')).toBe(true);
  });
});

describe('the tool dock', () => {
  it('picks tools, remembers a shape from the grid, and Escape closes the grid and nothing else', async () => {
    const { dom } = await world();
    localStorage.setItem('ombrel.wb.lastShape', 'not-a-shape');
    const Dock = (await import('./WhiteboardDock.svelte')).default;
    dom.render(Dock, {});
    await dom.settle();
    const shapeButton = () => document.querySelector<HTMLElement>('.wb-tool[title^="Forme"]')!;
    expect(shapeButton().title).toMatch(/^Forme : Rectangle/);
    await dom.click(byLabel('Toutes les formes')!);
    expect(byLabel('Toutes les formes')!.getAttribute('aria-expanded')).toBe('true');
    const outside = vi.fn();
    window.addEventListener('keydown', outside);
    await dom.press(document.body, 'Escape');
    window.removeEventListener('keydown', outside);
    expect(outside).not.toHaveBeenCalled();
    expect(document.querySelector('.shape-grid')).toBeNull();
    await dom.click(byLabel('Toutes les formes')!);
    await dom.click(byLabel('Étoile')!);
    expect(document.querySelector('.shape-grid')).toBeNull();
    expect(localStorage.getItem('ombrel.wb.lastShape')).toBe('star');
    expect(shapeButton().getAttribute('aria-pressed')).toBe('true');
    // The more-elements menu ends with "Média", which hands over to the screen's file chooser and closes.
    await dom.click(byLabel("Plus d'éléments")!);
    expect([...document.querySelectorAll('.more-item span')].map((el) => el.textContent)).toEqual(['Connecteur (A)', 'Carte mentale', 'Tableau', 'Média']);
    // Each drawn with a drawing of its own.
    const drawings = [...document.querySelectorAll('.more-item')].map((item) => item.querySelector('svg')?.innerHTML ?? '');
    expect([drawings.filter((drawing) => drawing === '').length, new Set(drawings).size]).toEqual([0, 4]);
  });

  it('each tool button draws a drawing of its own', async () => {
    const { dom } = await world();
    localStorage.setItem('ombrel.wb.lastShape', 'star');
    const Dock = (await import('./WhiteboardDock.svelte')).default;
    dom.render(Dock, {});
    await dom.settle();
    const tools = [...document.querySelectorAll<HTMLElement>('.wb-tool[aria-pressed]:not(.wb-chevron)')];
    expect(tools.length).toBeGreaterThan(3);
    const drawings = tools.map((button) => button.querySelector('svg')?.outerHTML ?? '');
    expect(new Set(drawings).size).toBe(tools.length);
  });

  it('the mind map and the table of the more-elements menu are dragged out as their own kinds', async () => {
    const { dom } = await world();
    const Dock = (await import('./WhiteboardDock.svelte')).default;
    dom.render(Dock, { onMedia: vi.fn() });
    await dom.settle();
    await dom.click(byLabel("Plus d'éléments")!);
    const dragged = [...document.querySelectorAll<HTMLElement>('.more-item[draggable="true"]')].map((item) => {
      const data = new Map<string, string>();
      const event = new Event('dragstart', { bubbles: true });
      Object.defineProperty(event, 'dataTransfer', { value: { setData: (type: string, value: string) => data.set(type, value), effectAllowed: '' } });
      item.dispatchEvent(event);
      return [item.textContent?.trim(), [...data.values()]];
    });
    expect(dragged).toEqual([['Carte mentale', ['mindmap']], ['Tableau', ['table']]]);
  });

  it('"Média" calls the screen\'s file chooser and closes the menu', async () => {
    const { dom } = await world();
    const Dock = (await import('./WhiteboardDock.svelte')).default;
    const onMedia = vi.fn();
    dom.render(Dock, { onMedia });
    await dom.settle();
    await dom.click(byLabel("Plus d'éléments")!);
    const media = [...document.querySelectorAll<HTMLElement>('.more-item')].find((el) => el.textContent?.trim() === 'Média')!;
    await dom.click(media);
    expect(onMedia).toHaveBeenCalledOnce();
    expect(document.querySelector('.more-item')).toBeNull();
  });
});
