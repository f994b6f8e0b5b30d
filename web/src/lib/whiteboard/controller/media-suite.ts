// The media side of one board view, built once by the controller: file and
// card insertion, the image crop, the video bridge and the PNG export, each
// given the slice of the controller it works on, and the board operations
// input dispatch reaches them through.

import type Konva from 'konva';
import { BoardExport } from '../export/board-export';
import type { FrameItem } from '../model/frames';
import { sortedElementSnapshots } from '../model/document';
import type { CardInfo } from '../render/appearance';
import type { ControllerCore, NotifyKind } from './core';
import { inputOf, isGestureActive } from './input';
import type { BoardOperations } from './operations';
import { BoardCards } from './cards';
import { ImageCrop } from './image-crop';
import { BoardMedia } from './media';
import { VideoBridge } from './video-bridge';
import type { Point } from '../geometry/shapes';
import type { SelectionHooks } from './selection';
import type { VideoPlayerRegistry } from '../media/players';

type LiveState = { readonly destroyed: boolean; readonly readonly: boolean; readonly tool: string; readonly scale: number };

const nonEmpty = (value: unknown): value is string => typeof value === 'string' && value !== '';

/** The image key of a card's icon when it is an image. */
export const imageIconKey = (info: CardInfo | null | undefined): string | null =>
  info?.icon.kind === 'image' && nonEmpty((info.icon as { key?: unknown }).key) ? (info.icon as { key: string }).key : null;

/** What the media side needs of the board view; the controller passes itself. */
export interface MediaSuiteHost
  extends Pick<
    ControllerCore,
    'activeDragIds' | 'clientToScene' | 'destroyed' | 'doc' | 'drawElements' | 'elementMap' | 'elements' | 'elementsLayer' | 'gesture' |
    'handleWheel' | 'history' | 'hooks' | 'invalidateBounds' | 'localOrigin' | 'mindmapHidden' | 'nodes' | 'notify' | 'options' |
    'overlayLayer' | 'pointerPressed' | 'readonly' | 'recomputeConnectors' | 'rectOf' | 'scale' | 'selectedIds' | 'snapshot' | 'stage' |
    'stageContainer' | 'tool' | 'transact' | 'transforming'
  > {
  afterNodesChanged(ids: ReadonlySet<string>, structural: boolean, framesChanged: boolean): void;
  readonly cardSignatures: ReadonlyMap<string, string>;
  readonly framesAsPages: boolean;
  restack(): void;
  switchTool(tool: string): void;
  readonly videos: VideoPlayerRegistry | null;
  viewCenterScene(): Point;
  readonly binding: {
    cardSignature(objectId: string): string;
    rebuildNode(id: string, draw?: boolean): void;
  };
  readonly selection: {
    clearHover(): void;
    exitGroupFocus(): void;
    expandGroups(ids: Iterable<string>): Set<string>;
    readonly hooks: SelectionHooks;
    refreshTransformer(): void;
    selectIds(ids: Iterable<string>): void;
  };
  readonly view: {
    readonly culledIds: ReadonlySet<string>;
  };
}

export class BoardMediaSuite {
  readonly media: BoardMedia;
  readonly crop: ImageCrop;
  readonly video: VideoBridge;
  readonly exporter: BoardExport;
  readonly cards: BoardCards;

  constructor(private readonly controller: MediaSuiteHost) {
    const c = controller;
    const ops = () => inputOf(c)?.ops ?? null;
    // The view's own state, read at each access by every module.
    const live = Object.getOwnPropertyDescriptors({
      get destroyed() {
        return c.destroyed;
      },
      get readonly() {
        return c.readonly;
      },
      get tool() {
        return c.tool;
      },
      get scale() {
        return c.scale;
      }
    });
    const common = {
      doc: c.doc,
      localOrigin: c.localOrigin,
      history: c.history,
      stage: c.stage,
      stageContainer: c.stageContainer,
      elementsLayer: c.elementsLayer,
      overlayLayer: c.overlayLayer,
      nodes: c.nodes,
      elementMap: (id: string) => c.elementMap(id),
      snapshot: (id: string) => c.snapshot(id),
      transact: (fn: () => void) => c.transact(fn),
      notify: (text: string, kind?: NotifyKind) => c.notify(text, kind),
      selectedIds: () => c.selectedIds(),
      selectIds: (ids: Iterable<string>) => c.selection.selectIds(ids),
      clientToScene: (x: number, y: number) => c.clientToScene(x, y),
      viewCenterScene: () => c.viewCenterScene(),
      isGestureActive: () => isGestureActive(c),
      finishNudge: () => ops()?.finishNudge(),
      switchTool: (tool: string) => c.switchTool(tool),
      cancelImageCrop: () => this.crop.cancelImageCrop(),
      exitGroupFocus: () => c.selection.exitGroupFocus(),
      rebuild: (ids: readonly string[]) => this.rebuild(ids)
    };
    const host = <T extends object>(own: T): typeof common & T & LiveState => Object.defineProperties({ ...common, ...own }, live) as typeof common & T & LiveState;
    this.crop = new ImageCrop(
      host({
        clearHover: () => c.selection.clearHover(),
        restingCursor: () => ops()?.restingCursor() ?? 'default',
        refreshTransformer: () => c.selection.refreshTransformer()
      })
    );
    this.media = new BoardMedia(host({ images: c.options.images ?? null }));
    this.video = new VideoBridge(
      host({
        videos: c.videos,
        framesAsPages: c.framesAsPages,
        options: c.options,
        isCulled: (id: string) => c.view.culledIds.has(id),
        frameItems: () => this.frameItems(),
        handleWheel: (event: WheelEvent, point?: { x: number; y: number } | null) => c.handleWheel(event, point)
      })
    );
    this.exporter = new BoardExport(
      host({
        mindmapHidden: c.mindmapHidden,
        expandGroups: (ids: Iterable<string>) => c.selection.expandGroups(ids),
        media: c.options.images ?? null,
        cardIcons: c.options.cardIcons ?? null,
        cardImageIconKey: (objectId: string) => imageIconKey(c.options.resolveObjectCard?.(objectId)),
        settleForExport: () => {
          ops()?.finishNudge();
          ops()?.closeEditors();
          this.crop.cancelImageCrop();
        },
        busy: () => isGestureActive(c) || c.stage.isDragging(),
        restack: () => c.restack()
      })
    );
    this.cards = new BoardCards(
      host({
        cardSignatures: c.cardSignatures,
        canOpenObjects: typeof c.options.onOpenObject === 'function',
        cardSignature: (objectId: string) => c.binding.cardSignature(objectId),
        isInteracting: () =>
          isGestureActive(c) || c.activeDragIds.size > 0 || (ops()?.nudging() ?? false) || c.pointerPressed || c.stage.isDragging() || c.transforming,
        openObjectLink: (id: string) => ops()?.openObjectLink(id) ?? false,
        openCardObject: (id: string) => this.openCardObject(id)
      })
    );

    // The crop closes without writing when its image changes, the selection leaves it, or the view goes.
    const heldOut = () => (this.crop.imageCrop ? [this.crop.imageCrop.id] : []);
    const onRefreshed = () => {
      const open = this.crop.imageCrop;
      const selected = c.selectedIds();
      if (open && (selected.size !== 1 || !selected.has(open.id) || c.tool !== 'select')) this.crop.cancelImageCrop();
      this.video.refreshVideoControls();
    };
    const onNodesChanged = (ids: ReadonlySet<string>) => {
      const open = this.crop.imageCrop;
      if (open && ids.has(open.id)) this.crop.cancelImageCrop();
    };
    const onVideoHover = (id: string | null) => this.video.setVideoHover(id);
    const onDestroying = () => {
      this.crop.cancelImageCrop();
      this.video.destroy();
      this.cards.destroy();
    };
    c.selection.hooks.heldOut.add(heldOut);
    c.selection.hooks.refreshed.add(onRefreshed);
    c.selection.hooks.videoHover.add(onVideoHover);
    c.hooks.nodesChanged.add(onNodesChanged);
    c.hooks.destroying.add(onDestroying);
  }

  /** Every element with its live box, for frame membership. */
  frameItems(): FrameItem[] {
    const c = this.controller;
    const items: FrameItem[] = [];
    for (const element of sortedElementSnapshots(c.elements)) {
      const rect = c.rectOf(element.id);
      if (!rect || element.type === 'connector') continue;
      items.push({
        id: element.id,
        z: typeof element.z === 'number' ? element.z : undefined,
        rect,
        isFrame: element.type === 'frame',
        locked: element.locked === true,
        groupId: nonEmpty(element.groupId) ? element.groupId : null
      });
    }
    return items;
  }

  /** Rebuilds nodes from the document; connectors, stacking and overlays follow. */
  rebuild(ids: readonly string[]): void {
    const c = this.controller;
    if (c.destroyed) return;
    const live = ids.filter((id) => c.elements.has(id));
    if (live.length === 0) return;
    for (const id of live) c.binding.rebuildNode(id, false);
    const changed = new Set(live);
    c.invalidateBounds(changed);
    c.recomputeConnectors(changed);
    c.restack();
    c.afterNodesChanged(changed, false, false);
    c.drawElements();
  }

  openCardObject(id: string): void {
    const c = this.controller;
    const objectId = c.snapshot(id)?.objectId;
    if (!c.destroyed && nonEmpty(objectId)) c.options.onOpenObject?.(objectId);
  }

  /** The board operations of media, cards, the crop and the image copy. */
  operations(): Partial<BoardOperations> {
    return {
      hasImageCrop: () => this.crop.isCroppingImage(),
      cropContains: (node: Konva.Node) => this.crop.cropContains(node),
      commitImageCrop: () => this.crop.commitImageCrop(),
      cancelImageCrop: () => this.crop.cancelImageCrop(),
      startImageCrop: () => {
        this.crop.startImageCrop();
      },
      toggleVideo: (id) => this.video.toggleVideo(id),
      openCardObject: (id) => this.openCardObject(id),
      copyPng: () => this.exporter.copySelectionAsPng()
    };
  }
}
