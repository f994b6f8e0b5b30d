import { describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import type Konva from 'konva';
import { insertElement } from '../model/document';
import { NODE_NAMES } from '../render/element-base';
import { boardsPerTest } from '../controller/testing/each-test';
import type { TestBoard } from '../controller/testing/board';
import { imageAssetChain, reducedNotice } from './board-export';

const board = boardsPerTest();

type Seed = Record<string, unknown> & { id: string; type: string };
const seed = (made: TestBoard, ...elements: Seed[]) => {
  for (const element of elements) insertElement(made.doc, element, 'seed');
};

/** Canvas encoding as the page would do it, recording what was encoded. */
function stubEncoding(): { sizes: { width: number; height: number }[] } {
  const record = { sizes: [] as { width: number; height: number }[] };
  HTMLCanvasElement.prototype.toBlob = function (this: HTMLCanvasElement, callback: BlobCallback) {
    record.sizes.push({ width: this.width, height: this.height });
    callback(new Blob([new Uint8Array([137, 80, 78, 71])], { type: 'image/png' }));
  };
  return record;
}

/** What the elements layer shows at the moment it is drawn for the picture. */
function watchDrawing(made: TestBoard, inspect: (layer: Konva.Layer) => void): void {
  const layer = made.controller.elementsLayer;
  const original = layer.toCanvas.bind(layer);
  vi.spyOn(layer, 'toCanvas').mockImplementation((config) => {
    inspect(layer);
    return original(config);
  });
}

describe('what an export draws', () => {
  const elements: Seed[] = [
    { id: 'frame', type: 'frame', x: 0, y: 0, width: 400, height: 300, name: 'Cadre', strokeWidth: 4 },
    { id: 'inside', type: 'shape', shape: 'rect', x: 50, y: 50, width: 100, height: 80 },
    { id: 'edge', type: 'shape', shape: 'rect', x: 350, y: 100, width: 100, height: 80 },
    { id: 'far', type: 'shape', shape: 'rect', x: 1000, y: 1000, width: 100, height: 80 },
    { id: 'g1', type: 'shape', shape: 'rect', x: 600, y: 0, width: 50, height: 50, groupId: 'g' },
    { id: 'g2', type: 'shape', shape: 'rect', x: 700, y: 0, width: 50, height: 50, groupId: 'g' }
  ];

  it.each([
    ['a frame: its box plus half its stroke, with what touches it', { scope: 'frame', frameId: 'frame' }, ['edge', 'frame', 'inside'], null, { x: -2, y: -2, width: 404, height: 304 }],
    ['one member of a group: the whole group and nothing else', { scope: 'selection' }, ['g1', 'g2'], ['g1', 'g2'], null],
    ['the board: everything, grown by 24', { scope: 'board' }, ['edge', 'far', 'frame', 'g1', 'g2', 'inside'], null, null]
  ] as const)('%s', (_case, scope, ids, draw, rect) => {
    const made = board();
    seed(made, ...elements);
    made.controller.setSelection(['g1']);
    const target = made.controller.exportTarget({ ...scope, background: true, scale: 1 })!;
    expect([...target.ids].sort()).toEqual(ids);
    expect(target.draw === null ? null : [...target.draw].sort()).toEqual(draw);
    if (rect) expect(target.rect).toEqual(rect);
    if (scope.scope === 'board') {
      const union = made.controller.media.exporter.exportBoundsOf('far')!;
      expect(target.rect.x + target.rect.width).toBeCloseTo(union.x + union.width + 24);
    }
  });

  it.each([
    ['an empty board', [], { scope: 'board' }],
    ['an empty selection', elements, { scope: 'selection' }],
    ['a missing frame', elements, { scope: 'frame', frameId: 'nope' }],
    ['a frame id naming a shape', elements, { scope: 'frame', frameId: 'inside' }]
  ] as const)('nothing to export from %s', async (_case, content, scope) => {
    const onNotify = vi.fn();
    const made = board({ onNotify });
    seed(made, ...content);
    expect(await made.controller.exportPng({ ...scope, background: true, scale: 2 })).toBeNull();
    expect(onNotify).toHaveBeenCalledWith('Rien à exporter', 'info');
  });
});

describe('the picture', () => {
  it('is reduced to the canvas limits and says so', async () => {
    const encoded = stubEncoding();
    const onNotify = vi.fn();
    const made = board({ onNotify });
    seed(made, { id: 'wide', type: 'shape', shape: 'rect', x: 24, y: 24, width: 19952, height: 952, strokeWidth: 0 });
    const target = made.controller.exportTarget({ scope: 'board', background: true, scale: 2 })!;
    const png = await made.controller.exportPng({ scope: 'board', background: true, scale: 2 });
    expect(png?.type).toBe('image/png');
    const width = 16384;
    const height = Math.ceil(target.rect.height * (16384 / target.rect.width) - 1e-9);
    expect(onNotify).toHaveBeenCalledWith(reducedNotice({ width, height }), 'info');
    // The canvas is released once encoded.
    expect(encoded.sizes).toEqual([{ width, height }]);
  });

  it('draws at the export scale from the region corner, then gives the view and every visibility back', async () => {
    stubEncoding();
    const made = board({ userKey: 'u1' });
    seed(
      made,
      { id: 'voted', type: 'note', x: 0, y: 0, width: 100, height: 100, 'react:u1': 1 },
      { id: 'quiet', type: 'note', x: 200, y: 0, width: 100, height: 100 },
      { id: 'linked', type: 'shape', shape: 'rect', x: 0, y: 200, width: 100, height: 100, linkUrl: 'https://exemple.fr' },
      { id: 'off', type: 'shape', shape: 'rect', x: 2000, y: 2000, width: 100, height: 100 }
    );
    const controller = made.controller;
    const quietIcon = controller.nodes.get('quiet')!.findOne(`.${NODE_NAMES.voteIcon}`);
    quietIcon?.visible(true); // as under a hovering pointer
    controller.view.applyCulling({ x: 0, y: 0, width: 800, height: 600 });
    expect(controller.nodes.get('off')!.getParent()).toBeNull();
    controller.setViewport({ x: 13, y: 7, scale: 1.5 });
    const seen: Record<string, unknown> = {};
    watchDrawing(made, (layer) => {
      const stage = layer.getStage();
      seen.scale = stage.scaleX();
      seen.position = stage.position();
      seen.voted = controller.nodes.get('voted')!.findOne(`.${NODE_NAMES.voteIcon}`)!.isVisible();
      seen.quiet = quietIcon ? quietIcon.isVisible() : false;
      seen.badge = controller.nodes.get('linked')!.findOne(`.${NODE_NAMES.linkBadge}`)!.isVisible();
      seen.offAttached = controller.nodes.get('off')!.getParent() === layer;
    });
    const target = controller.exportTarget({ scope: 'board', background: false, scale: 2 })!;
    await controller.exportPng({ scope: 'board', background: false, scale: 2 });
    expect(seen).toEqual({
      scale: 2,
      position: { x: -target.rect.x * 2, y: -target.rect.y * 2 },
      voted: true,
      quiet: false,
      badge: false,
      offAttached: true
    });
    expect(controller.stage.scaleX()).toBe(1.5);
    expect(controller.stage.position()).toEqual({ x: 13, y: 7 });
    expect(controller.nodes.get('linked')!.findOne(`.${NODE_NAMES.linkBadge}`)!.visible()).toBe(true);
    expect(quietIcon?.visible() ?? true).toBe(true);
    expect(controller.nodes.get('off')!.getParent()).toBeNull();
    expect(controller.exporting).toBe(false);
  });

  it('refuses a second export while the first waits for its pictures, and waits at most 8 s', async () => {
    vi.useFakeTimers();
    try {
      stubEncoding();
      const onNotify = vi.fn();
      const images = { peek: () => null, load: () => new Promise<never>(() => {}) };
      const made = board({ onNotify, images: images as never, videoPlayback: false });
      seed(made, { id: 'img', type: 'image', asset: 'a1', x: 0, y: 0, width: 100, height: 100 });
      const first = made.controller.exportPng({ scope: 'board', background: true, scale: 1 });
      await vi.advanceTimersByTimeAsync(10);
      expect(await made.controller.exportPng({ scope: 'board', background: true, scale: 1 })).toBeNull();
      expect(onNotify).toHaveBeenCalledWith('Export déjà en cours', 'info');
      await vi.advanceTimersByTimeAsync(8_000);
      expect((await first)?.type).toBe('image/png');
      expect(made.controller.exporting).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it('reports an encoding that gives nothing, and frees the export for the next one', async () => {
    HTMLCanvasElement.prototype.toBlob = function (callback: BlobCallback) {
      callback(null);
    };
    const made = board();
    seed(made, { id: 'n', type: 'note', x: 0, y: 0, width: 100, height: 100 });
    await expect(made.controller.exportPng({ scope: 'board', background: true, scale: 1 })).rejects.toThrow('image non encodée');
    expect(made.controller.exporting).toBe(false);
  });
});

describe('copy as image', () => {
  it.each([
    ['the page clipboard takes it', true, 'Image copiée', 'info'],
    ['the page clipboard refuses and the shell has no clipboard', false, 'La copie de l’image a échoué', 'error']
  ] as const)('%s', async (_case, accepts, message, kind) => {
    stubEncoding();
    const written: ClipboardItem[][] = [];
    vi.stubGlobal('ClipboardItem', class {
      constructor(readonly items: Record<string, Blob>) {}
    });
    vi.stubGlobal('navigator', {
      clipboard: {
        write: async (items: ClipboardItem[]) => {
          if (!accepts) throw new Error('refusé');
          written.push(items);
        }
      }
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const onNotify = vi.fn();
    const made = board({ onNotify });
    seed(made, { id: 'n', type: 'note', x: 0, y: 0, width: 100, height: 100 });
    await made.controller.copyAsPng();
    expect(onNotify).toHaveBeenLastCalledWith(message, kind);
    expect(written.length).toBe(accepts ? 1 : 0);
    vi.unstubAllGlobals();
  });
});

// Both clipboards refuse, the shell with its own sentence: the user reads it after the line.
it('an image copy the shell refuses with a reason says it after "La copie de l’image a échoué"', async () => {
  stubEncoding();
  vi.stubGlobal('ClipboardItem', class {
    constructor(readonly items: Record<string, Blob>) {}
  });
  vi.stubGlobal('navigator', { clipboard: { write: async () => Promise.reject(new Error('refusé')) } });
  setTransport(tableTransport({ 'plugin:clipboard-manager|write_image': () => Promise.reject('image illisible : seules les images PNG sont copiées') }));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  const onNotify = vi.fn();
  const made = board({ onNotify });
  seed(made, { id: 'n', type: 'note', x: 0, y: 0, width: 100, height: 100 });
  try {
    await made.controller.copyAsPng();
    expect(onNotify).toHaveBeenLastCalledWith('La copie de l’image a échoué : image illisible : seules les images PNG sont copiées', 'error');
  } finally {
    setTransport(null);
    vi.unstubAllGlobals();
  }
});

describe('the assets tried for a picture', () => {
  it.each([
    ['a video: its poster', { type: 'video', asset: 'v', poster: 'p' }, ['p']],
    ['a video without poster', { type: 'video', asset: 'v' }, null],
    ['an eco image', { type: 'image', asset: 'full', variants: { normal: 'n', eco: 'e' }, quality: 'eco' }, ['e', 'n', 'full']],
    ['a normal image', { type: 'image', asset: 'full', variants: { normal: 'n', eco: 'e' } }, ['n', 'e', 'full']],
    ['a high image', { type: 'image', asset: 'full', variants: { normal: 'n' }, quality: 'high' }, ['full', 'n']],
    ['a note', { type: 'note' }, null]
  ])('%s', (_case, element, chain) => {
    expect(imageAssetChain(element)).toEqual(chain);
  });
});
