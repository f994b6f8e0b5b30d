// What the whiteboard screen hands to its bars and the controller, tried through
// the screen itself with its real bars, panels and controller.
import { describe, expect, it, vi } from 'vitest';
import { render, settle } from '$lib/ui/testing/dom';
import * as Y from 'yjs';
import { boardElements, deleteElement, insertElement } from '$lib/whiteboard/model/document';
import { boardScreenWorld, fakeSession } from '../testing/board-screen';
import { WhiteboardController } from '$lib/whiteboard/controller/controller';
import { acquireWhiteboardSession, releaseWhiteboardSession, setWhiteboardSessionOpener } from '$lib/whiteboard/model/sessions';
import { storedAssetOf } from '$lib/whiteboard/media/picked';
import { toastStore } from '$lib/ui/toasts.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { whiteboardFramesStore } from '$lib/stores/whiteboard-frames.svelte';
import WhiteboardScreen from './WhiteboardScreen.svelte';
import WhiteboardFramesPanel from '../panel/WhiteboardFramesPanel.svelte';
import type Konva from 'konva';
import { canvasCalls } from '$lib/whiteboard/render/testing/fake-canvas';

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

/** The board with these frames, 400 × 300 each, and its frames tab beside it. */
async function openWithFramesTab(frames: { id: string; name: string; x: number; y: number }[]) {
  const session = fakeSession(true, (doc) => {
    for (const frame of frames) insertElement(doc, { ...frame, type: 'frame', width: 400, height: 300 }, 'seed');
  });
  await open(session);
  render(WhiteboardFramesPanel, { surfaceId: 'w' });
  for (let i = 0; i < 3; i++) await settle();
  return session;
}

/**
 * A layer's hit canvas answers what its last drawing painted
 * there (boxes filled in a node's key colour), where the recorded canvas
 * answers grey everywhere: a stale hit graph then misses as in a browser.
 */
function hitsAsDrawn(layer: Konva.Layer): void {
  const hit = layer.getHitCanvas();
  const calls = () => canvasCalls(hit._canvas as HTMLCanvasElement);
  type Matrix = [number, number, number, number, number, number];
  const times = (m: Matrix, n: Matrix): Matrix => [m[0] * n[0] + m[2] * n[1], m[1] * n[0] + m[3] * n[1], m[0] * n[2] + m[2] * n[3], m[1] * n[2] + m[3] * n[3], m[0] * n[4] + m[2] * n[5] + m[4], m[1] * n[4] + m[3] * n[5] + m[5]];
  const painted = (): { box: number[]; colour: string }[] => {
    const all = calls();
    const start = all.findLastIndex((call) => call.op === 'clearRect');
    const boxes: { box: number[]; colour: string }[] = [];
    const stack: Matrix[] = [];
    let matrix: Matrix = [1, 0, 0, 1, 0, 0];
    let path: number[][] = [];
    for (const { op, args, fillStyle } of all.slice(Math.max(0, start))) {
      const n = args as number[];
      if (op === 'save') stack.push(matrix);
      else if (op === 'restore') matrix = stack.pop() ?? [1, 0, 0, 1, 0, 0];
      else if (op === 'transform') matrix = times(matrix, n as Matrix);
      else if (op === 'setTransform') matrix = n as Matrix;
      else if (op === 'beginPath') path = [];
      else if (op === 'rect') {
        const [x0, y0] = [matrix[0] * n[0] + matrix[2] * n[1] + matrix[4], matrix[1] * n[0] + matrix[3] * n[1] + matrix[5]];
        const [x1, y1] = [x0 + matrix[0] * n[2], y0 + matrix[3] * n[3]];
        path.push([Math.min(x0, x1), Math.min(y0, y1), Math.max(x0, x1), Math.max(y0, y1)]);
      } else if (op === 'fill') for (const box of path) boxes.push({ box, colour: String(fillStyle) });
    }
    return boxes;
  };
  vi.spyOn(hit.getContext()._context, 'getImageData').mockImplementation((x: number, y: number, w: number, h: number) => {
    const boxes = painted();
    const data = new Uint8ClampedArray(w * h * 4);
    for (let row = 0; row < h; row++)
      for (let col = 0; col < w; col++) {
        const [px, py] = [x + col + 0.5, y + row + 0.5];
        const top = boxes.findLast(({ box }) => px >= box[0] && px <= box[2] && py >= box[1] && py <= box[3]);
        if (top) data.set([...[1, 3, 5].map((at) => parseInt(top.colour.slice(at, at + 2), 16)), 255], (row * w + col) * 4);
      }
    return { data, width: w, height: h, colorSpace: 'srgb' } as ImageData;
  });
}

describe('the whiteboard screen\'s wiring', () => {
  it('gives an image its own menu when it is right-clicked while it loads again at another quality, before a frame draws it', async () => {
    const controllerOf = built();
    await open(fakeSession(true, (doc) => insertElement(doc, { id: 'img', type: 'image', x: 100, y: 100, width: 200, height: 100, asset: 'asset-a', quality: 'normal' }, 'seed')));
    const controller = controllerOf();
    for (const layer of controller.stage.getLayers()) hitsAsDrawn(layer);
    await choose(controller, ['img']);
    // The view at rest and drawn.
    controller.elementsLayer.rest();
    world.frames().flushAll();
    // Its quality changed from its menu: its node is built again, drawn in the next frame.
    controller.setSelectedImagesQuality('eco');
    await settle();
    const box = controller.nodes.get('img')!.getClientRect();
    const at = { clientX: box.x + box.width / 2, clientY: box.y + box.height / 2, bubbles: true, cancelable: true };
    const content = controller.stage.content;
    content.dispatchEvent(new PointerEvent('pointerdown', { ...at, pointerId: 1, pointerType: 'mouse', button: 2, buttons: 2 }));
    content.dispatchEvent(new MouseEvent('mousedown', { ...at, button: 2, buttons: 2 }));
    content.dispatchEvent(new MouseEvent('contextmenu', { ...at, button: 2, buttons: 2 }));
    content.dispatchEvent(new PointerEvent('pointerup', { ...at, pointerId: 1, pointerType: 'mouse', button: 2, buttons: 0 }));
    content.dispatchEvent(new MouseEvent('mouseup', { ...at, button: 2, buttons: 0 }));
    await settle();
    const items = [...document.querySelectorAll('.wb-ctx:not(.wb-ctx-sub) [role="menuitem"] .label')].map((label) => label.textContent);
    expect(items).toContain('Qualité de l’image');
    expect([...controller.selection.ids]).toEqual(['img']);
  });

  it('presents from the frame chosen in the frames tab, over the window and out of the board\'s reach', async () => {
    const controllerOf = built();
    const inserted = vi.spyOn(WhiteboardController.prototype, 'insertMediaFiles');
    await openWithFramesTab([
      { id: 'b', name: 'Suite', x: 600, y: 10 },
      { id: 'a', name: 'Début', x: 0, y: 0 }
    ]);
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
    ['answered with no stored file', () => ({ file_name: 'photo.png' }), []],
    ['answered with an empty stored file', () => ({ asset_id: '', file_name: 'photo.png' }), []],
    ['refused', () => Promise.reject('Genre de fichier inconnu : « media ».'), ['Genre de fichier inconnu : « media ».']]
  ])('a dialog %s hands the board nothing', async (_, answer, shown) => {
    built();
    const handed = vi.spyOn(WhiteboardController.prototype, 'insertMediaFiles');
    vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(new Uint8Array([1, 2, 3]), { headers: { 'content-type': 'image/png' } }));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await open(fakeSession(true), () => {}, { pick_and_insert_asset: answer, restore_pointer_visibility: () => null });
    await chooseMedia();
    for (let i = 0; i < 6; i++) await settle();
    expect(handed).not.toHaveBeenCalled();
    expect(toastStore.toasts.map((toast) => toast.message)).toEqual(shown);
  });

  it.each([
    ['"Média" of the dock', 'media', 'Impossible d’ajouter le média.'],
    ['"Remplacer" of a selected image', 'image', 'Impossible de remplacer le fichier.'],
    ['"Remplacer" of a selected video', 'video', 'Impossible de remplacer le fichier.']
  ] as const)('%s whose dialog fails without a sentence says what could not be done, as an error', async (_, kind, sentence) => {
    const controllerOf = built();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const session = fakeSession(true, (doc) => {
      insertElement(doc, { id: 'i', type: 'image', x: 0, y: 300, width: 100, height: 80, asset: 'a' }, 'seed');
      insertElement(doc, { id: 'v', type: 'video', x: 200, y: 300, width: 100, height: 80, asset: 'b' }, 'seed');
    });
    await open(session, () => {}, { pick_and_insert_asset: () => Promise.reject(new Error('dialogue indisponible')), restore_pointer_visibility: () => null });
    const told = toastStore.toasts.length;
    if (kind === 'media') await chooseMedia();
    else {
      await choose(controllerOf(), [kind === 'image' ? 'i' : 'v']);
      pillButton(kind === 'image' ? 'Remplacer l’image' : 'Remplacer la vidéo')!.click();
    }
    for (let i = 0; i < 6; i++) await settle();
    expect(toastStore.toasts.slice(told).map((toast) => [toast.type, toast.message])).toEqual([['error', sentence]]);
  });

  it('a board closed while its dialog is open hands nothing', async () => {
    built();
    const handed = vi.spyOn(WhiteboardController.prototype, 'insertMediaFiles');
    vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(new Uint8Array([1, 2, 3]), { headers: { 'content-type': 'image/png' } }));
    let answer: (picked: unknown) => void = () => {};
    const screen = await open(fakeSession(true), () => {}, {
      pick_and_insert_asset: () => new Promise((resolve) => (answer = resolve)),
      restore_pointer_visibility: () => null
    });
    const told = toastStore.toasts.length;
    await chooseMedia();
    await settle();
    screen.destroy();
    answer({ asset_id: 'stored-1', file_name: 'photo.png' });
    for (let i = 0; i < 6; i++) await settle();
    expect([handed.mock.calls.length, toastStore.toasts.slice(told)]).toEqual([0, []]);
  });

  it('the frames tab moves the view to a frame, renames it, and says so of one gone', async () => {
    const controllerOf = built();
    const session = await openWithFramesTab([
      { id: 'a', name: 'Début', x: 0, y: 0 },
      { id: 'b', name: 'Suite', x: 3000, y: 2000 }
    ]);
    const items = () => [...document.querySelectorAll<HTMLElement>('button.fp-item')];
    const before = controllerOf().getViewport();
    items()[1].click();
    for (let i = 0; i < 3; i++) await settle();
    world.frames().flushAll();
    expect(controllerOf().getViewport()).not.toEqual(before);
    items()[0].dispatchEvent(new KeyboardEvent('keydown', { key: 'F2', bubbles: true, cancelable: true }));
    await settle();
    const input = document.querySelector<HTMLInputElement>('input.fp-edit')!;
    input.value = 'Ouverture';
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    for (let i = 0; i < 3; i++) await settle();
    expect((boardElements(session.doc).get('a') as Y.Map<unknown>).get('name')).toBe('Ouverture');
    deleteElement(session.doc, 'b', 'peer');
    const told = toastStore.toasts.length;
    whiteboardFramesStore.focusFrame('b');
    expect(toastStore.toasts.slice(told).map((toast) => [toast.type, toast.message])).toEqual([['info', 'Frame introuvable']]);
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
    const refocused = vi.spyOn(WhiteboardController.prototype, 'focusRichEditor');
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
    // The keys go back to the text.
    expect(refocused).toHaveBeenCalled();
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

  describe('a board whose document is still on its way', () => {
    // The workspace stores two shapes; since, a peer deleted one in the room.
    const roomBoard = () => {
      const peer = new Y.Doc();
      insertElement(peer, { id: 'a', type: 'shape', shape: 'rect', x: 10, y: 10, width: 100, height: 80, text: 'A' }, 'seed');
      insertElement(peer, { id: 'b', type: 'shape', shape: 'rect', x: 300, y: 10, width: 100, height: 80 }, 'seed');
      deleteElement(peer, 'b', 'peer');
      return peer;
    };
    const stored = [
      { id: 'a', fields: { id: 'a', type: 'shape', shape: 'rect', x: 10, y: 10, width: 100, height: 80, z: 0 }, text: [{ name: 'paragraph', attributes: {}, children: [{ delta: [{ insert: 'A' }] }] }] },
      { id: 'b', fields: { id: 'b', type: 'shape', shape: 'rect', x: 300, y: 10, width: 100, height: 80, z: 1 }, text: [] }
    ];
    /**
     * The screen opened alone, or from the board's tab whose box is `boxWidth` wide (the stage 800 × 600);
     * `searched`: opened from a search, whose hit moves the view.
     */
    async function openOnItsWay(answer: unknown[], from: 'screen' | 'tab' = 'screen', boxWidth = 800, searched = false) {
      const controllerOf = built();
      const session = fakeSession(true);
      let goLive = () => {};
      // A room nothing holds is joined at once.
      let roomJoined = true;
      Object.assign(session, {
        live: false,
        whenLive: new Promise<void>((resolve) => (goLive = resolve)),
        holdConnection: (until: Promise<unknown>) => {
          roomJoined = false;
          void until.then(() => (roomJoined = true));
        }
      });
      // The sizes as the board opens, before the page lays it out in a test.
      vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(function (this: HTMLElement) {
        return this.classList.contains('kept-board') ? boxWidth : 800;
      });
      vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(600);
      const asked: unknown[] = [];
      // The reads asked for when the screen takes its session, as it mounts.
      let askedAtMount: number | null = null;
      let profileAsked = 0;
      let profileAskedAtMount: number | null = null;
      const table = {
        read_stored_board_elements: (payload: unknown) => {
          asked.push(payload);
          return answer;
        },
        get_profile: () => ((profileAsked += 1), { id: 'moi', name: 'Camille', color: '#123456' })
      };
      const before = () => {
        if (searched) workspaceStore.openWhiteboard('w', { searchQuery: 'plan' });
        setWhiteboardSessionOpener(() => {
          askedAtMount = asked.length;
          profileAskedAtMount = profileAsked;
          return session;
        });
      };
      if (from === 'tab') await world.openInTab(null, before, table);
      else await open(null, before, table);
      for (let i = 0; i < 3; i++) await settle();
      const live = async () => {
        Y.applyUpdate(session.doc, Y.encodeStateAsUpdate(roomBoard()), 'room');
        goLive();
        for (let i = 0; i < 3; i++) await settle();
      };
      return {
        controller: controllerOf(),
        session,
        asked: JSON.parse(JSON.stringify(asked)) as unknown[],
        askedAtMount: () => askedAtMount,
        profileAsked: () => [profileAskedAtMount, profileAsked],
        live,
        joined: () => roomJoined
      };
    }
    const viewOf = (width: number) => ({ targetId: 'w', area: { x: 0, y: 0, width, height: 600 } });

    it('draws what the workspace stores near the view, read-only, then shows what the room holds without building again what it holds alike', async () => {
      const { controller, session, asked, live, joined } = await openOnItsWay(stored);
      // The room is joined once they are drawn, not before.
      expect(joined()).toBe(true);
      // Asked once, for the view (as the command's JSON carries it).
      expect(asked).toEqual([viewOf(800)]);
      expect([...controller.nodes.keys()].sort()).toEqual(['a', 'b']);
      const first = controller.nodes.get('a');
      // An edit before the document is live writes nothing that the document could lose or stand on.
      expect(controller.readonly).toBe(true);
      controller.createElementAtClient('note', 400, 300);
      expect(boardElements(session.doc).size).toBe(0);
      await live();
      expect(controller.nodes.get('a')).toBe(first);
      expect(controller.nodes.has('b')).toBe(false);
      expect(controller.readonly).toBe(false);
      expect(controller.nodes.get('a')!.draggable()).toBe(true);
    });

    it('joins the room once the frame drawing the stored elements and the two after it have run, when the page is next idle', async () => {
      // The page's frames and idle moments, run by hand.
      const frames: FrameRequestCallback[] = [];
      const idle: IdleRequestCallback[] = [];
      const deadlines: (number | undefined)[] = [];
      vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => frames.push(callback));
      vi.stubGlobal('requestIdleCallback', (callback: IdleRequestCallback, options?: IdleRequestOptions) => {
        deadlines.push(options?.timeout);
        return idle.push(callback);
      });
      const frame = async () => {
        for (const callback of frames.splice(0)) callback(performance.now());
        await settle();
      };
      try {
        const { controller, joined, live } = await openOnItsWay(stored);
        expect([...controller.nodes.keys()].sort()).toEqual(['a', 'b']);
        const layer = controller.nodes.get('a')!.getLayer() as Konva.Layer & { _waitingForDraw: boolean };
        expect(layer._waitingForDraw).toBe(true);
        await frame();
        expect(layer._waitingForDraw).toBe(false);
        for (let i = 0; i < 2; i++) {
          expect(joined()).toBe(false);
          expect(idle).toHaveLength(0);
          await frame();
        }
        expect(joined()).toBe(false);
        expect(idle).toHaveLength(1);
        // A page never idle joins all the same, a moment later.
        expect(deadlines[0]).toBeGreaterThan(0);
        idle[0]({ didTimeout: false, timeRemaining: () => 10 });
        await settle();
        expect(joined()).toBe(true);
        // The stored frame stands until the document is live, read-only meanwhile.
        expect(controller.readonly).toBe(true);
        await live();
        expect(controller.readonly).toBe(false);
      } finally {
        vi.unstubAllGlobals();
      }
    });

    it("asks from the board's tab before its screen is built, for the box the screen fills, and draws the same as when the screen asks", async () => {
      const { controller, session, asked, askedAtMount, profileAsked, live, joined } = await openOnItsWay(stored, 'tab');
      expect(askedAtMount()).toBe(1);
      // The profile too, once: the screen's nodes and pointer wait for it.
      expect(profileAsked()).toEqual([1, 1]);
      expect(controller.userKey).toBe('moi');
      expect(session.provider.awareness.getLocalState()).toMatchObject({ user: { name: 'Camille' }, color: '#123456' });
      expect(asked).toEqual([viewOf(800)]);
      expect(joined()).toBe(true);
      expect([...controller.nodes].map(([id, node]) => [id, node.x(), node.y()]).sort()).toEqual([
        ['a', 10, 10],
        ['b', 300, 10]
      ]);
      expect(controller.readonly).toBe(true);
      controller.createElementAtClient('note', 400, 300);
      expect(boardElements(session.doc).size).toBe(0);
      const first = controller.nodes.get('a');
      await live();
      expect(controller.nodes.get('a')).toBe(first);
      expect(controller.nodes.has('b')).toBe(false);
      expect(controller.readonly).toBe(false);
    });

    it("reads again for the stage's view when the tab's box asked for less of it", async () => {
      const { controller, asked, profileAsked } = await openOnItsWay(stored, 'tab', 400);
      expect(profileAsked()).toEqual([1, 1]);
      expect(asked).toEqual([viewOf(400), viewOf(800)]);
      expect([...controller.nodes.keys()].sort()).toEqual(['a', 'b']);
    });

    it('asks nothing from the tab or the screen when a search opens the board: its hit moves the view elsewhere, and the room is joined', async () => {
      const { asked, askedAtMount, joined } = await openOnItsWay(stored, 'tab', 800, true);
      expect([askedAtMount(), asked, joined()]).toEqual([0, [], true]);
    });

    it('draws nothing of what is stored once the room has given the document, and joins it', async () => {
      let answer: (elements: unknown[]) => void = () => {};
      const { controller, live, joined } = await openOnItsWay(new Promise<unknown[]>((resolve) => (answer = resolve)) as unknown as unknown[]);
      await live();
      answer(stored);
      for (let i = 0; i < 3; i++) await settle();
      world.frames().flushAll();
      expect([[...controller.nodes.keys()], controller.readonly, joined()]).toEqual([['a'], false, true]);
    });

    it("asks nothing from the tab when the session the screen takes again holds the board's document", async () => {
      const session = fakeSession(true, (doc) => insertElement(doc, { id: 'a', type: 'shape', shape: 'rect', x: 10, y: 10, width: 100, height: 80 }, 'seed'));
      const asked: unknown[] = [];
      const controllerOf = built();
      vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(800);
      vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(600);
      await world.openInTab(
        session,
        () => {
          // The board left a moment ago: its session is kept, live.
          setWhiteboardSessionOpener(() => session);
          releaseWhiteboardSession(acquireWhiteboardSession('ws-1', 'w', false));
        },
        { read_stored_board_elements: (payload) => (asked.push(payload), []) }
      );
      expect(asked).toEqual([]);
      expect([...controllerOf().nodes.keys()]).toEqual(['a']);
    });

    it('opens as today when the workspace stores nothing for the board', async () => {
      const { controller, asked, live, joined } = await openOnItsWay([]);
      expect(asked).toHaveLength(1);
      expect(joined()).toBe(true);
      expect(controller.nodes.size).toBe(0);
      expect(controller.readonly).toBe(false);
      await live();
      expect([...controller.nodes.keys()]).toEqual(['a']);
    });
  });
});
