// Cropping an image in place. The overlay shows the whole stored picture
// faded, the kept part at full strength and a rectangle with eight handles;
// committing stores the kept part as fractions of the picture in its own
// (unflipped) orientation and shrinks or grows the element so that the
// visible part stays where it was on the board. The stored file is never
// touched.

import Konva from 'konva';
import { clampCropRect, cropFromRect, cropSourceRect, croppedElementRect, isFullCrop, keepRectInside, sameCrop, type Rect } from '../media/geometry';
import { NODE_NAMES, finiteOr } from '../render/element-base';
import { SELECTION_COLOR } from './core';
import { HANDLE_NAMES } from './hits';
import type * as Y from 'yjs';

export const CROP_LOADING = 'Image en cours de chargement';
export const CROP_UNSIZED = 'Cette image ne peut pas être recadrée';
export const CROP_MIN_VIEW_PX = 12;
const LOCKED = 'Élément verrouillé';
const ANCHORS = ['top-left', 'top-center', 'top-right', 'middle-right', 'middle-left', 'bottom-left', 'bottom-center', 'bottom-right'];

type Picture = CanvasImageSource & { width?: number; height?: number; naturalWidth?: number; naturalHeight?: number };

export type CropSession = {
  id: string;
  element: Record<string, unknown>;
  source: Rect;
  group: Konva.Group;
  rect: Konva.Rect;
  transformer: Konva.Transformer;
};

/** What the crop reads and drives of its board view. */
export type CropHost = {
  readonly destroyed: boolean;
  readonly readonly: boolean;
  readonly scale: number;
  readonly nodes: ReadonlyMap<string, Konva.Group>;
  readonly overlayLayer: Konva.Layer;
  readonly elementsLayer: Konva.Layer;
  readonly stageContainer: HTMLElement;
  readonly history: { atomic(fn: () => void): void };
  elementMap(id: string): Y.Map<unknown> | null;
  snapshot(id: string): Record<string, unknown> | null;
  transact(fn: () => void): void;
  notify(text: string, kind?: 'info' | 'error'): void;
  selectedIds(): ReadonlySet<string>;
  finishNudge(): void;
  clearHover(): void;
  restingCursor(): string;
  refreshTransformer(): void;
};

const boxOf = (rect: Konva.Rect): Rect => ({ x: rect.x(), y: rect.y(), width: rect.width() * rect.scaleX(), height: rect.height() * rect.scaleY() });

export class ImageCrop {
  imageCrop: CropSession | null = null;

  constructor(private readonly host: CropHost) {}

  isCroppingImage(): boolean {
    return this.imageCrop !== null;
  }

  /** The decoded picture of the element's image node; "unsized" when it has no natural size, "loading" before it arrives. */
  cropSourceOf(id: string): Picture | 'unsized' | 'loading' {
    const node = this.host.nodes.get(id)?.findOne(`.${NODE_NAMES.image}`) as Konva.Image | undefined;
    const picture = node?.image() as Picture | undefined;
    if (!picture) return 'loading';
    const width = finiteOr(picture.naturalWidth ?? picture.width, 0);
    const height = finiteOr(picture.naturalHeight ?? picture.height, 0);
    return width > 0 && height > 0 ? picture : 'unsized';
  }

  /** Opens the crop on the one selected image, or commits the open one; true when the request was handled. */
  startImageCrop(): boolean {
    const host = this.host;
    if (this.imageCrop) {
      this.commitImageCrop();
      return true;
    }
    if (host.readonly || host.destroyed) return false;
    const selected = host.selectedIds();
    if (selected.size !== 1) return false;
    const id = [...selected][0];
    const element = host.snapshot(id);
    if (!element || element.type !== 'image') return false;
    if (element.locked === true) {
      host.notify(LOCKED);
      return true;
    }
    const picture = this.cropSourceOf(id);
    if (picture === 'loading') {
      host.notify(CROP_LOADING);
      return true;
    }
    if (picture === 'unsized') {
      host.notify(CROP_UNSIZED);
      return true;
    }
    host.finishNudge();
    host.clearHover();
    this.open(id, element, picture);
    return true;
  }

  private open(id: string, element: Record<string, unknown>, picture: Picture): void {
    const host = this.host;
    const frame = { x: finiteOr(element.x, 0), y: finiteOr(element.y, 0), width: finiteOr(element.width, 0), height: finiteOr(element.height, 0) };
    const flipX = element.flipX === true;
    const flipY = element.flipY === true;
    const source = cropSourceRect({ ...frame, crop: element.crop, flipX, flipY });
    const group = new Konva.Group({ name: HANDLE_NAMES.imageCrop, x: frame.x, y: frame.y, rotation: finiteOr(element.rotation, 0) });
    const sourcePicture = (opacity: number) =>
      new Konva.Image({
        image: picture,
        x: flipX ? source.x + source.width : source.x,
        y: flipY ? source.y + source.height : source.y,
        width: source.width,
        height: source.height,
        scaleX: flipX ? -1 : 1,
        scaleY: flipY ? -1 : 1,
        opacity,
        listening: false
      });
    const rect = new Konva.Rect({
      x: 0,
      y: 0,
      width: frame.width,
      height: frame.height,
      fill: 'transparent',
      stroke: SELECTION_COLOR,
      strokeWidth: 1.5,
      strokeScaleEnabled: false,
      draggable: true
    });
    const kept = new Konva.Group({
      listening: false,
      clipFunc: (context) => {
        const box = boxOf(rect);
        context.rect(box.x, box.y, box.width, box.height);
      }
    });
    kept.add(sourcePicture(1));
    group.add(sourcePicture(0.35), kept, rect);
    rect.on('dragmove', () => {
      const inside = keepRectInside(boxOf(rect), source);
      rect.position({ x: inside.x, y: inside.y });
    });
    rect.on('mouseenter', () => (host.stageContainer.style.cursor = 'move'));
    rect.on('mouseleave', () => (host.stageContainer.style.cursor = host.restingCursor()));
    rect.on('dblclick dbltap', () => this.commitImageCrop());
    const transformer = new Konva.Transformer({
      nodes: [rect],
      rotateEnabled: false,
      flipEnabled: false,
      keepRatio: false,
      ignoreStroke: true,
      enabledAnchors: ANCHORS,
      borderEnabled: false,
      anchorStroke: SELECTION_COLOR,
      anchorFill: '#fff',
      anchorSize: 8
    });
    transformer.on('transform', () => this.clampToSource());
    group.add(transformer);
    host.overlayLayer.add(group);
    this.imageCrop = { id, element, source, group, rect, transformer };
    host.nodes.get(id)?.opacity(0);
    host.refreshTransformer();
    host.elementsLayer.batchDraw();
    host.overlayLayer.batchDraw();
  }

  /** Keeps a resized rectangle inside the picture and at least 12 screen pixels a side, at its true size. */
  clampToSource(): void {
    const crop = this.imageCrop;
    if (!crop) return;
    const least = CROP_MIN_VIEW_PX / (this.host.scale > 0 ? this.host.scale : 1);
    const box = clampCropRect(boxOf(crop.rect), crop.source, least, least);
    crop.rect.setAttrs({ ...box, scaleX: 1, scaleY: 1, rotation: 0, skewX: 0, skewY: 0 });
  }

  /**
   * Whether a press lands on the crop overlay: one of its nodes, or anywhere
   * over the picture it shows. The overlay's hit areas are drawn with the
   * next frame, so the press that ends a double click on the image finds the
   * image itself under the pointer; it must not commit the crop it opened.
   */
  cropContains(node: Konva.Node | null | undefined): boolean {
    const crop = this.imageCrop;
    if (!crop) return false;
    for (let at: Konva.Node | null | undefined = node; at; at = at.getParent()) if (at === crop.group) return true;
    const pointer = crop.group.getStage()?.getPointerPosition();
    if (!pointer) return false;
    const box = crop.group.getClientRect({ skipStroke: true, skipShadow: true });
    return pointer.x >= box.x && pointer.x <= box.x + box.width && pointer.y >= box.y && pointer.y <= box.y + box.height;
  }

  commitImageCrop(): void {
    const crop = this.imageCrop;
    if (!crop) return;
    const element = crop.element;
    const next = cropFromRect(boxOf(crop.rect), crop.source, element.flipX === true, element.flipY === true);
    this.close();
    const host = this.host;
    if (host.readonly || host.destroyed) return;
    const map = host.elementMap(crop.id);
    if (!map || map.get('type') !== 'image' || sameCrop(map.get('crop'), next)) return;
    const frame = {
      x: finiteOr(element.x, 0),
      y: finiteOr(element.y, 0),
      width: finiteOr(element.width, 0),
      height: finiteOr(element.height, 0),
      rotation: finiteOr(element.rotation, 0),
      flipX: element.flipX === true,
      flipY: element.flipY === true,
      crop: element.crop
    };
    const box = croppedElementRect(frame, next);
    host.history.atomic(() =>
      host.transact(() => {
        if (isFullCrop(next)) map.delete('crop');
        else map.set('crop', next);
        map.set('x', box.x);
        map.set('y', box.y);
        map.set('width', box.width);
        map.set('height', box.height);
      })
    );
  }

  cancelImageCrop(): void {
    if (this.imageCrop) this.close();
  }

  private close(): void {
    const crop = this.imageCrop;
    if (!crop) return;
    const host = this.host;
    this.imageCrop = null;
    if (crop.rect.isDragging()) crop.rect.stopDrag();
    crop.transformer.destroy();
    crop.group.destroy();
    const opacity = host.snapshot(crop.id)?.opacity;
    host.nodes.get(crop.id)?.opacity(typeof opacity === 'number' && Number.isFinite(opacity) ? Math.min(1, Math.max(0, opacity)) : 1);
    host.stageContainer.style.cursor = host.restingCursor();
    if (host.destroyed) return;
    host.refreshTransformer();
    host.elementsLayer.batchDraw();
    host.overlayLayer.batchDraw();
  }
}
