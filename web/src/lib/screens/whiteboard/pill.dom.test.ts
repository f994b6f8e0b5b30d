import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, click, render, settle } from '$lib/ui/testing/dom';
import { choicePatch } from './catalogues';
import WhiteboardStylePill from './WhiteboardStylePill.svelte';
import type { PillElement } from './pill';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const rect = { x: 200, y: 300, width: 120, height: 80 };
const struck = [{ type: 'paragraph', runs: [{ text: 'fait', marks: { strike: true } }] }];
const plain = [{ type: 'paragraph', runs: [{ text: 'à faire' }] }];
const tableStyle = { backgroundColor: null, textColor: null, fontSize: null, textAlign: null, bold: false, italic: 'mixed', strike: false, blockType: 'paragraph' } as const;

function videoHandle(state: { playing: boolean; muted: boolean; volume: number }) {
  return { state: () => ({ status: 'ready', currentTime: 0, duration: 10, ...state }) as never, togglePlayback: vi.fn(), toggleMuted: vi.fn() };
}

function mount(selection: PillElement[], extra: Record<string, unknown> = {}) {
  const calls = {
    onPatch: vi.fn(),
    onStrike: vi.fn(),
    onReplaceImage: vi.fn(),
    onCropImage: vi.fn(),
    onImageQuality: vi.fn(),
    onTableStyle: vi.fn(),
    onTableBlockType: vi.fn()
  };
  render(WhiteboardStylePill, { selection, rect, parentWidth: 1000, ...calls, ...extra });
  return calls;
}

const byLabel = (label: string) => document.querySelector<HTMLElement>(`.wb-pill [aria-label="${label}"]`);
const labels = () => [...document.querySelectorAll('.wb-pill > .wb-trigger, .wb-pill > .wb-seg')].map((el) => el.getAttribute('aria-label'));

describe('the style pill’s element actions', () => {
  const handle = videoHandle({ playing: false, muted: false, volume: 1 });
  it.each([
    // kind, selection, extra props, trigger's label, what its press calls
    ['a shape', [{ id: 'a', type: 'shape', rich: plain }], {}, 'Barré (Ctrl+Maj+S)', (c: any) => expect(c.onStrike).toHaveBeenCalledOnce()],
    ['a note', [{ id: 'a', type: 'note', rich: plain }], {}, 'Barré (Ctrl+Maj+S)', (c: any) => expect(c.onStrike).toHaveBeenCalledOnce()],
    ['a connector', [{ id: 'a', type: 'connector' }], {}, 'Barré', (c: any) => expect(c.onPatch).toHaveBeenCalledWith({ labelStrike: true })],
    ['a struck connector', [{ id: 'a', type: 'connector', labelStrike: true }], {}, 'Barré', (c: any) => expect(c.onPatch).toHaveBeenCalledWith({ labelStrike: false })],
    ['an image', [{ id: 'a', type: 'image' }], {}, 'Remplacer l’image', (c: any) => expect(c.onReplaceImage).toHaveBeenCalledOnce()],
    ['an image', [{ id: 'a', type: 'image' }], {}, 'Recadrer', (c: any) => expect(c.onCropImage).toHaveBeenCalledOnce()],
    ['a video', [{ id: 'a', type: 'video' }], {}, 'Remplacer la vidéo', (c: any) => expect(c.onReplaceImage).toHaveBeenCalledOnce()],
    ['a playing video', [{ id: 'a', type: 'video' }], { videoControls: handle }, 'Lecture', () => expect(handle.togglePlayback).toHaveBeenCalledOnce()],
    ['a video with sound', [{ id: 'a', type: 'video' }], { videoControls: handle }, 'Couper le son', () => expect(handle.toggleMuted).toHaveBeenCalledOnce()]
  ] as const)('on %s, "%s" calls its action', async (_kind, selection, extra, label, check) => {
    const calls = mount([...selection] as PillElement[], extra);
    await settle();
    await click(byLabel(label)!);
    check(calls);
  });

  it('a connector\'s row names its triggers, "Style du trait" among them', async () => {
    mount([{ id: 'a', type: 'connector' }]);
    await settle();
    expect(labels()).toEqual(expect.arrayContaining(['Couleur du trait', 'Style du trait']));
    expect(byLabel('Style du trait')!.getAttribute('title')).toBe('Style du trait');
  });

  it('leaves out every trigger whose action was not handed over', async () => {
    render(WhiteboardStylePill, { selection: [{ id: 'a', type: 'image' }], rect, onPatch: vi.fn() });
    await settle();
    expect(document.querySelector('.wb-pill')).toBeNull();
    cleanup();
    render(WhiteboardStylePill, { selection: [{ id: 'a', type: 'note' }], rect, onPatch: vi.fn() });
    await settle();
    expect(labels()).not.toContain('Barré (Ctrl+Maj+S)');
    cleanup();
    // Without a playback handle a video offers only its replacement.
    mount([{ id: 'a', type: 'video' }]);
    await settle();
    expect(labels()).toEqual(['Remplacer la vidéo']);
  });

  it('shows strike pressed only when every written text is struck throughout', async () => {
    mount([
      { id: 'a', type: 'note', rich: struck },
      { id: 'b', type: 'note', rich: [] }
    ]);
    await settle();
    expect(byLabel('Barré (Ctrl+Maj+S)')!.getAttribute('aria-pressed')).toBe('true');
    // A mouse press does not take the focus from an open text editor.
    const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
    byLabel('Barré (Ctrl+Maj+S)')!.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    cleanup();
    mount([
      { id: 'a', type: 'note', rich: struck },
      { id: 'b', type: 'note', rich: plain }
    ]);
    await settle();
    expect(byLabel('Barré (Ctrl+Maj+S)')!.getAttribute('aria-pressed')).toBe('false');
  });

  it.each([
    [[{ id: 'a', type: 'image', quality: 'eco' }], 'Qualité de l’image : Économe (800 px)'],
    [[{ id: 'a', type: 'image' }], 'Qualité de l’image : Normale (1600 px)'],
    [[{ id: 'a', type: 'image', quality: 'high' }, { id: 'b', type: 'image' }], 'Qualité de l’image : mixte']
  ])('names the image quality and sends the chosen preset, then closes (%#)', async (selection, title) => {
    const calls = mount(selection as PillElement[]);
    await settle();
    await click(byLabel(title)!);
    const choice = [...document.querySelectorAll<HTMLElement>('.wb-panel-pop [role="dialog"] *, .wb-panel-pop *')].find((el) => el.textContent?.trim() === 'Haute · Original' && el.closest('button'));
    await click(choice!.closest('button')!);
    expect(calls.onImageQuality).toHaveBeenCalledWith('high');
    expect(document.querySelector('.wb-panel-pop')).toBeNull();
  });

  it('names each fill mode and style of a shape, and a press sends the one named', async () => {
    const calls = mount([{ id: 'a', type: 'shape', rich: plain }] as PillElement[]);
    await settle();
    await click(byLabel('Remplissage')!);
    const named = [...document.querySelectorAll('.wb-panel-pop button')].map((button) => button.getAttribute('aria-label')).filter((name) => !name?.startsWith('#'));
    expect(named).toEqual(['Remplir', 'Transparent', 'Pas de remplissage', 'Aplat', 'Hachures', 'Hachures croisées']);
    // Each is drawn, not only named.
    const drawn = (label: string) => (document.querySelector(`.wb-panel-pop button[aria-label="${label}"] svg`)?.childElementCount ?? 0) > 0;
    expect(named.filter((label) => !drawn(label!))).toEqual([]);
    await click(document.querySelector('.wb-panel-pop button[aria-label="Transparent"]')!);
    expect(calls.onPatch.mock.calls.map(([patch]) => patch)).toEqual([choicePatch('fill-mode', 'transparent', { fill: undefined })]);
  });

  it('a press inside the open popover keeps it; a press outside the pill closes it', async () => {
    mount([{ id: 'a', type: 'shape', rich: plain }] as PillElement[]);
    await settle();
    await click(byLabel('Remplissage')!);
    const press = async (target: Element) => {
      target.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true }));
      await settle();
    };
    await press(document.querySelector('.wb-panel-pop button[aria-label="Hachures"]')!);
    expect(document.querySelector('.wb-panel-pop')).not.toBeNull();
    await press(document.body);
    expect(document.querySelector('.wb-panel-pop')).toBeNull();
  });

  it.each([
    [{}, 'Forme : texte seul'],
    [{ fill: 'transparent' }, 'Forme : texte seul'],
    [{ fill: '#fde68a' }, 'Forme : Rectangle'],
    [{ fill: '#fde68a', strokeStyle: 'solid' }, 'Forme : Rectangle']
  ])('a mind-map node %o reads as bare text only with no fill and no contour', async (look, title) => {
    mount([{ id: 'n', type: 'shape', mindmapRoot: 'root', shape: 'rect', strokeStyle: 'none', rich: plain, ...look }] as PillElement[]);
    await settle();
    expect(document.querySelector<HTMLElement>('.wb-pill [title^="Forme"]')!.title).toBe(title);
  });

  it('the eraser shows its size and mode pressed, and a press sends the one chosen', async () => {
    const calls = mount([{ id: 'd', type: 'draw' }] as PillElement[], { penMode: 'eraser', eraser: { radius: 32, mode: 'object' } });
    await settle();
    const pressed = (labels: string[]) => labels.map((label) => byLabel(label)?.getAttribute('aria-pressed'));
    expect(pressed(['Gomme petite', 'Gomme moyenne', 'Gomme grande'])).toEqual(['false', 'false', 'true']);
    expect(pressed(['Effacer sous la gomme', 'Effacer le tracé entier'])).toEqual(['false', 'true']);
    await click(byLabel('Gomme petite')!);
    await click(byLabel('Effacer sous la gomme')!);
    expect(calls.onPatch.mock.calls.map(([patch]) => patch)).toEqual([choicePatch('eraser-size', '8', {}), choicePatch('eraser-mode', 'partial', {})]);
  });

  it('follows the video’s state one change at a time: pause while playing, sound back on while muted or silent', async () => {
    let state = { playing: false, muted: false, volume: 1 };
    const live = { state: () => ({ status: 'ready', currentTime: 0, duration: 10, ...state }) as never, togglePlayback: vi.fn(), toggleMuted: vi.fn() };
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((run) => frames.push(run));
    mount([{ id: 'a', type: 'video' }], { videoControls: live });
    await settle();
    expect(labels()).toEqual(['Lecture', 'Couper le son', 'Remplacer la vidéo']);
    // One change at a time, then the sound back with the playback stopped.
    for (const [next, shown] of [
      [{ playing: true, muted: false, volume: 1 }, ['Pause', 'Couper le son']],
      [{ playing: true, muted: false, volume: 0 }, ['Pause', 'Activer le son']],
      [{ playing: true, muted: true, volume: 1 }, ['Pause', 'Activer le son']],
      [{ playing: false, muted: false, volume: 1 }, ['Lecture', 'Couper le son']]
    ] as const) {
      state = next;
      frames.splice(0).forEach((run) => run(0));
      await settle();
      expect(labels()).toEqual([...shown, 'Remplacer la vidéo']);
    }
  });

  it('holds the table style toolbar, its patches and block types going to the screen', async () => {
    const calls = mount([{ id: 't', type: 'table' }], { tableStyle });
    await settle();
    expect(document.querySelector('.wb-pill [aria-label="Style des cases"]')).not.toBeNull();
    await click(byLabel('Gras')!);
    expect(calls.onTableStyle).toHaveBeenCalledWith({ bold: true });
    await click(byLabel('Liste à puces')!);
    expect(calls.onTableBlockType).toHaveBeenCalledWith('bullet');
  });
});
