// The other participants' pointers over the board, through the provider's
// awareness: the local pointer is published in board units (throttled) and
// every other participant is drawn as a coloured arrow with their name.
// Awareness states come from peers: names are shown as text only, colours
// pass the CSS colour check and a cursor without finite coordinates is not
// drawn.

import { latestWithin, type LatestWithin } from '$lib/content/latest-within';
import { safeCssColor } from '$lib/editor/marks/css';
import type { Point } from '../geometry/shapes';
import { contrastInk } from '../render/appearance';
import './presence.css';
import type { PresenceAwareness } from './core';

export const PUBLISH_INTERVAL_MS = 40;
export const STALE_AFTER_MS = 60_000;
export const STALE_CHECK_MS = 5_000;
export const DEFAULT_CURSOR_COLOR = '#4a90d9';
export const ANONYMOUS_NAME = 'Invité';
const ARROW_PATH = 'M2 2 L7 16 L9.5 9.5 L16 7 Z';
const SVG_NS = 'http://www.w3.org/2000/svg';

export type CursorProjection = (point: Point) => Point;
export type RemoteCursor = { clientId: number; state: Record<string, unknown>; cursor: Point; name: string; color: string };
export type CursorLayerOptions = { readonly?: boolean; pointerAreaEl?: HTMLElement | null; now?: () => number };

/** The cursor of a peer's state when both its coordinates are finite numbers. */
export function cursorOf(state: Record<string, unknown>): Point | null {
  const cursor = state.cursor as { x?: unknown; y?: unknown } | null | undefined;
  if (!cursor || typeof cursor !== 'object') return null;
  const { x, y } = cursor;
  return typeof x === 'number' && typeof y === 'number' && Number.isFinite(x) && Number.isFinite(y) ? { x, y } : null;
}

export function cursorName(state: Record<string, unknown>): string {
  const user = state.user as { name?: unknown } | null | undefined;
  const name = user && typeof user === 'object' ? user.name : undefined;
  return typeof name === 'string' && name.trim() !== '' ? name : ANONYMOUS_NAME;
}

export const cursorColor = (state: Record<string, unknown>): string => safeCssColor(state.color) ?? DEFAULT_CURSOR_COLOR;

let scratch: CanvasRenderingContext2D | null | undefined;

/** An opaque colour in the #rrggbb form, read back through a canvas for the other CSS forms; null when the page cannot tell. */
function opaqueHex(colour: string): string | null {
  if (/^#([0-9a-f]{3}|[0-9a-f]{6})$/i.test(colour)) return colour;
  scratch ??= globalThis.document?.createElement('canvas').getContext('2d') ?? null;
  if (!scratch) return null;
  scratch.fillStyle = '#000000';
  scratch.fillStyle = colour;
  const normalised = String(scratch.fillStyle);
  return /^#[0-9a-f]{6}$/i.test(normalised) ? normalised : null;
}

/**
 * The label's background and text: the participant's colour under black or
 * white, whichever reads better; a colour the page cannot weigh (one with
 * transparency, say) gives its label the default colour, which always reads.
 */
export function cursorLabelColours(colour: string): { background: string; ink: string } {
  const background = opaqueHex(colour) ?? DEFAULT_CURSOR_COLOR;
  return { background, ink: contrastInk(background) };
}

/** The peers to draw: others than ourselves, with a usable cursor, seen within the last minute. */
export function visibleRemoteCursors(
  states: ReadonlyMap<number, Record<string, unknown>>,
  lastSeen: ReadonlyMap<number, number>,
  now: number,
  ownClientId: number
): RemoteCursor[] {
  const visible: RemoteCursor[] = [];
  for (const [clientId, state] of states) {
    if (clientId === ownClientId || !state) continue;
    const cursor = cursorOf(state);
    const seen = lastSeen.get(clientId);
    if (!cursor || seen === undefined || now - seen >= STALE_AFTER_MS) continue;
    visible.push({ clientId, state, cursor, name: cursorName(state), color: cursorColor(state) });
  }
  return visible;
}

type CursorNode = { root: HTMLDivElement; label: HTMLSpanElement };

export class CursorLayer {
  private projection: CursorProjection = (point) => point;
  private readonly nodes = new Map<number, CursorNode>();
  /** The local pointer, sent at most once an interval, the last one held sent when the interval ends. */
  private readonly pointer: LatestWithin<Point>;
  private readonly lastSeen = new Map<number, number>();
  private readonly staleTimer: ReturnType<typeof setInterval>;
  private readonly readonly: boolean;
  private readonly pointerAreaEl: HTMLElement | null;
  private readonly now: () => number;
  private destroyed = false;

  constructor(
    private readonly awareness: PresenceAwareness,
    private readonly layerEl: HTMLElement | null,
    options: CursorLayerOptions = {}
  ) {
    this.readonly = options.readonly === true;
    this.pointerAreaEl = options.pointerAreaEl ?? null;
    this.now = options.now ?? (() => performance.now());
    this.pointer = latestWithin<Point>(
      PUBLISH_INTERVAL_MS,
      (point) => {
        if (!this.destroyed) this.awareness.setLocalStateField('cursor', point);
      },
      this.now
    );
    const now = this.now();
    for (const clientId of awareness.getStates().keys()) this.lastSeen.set(clientId, now);
    awareness.on('change', this.onChange);
    this.pointerAreaEl?.addEventListener('pointerleave', this.clearLocal);
    globalThis.window?.addEventListener('blur', this.clearLocal);
    globalThis.document?.addEventListener('visibilitychange', this.onVisibility);
    this.staleTimer = setInterval(() => this.render(), STALE_CHECK_MS);
  }

  setProjection(projection: CursorProjection): void {
    this.projection = projection;
    this.render();
  }

  /**
   * The local pointer in board units, or null when it left the board. A
   * position within the interval is held, not lost: the pointer's resting
   * place reaches the others when the interval ends.
   */
  publish(point: Point | null): void {
    if (this.readonly || this.destroyed) return;
    if (point === null) {
      this.pointer.drop();
      const local = this.awareness.getLocalState();
      if (!local || local.cursor === null || local.cursor === undefined) return;
      this.awareness.setLocalStateField('cursor', null);
      return;
    }
    if (!Number.isFinite(point.x) || !Number.isFinite(point.y)) return;
    this.pointer.offer({ x: point.x, y: point.y });
  }

  render(): void {
    if (this.destroyed || !this.layerEl) return;
    const visible = visibleRemoteCursors(this.awareness.getStates(), this.lastSeen, this.now(), this.awareness.clientID);
    const shown = new Set<number>();
    for (const cursor of visible) {
      shown.add(cursor.clientId);
      let node = this.nodes.get(cursor.clientId);
      if (!node) {
        node = createCursorNode();
        this.nodes.set(cursor.clientId, node);
        this.layerEl.appendChild(node.root);
      }
      node.root.style.color = cursor.color;
      const label = cursorLabelColours(cursor.color);
      node.label.style.background = label.background;
      node.label.style.color = label.ink;
      if (node.label.textContent !== cursor.name) node.label.textContent = cursor.name;
      const at = this.projection(cursor.cursor);
      node.root.style.transform = `translate(${at.x}px, ${at.y}px)`;
    }
    for (const [clientId, node] of this.nodes) {
      if (shown.has(clientId)) continue;
      node.root.remove();
      this.nodes.delete(clientId);
    }
  }

  destroy(): void {
    if (this.destroyed) return;
    this.clearLocal();
    this.destroyed = true;
    clearInterval(this.staleTimer);
    this.awareness.off('change', this.onChange);
    this.pointerAreaEl?.removeEventListener('pointerleave', this.clearLocal);
    globalThis.window?.removeEventListener('blur', this.clearLocal);
    globalThis.document?.removeEventListener('visibilitychange', this.onVisibility);
    for (const node of this.nodes.values()) node.root.remove();
    this.nodes.clear();
  }

  private readonly onChange = (...args: unknown[]): void => {
    const changes = args[0] as { added?: number[]; updated?: number[]; removed?: number[] } | undefined;
    const now = this.now();
    for (const id of [...(changes?.added ?? []), ...(changes?.updated ?? [])]) this.lastSeen.set(id, now);
    for (const id of changes?.removed ?? []) this.lastSeen.delete(id);
    this.render();
  };

  private readonly clearLocal = (): void => this.publish(null);

  private readonly onVisibility = (): void => {
    if (globalThis.document?.visibilityState === 'hidden') this.clearLocal();
  };
}

function createCursorNode(): CursorNode {
  const root = document.createElement('div');
  root.className = 'wb-cursor';
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('width', '18');
  svg.setAttribute('height', '18');
  svg.setAttribute('viewBox', '0 0 18 18');
  svg.setAttribute('fill', 'none');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS(SVG_NS, 'path');
  path.setAttribute('d', ARROW_PATH);
  path.setAttribute('fill', 'currentColor');
  path.setAttribute('stroke', 'white');
  path.setAttribute('stroke-width', '1');
  svg.appendChild(path);
  const label = document.createElement('span');
  label.className = 'wb-cursor-label';
  root.append(svg, label);
  return { root, label };
}
