// The board screen as a user meets it: its bars (zoom, dock, pill, header,
// search, menu), what is dropped or wheeled over it, presence, the name
// field, frames, cards, links and export; each through the screen, its real
// bars and the board's controller.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CommandHandler } from '$lib/api/bridge';
import { setLocalServerDown } from '$lib/content/local-server.svelte';
import { preferencesStore } from '$lib/stores/preferences.svelte';
import { DROP_NODE_EVENT, OBJECT_DRAG_TYPE } from '$lib/ui/drag';
import { settle } from '$lib/ui/testing/dom';
import { dismissToast, toastStore } from '$lib/ui/toasts.svelte';
import { WhiteboardController } from '$lib/whiteboard/controller/controller';
import { inputOf } from '$lib/whiteboard/controller/input';
import { PointerDriver } from '$lib/whiteboard/controller/testing/pointer';
import { boardElements, insertElement } from '$lib/whiteboard/model/document';
import { boardScreenWorld, fakeSession } from '../testing/board-screen';
import { defaultObjects, objectCommands } from '../testing/page-world';

const world = boardScreenWorld();

// Views jump to their target: no animation to run through.
let matchMedia: typeof globalThis.matchMedia;
beforeEach(() => {
  matchMedia = globalThis.matchMedia;
  globalThis.matchMedia = ((query: string) => ({ matches: query === '(prefers-reduced-motion: reduce)' })) as unknown as typeof globalThis.matchMedia;
});
afterEach(() => {
  globalThis.matchMedia = matchMedia;
  setLocalServerDown(false);
  for (const toast of toastStore.toasts) dismissToast(toast.id);
});

const note = (id: string, x: number, y: number, text = '') => ({ id, type: 'note', x, y, width: 100, height: 80, text });

/** The board with these elements; `readonly` opens it only read (the program's server down). */
async function openBoard(elements: Record<string, unknown>[], readonly = false, table: Record<string, CommandHandler> = {}, before: () => unknown = () => {}) {
  const made = vi.spyOn(WhiteboardController.prototype, 'setWheelZoom');
  const session = fakeSession(true, (doc) => {
    for (const element of elements) insertElement(doc, element as never, 'seed');
  });
  await world.open(
    session,
    async () => {
      setLocalServerDown(readonly);
      await before();
    },
    // Presenting asks whether the window fills the screen.
    { 'plugin:window|is_fullscreen': () => false, 'plugin:window|set_fullscreen': () => null, ...table }
  );
  const controller = made.mock.contexts[0] as WhiteboardController;
  return { controller, session, elements: boardElements(session.doc) };
}

// The effects, then the frames they asked for (the view's report comes with its frame).
const settled = async (times = 3) => {
  for (let i = 0; i < times; i++) {
    await settle();
    world.frames().flushAll();
  }
};
const byLabel = (label: string) => document.querySelector<HTMLElement>(`[aria-label="${label}"]`);
const menuItem = (label: string) =>
  [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')].find((item) => item.querySelector('.label')?.textContent?.trim() === label || item.textContent?.trim() === label);

describe('the zoom bar', () => {
  it.each([
    { press: 'Zoom avant', scale: 1.5 },
    { press: 'Zoom arrière', scale: 0.75 },
    { press: '200 %', scale: 2 },
    { press: '50 %', scale: 0.5 }
  ])('« $press » from 100 % shows $scale', async ({ press, scale }) => {
    const { controller } = await openBoard([note('a', 0, 0)]);
    controller.setViewport({ x: 0, y: 0, scale: 1 });
    await settled();
    if (press.endsWith('%')) {
      document.querySelector<HTMLElement>('.wb-zoom-percent')!.click();
      await settled();
      menuItem(press)!.click();
    } else byLabel(press)!.click();
    await settled();
    expect(controller.scale).toBeCloseTo(scale, 6);
    expect(document.querySelector('.wb-zoom-percent')?.textContent?.trim()).toBe(`${Math.round(scale * 100)} %`);
  });

  it('« Tout voir » and « Revenir au contenu » frame the content, « Zoomer sur la sélection » the selection once there is one', async () => {
    const { controller } = await openBoard([note('a', 0, 0), note('b', 2000, 0)]);
    const fitted = controller.getViewport();
    // Far from the content: the button to come back shows.
    controller.setViewport({ x: 90_000, y: 90_000, scale: 1 });
    await settled();
    const back = document.querySelector<HTMLElement>('.wb-back-to-content');
    expect(back?.textContent).toBe('Revenir au contenu');
    back!.click();
    await settled();
    expect(controller.getViewport()).toEqual(fitted);
    expect(document.querySelector('.wb-back-to-content')).toBeNull();

    controller.setViewport({ x: 0, y: 0, scale: 3 });
    byLabel('Tout voir')!.click();
    await settled();
    expect(controller.getViewport()).toEqual(fitted);

    const selectionItem = async () => {
      document.querySelector<HTMLElement>('.wb-zoom-percent')!.click();
      await settled();
      return menuItem('Zoomer sur la sélection') as HTMLButtonElement;
    };
    expect((await selectionItem()).disabled).toBe(true);
    document.querySelector<HTMLElement>('.wb-zoom-percent')!.click();
    controller.selectIds(['b']);
    await settled();
    const item = await selectionItem();
    expect(item.disabled).toBe(false);
    item.click();
    await settled();
    expect(controller.getViewport().scale).toBeGreaterThan(fitted.scale);
    const centre = controller.clientToScene(400, 300);
    expect([Math.round(centre.x), Math.round(centre.y)]).toEqual([2050, 40]);
  });
});

/** A right click at this point of the stage, as the page sends it; whether the page's own menu was kept off. */
function rightClick(at = { x: 700, y: 500 }): boolean {
  const event = new MouseEvent('contextmenu', { clientX: at.x, clientY: at.y, button: 2, bubbles: true, cancelable: true });
  document.querySelector('.wb-stage')!.dispatchEvent(event);
  return event.defaultPrevented;
}
const menuLabels = () => [...document.querySelectorAll('.wb-ctx:not(.wb-ctx-sub) [role="menuitem"] .label')].map((label) => label.textContent);

describe("the board's right-click menu", () => {
  it.each([
    { board: 'an editable board', readonly: false, opened: true },
    // A reader gets a menu only over a link, an object or a frame.
    { board: 'a board only read', readonly: true, opened: false }
  ])('on the empty part of $board, opens: $opened', async ({ readonly, opened }) => {
    await openBoard([note('a', 0, 0)], readonly);
    expect(rightClick()).toBe(opened);
    await settled();
    expect(menuLabels().includes('Tout sélectionner')).toBe(opened);
  });

  it('runs the chosen item on the selection and gives the focus back to the canvas that had it', async () => {
    const { controller, elements } = await openBoard([note('a', 0, 0), note('b', 300, 0)]);
    const canvas = document.querySelector<HTMLElement>('.wb-canvas')!;
    controller.selectIds(['a']);
    canvas.focus();
    await settled();
    expect(rightClick()).toBe(true);
    await settled();
    expect(menuLabels()).toContain('Supprimer');
    // A press on an item gives it the focus, as in a browser.
    const item = menuItem('Supprimer')!;
    item.focus();
    expect(document.activeElement).toBe(item);
    item.click();
    await settled();
    expect([...elements.keys()]).toEqual(['b']);
    expect(document.querySelector('.wb-ctx')).toBeNull();
    expect(document.activeElement).toBe(canvas);
  });

  it('from the empty board, selects everything, and closed with Escape leaves the focus where the canvas had none', async () => {
    const { controller } = await openBoard([note('a', 0, 0), note('b', 300, 0)]);
    rightClick();
    await settled();
    menuItem('Tout sélectionner')!.click();
    await settled();
    expect([...controller.selection.ids].sort()).toEqual(['a', 'b']);
    const field = document.querySelector<HTMLInputElement>('.wb-name-input')!;
    field.focus();
    rightClick();
    await settled();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    await settled();
    expect(document.querySelector('.wb-ctx')).toBeNull();
    expect(document.activeElement).not.toBe(document.querySelector('.wb-canvas'));
  });

  it.each([
    ['the menu', 'Aligner à gauche', 'alignSelection', 'left'],
    ['the menu', 'Répartir horizontalement', 'distributeSelection', 'h'],
    ['the pill', 'Aligner à gauche', 'alignSelection', 'left'],
    ['the pill', 'Répartir verticalement', 'distributeSelection', 'v']
  ] as const)('« %2$s » of %1$s reaches the board', async (from, label, method, id) => {
    const { controller } = await openBoard([note('a', 0, 0), note('b', 300, 50), note('c', 700, 100)]);
    const called = vi.spyOn(WhiteboardController.prototype, method);
    controller.selectIds(['a', 'b', 'c']);
    await settled();
    if (from === 'the menu') {
      rightClick({ x: 5, y: 590 });
      await settled();
      document.querySelector<HTMLElement>(`.wb-ctx-align [aria-label="${label}"]`)!.click();
    } else {
      document.querySelector<HTMLElement>('.wb-pill [aria-label="Alignement et répartition"]')!.click();
      await settled();
      document.querySelector<HTMLElement>(`.wb-panel-pop [aria-label="${label}"]`)!.click();
    }
    expect(called).toHaveBeenCalledWith(id);
  });

  it('« Exporter le tableau en PNG… » opens the export dialog of the whole board', async () => {
    await openBoard([note('a', 0, 0)]);
    rightClick();
    await settled();
    menuItem('Exporter le tableau en PNG…')!.click();
    await settled();
    expect(document.querySelector('.wb-export')).not.toBeNull();
  });
});

/** What a drag carries, as the page's drag data holds it. */
function carried(data: Record<string, string>, files: File[] = []) {
  const store = { ...data };
  return {
    get types() {
      return [...Object.keys(store), ...(files.length > 0 ? ['Files'] : [])];
    },
    files,
    dropEffect: 'none',
    effectAllowed: 'all',
    setData: (type: string, value: string) => void (store[type] = value),
    getData: (type: string) => store[type] ?? '',
    setDragImage: () => {}
  };
}
function dragEvent(type: string, dataTransfer: unknown, at = { x: 400, y: 300 }): Event {
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.assign(event, { clientX: at.x, clientY: at.y });
  Object.defineProperty(event, 'dataTransfer', { value: dataTransfer });
  return event;
}

describe('what is dragged onto the board', () => {
  it.each([
    { what: 'the note of the dock', readonly: false, made: ['note'] },
    { what: 'a page of the sidebar', readonly: false, made: ['card'] },
    { what: 'something else', readonly: false, made: [] },
    { what: 'the note of the dock', readonly: true, made: [] },
    { what: 'a page of the sidebar', readonly: true, made: [] }
  ])('$what, on a board read only: $readonly, makes $made', async ({ what, readonly, made }) => {
    const { elements } = await openBoard([note('a', 0, 0)], readonly);
    const before = new Set(elements.keys());
    const data = carried(what === 'a page of the sidebar' ? { [OBJECT_DRAG_TYPE]: 'page-1' } : what === 'something else' ? { 'text/plain': 'mot' } : {});
    if (what === 'the note of the dock' && !readonly) {
      // Taken from the dock as the user drags its button.
      const button = [...document.querySelectorAll<HTMLElement>('.wb-dock [draggable="true"]')].find((el) => el.getAttribute('aria-label')?.startsWith('Note'))!;
      button.dispatchEvent(dragEvent('dragstart', data));
    } else if (what === 'the note of the dock') data.setData('application/x-ombrel-wb', 'note');
    const canvas = document.querySelector('.wb-canvas')!;
    const over = dragEvent('dragover', data);
    canvas.dispatchEvent(over);
    const drop = dragEvent('drop', data);
    canvas.dispatchEvent(drop);
    await settled();
    const accepted = made.length > 0;
    expect([over.defaultPrevented, data.dropEffect, drop.defaultPrevented]).toEqual([accepted, accepted ? 'copy' : 'none', accepted]);
    const added = [...elements.keys()].filter((id) => !before.has(id)).map((id) => elements.get(id)!.get('type'));
    expect(added).toEqual(made);
  });

  it.each([false, true])('files dropped on a board read only: %s are inserted where they fall, or refused', async (readonly) => {
    const inserted = vi.spyOn(WhiteboardController.prototype, 'insertMediaFiles').mockResolvedValue();
    await openBoard([], readonly);
    const file = new File(['x'], 'photo.png', { type: 'image/png' });
    const data = carried({}, [file]);
    const canvas = document.querySelector('.wb-canvas')!;
    const over = dragEvent('dragover', data);
    canvas.dispatchEvent(over);
    canvas.dispatchEvent(dragEvent('drop', data, { x: 250, y: 120 }));
    await settled();
    expect([over.defaultPrevented, inserted.mock.calls]).toEqual(readonly ? [false, []] : [true, [[[file], { x: 250, y: 120 }]]]);
  });

  it.each([false, true])('a sidebar row dropped by the pointer on a board read only: %s becomes a card there, or nothing', async (readonly) => {
    const { elements } = await openBoard([], readonly);
    const canvas = document.querySelector('.wb-canvas')!;
    canvas.dispatchEvent(new CustomEvent(DROP_NODE_EVENT, { detail: { id: 'page-1', clientX: 400, clientY: 300 } }));
    canvas.dispatchEvent(new CustomEvent(DROP_NODE_EVENT, { detail: { id: '', clientX: 400, clientY: 300 } }));
    await settled();
    expect([...elements.values()].map((element) => [element.get('type'), element.get('objectId')])).toEqual(readonly ? [] : [['card', 'page-1']]);
    // The board takes the keys again once the card is there.
    expect(document.activeElement === canvas).toBe(!readonly);
  });
});

describe('a wheel turn over the bars', () => {
  it.each([
    { over: 'the dock', selector: '.wb-dock', moves: true },
    { over: 'the zoom bar', selector: '.wb-zoom', moves: true },
    { over: 'an open list of the dock', selector: '.dock-pop', moves: false }
  ])('over $over moves the view: $moves', async ({ selector, moves }) => {
    const { controller } = await openBoard([note('a', 0, 0)]);
    if (selector === '.dock-pop') {
      byLabel("Plus d'éléments")!.click();
      await settled();
    }
    const before = controller.getViewport();
    const wheel = new WheelEvent('wheel', { deltaY: 120, bubbles: true, cancelable: true });
    document.querySelector(selector)!.dispatchEvent(wheel);
    await settled();
    expect(controller.getViewport().y !== before.y).toBe(moves);
    // A turn that moves the board scrolls nothing else, nor zooms the page; a list keeps its own.
    expect(wheel.defaultPrevented).toBe(moves);
  });
});

describe('presenting', () => {
  it('without a frame says so', async () => {
    await openBoard([note('a', 0, 0)]);
    byLabel('Options du whiteboard')!.click();
    await settled();
    menuItem('Présenter')!.click();
    await settled();
    expect(document.querySelector('.wb-present')).toBeNull();
    expect(toastStore.toasts.map((toast) => [toast.type, toast.message])).toEqual([['info', 'Aucune frame à présenter']]);
  });

  it('from the menu of a frame, gives the focus back to the canvas once it ends', async () => {
    const { controller } = await openBoard([{ id: 'f', type: 'frame', name: 'Sprint', x: 0, y: 0, width: 400, height: 300 }]);
    const pause = vi.spyOn(WhiteboardController.prototype, 'pauseVideos');
    const canvas = document.querySelector<HTMLElement>('.wb-canvas')!;
    controller.selectIds(['f']);
    canvas.focus();
    await settled();
    rightClick({ x: 5, y: 590 });
    await settled();
    menuItem('Présenter à partir d’ici')!.click();
    await settled();
    expect(document.querySelector('.wb-present')).not.toBeNull();
    expect(pause).toHaveBeenCalledOnce();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    await settled();
    expect(document.querySelector('.wb-present')).toBeNull();
    expect(document.activeElement).toBe(canvas);
  });
});

const dockButton = (name: string) => [...document.querySelectorAll<HTMLElement>('.wb-dock .wb-tool')].find((button) => button.getAttribute('aria-label')?.startsWith(name))!;
const optionsItem = async (label: string) => {
  byLabel('Options du whiteboard')!.click();
  await settled();
  menuItem(label)!.click();
  await settled();
};

describe('the tools', () => {
  it("a tool chosen in the dock is the board's, and one chosen by its key shows in the dock", async () => {
    const { controller } = await openBoard([note('a', 0, 0)]);
    dockButton('Stylo').click();
    await settled();
    expect(controller.tool).toBe('pen');
    // The pen's own modes, in the pill shown over the dock.
    document.querySelector<HTMLElement>('.wb-pill [aria-label="Surligneur"]')!.click();
    await settled();
    expect([controller.tool, dockButton('Stylo').getAttribute('aria-pressed')]).toEqual(['highlighter', 'true']);
    document.querySelector('.wb-canvas')!.dispatchEvent(new KeyboardEvent('keydown', { key: 'n', code: 'KeyN', bubbles: true, cancelable: true }));
    await settled();
    expect([controller.tool, dockButton('Note').getAttribute('aria-pressed'), dockButton('Stylo').getAttribute('aria-pressed')]).toEqual(['note', 'true', 'false']);
  });

  it("with nothing selected, the pill shows the tool's defaults and a change there is the next element's", async () => {
    const { controller } = await openBoard([note('a', 0, 0)]);
    const updated = vi.spyOn(WhiteboardController.prototype, 'updateSelected');
    // The selection tool has no defaults: no pill.
    expect(document.querySelector('.wb-pill')).toBeNull();
    dockButton('Stylo').click();
    await settled();
    const width = () => controller.getToolDescriptor('pen')?.strokeWidth;
    const before = width();
    document.querySelector<HTMLElement>('.wb-pill [aria-label="Épaisseur"]')!.click();
    await settled();
    document.querySelector<HTMLElement>('.wb-panel-pop .panel-option[aria-pressed="false"]')!.click();
    await settled();
    expect(updated).not.toHaveBeenCalled();
    expect(width()).not.toBe(before);
    // The pill shows what the tool now has.
    if (!document.querySelector('.wb-panel-pop')) document.querySelector<HTMLElement>('.wb-pill [aria-label="Épaisseur"]')!.click();
    await settled();
    const pressed = document.querySelector<HTMLElement>('.wb-panel-pop .panel-option[aria-pressed="true"]');
    expect(pressed?.getAttribute('aria-label')).toBe(`Épaisseur ${width()}`);
  });

  it.each([
    { preference: 'set before the board opens', before: true },
    { preference: 'chosen in the options menu', before: false }
  ])('the wheel zooms once « Molette : zoomer » is $preference', async ({ before }) => {
    let stored = { whiteboard_wheel_zoom: before };
    const { controller } = await openBoard(
      [note('a', 0, 0)],
      false,
      {
        get_preferences: () => stored,
        save_preferences: (payload) => void (stored = (payload as { preferences: typeof stored }).preferences ?? (payload as typeof stored))
      },
      () => preferencesStore.load()
    );
    if (!before) await optionsItem('Molette : zoomer');
    expect(preferencesStore.whiteboardWheelZoom).toBe(true);
    const was = controller.getViewport();
    // The test's document gives a wheel event no place: it is given one here.
    const turn = new WheelEvent('wheel', { deltaY: 120, bubbles: true, cancelable: true });
    Object.defineProperties(turn, { clientX: { value: 400 }, clientY: { value: 300 } });
    document.querySelector('.wb-dock')!.dispatchEvent(turn);
    await settled();
    expect(controller.getViewport().scale).toBeLessThan(was.scale);
    // The page's preference goes back to panning for the tests after this one.
    stored = { whiteboard_wheel_zoom: false };
    await preferencesStore.load();
  });
});

describe("the user's presence", () => {
  it('an unreadable profile still builds the board, and says nothing of it', async () => {
    const warned = vi.spyOn(console, 'warn');
    const { session } = await openBoard([note('a', 0, 0)], false, { get_profile: () => Promise.reject(new Error('profil illisible')) });
    const failures = warned.mock.calls.filter((call) => String(call[0]).startsWith('[whiteboard]'));
    expect([document.querySelector('.wb-dock') !== null, failures, session.provider.awareness.getLocalState()]).toEqual([
      true,
      [],
      { user: { name: 'Utilisateur' }, color: '#4a90d9' }
    ]);
  });

  it('a board closed while the profile is on its way tells nobody of the user', async () => {
    let answer: (profile: unknown) => void = () => {};
    const session = fakeSession(true);
    const screen = await world.open(session, () => {}, { get_profile: () => new Promise((resolve) => (answer = resolve)) });
    screen.destroy();
    answer({ id: 'p-1', name: 'Claire', color: '#112233' });
    await settled();
    expect(session.provider.awareness.getLocalState()).toEqual({});
  });
});

const searchInput = () => document.querySelector<HTMLInputElement>('.sb-input');
const count = () => document.querySelector('.sb-count')?.textContent;
async function searchFor(text: string) {
  const input = searchInput()!;
  input.value = text;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
  await settled();
}

describe("the board's search", () => {
  it('opened from the options menu, lights the hits on the board, steps through them, and takes the light off once closed', async () => {
    const highlight = vi.spyOn(WhiteboardController.prototype, 'setSearchHighlight');
    const focused = vi.spyOn(WhiteboardController.prototype, 'focusElement');
    await openBoard([note('a', 0, 0, 'Plan A'), note('b', 0, 400, 'Plan B'), note('c', 900, 0, 'Autre')]);
    await optionsItem('Rechercher');
    expect(document.activeElement).toBe(searchInput());
    await searchFor('plan');
    expect(count()).toBe('1 / 2');
    expect(highlight.mock.calls.at(-1)?.slice(0, 2)).toEqual([['a', 'b'], 'a']);
    byLabel('Résultat suivant')!.click();
    await settled();
    expect([count(), focused.mock.calls.at(-1)?.[0], highlight.mock.calls.at(-1)?.[1]]).toEqual(['2 / 2', 'b', 'b']);
    // Asked for again while it is open: the bar takes the focus back, its text selected.
    const canvas = document.querySelector<HTMLElement>('.wb-canvas')!;
    canvas.focus();
    await optionsItem('Rechercher');
    expect([document.activeElement === searchInput(), searchInput()!.selectionStart, searchInput()!.selectionEnd]).toEqual([true, 0, 4]);
    byLabel('Fermer la recherche')!.click();
    await settled();
    expect(searchInput()).toBeNull();
    expect(highlight.mock.calls.at(-1)?.slice(0, 2)).toEqual([[], null]);
  });

  it('a search sent to the open board shows in its bar and frames its first hit', async () => {
    const { workspaceStore } = await import('$lib/stores/workspace.svelte');
    const focused = vi.spyOn(WhiteboardController.prototype, 'focusElement');
    await openBoard([note('a', 0, 0, 'Plan A'), note('b', 3000, 400, 'Budget')]);
    workspaceStore.openWhiteboard('w', { searchQuery: 'budget' });
    await settled();
    expect([searchInput()?.value, count(), focused.mock.calls.map((call) => call[0])]).toEqual(['budget', '1 / 1', ['b']]);
    expect(workspaceStore.pendingWhiteboardFocus).toBeNull();
    // Another one, while the bar is open.
    workspaceStore.openWhiteboard('w', { searchQuery: 'plan' });
    await settled();
    expect([searchInput()?.value, count(), focused.mock.calls.at(-1)?.[0]]).toEqual(['plan', '1 / 1', 'a']);
  });

  it.each([
    // A card is found by the name of the object it shows.
    { what: 'a card by its object', query: 'beta', hits: '1 / 1' },
    // An untitled object's card by the title it shows.
    { what: 'a card of an untitled object', query: 'sans titre', hits: '1 / 1' },
    // A card of a deleted object is not found by what stands in for its name.
    { what: 'a card of a deleted object', query: 'introuvable', hits: 'Aucun résultat' },
    // What a folded branch hides is not found.
    { what: 'a folded branch of a mind map', query: 'caché', hits: 'Aucun résultat' }
  ])('finds $what: $hits', async ({ query, hits }) => {
    await openBoard(
      [
        { id: 'k', type: 'card', objectId: 'b', x: 0, y: 0, width: 240, height: 120 },
        { id: 'u', type: 'card', objectId: 'untitled', x: 300, y: 0, width: 240, height: 120 },
        { id: 'g', type: 'card', objectId: 'gone', x: 600, y: 0, width: 240, height: 120 },
        { id: 'r', type: 'shape', shape: 'rect', mindmapRoot: 'r', mindmapCollapsed: true, x: 0, y: 300, width: 160, height: 60, text: 'Idée' },
        { id: 'h', type: 'shape', shape: 'rect', mindmapRoot: 'r', mindmapParent: 'r', x: 300, y: 300, width: 160, height: 60, text: 'caché' },
        { id: 'l', type: 'connector', mindmap: true, from: 'r', to: 'h' }
      ],
      false,
      objectCommands([...defaultObjects, { id: 'untitled', name: '' }])
    );
    await optionsItem('Rechercher');
    await searchFor(query);
    expect(count()).toBe(hits);
  });
});

describe('what the board shows as it opens', () => {
  it.each([
    { board: 'an empty editable board', elements: [], readonly: false, hint: true },
    { board: 'a board with content', elements: [note('a', 0, 0)], readonly: false, hint: false },
    { board: 'an empty board only read', elements: [], readonly: true, hint: false }
  ])('$board: the hint $hint, no offline notice, a silent live region', async ({ elements, readonly, hint }) => {
    await openBoard(elements, readonly);
    expect([
      document.querySelector('.wb-empty-hint')?.textContent ?? null,
      document.querySelector('.wb-unavailable'),
      document.querySelector('.wb-sr-only')?.textContent
    ]).toEqual([hint ? 'Double-cliquez pour écrire, N pour une note' : null, null, '']);
    // The name field shows the board's name.
    if (!readonly) expect(document.querySelector<HTMLInputElement>('.wb-name-input')?.value).toBe('Tableau');
  });

  it('the hint goes once something is drawn, and the board says what is selected in its live region', async () => {
    const { controller } = await openBoard([]);
    expect(document.querySelector('.wb-empty-hint')).not.toBeNull();
    const id = controller.createElementAtClient('note', 400, 300);
    await settled();
    expect(document.querySelector('.wb-empty-hint')).toBeNull();
    // Told a moment after the selection settles.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      controller.selectIds([]);
      world.frames().flushAll();
      controller.selectIds([id]);
      world.frames().flushAll();
      vi.advanceTimersByTime(1000);
    } finally {
      vi.useRealTimers();
    }
    await settled();
    const told = document.querySelector('.wb-sr-only')?.textContent;
    expect([told, told === controller.describeElements([id])]).toEqual([expect.stringMatching(/./), true]);
  });

  it('while the board is on its way, its bars do nothing and tell of no failure', async () => {
    const failed = vi.fn();
    window.addEventListener('error', failed);
    try {
      await world.open(fakeSession(false));
      expect(document.querySelector('.wb-unavailable')).not.toBeNull();
      // No empty hint over the notice.
      expect(document.querySelector('.wb-empty-hint')).toBeNull();
      expect(rightClick()).toBe(false);
      for (const label of ['Présenter', 'Exporter en PNG…']) await optionsItem(label);
      for (const label of ['Zoom avant', 'Zoom arrière', 'Tout voir']) byLabel(label)!.click();
      document.querySelector<HTMLElement>('.wb-zoom-percent')!.click();
      await settled();
      menuItem('200 %')!.click();
      byLabel('Présenter')?.click();
      await settled();
      expect([document.querySelector('.wb-ctx'), document.querySelector('.wb-export'), document.querySelector('.wb-present'), toastStore.toasts, failed.mock.calls]).toEqual([null, null, null, [], []]);
    } finally {
      window.removeEventListener('error', failed);
    }
  });

  it('a board only read shows no + buttons under a selected table', async () => {
    const { emptyTableDocument } = await import('$lib/editor/schema/small');
    const { controller } = await openBoard([{ id: 't', type: 'table', x: 0, y: 0, width: 480, height: 120, tableJson: emptyTableDocument() }], true);
    controller.selectIds(['t']);
    await settled();
    expect(document.querySelector('.wb-table-add')).toBeNull();
  });
});

describe('the name field', () => {
  it('follows the name given elsewhere, except while it is edited, and keeps the keys typed in it', async () => {
    const { workspaceStore } = await import('$lib/stores/workspace.svelte');
    // The program keeps the names it is given.
    let name = 'Tableau';
    const entry = () => ({ id: 'w', name, entry_kind: 'object', parent_entry_id: null, position: 0, icon: null, object_type_id: 'whiteboard', is_template: false });
    const object = () => ({ id: 'w', object_type_id: 'whiteboard', name, icon: null, is_template: false, template_target_type_id: null, created_at: 1, updated_at: 1, created_by: 'p-1', updated_by: 'p-1' });
    await openBoard([], false, {
      rename_object: (payload) => void (name = (payload as { name: string }).name),
      list_tree_entries: () => [entry()],
      list_all_objects: () => [object()],
      get_object: () => object()
    });
    const field = document.querySelector<HTMLInputElement>('.wb-name-input')!;
    await workspaceStore.renameTreeEntry('w', 'Plan du lot');
    await settled();
    expect(field.value).toBe('Plan du lot');
    field.focus();
    field.dispatchEvent(new FocusEvent('focus'));
    field.value = 'Plan du';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    const key = new KeyboardEvent('keydown', { key: 'x', bubbles: true, cancelable: true });
    field.dispatchEvent(key);
    await workspaceStore.renameTreeEntry('w', 'Ailleurs');
    await settled();
    expect([field.value, document.activeElement === field, key.defaultPrevented]).toEqual(['Plan du', true, false]);
  });
});

describe('the PNG export', () => {
  it('« Exporter » saves the image under the board\'s name and says so; « Annuler » exports nothing', async () => {
    const rendered = vi.spyOn(WhiteboardController.prototype, 'exportPng').mockResolvedValue(new Blob([new Uint8Array([1, 2])], { type: 'image/png' }));
    const saved: unknown[] = [];
    await openBoard([note('a', 0, 0)], false, { save_png_file: (_bytes, headers) => (saved.push(decodeURIComponent(String(headers?.['x-file-name']))), '/images/Tableau.png') });
    await optionsItem('Exporter en PNG…');
    document.querySelector<HTMLElement>('.confirm-dialog .btn-cancel')!.click();
    await settled();
    expect([document.querySelector('.wb-export'), rendered.mock.calls.length]).toEqual([null, 0]);
    await optionsItem('Exporter en PNG…');
    document.querySelector<HTMLElement>('.confirm-dialog .btn-confirm')!.click();
    await settled(6);
    expect(document.querySelector('.wb-export')).toBeNull();
    expect(rendered.mock.calls[0][0]).toMatchObject({ scope: 'board', frameId: null });
    expect(saved).toEqual(['Tableau.png']);
    // Said for a while, with the file to show.
    expect(toastStore.toasts.map((toast) => [toast.type, toast.message, toast.persistent, toast.action?.label])).toEqual([['success', 'Image exportée', false, 'Afficher']]);
  });
});

describe('the clipboard from the menu', () => {
  it.each([
    { shell: 'takes it', refused: false, told: [['info', 'Copié']] },
    { shell: 'refuses it', refused: true, told: [['error', 'La copie a échoué']] }
  ])('« Copier » of a selected note, when the clipboard $shell, says $told', async ({ refused, told }) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    if (refused) vi.spyOn(navigator.clipboard, 'write').mockRejectedValue(new Error('presse-papiers indisponible'));
    const { controller } = await openBoard([note('a', 0, 0, 'Relire')]);
    controller.selectIds(['a']);
    await settled();
    rightClick();
    await settled();
    menuItem('Copier')!.click();
    await settled(4);
    expect(toastStore.toasts.map((toast) => [toast.type, toast.message])).toEqual(told);
  });

  it('« Annuler » of the menu, once something was deleted, brings it back', async () => {
    const { controller, elements } = await openBoard([note('a', 0, 0)]);
    rightClick();
    await settled();
    expect((menuItem('Annuler') as HTMLButtonElement).disabled).toBe(true);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    controller.selectIds(['a']);
    controller.deleteSelection();
    await settled();
    rightClick();
    await settled();
    const undo = menuItem('Annuler') as HTMLButtonElement;
    expect(undo.disabled).toBe(false);
    undo.click();
    await settled();
    expect([...elements.keys()]).toEqual(['a']);
  });
});

const frame = (id: string, name: string, x: number, y: number) => ({ id, type: 'frame', name, x, y, width: 400, height: 300 });

describe('frames', () => {
  it('a board opened on a frame shows it at once, selected, over the view it remembers', async () => {
    const { workspaceStore } = await import('$lib/stores/workspace.svelte');
    // Views move as they would for the user: animated.
    globalThis.matchMedia = ((_query: string) => ({ matches: false })) as unknown as typeof globalThis.matchMedia;
    localStorage.setItem('ombrel.wb.view.ws-1.w', JSON.stringify({ x: 40, y: -20, scale: 2 }));
    const { controller } = await openBoard([frame('f', 'Sprint', 3000, 2000), note('a', 0, 0)], false, {}, () => workspaceStore.openWhiteboard('w', { focusFrameId: 'f' }));
    const centre = controller.clientToScene(400, 300);
    expect([Math.round(centre.x), Math.round(centre.y), [...controller.selection.ids]]).toEqual([3200, 2150, ['f']]);
  });

  it.each([
    { when: 'as the board opens', open: true },
    { when: 'while it is open', open: false }
  ])('a frame asked for that is gone $when is said, as a notice', async ({ open }) => {
    const { workspaceStore } = await import('$lib/stores/workspace.svelte');
    await openBoard([frame('f', 'Sprint', 0, 0)], false, {}, () => open && workspaceStore.openWhiteboard('w', { focusFrameId: 'gone' }));
    if (!open) {
      workspaceStore.openWhiteboard('w', { focusFrameId: 'gone' });
      await settled();
    }
    expect(toastStore.toasts.map((toast) => [toast.type, toast.message])).toEqual([['info', 'Frame introuvable']]);
  });

  it('the frames tab marks the one selected frame', async () => {
    const { default: WhiteboardFramesPanel } = await import('../panel/WhiteboardFramesPanel.svelte');
    const { render } = await import('$lib/ui/testing/dom');
    const { controller } = await openBoard([frame('f', 'Sprint', 0, 0), frame('g', 'Suite', 600, 0), note('a', 0, 400)]);
    render(WhiteboardFramesPanel, { surfaceId: 'w' });
    const marked = async (ids: string[]) => {
      controller.selectIds(ids);
      await settled();
      return [...document.querySelectorAll<HTMLElement>('.fp-row.selected')].map((row) => row.dataset.frameId);
    };
    expect(await marked(['g'])).toEqual(['g']);
    expect(await marked(['a'])).toEqual([]);
    expect(await marked(['f', 'g'])).toEqual([]);
  });

  it.each([
    { from: 'the panel bubble' },
    { from: 'the options menu' }
  ])('presenting from $from starts at the first frame, and its end gives the canvas no focus it did not have', async ({ from }) => {
    await openBoard([frame('f', 'Sprint', 0, 0), frame('g', 'Suite', 600, 0)]);
    const canvas = document.querySelector<HTMLElement>('.wb-canvas')!;
    const field = document.querySelector<HTMLInputElement>('.wb-name-input')!;
    field.focus();
    if (from === 'the panel bubble') {
      document.querySelector<HTMLElement>('.wb-bubble-wrap button[aria-label^="Présenter"], .wb-bubble-wrap [title^="Présenter"]')!.click();
      await settled();
    } else await optionsItem('Présenter');
    expect(document.querySelector('.wp-indicator')?.textContent).toBe('1 / 2 · Sprint');
    document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    await settled();
    expect(document.querySelector('.wb-present')).toBeNull();
    expect(document.activeElement).not.toBe(canvas);
  });
});

describe('cards', () => {
  it('a selected card opens its object from the pill, and a double click opens it too', async () => {
    const { workspaceStore } = await import('$lib/stores/workspace.svelte');
    const opened = vi.spyOn(workspaceStore, 'openObject');
    const { controller } = await openBoard([{ id: 'k', type: 'card', objectId: 'b', x: 0, y: 0, width: 240, height: 120 }, note('a', 400, 0)]);
    controller.selectIds(['a']);
    await settled();
    expect(document.querySelector('.wb-pill [aria-label="Ouvrir l’objet"]')).toBeNull();
    controller.selectIds(['k']);
    await settled();
    document.querySelector<HTMLElement>('.wb-pill [aria-label="Ouvrir l’objet"]')!.click();
    await settled();
    expect(opened.mock.calls.map((call) => call[0])).toEqual(['b']);
    controller.setViewport({ x: 0, y: 0, scale: 1 });
    new PointerDriver(controller, inputOf(controller)!).dblclick('k', { x: 120, y: 60 });
    await settled();
    expect(opened.mock.calls.map((call) => call[0])).toEqual(['b', 'b']);
  });

  it("a card follows a rename of its object", async () => {
    const refreshed = vi.spyOn(WhiteboardController.prototype, 'refreshCards');
    const { objectTypeStore } = await import('$lib/stores/object-types.svelte');
    const { workspaceStore } = await import('$lib/stores/workspace.svelte');
    await openBoard([{ id: 'k', type: 'card', objectId: 'b', x: 0, y: 0, width: 240, height: 120 }], false, { rename_object: () => null });
    const before = refreshed.mock.calls.length;
    await workspaceStore.renameTreeEntry('b', 'Bêta');
    await settled();
    expect([objectTypeStore.nameOfAny('b') !== undefined, refreshed.mock.calls.length > before]).toEqual([true, true]);
  });
});

describe("an element's link", () => {
  it.each([
    { link: 'an address', fields: { linkUrl: 'https://exemple.fr/' }, label: 'https://exemple.fr/', opens: ['url', 'https://exemple.fr/'] },
    { link: 'an object', fields: { linkObjectId: 'b' }, label: 'Beta', opens: ['object', 'b'] },
    { link: 'an untitled object', fields: { linkObjectId: 'untitled' }, label: 'Sans titre', opens: ['object', 'untitled'] },
    // Opening it says it is gone, as the board's cards do.
    { link: 'a deleted object', fields: { linkObjectId: 'gone' }, label: 'Objet introuvable', opens: [] }
  ])('to $link shows its name in the link panel and opens from there', async ({ fields, label, opens }) => {
    const { workspaceStore } = await import('$lib/stores/workspace.svelte');
    const openedObject = vi.spyOn(workspaceStore, 'openObject').mockImplementation(() => {});
    const openedLink = vi.spyOn(WhiteboardController.prototype, 'openLink').mockResolvedValue();
    const { controller } = await openBoard([{ ...note('a', 0, 0, 'Relire'), ...fields }], false, objectCommands([...defaultObjects, { id: 'untitled', name: '' }]));
    controller.selectIds(['a']);
    await settled();
    document.querySelector<HTMLElement>('.wb-pill [aria-label="Lien"]')!.click();
    await settled();
    expect(document.querySelector('.wb-link-label')?.textContent).toBe(label);
    byLabel('Ouvrir le lien')!.click();
    await settled();
    const opened = opens[0] === 'url' ? openedLink.mock.calls.map((call) => ['url', call[0]]) : openedObject.mock.calls.map((call) => ['object', call[0]]);
    expect(opened).toEqual(opens.length > 0 ? [opens] : []);
    expect(toastStore.toasts.map((toast) => [toast.type, toast.message])).toEqual(opens.length > 0 ? [] : [['info', 'Objet introuvable']]);
  });
});

describe('an image chosen with the menu', () => {
  it('takes the quality picked in the submenu of « Qualité de l’image »', async () => {
    const quality = vi.spyOn(WhiteboardController.prototype, 'setSelectedImagesQuality').mockImplementation(() => {});
    const { controller } = await openBoard([{ id: 'i', type: 'image', x: 0, y: 0, width: 100, height: 80, asset: 'a', quality: 'normal' }]);
    controller.selectIds(['i']);
    await settled();
    rightClick();
    await settled();
    menuItem('Qualité de l’image')!.click();
    await settled();
    [...document.querySelectorAll<HTMLElement>('.wb-ctx-sub [role="menuitem"]')].find((item) => item.textContent?.includes('Économe'))!.click();
    await settled();
    expect(quality).toHaveBeenCalledWith('eco');
  });
});

describe('the focus after a drop', () => {
  it('stays in the field that has it when a sidebar row is dropped on the board', async () => {
    const { elements } = await openBoard([]);
    const field = document.querySelector<HTMLInputElement>('.wb-name-input')!;
    field.focus();
    document.querySelector('.wb-canvas')!.dispatchEvent(new CustomEvent(DROP_NODE_EVENT, { detail: { id: 'page-1', clientX: 400, clientY: 300 } }));
    await settled();
    expect([elements.size, document.activeElement === field]).toEqual([1, true]);
  });
});

describe('a wheel turn over the stage', () => {
  // The stage's own listener moves the view: the screen adds no second move.
  it('moves the view once', async () => {
    const { controller } = await openBoard([note('a', 0, 0)]);
    const before = controller.getViewport();
    controller.stage.content.dispatchEvent(new WheelEvent('wheel', { deltaY: 120, bubbles: true, cancelable: true }));
    await settled();
    expect(controller.getViewport()).toEqual({ ...before, y: before.y - 120 });
  });
});

describe('the selection', () => {
  it('« Barré » goes to the open text editor of the selected note, else strikes the whole note', async () => {
    const rich = vi.spyOn(WhiteboardController.prototype, 'toggleRichEditorMark').mockReturnValue(true);
    const whole = vi.spyOn(WhiteboardController.prototype, 'toggleStrikeOnSelection');
    const editing = vi.spyOn(WhiteboardController.prototype, 'richEditorState');
    const { controller } = await openBoard([note('a', 0, 0, 'Relire'), note('b', 300, 0, 'Suite')]);
    const strike = async () => {
      document.querySelector<HTMLElement>('.wb-pill [aria-label="Barré (Ctrl+Maj+S)"]')!.click();
      await settled();
      return [rich.mock.calls.length, whole.mock.calls.length];
    };
    controller.selectIds(['a']);
    await settled();
    editing.mockReturnValue({ id: 'a' } as never);
    expect(await strike()).toEqual([1, 0]);
    expect(rich).toHaveBeenCalledWith('strike');
    // The editor is open on another note than the one selected.
    editing.mockReturnValue({ id: 'b' } as never);
    expect(await strike()).toEqual([1, 1]);
    // Two notes selected, the editor open on one of them.
    controller.selectIds(['a', 'b']);
    await settled();
    editing.mockReturnValue({ id: 'a' } as never);
    expect(await strike()).toEqual([1, 2]);
  });

  it('asks for no frame while nothing is selected, nor while its tab is hidden', async () => {
    const session = fakeSession(true, (doc) => insertElement(doc, note('a', 0, 0) as never, 'seed'));
    const made = vi.spyOn(WhiteboardController.prototype, 'setWheelZoom');
    const kept = await world.openKept(session);
    try {
      const controller = made.mock.contexts[0] as WhiteboardController;
      controller.selectIds(['a']);
      await settled();
      // The pill follows the selection from frame to frame.
      expect(world.frames().pending).toBeGreaterThan(0);
      controller.selectIds([]);
      await settled();
      expect(world.frames().pending).toBe(0);
      controller.selectIds(['a']);
      await settled();
      kept.setActive(false);
      await settled();
      expect(world.frames().pending).toBe(0);
    } finally {
      kept.destroy();
    }
  });

  it('a note and a table selected together show no table style', async () => {
    const { emptyTableDocument } = await import('$lib/editor/schema/small');
    const { controller } = await openBoard([note('a', 0, 0, 'Relire'), { id: 't', type: 'table', x: 200, y: 0, width: 480, height: 120, tableJson: emptyTableDocument() }]);
    const tableBar = () => document.querySelector('.wb-pill [aria-label="Cases à cocher"]') !== null;
    controller.selectIds(['t']);
    await settled();
    expect(tableBar()).toBe(true);
    controller.selectIds(['a', 't']);
    await settled();
    expect(tableBar()).toBe(false);
  });

  it('a selected video shows its playback bar, which gives the keys back to the board once pressed, gone once another element is selected', async () => {
    const { controller } = await openBoard([note('a', 0, 0), { id: 'v', type: 'video', x: 200, y: 300, width: 100, height: 80, asset: 'b' }]);
    controller.selectIds(['v']);
    await settled();
    const bar = document.querySelector<HTMLElement>('.wb-video-controls')!;
    // A press on the bar ends with the keys back on the board.
    document.querySelector<HTMLElement>('.wb-name-input')!.focus();
    bar.dispatchEvent(new PointerEvent('pointerup', { bubbles: true }));
    expect(document.activeElement).toBe(document.querySelector('.wb-canvas'));
    controller.selectIds(['a']);
    await settled();
    expect(document.querySelector('.wb-video-controls')).toBeNull();
  });
});

describe('a video’s playback bar', () => {
  it('is placed under the video once, and not written again while the video stays put', async () => {
    const { controller } = await openBoard([{ id: 'v', type: 'video', x: 100, y: 100, width: 400, height: 300, asset: 'b' }]);
    controller.setViewport({ x: 0, y: 0, scale: 1 });
    controller.selectIds(['v']);
    await settled();
    const bar = document.querySelector<HTMLElement>('.wb-video-controls')!;
    expect(bar.style.transform).toMatch(/^translate\(/);
    // Marked by hand: a frame that wrote the same place again would take the mark off.
    bar.style.transform = 'none';
    await settled();
    expect(bar.style.transform).toBe('none');
  });
});

describe('a connector drawn to the empty board', () => {
  // From a point of an element to the empty board, at scale 1.
  async function drawToEmpty(controller: WhiteboardController, from: { x: number; y: number }) {
    controller.setViewport({ x: 0, y: 0, scale: 1 });
    controller.setTool('connector');
    const pointer = new PointerDriver(controller, inputOf(controller)!);
    pointer.down(null, from);
    pointer.move(null, { x: 250, y: 170 });
    pointer.move(null, { x: 400, y: 300 });
    pointer.up(null, { x: 400, y: 300 });
    await settled();
  }

  it('offers the shapes to make at its end, and the one picked is made there and linked', async () => {
    const { controller, elements } = await openBoard([note('a', 0, 0)]);
    await drawToEmpty(controller, { x: 100, y: 40 });
    const options = [...document.querySelectorAll<HTMLElement>('.wb-drop-picker .wb-drop-option')];
    expect(options.length).toBeGreaterThan(1);
    options[0].click();
    await settled();
    expect(document.querySelector('.wb-drop-picker')).toBeNull();
    const link = [...elements.values()].find((element) => element.get('type') === 'connector');
    const end = elements.get(String(link?.get('to')));
    expect([elements.size, link?.get('from'), end?.get('type'), end !== undefined && end !== elements.get('a')]).toEqual([3, 'a', 'shape', true]);
  });

  it('from a text, offers a text first, drawn as every other offer', async () => {
    const { controller } = await openBoard([{ id: 't', type: 'text', x: 0, y: 0, width: 100, height: 40, text: 'titre' }]);
    await drawToEmpty(controller, { x: 50, y: 20 });
    const options = [...document.querySelectorAll<HTMLElement>('.wb-drop-picker .wb-drop-option')];
    expect(options[0].getAttribute('aria-label')).toBe('Texte');
    expect(options.map((option) => option.querySelector('svg') !== null)).toEqual(options.map(() => true));
  });
});

describe("the dock's place", () => {
  it.each([
    // The canvas width, then the dock's left edge: centred, slid left of the zoom bar, or at the margin.
    { canvas: 800, left: '250px', resized: 500, then: '22px' },
    { canvas: 400, left: '16px', resized: 800, then: '250px' },
    // Not laid out yet: the stylesheet centres it.
    { canvas: 0, left: '', resized: 800, then: '250px' },
    { canvas: 800, dock: 0, left: '', resized: 500, then: '' }
  ])('on a canvas $canvas px wide: $left, then $then once it is $resized px wide', async ({ canvas, dock: dockWidth = 300, left, resized, then }) => {
    const { ManualResizeObserver } = await import('$lib/whiteboard/controller/testing/board');
    let width = canvas;
    // The sizes a laid-out page gives the canvas, the dock (300 px unless told) and the zoom bar (150 px).
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('wb-canvas') ? width : 800;
    });
    vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('wb-dock-wrap') ? dockWidth : this.classList.contains('wb-zoom') ? 150 : 0;
    });
    await openBoard([note('a', 0, 0)]);
    const dock = () => {
      const style = document.querySelector<HTMLElement>('.wb-dock-wrap')!.style;
      return [style.left, style.transform];
    };
    expect(dock()).toEqual([left, left === '' ? '' : 'none']);
    width = resized;
    const canvasEl = document.querySelector('.wb-canvas')!;
    for (const observer of ManualResizeObserver.instances) if (observer.targets.includes(canvasEl)) observer.fire();
    await settled();
    expect(dock()).toEqual([then, then === '' ? '' : 'none']);
  });
});

describe('what the board keeps and follows', () => {
  it('writes the view back a moment after the user moves it, the last one only', async () => {
    // The page's timers, moved on by hand past the delay (they run on meanwhile, for the page's own steps).
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'], shouldAdvanceTime: true });
    try {
      const { controller } = await openBoard([note('a', 0, 0)]);
      vi.advanceTimersByTime(1000);
      localStorage.clear();
      controller.setViewport({ x: 10, y: 20, scale: 2 });
      world.frames().flushAll();
      controller.setViewport({ x: -30, y: 40, scale: 3 });
      world.frames().flushAll();
      vi.advanceTimersByTime(1000);
    } finally {
      vi.useRealTimers();
    }
    expect(JSON.parse(localStorage.getItem('ombrel.wb.view.ws-1.w') ?? 'null')).toEqual({ x: -30, y: 40, scale: 3 });
  });

  it('counts again the hits of an open search when the board changes', async () => {
    const { session } = await openBoard([note('a', 0, 0, 'Plan A')]);
    await optionsItem('Rechercher');
    await searchFor('plan');
    expect(count()).toBe('1 / 1');
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      insertElement(session.doc, note('b', 0, 400, 'Plan B') as never, 'peer');
      insertElement(session.doc, note('c', 0, 800, 'Plan C') as never, 'peer');
      vi.advanceTimersByTime(1000);
    } finally {
      vi.useRealTimers();
    }
    await settled();
    expect(count()).toBe('1 / 3');
  });

  it('« Panneau des frames » opens the frames tab beside the board, and a board without frames lists none', async () => {
    const { layoutStore } = await import('$lib/stores/layout.svelte');
    const { whiteboardFramesStore } = await import('$lib/stores/whiteboard-frames.svelte');
    await openBoard([note('a', 0, 0)]);
    expect(whiteboardFramesStore.frames).toEqual([]);
    await optionsItem('Panneau des frames');
    expect([layoutStore.panelOpen, layoutStore.activeTab('whiteboard', 'none')]).toEqual([true, 'frames']);
  });

  it('opened from a search that finds nothing, opens all the same and says so in its bar', async () => {
    const { workspaceStore } = await import('$lib/stores/workspace.svelte');
    await openBoard([note('a', 0, 0, 'Autre')], false, {}, () => workspaceStore.openWhiteboard('w', { searchQuery: 'budget' }));
    expect([document.querySelector('.wb-dock') !== null, searchInput()?.value, count()]).toEqual([true, 'budget', 'Aucun résultat']);
  });

  it('opened from a search, shows its first hit at once', async () => {
    const { workspaceStore } = await import('$lib/stores/workspace.svelte');
    globalThis.matchMedia = ((_query: string) => ({ matches: false })) as unknown as typeof globalThis.matchMedia;
    const { controller } = await openBoard([note('a', 0, 0, 'Autre'), note('b', 3000, 2000, 'Budget')], false, {}, () =>
      workspaceStore.openWhiteboard('w', { searchQuery: 'budget' })
    );
    // In view, and not on its way there.
    const hit = controller.clientToScene(400, 300);
    expect([controller.view.viewAnimation, Math.abs(hit.x - 3050) < 400 && Math.abs(hit.y - 2040) < 300, count()]).toEqual([null, true, '1 / 1']);
  });
});

describe('focus and search sent to the board', () => {
  it('Ctrl+F on the board opens its search bar', async () => {
    await openBoard([note('a', 0, 0, 'Plan')]);
    const canvas = document.querySelector<HTMLElement>('.wb-canvas')!;
    canvas.focus();
    canvas.dispatchEvent(new KeyboardEvent('keydown', { key: 'f', code: 'KeyF', ctrlKey: true, bubbles: true, cancelable: true }));
    await settled();
    expect(document.activeElement).toBe(searchInput());
  });

  it('a search sent to the open board moves its view there, and one meant for another board is left for it', async () => {
    const { workspaceStore } = await import('$lib/stores/workspace.svelte');
    globalThis.matchMedia = ((_query: string) => ({ matches: false })) as unknown as typeof globalThis.matchMedia;
    const { controller } = await openBoard([note('a', 0, 0, 'Plan A'), note('b', 3000, 400, 'Budget')]);
    workspaceStore.openWhiteboard('other', { searchQuery: 'budget' });
    await settled();
    expect([searchInput(), workspaceStore.pendingWhiteboardFocus]).toEqual([null, { whiteboardId: 'other', searchQuery: 'budget' }]);
    workspaceStore.clearPendingWhiteboardFocus();
    workspaceStore.openWhiteboard('w', { searchQuery: 'budget' });
    await settle();
    // On its way there, as the user sees it move.
    expect(controller.view.viewAnimation).not.toBeNull();
  });
});

describe('what follows the selection on screen', () => {
  it("the + buttons of a selected table sit under and beside it, and follow it when it moves", async () => {
    const { emptyTableDocument } = await import('$lib/editor/schema/small');
    const { controller } = await openBoard([{ id: 't', type: 'table', x: 0, y: 0, width: 480, height: 120, tableJson: emptyTableDocument() }]);
    controller.setViewport({ x: 20, y: 30, scale: 1 });
    controller.selectIds(['t']);
    await settled();
    const placed = () => {
      const rect = controller.getSelectionScreenRect()!;
      const row = document.querySelector<HTMLElement>('.wb-table-add-row')!.style;
      return [row.left, row.top, row.width, `${rect.x}px`, `${rect.y + rect.height + 4}px`, `${rect.width}px`];
    };
    const [left, top, width, ...expected] = placed();
    expect([left, top, width]).toEqual(expected);
    controller.setViewport({ x: 120, y: 60, scale: 1 });
    await settled();
    const [movedLeft, movedTop, movedWidth, ...moved] = placed();
    expect([movedLeft, movedTop, movedWidth]).toEqual(moved);
    expect(movedLeft).not.toBe(left);
  });
});

describe('a refused name', () => {
  it('comes back in the field unless the user is editing it again meanwhile', async () => {
    let refuse: (reason: unknown) => void = () => {};
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await openBoard([], false, { rename_object: () => new Promise((_resolve, reject) => (refuse = reject)) });
    const field = document.querySelector<HTMLInputElement>('.wb-name-input')!;
    const typeIn = async (text: string) => {
      field.focus();
      field.dispatchEvent(new FocusEvent('focus'));
      field.value = text;
      field.dispatchEvent(new Event('input', { bubbles: true }));
      await settled();
    };
    await typeIn('Plan du lot');
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    field.blur();
    field.dispatchEvent(new FocusEvent('blur'));
    await settled();
    // Back in the field before the answer comes.
    await typeIn('Plan B');
    refuse('Ce nom est refusé.');
    await settled();
    expect([field.value, document.activeElement === field]).toEqual(['Plan B', true]);
  });
});

describe('a board that cannot open', () => {
  it('says so in the log, in its own words, and builds nothing', async () => {
    const warned = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const session = fakeSession(true);
    const failure = new Error('salle injoignable');
    Object.assign(session, { whenReady: Promise.reject(failure) });
    await world.open(session);
    expect([warned.mock.calls.filter((call) => String(call[0]).startsWith('[whiteboard]')), document.querySelector('.wb-dock')]).toEqual([[['[whiteboard] ouverture impossible', failure]], null]);
  });
});

describe('a search waiting for another board', () => {
  it('is left for that board by one opened meanwhile', async () => {
    const { workspaceStore } = await import('$lib/stores/workspace.svelte');
    await openBoard([note('a', 0, 0, 'Budget')], false, {}, () => workspaceStore.openWhiteboard('other', { searchQuery: 'budget' }));
    expect([searchInput(), workspaceStore.pendingWhiteboardFocus]).toEqual([null, { whiteboardId: 'other', searchQuery: 'budget' }]);
  });
});

describe("the pill over the dock", () => {
  it.each(['a window resize', 'the canvas narrowing'])('follows the dock moved by %s', async (by) => {
    const { ManualResizeObserver } = await import('$lib/whiteboard/controller/testing/board');
    let canvasWidth = 800;
    // Laid out as a page would: the dock (300 px) placed by the screen, the zoom bar 150 px wide.
    let dockLeftEdge = 250;
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('wb-canvas') ? canvasWidth : 800;
    });
    vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('wb-dock-wrap') ? 300 : this.classList.contains('wb-zoom') ? 150 : 0;
    });
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const box = this.classList.contains('wb-dock-wrap') ? { x: dockLeftEdge, y: 540, width: 300, height: 44 } : { x: 0, y: 0, width: canvasWidth, height: 600 };
      return { ...box, left: box.x, top: box.y, right: box.x + box.width, bottom: box.y + box.height, toJSON: () => box } as DOMRect;
    });
    await openBoard([note('a', 0, 0)]);
    dockButton('Stylo').click();
    await settled();
    const place = () => document.querySelector<HTMLElement>('.wb-pill')!.style.left;
    const before = place();
    dockLeftEdge = 22;
    if (by === 'a window resize') window.dispatchEvent(new Event('resize'));
    else {
      canvasWidth = 500;
      const canvasEl = document.querySelector('.wb-canvas')!;
      for (const observer of ManualResizeObserver.instances) if (observer.targets.includes(canvasEl)) observer.fire();
    }
    await settled();
    expect(place()).not.toBe(before);
  });
});
