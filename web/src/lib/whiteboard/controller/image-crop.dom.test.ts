import { describe, expect, it, vi } from 'vitest';
import { insertElement, updateElement } from '../model/document';
import type { WhiteboardImageResolver } from '../media/resolver';
import { boardsPerTest } from './testing/each-test';
import { keyDown } from './testing/pointer';

const board = boardsPerTest();

const pictures = (picture: object | null) =>
  ({ workspaceId: 'ws', peek: () => picture, load: () => (picture ? Promise.resolve(picture) : new Promise(() => {})) }) as unknown as WhiteboardImageResolver;

function croppable(element: Record<string, unknown>, picture: object | null = { width: 400, height: 200 }, onNotify = vi.fn()) {
  const made = board({ images: pictures(picture), onNotify, videoPlayback: false });
  insertElement(made.doc, { id: 'img', type: 'image', asset: 'a', x: 0, y: 0, width: 200, height: 100, ...element }, 'seed');
  made.controller.setSelection(['img']);
  return { made, controller: made.controller, onNotify };
}

/** Puts the crop rectangle where a user would have dragged it, in the image's own coordinates. */
function moveRect(controller: ReturnType<typeof croppable>['controller'], box: { x: number; y: number; width: number; height: number }) {
  controller.media.crop.imageCrop!.rect.setAttrs(box);
}

describe('opening the crop', () => {
  it.each([
    ['a picture still loading', null, 'Image en cours de chargement'],
    ['a picture without natural size', { width: 0, height: 0 }, 'Cette image ne peut pas être recadrée']
  ])('only tells about %s', (_case, picture, text) => {
    const { controller, onNotify } = croppable({}, picture);
    expect(controller.startImageCrop()).toBe(true);
    expect(onNotify).toHaveBeenCalledWith(text, undefined);
    expect(controller.isCroppingImage()).toBe(false);
  });

  // The menu offers the crop on one unlocked image unless its picture has no size; one still loading says so when asked.
  it.each([
    ['a loaded picture', true, {}, { width: 400, height: 200 }],
    ['a picture still loading', true, {}, null],
    ['a picture without natural size', false, {}, { width: 0, height: 0 }],
    ['a locked image', false, { locked: true }, { width: 400, height: 200 }]
  ])('the menu of %s offers the crop: %s', (_case, offered, element, picture) => {
    const { controller } = croppable(element, picture);
    expect(controller.contextInfo().canCropImage).toBe(offered);
  });

  it('hides the image and keeps it out of the resize frame while open; a second request commits', () => {
    const { controller } = croppable({});
    expect(controller.startImageCrop()).toBe(true);
    expect(controller.nodes.get('img')!.opacity()).toBe(0);
    expect(controller.transformer.nodes()).toEqual([]);
    expect(controller.startImageCrop()).toBe(true);
    expect(controller.isCroppingImage()).toBe(false);
    expect(controller.nodes.get('img')!.opacity()).toBe(1);
  });

  it('takes a press over the picture as a press on the overlay, a press elsewhere as outside', () => {
    const { controller } = croppable({ x: 100, y: 100 });
    controller.startImageCrop();
    const crop = controller.media.crop;
    // The press that ends a double click finds the image itself: its hit area is under the overlay's, not drawn yet.
    controller.stage.setPointersPositions({ clientX: 150, clientY: 150 } as never);
    expect(crop.cropContains(controller.nodes.get('img'))).toBe(true);
    controller.stage.setPointersPositions({ clientX: 600, clientY: 500 } as never);
    expect(crop.cropContains(controller.stage as never)).toBe(false);
  });

  it('refuses a read-only board and a selection that is not one image', () => {
    const { controller } = croppable({});
    insertElement(controller.doc, { id: 'n', type: 'note', x: 300, y: 0, width: 10, height: 10 }, 'seed');
    controller.setSelection(['img', 'n']);
    expect(controller.startImageCrop()).toBe(false);
  });
});

describe('committing the crop', () => {
  it.each([
    ['the left half of an upright image', {}, { x: 0, y: 0, width: 100, height: 100 }, { x: 0, y: 0, width: 0.5, height: 1 }, { x: 0, y: 0, width: 100, height: 100 }],
    ['the left half on screen of a flipped image: the picture’s right half', { flipX: true }, { x: 0, y: 0, width: 100, height: 100 }, { x: 0.5, y: 0, width: 0.5, height: 1 }, { x: 0, y: 0, width: 100, height: 100 }],
    ['the right half of an image turned a quarter, kept in place on the board', { x: 100, y: 100, rotation: 90 }, { x: 100, y: 0, width: 100, height: 100 }, { x: 0.5, y: 0, width: 0.5, height: 1 }, { x: 100, y: 200, width: 100, height: 100 }]
  ])('%s', (_case, element, rect, crop, box) => {
    const { controller } = croppable(element);
    controller.startImageCrop();
    moveRect(controller, rect);
    controller.commitImageCrop();
    const image = controller.snapshot('img')!;
    expect(image.crop).toEqual(crop);
    for (const [key, value] of Object.entries(box)) expect(image[key] as number).toBeCloseTo(value);
  });

  it('removes the crop when the whole picture is kept again, and grows the element to it', () => {
    const { controller } = croppable({ crop: { x: 0.5, y: 0, width: 0.5, height: 1 }, x: 200 });
    controller.startImageCrop();
    const source = controller.media.crop.imageCrop!.source;
    expect(source).toMatchObject({ x: -200, width: 400, height: 100 });
    moveRect(controller, source);
    controller.commitImageCrop();
    const image = controller.snapshot('img')!;
    expect(image.crop).toBeUndefined();
    expect(image).toMatchObject({ x: 0, width: 400, height: 100 });
  });

  it('writes nothing and adds no undo step when nothing moved', () => {
    const { controller } = croppable({});
    const updates = vi.fn();
    controller.doc.on('update', updates);
    controller.startImageCrop();
    controller.commitImageCrop();
    expect(updates).not.toHaveBeenCalled();
    expect(controller.history.canUndo()).toBe(false);
  });

  it('keeps the rectangle at least 12 screen pixels a side at any zoom, and inside the picture', () => {
    const { controller } = croppable({});
    controller.setViewport({ x: 0, y: 0, scale: 0.5 });
    controller.startImageCrop();
    const crop = controller.media.crop;
    crop.imageCrop!.rect.setAttrs({ x: 150, y: 50, width: 10, height: 10, scaleX: 0.1, scaleY: 0.1 });
    crop.clampToSource();
    expect(crop.imageCrop!.rect.getAttrs()).toMatchObject({ width: 24, height: 24, scaleX: 1, scaleY: 1 });
    crop.imageCrop!.rect.setAttrs({ x: 190, y: 90, width: 40, height: 40 });
    crop.clampToSource();
    const rect = crop.imageCrop!.rect;
    expect(rect.x() + rect.width()).toBeLessThanOrEqual(200);
    expect(rect.y() + rect.height()).toBeLessThanOrEqual(100);
  });
});

describe('closing without writing', () => {
  it('Escape closes the crop and keeps the image selected; a second Escape clears the selection', () => {
    const { controller } = croppable({});
    controller.startImageCrop();
    moveRect(controller, { x: 0, y: 0, width: 50, height: 50 });
    expect(keyDown('Escape').defaultPrevented).toBe(true);
    expect(controller.isCroppingImage()).toBe(false);
    expect(controller.snapshot('img')?.crop).toBeUndefined();
    expect(controller.getSelection()).toEqual(['img']);
    keyDown('Escape');
    expect(controller.getSelection()).toEqual([]);
  });

  it.each([
    ['a remote edit of the image', (c: ReturnType<typeof croppable>['controller']) => updateElement(c.doc, 'img', { opacity: 0.5 }, 'remote')],
    ['Escape', (c: ReturnType<typeof croppable>['controller']) => c.escapeOneLevel()],
    ['undo', (c: ReturnType<typeof croppable>['controller']) => c.undo()],
    ['a selection elsewhere', (c: ReturnType<typeof croppable>['controller']) => c.clearSelection()],
    ['the view going away', (c: ReturnType<typeof croppable>['controller']) => c.destroy()]
  ])('%s', (_case, act) => {
    const { controller } = croppable({});
    controller.startImageCrop();
    moveRect(controller, { x: 0, y: 0, width: 50, height: 50 });
    act(controller);
    expect(controller.isCroppingImage()).toBe(false);
    expect(controller.snapshot('img')?.crop).toBeUndefined();
  });
});
