// A PNG picture of the board, of the selection or of one frame, drawn from the
// live element nodes so that it shows exactly what the board shows minus the
// editing aids. Every node visibility and the stage's own view changed for
// the drawing are put back whatever happens, and one export runs at a time.

import type Konva from 'konva';
import { NODE_ATTRS, NODE_NAMES } from '../render/element-base';
import { isFiniteBox, paperColor, type Box } from '../render/appearance';
import { MEDIA_NAMES } from '../render/media-nodes';
import { fallbackImageAssets, imageAssetFor } from '../media/types';
import { voteCount } from '../model/document';
import { writePngToClipboard } from '$lib/api/clipboard';
import { lineWithReason } from '$lib/api/command';
import { exportBounds, exportRasterSize, type RasterSize } from './png';

export const EXPORT_IMAGE_WAIT_MS = 8_000;
export const EXPORT_RUNNING = 'Export déjà en cours';
export const NOTHING_TO_EXPORT = 'Rien à exporter';
export const COPY_FAILED = 'La copie de l’image a échoué';
export const COPIED = 'Image copiée';
export const NOT_ENCODED = 'image non encodée';
const DEFAULT_FRAME_STROKE = 1.5;

export type ExportScope = 'selection' | 'board' | 'frame';
export type ExportOptions = { scope: ExportScope; frameId?: string | null; background: boolean; scale: number };
export type ExportTarget = { ids: string[]; draw: Set<string> | null; rect: Box };

type Picture = { width?: number; height?: number; naturalWidth?: number } & object;
type PictureStore = { peek(key: string): object | null | undefined; load(key: string): Promise<object | null> };

/** What the export reads and drives of its board view. */
export type ExportHost = {
  readonly destroyed: boolean;
  readonly stage: Konva.Stage;
  readonly elementsLayer: Konva.Layer;
  readonly nodes: ReadonlyMap<string, Konva.Group>;
  readonly mindmapHidden: ReadonlySet<string>;
  snapshot(id: string): Record<string, unknown> | null;
  notify(text: string, kind?: 'info' | 'error'): void;
  selectedIds(): ReadonlySet<string>;
  /** The selection widened to whole groups. */
  expandGroups(ids: Iterable<string>): Set<string>;
  /** Decoded media of the board (images and video posters), or null. */
  readonly media: PictureStore | null;
  /** Decoded card icons, or null. */
  readonly cardIcons: PictureStore | null;
  /** The image key of a card object's icon when it is an image. */
  cardImageIconKey(objectId: string): string | null;
  /** Ends a nudge, commits the open editors and cancels an image crop. */
  settleForExport(): void;
  /** A pointer gesture or a view drag runs. */
  busy(): boolean;
  /** Rebuilds these nodes from the document (stacking, connectors and overlays follow). */
  rebuild(ids: readonly string[]): void;
  /** Orders the layer's nodes by stacking. */
  restack(): void;
  /** Puts a PNG on the system clipboard; rejects when it could not. */
  writeClipboardPng?(png: Blob): Promise<void>;
  /** The elements' layer pictures are drawn against this colour (the page's board colour). */
  background?(): string;
  /** Canvas encoding; the page's own by default. */
  encode?(canvas: HTMLCanvasElement): Promise<Blob | null>;
  /** Waits for the page fonts; a failure is ignored. */
  fontsReady?(): Promise<unknown>;
};

const nonEmpty = (value: unknown): value is string => typeof value === 'string' && value !== '';

function encodePng(canvas: HTMLCanvasElement): Promise<Blob | null> {
  return new Promise((resolve) => {
    try {
      canvas.toBlob((blob) => resolve(blob), 'image/png');
    } catch {
      resolve(null);
    }
  });
}

function pageFontsReady(): Promise<unknown> {
  const fonts = (globalThis.document as (Document & { fonts?: FontFaceSet }) | undefined)?.fonts;
  return fonts?.ready ?? Promise.resolve();
}

/** The message of a reduced picture. */
export const reducedNotice = (size: Pick<RasterSize, 'width' | 'height'>): string => `Image réduite à ${size.width} × ${size.height} px (taille maximale)`;

/** The assets to try for a picture: a video's poster; an image's display asset, then its fallbacks. */
export function imageAssetChain(element: Record<string, unknown> | null | undefined): string[] | null {
  if (!element) return null;
  if (element.type === 'video') return nonEmpty(element.poster) ? [element.poster] : null;
  if (element.type !== 'image') return null;
  const first = imageAssetFor(element);
  if (first === null) return null;
  return [first, ...fallbackImageAssets(element).filter((asset) => asset !== first)];
}

export class BoardExport {
  exporting = false;

  constructor(private readonly host: ExportHost) {}

  /** The node's box on the elements layer, stroke and shadow included; null when it has no size. */
  exportBoundsOf(id: string): Box | null {
    const node = this.host.nodes.get(id);
    if (!node) return null;
    const box = node.getClientRect({ relativeTo: this.host.elementsLayer });
    if (!isFiniteBox(box) || (box.width <= 0 && box.height <= 0)) return null;
    return { x: box.x, y: box.y, width: box.width, height: box.height };
  }

  private drawnIds(): string[] {
    return [...this.host.nodes.keys()].filter((id) => !this.host.mindmapHidden.has(id));
  }

  exportTarget(options: ExportOptions): ExportTarget | null {
    const host = this.host;
    if (options.scope === 'frame') {
      const frame = nonEmpty(options.frameId) ? host.snapshot(options.frameId) : null;
      if (!frame || frame.type !== 'frame' || !host.nodes.has(options.frameId as string)) return null;
      const stroke = typeof frame.strokeWidth === 'number' && Number.isFinite(frame.strokeWidth) ? frame.strokeWidth : DEFAULT_FRAME_STROKE;
      const [x, y, width, height] = [frame.x, frame.y, frame.width, frame.height].map((n) => (typeof n === 'number' && Number.isFinite(n) ? n : NaN));
      const pad = stroke / 2;
      const rect = { x: x - pad, y: y - pad, width: width + stroke, height: height + stroke };
      if (!isFiniteBox(rect) || rect.width <= 0 || rect.height <= 0) return null;
      const ids = this.drawnIds().filter((id) => {
        const box = this.exportBoundsOf(id);
        return box !== null && box.x <= rect.x + rect.width && box.x + box.width >= rect.x && box.y <= rect.y + rect.height && box.y + box.height >= rect.y;
      });
      return { ids, draw: null, rect };
    }
    let ids: string[];
    let draw: Set<string> | null = null;
    if (options.scope === 'selection') {
      const drawn = new Set(this.drawnIds());
      ids = [...host.expandGroups(host.selectedIds())].filter((id) => drawn.has(id));
      draw = new Set(ids);
    } else {
      ids = this.drawnIds();
    }
    const rect = exportBounds(ids.map((id) => this.exportBoundsOf(id)));
    return rect ? { ids, draw, rect } : null;
  }

  cardIconKey(id: string): string | null {
    const element = this.host.snapshot(id);
    if (!element || element.type !== 'card' || !nonEmpty(element.objectId)) return null;
    return this.host.cardImageIconKey(element.objectId);
  }

  imageAssetChain(id: string): string[] | null {
    return imageAssetChain(this.host.snapshot(id));
  }

  private shownPicture(id: string): unknown {
    const node = this.host.nodes.get(id);
    const picture = node?.findOne(`.${NODE_NAMES.image}`) ?? node?.findOne(`.${MEDIA_NAMES.video}`);
    if (!picture) return undefined;
    return (picture as Konva.Image).getAttr(MEDIA_NAMES.poster) ?? (picture as Konva.Image).image();
  }

  private firstDecoded(chain: readonly string[]): object | null {
    const media = this.host.media;
    for (const asset of chain) {
      const picture = media?.peek(asset);
      if (picture) return picture;
    }
    return null;
  }

  async loadExportImages(ids: readonly string[], waitMs = EXPORT_IMAGE_WAIT_MS): Promise<void> {
    const host = this.host;
    const tasks: Promise<unknown>[] = [];
    const icons = host.cardIcons;
    const cardIds: string[] = [];
    if (icons) {
      const keys = new Set<string>();
      for (const id of ids) {
        const key = this.cardIconKey(id);
        if (key === null || icons.peek(key)) continue;
        cardIds.push(id);
        if (keys.has(key)) continue;
        keys.add(key);
        tasks.push(icons.load(key).catch(() => undefined));
      }
    }
    const pictureIds: string[] = [];
    const media = host.media;
    if (media) {
      for (const id of ids) {
        const chain = this.imageAssetChain(id);
        if (!chain || chain.length === 0) continue;
        pictureIds.push(id);
        if (media.peek(chain[0])) continue;
        tasks.push(
          (async () => {
            for (const asset of chain) {
              try {
                await media.load(asset);
                return;
              } catch {
                // The next copy may load.
              }
            }
          })()
        );
      }
    }
    if (tasks.length === 0) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    await Promise.race([Promise.all(tasks), new Promise<void>((resolve) => (timer = setTimeout(resolve, waitMs)))]);
    clearTimeout(timer);
    if (host.destroyed || host.busy()) return;
    const rebuild: string[] = [];
    for (const id of cardIds) {
      const key = this.cardIconKey(id);
      if (key !== null && icons?.peek(key) && host.nodes.has(id)) rebuild.push(id);
    }
    for (const id of pictureIds) {
      const chain = this.imageAssetChain(id);
      const best = chain ? this.firstDecoded(chain) : null;
      if (best && host.nodes.has(id) && best !== this.shownPicture(id)) rebuild.push(id);
    }
    if (rebuild.length > 0) host.rebuild(rebuild);
  }

  renderExportCanvas(target: ExportTarget, options: Pick<ExportOptions, 'background' | 'scale'>): { canvas: HTMLCanvasElement; size: RasterSize } {
    const host = this.host;
    const { stage, elementsLayer: layer } = host;
    const size = exportRasterSize(target.rect, options.scale);
    const position = stage.position();
    const scale = stage.scale();
    const visibility = new Map<Konva.Node, boolean>();
    const attached: Konva.Group[] = [];
    const setVisible = (node: Konva.Node, visible: boolean) => {
      if (node.visible() === visible) return;
      if (!visibility.has(node)) visibility.set(node, node.visible());
      node.visible(visible);
    };
    try {
      for (const [id, node] of host.nodes) {
        const shown = !host.mindmapHidden.has(id) && (target.draw === null || target.draw.has(id));
        // Nodes culled off screen are off the layer: they come back for the drawing only.
        if (shown && node.getParent() !== layer) {
          layer.add(node);
          attached.push(node);
        }
        setVisible(node, shown);
        if (!shown) continue;
        const hidden = [NODE_NAMES.shapePlaceholder, NODE_NAMES.linkBadge, NODE_NAMES.videoPlay, MEDIA_NAMES.videoStatus];
        for (const name of hidden) for (const aid of node.find(`.${name}`)) setVisible(aid, false);
        if (node.getAttr(NODE_ATTRS.type) === 'note' && voteCount(host.snapshot(id) ?? {}) === 0) {
          for (const icon of node.find(`.${NODE_NAMES.voteIcon}`)) setVisible(icon, false);
        }
      }
      if (attached.length > 0) host.restack();
      stage.scale({ x: size.scale, y: size.scale });
      stage.position({ x: -target.rect.x * size.scale, y: -target.rect.y * size.scale });
      const canvas = layer.toCanvas({ x: 0, y: 0, width: size.width, height: size.height, pixelRatio: 1 });
      if (options.background) {
        const context = canvas.getContext('2d');
        if (context) {
          context.save();
          context.setTransform(1, 0, 0, 1, 0, 0);
          context.globalCompositeOperation = 'destination-over';
          context.fillStyle = host.background?.() ?? paperColor();
          context.fillRect(0, 0, canvas.width, canvas.height);
          context.restore();
        }
      }
      return { canvas, size };
    } finally {
      stage.scale(scale);
      stage.position(position);
      for (const [node, visible] of visibility) node.visible(visible);
      for (const node of attached) node.remove();
      layer.batchDraw();
    }
  }

  /** The picture as a PNG blob; null when nothing was exported (a message said why). Throws when encoding fails. */
  async exportPng(options: ExportOptions): Promise<Blob | null> {
    const host = this.host;
    if (host.destroyed) return null;
    if (this.exporting) {
      host.notify(EXPORT_RUNNING, 'info');
      return null;
    }
    this.exporting = true;
    try {
      host.settleForExport();
      let target = this.exportTarget(options);
      if (!target) {
        host.notify(NOTHING_TO_EXPORT, 'info');
        return null;
      }
      await (host.fontsReady ?? pageFontsReady)().catch(() => undefined);
      if (host.destroyed) return null;
      await this.loadExportImages(target.ids);
      if (host.destroyed) return null;
      target = this.exportTarget(options);
      if (!target) {
        host.notify(NOTHING_TO_EXPORT, 'info');
        return null;
      }
      const { canvas, size } = this.renderExportCanvas(target, options);
      try {
        if (size.reduced) host.notify(reducedNotice(size), 'info');
        const blob = await (host.encode ?? encodePng)(canvas);
        if (!blob) throw new Error(NOT_ENCODED);
        return blob;
      } finally {
        canvas.width = 0;
        canvas.height = 0;
      }
    } finally {
      this.exporting = false;
    }
  }

  /** Ctrl+Shift+C: starts the copy without waiting. */
  copySelectionAsPng(): boolean {
    void this.copyAsPng();
    return true;
  }

  /** The selection, or the whole board without one, on the clipboard as a PNG at scale 2 with its background. */
  async copyAsPng(): Promise<void> {
    const host = this.host;
    let png: Blob | null;
    try {
      png = await this.exportPng({ scope: host.selectedIds().size > 0 ? 'selection' : 'board', background: true, scale: 2 });
    } catch (error) {
      console.warn('[whiteboard] image non produite :', error);
      host.notify(COPY_FAILED, 'error');
      return;
    }
    if (!png || host.destroyed) return;
    try {
      await (host.writeClipboardPng ?? writePngToClipboard)(png);
    } catch (error) {
      console.warn('[whiteboard] image non copiée :', error);
      host.notify(lineWithReason(COPY_FAILED, error), 'error');
      return;
    }
    if (!host.destroyed) host.notify(COPIED, 'info');
  }
}
