// Object cards on the board: inserted from objects dropped from the sidebar
// or a list, redrawn when the object they show changes (never under the
// pointer: a busy board tries again 400 ms later), icon retries grouped over
// 30 seconds, and opening what lies under a client point for hosts without
// tools (the frame embedded in a document).

import type Konva from 'konva';
import type * as Y from 'yjs';
import { gridPlacements } from '../clipboard/format';
import { DEFAULT_CARD_SIZE } from '../render/appearance';
import { NODE_NAMES } from '../render/element-base';
import { insertElement, type WhiteboardElement } from '../model/document';
import type { Point } from '../geometry/shapes';
import { ancestorNamed, liveElementId } from './hits';

export const CARD_REFRESH_RETRY_MS = 400;
export const CARD_ICON_RETRY_MS = 30_000;
export const CARD_GAP = 24;

export type OpenMode = 'click' | 'dblclick' | 'ctrlclick' | string;

/** What the cards read and drive of their board view. */
export type CardsHost = {
  readonly destroyed: boolean;
  readonly readonly: boolean;
  readonly doc: Y.Doc;
  readonly localOrigin: symbol;
  readonly tool: string;
  readonly stage: Konva.Stage;
  readonly stageContainer: HTMLElement;
  readonly nodes: ReadonlyMap<string, Konva.Group>;
  readonly cardSignatures: ReadonlyMap<string, string>;
  readonly history: { atomic(fn: () => void): void };
  readonly canOpenObjects: boolean;
  elementMap(id: string): Y.Map<unknown> | null | undefined;
  snapshot(id: string): WhiteboardElement | null;
  /** The signature of the card data of an object as the resolver answers now. */
  cardSignature(objectId: string): string;
  clientToScene(clientX: number, clientY: number): Point;
  viewCenterScene(): Point;
  selectIds(ids: Iterable<string>): void;
  isGestureActive(): boolean;
  /** The user is pressing, dragging, nudging or resizing: a card must not change under the pointer. */
  isInteracting(): boolean;
  finishNudge(): void;
  switchTool(tool: string): void;
  cancelImageCrop(): void;
  exitGroupFocus(): void;
  rebuild(ids: readonly string[]): void;
  openObjectLink(id: string): boolean;
  openCardObject(id: string): void;
};

const nonEmpty = (value: unknown): value is string => typeof value === 'string' && value !== '';

export class BoardCards {
  private readonly forcedCardRefresh = new Set<string>();
  private refreshTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly iconRetryIds = new Set<string>();
  private iconRetryTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly host: CardsHost) {}

  clientInCanvas(clientX: number, clientY: number): boolean {
    const box = this.host.stageContainer.getBoundingClientRect();
    return clientX >= box.left && clientX <= box.right && clientY >= box.top && clientY <= box.bottom;
  }

  insertCardAtClient(objectId: string, clientX: number, clientY: number): boolean {
    return this.insertCards([objectId], { x: clientX, y: clientY });
  }

  insertCards(objectIds: Iterable<unknown>, client?: Point | null): boolean {
    const host = this.host;
    if (host.readonly || host.destroyed) return false;
    const ids = [...objectIds].filter(nonEmpty);
    if (ids.length === 0) return false;
    host.finishNudge();
    host.cancelImageCrop();
    const centre = client && this.clientInCanvas(client.x, client.y) ? host.clientToScene(client.x, client.y) : host.viewCenterScene();
    const places = gridPlacements(ids.length, DEFAULT_CARD_SIZE, centre, CARD_GAP);
    const interactive = !host.isGestureActive();
    if (interactive) {
      if (host.tool !== 'select') host.switchTool('select');
      host.exitGroupFocus();
    }
    const made: string[] = [];
    host.history.atomic(() => {
      host.doc.transact(() => {
        ids.forEach((objectId, i) => {
          const card = { type: 'card', objectId, ...places[i], width: DEFAULT_CARD_SIZE.width, height: DEFAULT_CARD_SIZE.height };
          made.push(insertElement(host.doc, card, host.localOrigin));
        });
      }, host.localOrigin);
      if (interactive) host.selectIds(made);
    });
    return true;
  }

  /** Redraws the cards whose object data changed, and the forced ones; waits while the user interacts. */
  refreshCards(forced: Iterable<string> = []): void {
    const host = this.host;
    if (host.destroyed) return;
    for (const id of forced) this.forcedCardRefresh.add(id);
    if (this.refreshTimer !== null) clearTimeout(this.refreshTimer);
    this.refreshTimer = null;
    if (host.isInteracting()) {
      this.refreshTimer = setTimeout(() => {
        this.refreshTimer = null;
        this.refreshCards();
      }, CARD_REFRESH_RETRY_MS);
      return;
    }
    const forcedNow = new Set(this.forcedCardRefresh);
    this.forcedCardRefresh.clear();
    const stale: string[] = [];
    for (const id of host.nodes.keys()) {
      // The kind is read alone first: only cards are worth a whole snapshot.
      if (host.elementMap(id)?.get('type') !== 'card') continue;
      const element = host.snapshot(id);
      if (element?.type !== 'card') continue;
      const signature = nonEmpty(element.objectId) ? host.cardSignature(element.objectId) : '';
      if (forcedNow.has(id) || host.cardSignatures.get(id) !== signature) stale.push(id);
    }
    if (stale.length > 0) host.rebuild(stale);
  }

  /** A card's image icon is not decoded yet: the cards asking within 30 s are redrawn together then. */
  scheduleIconRetry(id: string): void {
    if (this.host.destroyed) return;
    this.iconRetryIds.add(id);
    if (this.iconRetryTimer !== null) return;
    this.iconRetryTimer = setTimeout(() => {
      this.iconRetryTimer = null;
      const ids = [...this.iconRetryIds];
      this.iconRetryIds.clear();
      this.refreshCards(ids);
    }, CARD_ICON_RETRY_MS);
  }

  /** Opens what lies under a client point; true when something opened. */
  openAtClient(clientX: number, clientY: number, mode: OpenMode): boolean {
    const host = this.host;
    if (host.destroyed) return false;
    const box = host.stageContainer.getBoundingClientRect();
    const shape = host.stage.getIntersection({ x: clientX - box.left, y: clientY - box.top });
    if (!shape) return false;
    const id = liveElementId(shape, host.nodes);
    if (id === null) return false;
    if (mode === 'click') return ancestorNamed(shape, NODE_NAMES.linkBadge) ? host.openObjectLink(id) : false;
    if (mode === 'dblclick') {
      const element = host.snapshot(id);
      if (element?.type !== 'card' || !nonEmpty(element.objectId) || !host.canOpenObjects) return false;
      host.openCardObject(id);
      return true;
    }
    return host.openObjectLink(id);
  }

  destroy(): void {
    if (this.refreshTimer !== null) clearTimeout(this.refreshTimer);
    if (this.iconRetryTimer !== null) clearTimeout(this.iconRetryTimer);
    this.refreshTimer = this.iconRetryTimer = null;
    this.forcedCardRefresh.clear();
    this.iconRetryIds.clear();
  }
}
