// Images and videos reaching the board: dropped, picked or pasted files, a
// clipboard image, and the replacement of a selected image's or video's file.
// Files are checked (kind, 64 MiB) before anything is stored; nothing is
// written until every item of one call is stored, then in one undo step, and
// a board destroyed or made read-only meanwhile writes nothing (the stored
// assets simply stay unused).

import type * as Y from 'yjs';
import { refusalText } from '$lib/api/command';
import { readClipboardImage, type ClipboardImage } from '$lib/api/clipboard';
import { fitReplacement, mapWithConcurrency, mediaGridLayout, type Size } from '../media/geometry';
import { rgbaToPng, type StoredImage } from '../media/images';
import { keepStoredAsset } from '../media/picked';
import { imageTypeOf, isTooLarge, mediaKindOf, MEDIA_SIZE_LIMIT, videoTypeOf, type ImageQuality } from '../media/types';
import type { StoredVideo } from '../media/video';
import type { WhiteboardImageResolver } from '../media/resolver';
import { insertElement, type ElementInput, type WhiteboardElement } from '../model/document';
import type { Point } from '../geometry/shapes';

export const MEDIA_UNAVAILABLE = 'Images indisponibles ici';
export const ADDING_VIDEO = 'Ajout de la vidéo…';
export const NOT_AN_IMAGE = 'Ce fichier n’est pas une image';
export const NOT_A_VIDEO = 'Ce fichier n’est pas une vidéo';
export const IMAGE_NOT_REPLACED = 'L’image n’a pas pu être remplacée';
export const VIDEO_NOT_REPLACED = 'La vidéo n’a pas pu être remplacée';
const LOCKED = 'Élément verrouillé';
const STORE_CONCURRENCY = 3;

export type MediaKind = 'image' | 'video';
export type MediaItem = { kind: MediaKind; blob: Blob; name?: string };
export type StoredMedia = ({ kind: 'image' } & StoredImage) | ({ kind: 'video' } & StoredVideo);

/** What media insertion reads and drives of its board view. */
export type MediaHost = {
  readonly destroyed: boolean;
  readonly readonly: boolean;
  readonly doc: Y.Doc;
  readonly localOrigin: symbol;
  readonly tool: string;
  readonly history: { atomic(fn: () => void): void };
  readonly images: WhiteboardImageResolver | null;
  elementMap(id: string): Y.Map<unknown> | null;
  snapshot(id: string): WhiteboardElement | null;
  transact(fn: () => void): void;
  notify(text: string, kind?: 'info' | 'error'): void;
  selectedIds(): ReadonlySet<string>;
  selectIds(ids: Iterable<string>): void;
  clientToScene(clientX: number, clientY: number): Point;
  viewCenterScene(): Point;
  isGestureActive(): boolean;
  finishNudge(): void;
  switchTool(tool: string): void;
  cancelImageCrop(): void;
  exitGroupFocus(): void;
  readClipboardImage?(): Promise<ClipboardImage>;
  encodePng?(rgba: Uint8Array, width: number, height: number): Promise<Blob>;
};

const LIMIT_LABEL = `${Math.round(MEDIA_SIZE_LIMIT / 1_048_576)} Mo`;

const nameOf = (blob: Blob): string | undefined => {
  const name = (blob as Blob & { name?: unknown }).name;
  return typeof name === 'string' && name !== '' ? name : undefined;
};

/** The size message of a refused file. */
export function tooLargeMessage(name: string | undefined, kind: MediaKind = 'image'): string {
  if (name) return `« ${name} » dépasse ${LIMIT_LABEL} : ${kind === 'video' ? 'vidéo' : 'image'} non ajoutée`;
  return `${kind === 'video' ? 'Vidéo' : 'Image'} trop lourde (plus de ${LIMIT_LABEL}) : non ajoutée`;
}

/** One message for the images of a batch that could not be stored, or null. */
export function failedImagesMessage(failed: number, images: number): string | null {
  if (!(failed > 0)) return null;
  if (images === 1) return 'L’image n’a pas pu être ajoutée';
  if (failed === images) return 'Les images n’ont pas pu être ajoutées';
  return failed === 1 ? `1 image sur ${images} n’a pas pu être ajoutée` : `${failed} images sur ${images} n’ont pas pu être ajoutées`;
}

/** The blob, or a copy typed as detected when its own type differs. */
function retyped(blob: Blob, mimeType: string): Blob {
  if ((blob.type ?? '').toLowerCase() === mimeType) return blob;
  const name = nameOf(blob);
  return keepStoredAsset(blob, typeof File === 'function' && name ? new File([blob], name, { type: mimeType }) : new Blob([blob], { type: mimeType }));
}

/** The element an item becomes, placed in its grid box. */
function mediaElement(stored: StoredMedia, box: { x: number; y: number; width: number; height: number }): ElementInput {
  if (stored.kind === 'image') {
    return { type: 'image', asset: stored.asset, ...(stored.variants && Object.keys(stored.variants).length > 0 ? { variants: stored.variants } : {}), quality: 'normal', ...box };
  }
  return {
    type: 'video',
    asset: stored.asset,
    ...(stored.poster ? { poster: stored.poster } : {}),
    ...(typeof stored.duration === 'number' && stored.duration > 0 ? { duration: stored.duration } : {}),
    ...box
  };
}

export class BoardMedia {
  constructor(private readonly host: MediaHost) {}

  notifyTooLarge(file: Blob, kind: MediaKind = 'image'): void {
    this.host.notify(tooLargeMessage(nameOf(file), kind), 'error');
  }

  insertMediaFiles(files: Iterable<Blob>, client?: Point | null): Promise<void> {
    const point = client ? this.host.clientToScene(client.x, client.y) : this.host.viewCenterScene();
    return this.insertMediaFilesAt(files, point);
  }

  async insertMediaFilesAt(files: Iterable<Blob>, point: Point): Promise<void> {
    if (this.host.readonly) return;
    const kept: MediaItem[] = [];
    for (const file of files) {
      const kind = mediaKindOf({ type: file.type, name: nameOf(file) });
      if (!kind) continue;
      if (isTooLarge(file.size)) {
        this.notifyTooLarge(file, kind.kind);
        continue;
      }
      kept.push({ kind: kind.kind, blob: retyped(file, kind.mimeType), name: nameOf(file) });
    }
    if (kept.length > 0) await this.insertMediaBlobs(kept, point);
  }

  insertImageBlobs(blobs: readonly Blob[], point: Point): Promise<void> {
    return this.insertMediaBlobs(
      blobs.map((blob) => ({ kind: 'image', blob, name: nameOf(blob) })),
      point
    );
  }

  async insertMediaBlobs(items: readonly MediaItem[], point: Point): Promise<void> {
    const host = this.host;
    const images = host.images;
    if (!images) {
      host.notify(MEDIA_UNAVAILABLE, 'error');
      return;
    }
    if (items.some((item) => item.kind === 'video')) host.notify(ADDING_VIDEO, 'info');
    // What the native side refused is said in its own words, once per
    // sentence: a reader's copy refuses every file alike. Only the files
    // that failed without a sentence are counted in the generic line.
    const refusals = new Set<string>();
    let refused = 0;
    const results = await mapWithConcurrency(items, STORE_CONCURRENCY, async (item): Promise<StoredMedia | null> => {
      try {
        if (item.kind === 'video') return { kind: 'video', ...(await images.storeVideo(item.blob)) };
        return { kind: 'image', ...(await images.storeImage(item.blob)) };
      } catch (error) {
        const refusal = refusalText(error);
        if (refusal !== null) {
          console.warn('[whiteboard] média refusé :', refusal);
          refusals.add(refusal);
          if (item.kind === 'image') refused += 1;
        } else if (item.kind === 'video') {
          console.warn('[whiteboard] vidéo non enregistrée :', error);
          host.notify(item.name ? `« ${item.name} » n’est pas lisible : vidéo non ajoutée` : 'La vidéo n’a pas pu être ajoutée', 'error');
        } else {
          console.warn('[whiteboard] image non enregistrée :', error);
        }
        return null;
      }
    });
    if (host.destroyed || host.readonly) return;
    const imageCount = items.filter((item) => item.kind === 'image').length;
    const failedImages = items.filter((item, i) => item.kind === 'image' && results[i] === null).length - refused;
    for (const refusal of refusals) host.notify(refusal, 'error');
    const failure = failedImagesMessage(failedImages, imageCount);
    if (failure) host.notify(failure, 'error');
    const stored = results.filter((result): result is StoredMedia => result !== null);
    if (stored.length > 0) this.addStoredMedia(stored, point);
  }

  /** Writes stored media around a point in one undo step; an idle board selects them. */
  addStoredMedia(stored: readonly StoredMedia[], point: Point): string[] {
    const host = this.host;
    if (host.destroyed || host.readonly || stored.length === 0) return [];
    host.finishNudge();
    const sizes: Size[] = stored.map((item) => ({ width: item.width, height: item.height }));
    const boxes = mediaGridLayout(sizes, point);
    const interactive = !host.isGestureActive();
    if (interactive) {
      if (host.tool !== 'select') host.switchTool('select');
      host.cancelImageCrop();
      host.exitGroupFocus();
    }
    const ids: string[] = [];
    host.history.atomic(() => {
      stored.forEach((item, i) => ids.push(insertElement(host.doc, mediaElement(item, boxes[i]), host.localOrigin)));
      if (interactive) host.selectIds(ids);
    });
    return ids;
  }

  /** The clipboard's image inserted at the point; true when the clipboard held one (inserted or refused). */
  async pasteImageFromClipboard(point?: Point | null): Promise<boolean> {
    const host = this.host;
    if (host.readonly) return false;
    let png: Blob;
    try {
      const image = await (host.readClipboardImage ?? readClipboardImage)();
      png = 'png' in image ? image.png : await (host.encodePng ?? rgbaToPng)(image.rgba, image.width, image.height);
    } catch {
      return false;
    }
    if (isTooLarge(png.size)) {
      this.notifyTooLarge(png, 'image');
      return true;
    }
    await this.insertImageBlobs([png], point ?? host.viewCenterScene());
    return true;
  }

  // The selected image or video

  private singleSelected(type: 'image' | 'video'): WhiteboardElement | null {
    const selected = this.host.selectedIds();
    if (selected.size !== 1) return null;
    const element = this.host.snapshot([...selected][0]);
    return element?.type === type ? element : null;
  }

  singleSelectedImage(): WhiteboardElement | null {
    return this.singleSelected('image');
  }

  singleSelectedVideo(): WhiteboardElement | null {
    return this.singleSelected('video');
  }

  replaceSelectedImage(file: Blob): Promise<void> {
    return this.replaceSelected('image', file);
  }

  replaceSelectedVideo(file: Blob): Promise<void> {
    return this.replaceSelected('video', file);
  }

  private async replaceSelected(kind: MediaKind, file: Blob): Promise<void> {
    const host = this.host;
    if (host.readonly) return;
    const element = this.singleSelected(kind);
    if (!element) return;
    if (element.locked === true) {
      host.notify(LOCKED);
      return;
    }
    const name = nameOf(file);
    const mimeType = (kind === 'image' ? imageTypeOf : videoTypeOf)({ type: file.type, name });
    if (!mimeType) {
      host.notify(kind === 'image' ? NOT_AN_IMAGE : NOT_A_VIDEO, 'error');
      return;
    }
    if (isTooLarge(file.size)) {
      this.notifyTooLarge(file, kind);
      return;
    }
    const images = host.images;
    if (!images) {
      host.notify(MEDIA_UNAVAILABLE, 'error');
      return;
    }
    const blob = retyped(file, mimeType);
    host.cancelImageCrop();
    if (kind === 'video') host.notify(ADDING_VIDEO, 'info');
    let stored: StoredImage | StoredVideo;
    try {
      stored = kind === 'image' ? await images.storeImage(blob) : await images.storeVideo(blob);
    } catch (error) {
      const refusal = refusalText(error);
      if (refusal !== null) {
        console.warn('[whiteboard] média de remplacement refusé :', refusal);
        host.notify(refusal, 'error');
      } else if (kind === 'image') {
        console.warn('[whiteboard] image de remplacement non enregistrée :', error);
        host.notify(IMAGE_NOT_REPLACED, 'error');
      } else {
        console.warn('[whiteboard] vidéo de remplacement non enregistrée :', error);
        host.notify(name ? `« ${name} » n’est pas lisible` : VIDEO_NOT_REPLACED, 'error');
      }
      return;
    }
    if (host.destroyed || host.readonly) return;
    const map = host.elementMap(element.id);
    const current = host.snapshot(element.id);
    if (!map || !current || current.type !== kind) return;
    if (current.locked === true) {
      host.notify(LOCKED);
      return;
    }
    host.cancelImageCrop();
    const box = fitReplacement(
      {
        x: Number(current.x) || 0,
        y: Number(current.y) || 0,
        width: Number(current.width) || 0,
        height: Number(current.height) || 0,
        rotation: typeof current.rotation === 'number' ? current.rotation : 0
      },
      { width: stored.width, height: stored.height }
    );
    host.history.atomic(() =>
      host.transact(() => {
        map.set('asset', stored.asset);
        if (kind === 'image') {
          const variants = (stored as StoredImage).variants;
          if (variants && Object.keys(variants).length > 0) map.set('variants', variants);
          else map.delete('variants');
          map.delete('crop');
        } else {
          const video = stored as StoredVideo;
          if (video.poster) map.set('poster', video.poster);
          else map.delete('poster');
          if (typeof video.duration === 'number' && video.duration > 0) map.set('duration', video.duration);
          else map.delete('duration');
        }
        map.set('x', box.x);
        map.set('y', box.y);
        map.set('width', box.width);
        map.set('height', box.height);
      })
    );
  }

  /** The display quality of the selected images; only those that differ are written. */
  setSelectedImagesQuality(quality: ImageQuality): void {
    const host = this.host;
    if (host.readonly || host.destroyed) return;
    host.finishNudge();
    const changed: Y.Map<unknown>[] = [];
    for (const id of host.selectedIds()) {
      const map = host.elementMap(id);
      if (map?.get('type') !== 'image') continue;
      if ((map.get('quality') ?? 'normal') !== quality) changed.push(map);
    }
    if (changed.length === 0) return;
    host.history.atomic(() => host.transact(() => changed.forEach((map) => map.set('quality', quality))));
  }
}
