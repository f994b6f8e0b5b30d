// The board screen's own controls as a user meets them: the zoom bar, the
// right-click menu, what is dragged onto the board, a wheel over a bar, the
// search bar and presenting; each through the screen, its bars and the
// board's controller.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLocalServerDown } from '$lib/content/local-server.svelte';
import { DROP_NODE_EVENT, OBJECT_DRAG_TYPE } from '$lib/ui/drag';
import { settle } from '$lib/ui/testing/dom';
import { toastStore } from '$lib/ui/toasts.svelte';
import { WhiteboardController } from '$lib/whiteboard/controller/controller';
import { boardElements, insertElement } from '$lib/whiteboard/model/document';
import { boardScreenWorld, fakeSession } from '../testing/board-screen';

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
});

const note = (id: string, x: number, y: number, text = '') => ({ id, type: 'note', x, y, width: 100, height: 80, text });

/** The board with these elements; `readonly` opens it only read (the program's server down). */
async function openBoard(elements: Record<string, unknown>[], readonly = false) {
  const made = vi.spyOn(WhiteboardController.prototype, 'setWheelZoom');
  const session = fakeSession(true, (doc) => {
    for (const element of elements) insertElement(doc, element as never, 'seed');
  });
  await world.open(session, () => setLocalServerDown(readonly));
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

  it('does nothing while the board is still on its way, and tells of no failure', async () => {
    const failed = vi.fn();
    window.addEventListener('error', failed);
    try {
      await world.open(fakeSession(false));
      expect(document.querySelector('.wb-unavailable')).not.toBeNull();
      for (const label of ['Zoom avant', 'Zoom arrière', 'Tout voir']) byLabel(label)!.click();
      document.querySelector<HTMLElement>('.wb-zoom-percent')!.click();
      await settled();
      menuItem('200 %')!.click();
      await settled();
      expect(failed).not.toHaveBeenCalled();
    } finally {
      window.removeEventListener('error', failed);
    }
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
    // The menu's items have the focus while it is open.
    document.querySelector<HTMLElement>('.wb-ctx [role="menuitem"]')?.focus();
    menuItem('Supprimer')!.click();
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
    document.querySelector(selector)!.dispatchEvent(new WheelEvent('wheel', { deltaY: 120, bubbles: true, cancelable: true }));
    await settled();
    expect(controller.getViewport().y !== before.y).toBe(moves);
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
