// What an element or a point links to and how it opens (objects through the
// host, web addresses through the host or the shell's opener, each checked
// first and opened once per gesture), the Enter key's edit action, what lies
// under a client point, and the summary of the selection the board's context
// menu is built from.

import type Konva from 'konva';
import { sanitizeLinkAddress } from '$lib/editor/blocks/links';
import { linkNotOpenedText, openUrlInBrowser } from '$lib/api/opener';
import { hasVoted, voteKey } from '../model/document';
import { mindmapChildren, type MindmapNode } from '../model/mindmap';
import { linkTarget, type LinkTarget } from '../render/appearance';
import { linkAtPointer } from '../render/text-hits';
import type { Point } from '../geometry/shapes';
import { boardOps, isMindmapNode, nonEmpty } from './command-kit';
import { elementGroup, liveElementId, textNodeOf } from './hits';
import type { BoardOperations } from './operations';
import type { ControllerCore } from './core';
import type { ArrangePlan } from './arrange';
import type { VideoPlayerRegistry } from '../media/players';

export const REPEATED_OPEN_MS = 600;
export const UNSUPPORTED_LINK = 'Lien non pris en charge';

export type MindmapInfo = { nodeId: string; isRoot: boolean; hasChildren: boolean; collapsed: boolean };
export type ContextInfo = {
  hasSelection: boolean;
  count: number;
  anyLocked: boolean;
  allLocked: boolean;
  canGroup: boolean;
  canUngroup: boolean;
  frameId?: string;
  canFrameSelection: boolean;
  canArrange: boolean;
  imageQuality: string | null;
  canCropImage: boolean;
  linkUrl: string | null;
  cardObjectId?: string;
  linkObjectId?: string;
  mindmap?: MindmapInfo;
  vote?: { voted: boolean };
};

/** The common display quality of images (absent counts as "normal"), "mixed", or null for none. */
export function commonQuality(qualities: readonly unknown[]): string | null {
  if (qualities.length === 0) return null;
  const values = new Set(qualities.map((q) => (typeof q === 'string' && q !== '' ? q : 'normal')));
  return values.size === 1 ? [...values][0] : 'mixed';
}

/** What links and the context menu summary need of the board view; the controller passes itself. */
export interface LinksHost
  extends Pick<
    ControllerCore,
    'destroyed' | 'elementMap' | 'elements' | 'elementsLayer' | 'nodes' | 'notify' | 'options' | 'readonly' | 'snapshot' | 'stageContainer' |
    'userKey'
  > {
  readonly videos: VideoPlayerRegistry | null;
  readonly arrange: {
    arrangePlan(): ArrangePlan | null;
  };
  readonly frames: {
    openFrameNameEditor(id: string): void;
  };
  /** What the crop tells about an image. */
  readonly media: {
    readonly crop: { cropSourceOf(id: string): object | 'unsized' | 'loading' };
  };
  readonly mindmaps: {
    mindmapNodesCached(): MindmapNode[];
  };
  readonly selection: {
    readonly ids: ReadonlySet<string>;
    select(id: string, additive?: boolean): void;
  };
}

export class BoardLinks {
  private lastOpen: { key: string; time: number } | null = null;

  constructor(
    private readonly c: LinksHost,
    private readonly openWithShell: (url: string) => Promise<unknown> = openUrlInBrowser,
    private readonly now: () => number = () => Date.now()
  ) {}

  // Link targets

  linkTargetOf(id: string | null): LinkTarget | null {
    const snapshot = id ? this.c.snapshot(id) : null;
    return snapshot ? linkTarget(snapshot) : null;
  }

  linkOf(id: string | null): string | null {
    const target = this.linkTargetOf(id);
    return target?.kind === 'url' ? target.url : null;
  }

  linkObjectOf(id: string | null): string | null {
    if (!id || this.c.elementMap(id)?.get('type') === 'card') return null;
    const target = this.linkTargetOf(id);
    return target?.kind === 'object' ? target.id : null;
  }

  cardObjectOf(id: string | null): string | null {
    const map = id ? this.c.elementMap(id) : null;
    const objectId = map?.get('objectId');
    return map?.get('type') === 'card' && nonEmpty(objectId) ? objectId : null;
  }

  /** The accepted address of the rich-text link under a point of the stage (view pixels), or null. */
  richLinkUnder(id: string, stagePoint: Point): string | null {
    const text = textNodeOf(this.c.nodes.get(id));
    if (!text) return null;
    return sanitizeLinkAddress(linkAtPointer(text, stagePoint));
  }

  // Opening

  isRepeatedOpen(key: string): boolean {
    const now = this.now();
    const last = this.lastOpen;
    this.lastOpen = { key, time: now };
    return last !== null && last.key === key && now - last.time < REPEATED_OPEN_MS;
  }

  openObjectLink(id: string): boolean {
    const target = this.linkTargetOf(id);
    if (!target) return false;
    if (target.kind === 'object') {
      if (!this.c.options.onOpenObject) return false;
      this.openCard(target.id);
      return true;
    }
    this.openUrl(target.url);
    return true;
  }

  openCard(objectId: string): void {
    const open = this.c.options.onOpenObject;
    if (!nonEmpty(objectId) || !open || this.c.destroyed) return;
    if (this.isRepeatedOpen(`object:${objectId}`)) return;
    open(objectId);
  }

  openUrl(url: string): void {
    if (this.c.destroyed || this.isRepeatedOpen(`url:${url}`)) return;
    const host = this.c.options.onOpenUrl;
    if (!host) {
      void this.openLink(url);
      return;
    }
    const accepted = sanitizeLinkAddress(url);
    if (accepted === null) this.c.notify(UNSUPPORTED_LINK, 'error');
    else host(accepted);
  }

  /** Opens a web or mail address with the system's handler, after the same check. */
  async openLink(url: string): Promise<void> {
    const accepted = sanitizeLinkAddress(url);
    if (accepted === null) {
      this.c.notify(UNSUPPORTED_LINK, 'error');
      return;
    }
    try {
      await this.openWithShell(accepted);
    } catch (error) {
      console.warn('[whiteboard] lien non ouvert :', error);
      this.c.notify(linkNotOpenedText(error), 'error');
    }
  }

  // Enter

  editSelection(): boolean {
    const c = this.c;
    const ops = boardOps(c);
    if (ops.hasImageCrop()) {
      ops.commitImageCrop();
      return true;
    }
    const ids = [...c.selection.ids].filter((id) => c.elements.has(id));
    if (ids.length !== 1) return false;
    const [id] = ids;
    const element = c.snapshot(id)!;
    if (element.type === 'card') {
      const objectId = this.cardObjectOf(id);
      if (!objectId || !c.options.onOpenObject) return false;
      this.openCard(objectId);
      return true;
    }
    if (element.type === 'video' && c.videos && nonEmpty(element.asset) && ops.toggleVideo(id)) return true;
    if (c.readonly) return false;
    switch (element.type) {
      case 'image':
        ops.startImageCrop(id);
        return true;
      case 'note':
      case 'shape':
      case 'text':
        ops.openTextEditor(id, null);
        return true;
      case 'table':
        ops.openTableEditor(id, null);
        return true;
      case 'frame':
        c.frames.openFrameNameEditor(id);
        return true;
      case 'connector':
        ops.openLabelEditor(id);
        return true;
      default:
        return false;
    }
  }

  // Hit-testing

  shapeAtClient(clientX: number, clientY: number): Konva.Shape | null {
    const c = this.c;
    const box = c.stageContainer.getBoundingClientRect();
    return c.elementsLayer.getIntersection({ x: clientX - box.left, y: clientY - box.top }) ?? null;
  }

  elementAtClient(clientX: number, clientY: number): string | null {
    const shape = this.shapeAtClient(clientX, clientY);
    return shape ? (liveElementId(shape, this.c.nodes) ?? elementGroup(shape)?.id() ?? null) : null;
  }

  // The context menu

  voteContextOf(ids: readonly string[]): { voted: boolean } | undefined {
    const c = this.c;
    const existing = ids.filter((id) => c.elements.has(id));
    if (c.readonly || !voteKey(c.userKey) || existing.length !== 1) return undefined;
    const snapshot = c.snapshot(existing[0])!;
    return snapshot.type === 'note' ? { voted: hasVoted(snapshot, c.userKey) } : undefined;
  }

  mindmapContextOf(ids: readonly string[]): MindmapInfo | undefined {
    const c = this.c;
    const existing = ids.filter((id) => c.elements.has(id));
    if (c.readonly || existing.length !== 1 || !isMindmapNode(c.snapshot(existing[0]))) return undefined;
    const nodes = c.mindmaps.mindmapNodesCached();
    const node = nodes.find((entry) => entry.id === existing[0]);
    if (!node) return undefined;
    return { nodeId: node.id, isRoot: node.parent === undefined, hasChildren: mindmapChildren(nodes, node.id).length > 0, collapsed: node.collapsed };
  }

  contextInfo(): ContextInfo {
    const c = this.c;
    const ids = [...c.selection.ids].filter((id) => c.elements.has(id));
    const maps = ids.map((id) => c.elementMap(id)!);
    const types = maps.map((map) => map.get('type'));
    const locked = maps.filter((map) => map.get('locked') === true).length;
    const single = ids.length === 1 ? ids[0] : null;
    const info: ContextInfo = {
      hasSelection: ids.length > 0,
      count: ids.length,
      anyLocked: locked > 0,
      allLocked: ids.length > 0 && locked === ids.length,
      canGroup: ids.length >= 2,
      canUngroup: maps.some((map) => nonEmpty(map.get('groupId'))),
      canFrameSelection: !c.readonly && types.some((type) => type !== 'connector'),
      canArrange: !c.readonly && c.arrange.arrangePlan() !== null,
      imageQuality: types.length > 0 && types.every((type) => type === 'image') ? commonQuality(maps.map((map) => map.get('quality'))) : null,
      canCropImage: false,
      linkUrl: single ? this.linkOf(single) : null
    };
    if (single && types[0] === 'frame') info.frameId = single;
    if (single && types[0] === 'image' && locked === 0 && c.options.images) {
      const source = c.media.crop.cropSourceOf(single);
      info.canCropImage = source !== 'unsized';
    }
    const card = this.cardObjectOf(single);
    if (card) info.cardObjectId = card;
    const linked = this.linkObjectOf(single);
    if (linked) info.linkObjectId = linked;
    const mindmap = this.mindmapContextOf(ids);
    if (mindmap) info.mindmap = mindmap;
    const vote = this.voteContextOf(ids);
    if (vote) info.vote = vote;
    return info;
  }

  /** Called by the screen before it shows the board's context menu at a client point. */
  prepareContextMenu(clientX: number, clientY: number): ContextInfo {
    const c = this.c;
    boardOps(c).finishNudge();
    const under = this.elementAtClient(clientX, clientY);
    if (under && !c.readonly && !c.selection.ids.has(under)) c.selection.select(under);
    const info = this.contextInfo();
    if (!under) return info;
    if (c.readonly && info.frameId === undefined && c.elementMap(under)?.get('type') === 'frame') info.frameId = under;
    const card = this.cardObjectOf(under);
    if (card) info.cardObjectId = card;
    const linked = this.linkObjectOf(under);
    if (linked) info.linkObjectId = linked;
    const box = c.stageContainer.getBoundingClientRect();
    info.linkUrl = this.richLinkUnder(under, { x: clientX - box.left, y: clientY - box.top }) ?? this.linkOf(under) ?? info.linkUrl;
    return info;
  }
}

/** Link badges, Ctrl+click and Enter. */
export const linkOperations = (links: BoardLinks): Partial<BoardOperations> => ({
  openObjectLink: (id) => links.openObjectLink(id),
  openUrl: (url) => links.openUrl(url),
  edit: () => links.editSelection()
});
