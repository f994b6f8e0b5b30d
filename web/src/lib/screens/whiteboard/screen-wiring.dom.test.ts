// What the whiteboard screen hands to its bars and the controller, tried through
// the screen itself with its real bars, panels and controller.
import { describe, expect, it, vi } from 'vitest';
import { render, settle } from '$lib/ui/testing/dom';
import { insertElement } from '$lib/whiteboard/model/document';
import { boardScreenWorld, fakeSession } from '../testing/board-screen';
import { WhiteboardController } from '$lib/whiteboard/controller/controller';
import { storedAssetOf } from '$lib/whiteboard/media/picked';
import { toastStore } from '$lib/ui/toasts.svelte';
import WhiteboardScreen from './WhiteboardScreen.svelte';
import WhiteboardFramesPanel from '../panel/WhiteboardFramesPanel.svelte';

const world = boardScreenWorld();
const open = world.open;

// The controller the screen built: the first one whose wheel mode was set.
const built = () => {
  const made = vi.spyOn(WhiteboardController.prototype, 'setWheelZoom');
  return () => made.mock.contexts[0] as WhiteboardController;
};
const pillButton = (label: string) => document.querySelector<HTMLElement>(`.wb-pill [aria-label="${label}"]`);
const chooseMedia = async () => {
  document.querySelector<HTMLElement>(`[aria-label="Plus d'éléments"]`)!.click();
  await settle();
  [...document.querySelectorAll<HTMLElement>('.more-item')].find((item) => item.textContent?.trim() === 'Média')!.click();
};
const choose = async (controller: WhiteboardController, ids: string[]) => {
  controller.selectIds(ids);
  for (let i = 0; i < 3; i++) await settle();
};

describe('the whiteboard screen\'s wiring', () => {
  it('presents from the frame chosen in the frames tab, over the window and out of the board\'s reach', async () => {
    const controllerOf = built();
    const inserted = vi.spyOn(WhiteboardController.prototype, 'insertMediaFiles');
    const session = fakeSession(true, (doc) => {
      insertElement(doc, { id: 'b', type: 'frame', name: 'Suite', x: 600, y: 10, width: 400, height: 300 }, 'seed');
      insertElement(doc, { id: 'a', type: 'frame', name: 'Début', x: 0, y: 0, width: 400, height: 300 }, 'seed');
    });
    await open(session);
    render(WhiteboardFramesPanel, { surfaceId: 'w' });
    for (let i = 0; i < 3; i++) await settle();
    const rows = [...document.querySelectorAll<HTMLElement>('button[title="Présenter à partir d’ici"]')];
    expect(rows).toHaveLength(2);
    rows[1].click();
    for (let i = 0; i < 3; i++) await settle();
    world.frames().flushAll();
    await settle();
    const overlay = document.querySelector<HTMLElement>('.wb-present');
    expect(overlay).not.toBeNull();
    expect(document.querySelector('.wp-indicator')?.textContent).toBe('2 / 2 · Suite');
    // The overlay is not part of the canvas: a wheel turn over it leaves the board's view, a file dropped on it inserts nothing.
    expect(document.querySelector('.wb-canvas')!.contains(overlay)).toBe(false);
    const before = controllerOf().getViewport();
    overlay!.dispatchEvent(new WheelEvent('wheel', { deltaY: 120, bubbles: true, cancelable: true }));
    const drop = new Event('drop', { bubbles: true, cancelable: true });
    Object.defineProperty(drop, 'dataTransfer', { value: { types: ['Files'], files: [new File(['x'], 'a.png', { type: 'image/png' })], getData: () => '' } });
    overlay!.dispatchEvent(drop);
    world.frames().flushAll();
    await settle();
    expect(controllerOf().getViewport()).toEqual(before);
    expect(inserted).not.toHaveBeenCalled();
  });

  it('keeps the export dialog outside the canvas', async () => {
    const session = fakeSession(true, (doc) => insertElement(doc, { id: 'n', type: 'note', x: 0, y: 0, width: 100, height: 80 }, 'seed'));
    await open(session);
    document.querySelector<HTMLElement>('[aria-label="Options du whiteboard"]')!.click();
    await settle();
    [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')].find((item) => item.textContent?.includes('Exporter en PNG'))!.click();
    for (let i = 0; i < 3; i++) await settle();
    const dialog = document.querySelector('.wb-export');
    expect(dialog).not.toBeNull();
    expect(document.querySelector('.wb-canvas')!.contains(dialog)).toBe(false);
  });

  it.each([
    ['"Média" of the dock', 'media', 'insertMediaFiles', 'photo.png', 'image/png'],
    ['"Remplacer" of a selected image', 'image', 'replaceSelectedImage', 'photo.png', 'image/png'],
    ['"Remplacer" of a selected video', 'video', 'replaceSelectedVideo', 'film.webm', 'video/webm']
  ] as const)('%s opens the program\'s own dialog, filtered, and hands the board the stored file', async (_, kind, method, fileName, type) => {
    const controllerOf = built();
    const handed = vi.spyOn(WhiteboardController.prototype, method).mockResolvedValue();
    const fetched = vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(new Uint8Array([1, 2, 3]), { headers: { 'content-type': type } }));
    const chooser = vi.spyOn(HTMLInputElement.prototype, 'click');
    const session = fakeSession(true, (doc) => {
      insertElement(doc, { id: 'i', type: 'image', x: 0, y: 300, width: 100, height: 80, asset: 'a' }, 'seed');
      insertElement(doc, { id: 'v', type: 'video', x: 200, y: 300, width: 100, height: 80, asset: 'b' }, 'seed');
    });
    const picks: unknown[] = [];
    await open(session, () => {}, {
      pick_and_insert_asset: (payload) => (picks.push(payload), { asset_id: 'stored-1', file_name: fileName }),
      restore_pointer_visibility: () => null
    });
    if (kind === 'media') await chooseMedia();
    else {
      await choose(controllerOf(), [kind === 'image' ? 'i' : 'v']);
      pillButton(kind === 'image' ? 'Remplacer l’image' : 'Remplacer la vidéo')!.click();
    }
    for (let i = 0; i < 6; i++) await settle();
    expect(picks).toEqual([{ workspaceId: 'ws-1', kind }]);
    expect(chooser).not.toHaveBeenCalled();
    expect(document.querySelector('input[type="file"]')).toBeNull();
    expect(fetched.mock.calls[0][0]).toBe('/ombrel-asset/ws-1%2Fstored-1');
    const given = handed.mock.calls[0][0] as File | Iterable<File>;
    const file = given instanceof File ? given : [...given][0];
    expect([file.name, file.type, file.size, storedAssetOf(file)]).toEqual([fileName, type, 3, 'stored-1']);
  });

  it.each([
    ['closed without a choice', () => null, []],
    ['refused', () => Promise.reject('Genre de fichier inconnu : « media ».'), ['Genre de fichier inconnu : « media ».']]
  ])('a dialog %s hands the board nothing', async (_, answer, shown) => {
    built();
    const handed = vi.spyOn(WhiteboardController.prototype, 'insertMediaFiles');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await open(fakeSession(true), () => {}, { pick_and_insert_asset: answer, restore_pointer_visibility: () => null });
    await chooseMedia();
    for (let i = 0; i < 6; i++) await settle();
    expect(handed).not.toHaveBeenCalled();
    expect(toastStore.toasts.map((toast) => toast.message)).toEqual(shown);
  });

  it('with nothing selected, the tool defaults have no "Lien"; a selected element has one', async () => {
    const controllerOf = built();
    const session = fakeSession(true, (doc) => insertElement(doc, { id: 's', type: 'shape', shape: 'rect', x: 0, y: 0, width: 100, height: 80 }, 'seed'));
    await open(session);
    document.querySelector<HTMLElement>('.wb-dock [aria-label^="Forme : "]')!.click();
    for (let i = 0; i < 3; i++) await settle();
    expect(pillButton('Remplissage')).not.toBeNull();
    expect(pillButton('Lien')).toBeNull();
    await choose(controllerOf(), ['s']);
    expect(pillButton('Lien')?.title).toBe('Ajouter un lien');
  });

  it('shows the marks at the caret of the open text editor and links its selected text', async () => {
    const controllerOf = built();
    const session = fakeSession(true, (doc) => insertElement(doc, { id: 'n', type: 'note', x: 0, y: 0, width: 200, height: 120, text: 'Relire le plan' }, 'seed'));
    await open(session);
    const controller = controllerOf();
    await choose(controller, ['n']);
    expect(pillButton('Lien')?.title).toBe('Ajouter un lien');
    expect(controller.openRichEditor('n')).toBe(true);
    await settle();
    const editor = controller.textEditing.richEditor!.overlay.editor;
    editor.commands.selectAll();
    editor.commands.toggleBold();
    for (let i = 0; i < 3; i++) await settle();
    expect(pillButton('Gras (Ctrl+B)')?.getAttribute('aria-pressed')).toBe('true');
    expect(pillButton('Italique (Ctrl+I)')?.getAttribute('aria-pressed')).toBe('false');
    const link = pillButton('Lien')!;
    expect(link.title).toBe('Lien sur le texte sélectionné');
    link.click();
    await settle();
    const panel = document.querySelector<HTMLElement>('.wb-link-panel')!;
    expect(panel.getAttribute('aria-label')).toBe('Lien du texte sélectionné');
    const input = panel.querySelector<HTMLInputElement>('.wb-link-input')!;
    input.value = 'exemple.fr';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    await settle();
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    for (let i = 0; i < 3; i++) await settle();
    expect(document.querySelector('.wb-link-panel')).toBeNull();
    expect(editor.getHTML()).toContain('href="https://exemple.fr/"');
    expect(pillButton('Lien')?.title).toBe('Lien du texte (modifier ou retirer)');
    expect(pillButton('Lien')?.getAttribute('aria-pressed')).toBe('true');
    // The text editor is still the one open, on the same note.
    expect(controller.richEditorState()?.id).toBe('n');
  });

  it('gives a fresh connector\'s label the size S and the sans-serif font', async () => {
    const controllerOf = built();
    const session = fakeSession(true, (doc) => {
      insertElement(doc, { id: 'a', type: 'note', x: 0, y: 0, width: 100, height: 80 }, 'seed');
      insertElement(doc, { id: 'c', type: 'connector', from: 'a', to: null, x1: 100, y1: 40, x2: 400, y2: 40 }, 'seed');
    });
    await open(session);
    await choose(controllerOf(), ['c']);
    expect(pillButton('Taille de l’étiquette')?.textContent?.trim()).toBe('S');
    const font = pillButton('Police de l’étiquette')!;
    expect(font.style.fontFamily).toBe('sans-serif');
    font.click();
    await settle();
    const active = [...document.querySelectorAll('.wb-panel-pop [aria-pressed="true"], .wb-panel-pop .active')].map((el) => el.textContent?.trim());
    expect(active).toEqual(['Sans']);
  });

  it('keeps a connector label being typed when the pill is pressed, and not for a note', async () => {
    const controllerOf = built();
    const session = fakeSession(true, (doc) => {
      insertElement(doc, { id: 'a', type: 'note', x: 0, y: 0, width: 100, height: 80, text: 'Relire' }, 'seed');
      insertElement(doc, { id: 'c', type: 'connector', from: 'a', to: null, x1: 100, y1: 40, x2: 400, y2: 40 }, 'seed');
    });
    await open(session);
    const controller = controllerOf();
    const pressOn = (label: string) => {
      const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
      pillButton(label)!.dispatchEvent(press);
      return press.defaultPrevented;
    };
    await choose(controller, ['c']);
    expect(pressOn('Gras (Ctrl+B)')).toBe(true);
    expect(pressOn('Couleur du trait')).toBe(true);
    await choose(controller, ['a']);
    expect(pressOn('Couleur')).toBe(false);
  });

  it('offers "Texte seul" for mind-map nodes in the shape grid, and shows it for a text-only node', async () => {
    const controllerOf = built();
    const session = fakeSession(true, (doc) => {
      insertElement(doc, { id: 'r', type: 'shape', shape: 'rect', mindmapRoot: 'r', fill: 'transparent', strokeStyle: 'none', x: 0, y: 0, width: 160, height: 60, text: 'Idée' }, 'seed');
      insertElement(doc, { id: 'k', type: 'shape', shape: 'ellipse', mindmapRoot: 'r', fill: '#ffffff', x: 300, y: 0, width: 160, height: 60, text: 'Suite' }, 'seed');
      insertElement(doc, { id: 's', type: 'shape', shape: 'rect', x: 0, y: 300, width: 100, height: 80 }, 'seed');
    });
    await open(session);
    const controller = controllerOf();
    await choose(controller, ['r']);
    const shape = () => document.querySelector<HTMLElement>('.wb-pill [aria-label="Forme"]')!;
    expect(shape().title).toBe('Forme : texte seul');
    shape().click();
    await settle();
    expect(document.querySelector('.shape-plain')?.getAttribute('aria-pressed')).toBe('true');
    expect(document.querySelector('.shape-cell[aria-pressed="true"]')).toBeNull();

    await choose(controller, ['k']);
    expect(shape().title).toBe('Forme : Ellipse');
    shape().click();
    await settle();
    expect(document.querySelector('.shape-plain')?.getAttribute('aria-pressed')).toBe('false');
    document.querySelector<HTMLElement>('.shape-plain')!.click();
    await settle();
    expect(controller.snapshot('k')).toMatchObject({ shape: 'rect', fill: 'transparent', strokeStyle: 'none' });

    // A shape that is no mind-map node gets no such choice.
    await choose(controller, ['s']);
    shape().click();
    await settle();
    expect(document.querySelector('.shape-grid')).not.toBeNull();
    expect(document.querySelector('.shape-plain')).toBeNull();
  });
});
