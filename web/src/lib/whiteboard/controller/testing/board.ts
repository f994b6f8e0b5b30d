// A board view for tests under happy-dom: a container of a chosen size (none
// by default, as a page not laid out yet), animation frames run by hand, a
// resize observer the test triggers, and an awareness of its own.

import * as Y from 'yjs';
import { Awareness } from 'y-protocols/awareness';
import { installFakeCanvas } from '../../render/testing/fake-canvas';
import { WhiteboardController } from '../controller';
import type { WhiteboardControllerOptions } from '../core';

type FrameCallback = (time: number) => void;

/** Animation frames queued until `flush`; the clock is `performance.now`. */
export class ManualFrames {
  private queue = new Map<number, FrameCallback>();
  private next = 1;

  /** On the global scope and on the window, where the canvas library asks for its frames. */
  install(): void {
    const request = ((callback: FrameCallback) => {
      const id = this.next++;
      this.queue.set(id, callback);
      return id;
    }) as typeof requestAnimationFrame;
    const cancel = ((id: number) => {
      this.queue.delete(id);
    }) as typeof cancelAnimationFrame;
    for (const scope of new Set<Record<string, unknown>>([globalThis as never, (globalThis.window ?? globalThis) as never])) {
      scope.requestAnimationFrame = request;
      scope.cancelAnimationFrame = cancel;
    }
  }

  get pending(): number {
    return this.queue.size;
  }

  /** Runs the frames queued now (frames they request wait for the next flush). */
  flush(): void {
    const batch = [...this.queue.values()];
    this.queue.clear();
    const time = performance.now();
    for (const callback of batch) callback(time);
  }

  /** Flushes until nothing is queued, at most `limit` times. */
  flushAll(limit = 50): void {
    for (let i = 0; i < limit && this.queue.size > 0; i++) this.flush();
  }
}

/** A resize observer the test fires by hand. */
export class ManualResizeObserver {
  static instances: ManualResizeObserver[] = [];
  targets: Element[] = [];
  constructor(private readonly callback: ResizeObserverCallback) {
    ManualResizeObserver.instances.push(this);
  }
  observe(target: Element): void {
    this.targets.push(target);
  }
  unobserve(): void {}
  disconnect(): void {
    this.targets = [];
  }
  fire(): void {
    if (this.targets.length > 0) this.callback([], this as unknown as ResizeObserver);
  }
}

let shared: ManualFrames | null = null;

/** One frame queue for the whole file: the canvas library keeps its own queue per window, which a new one would strand. */
export function installBoardEnvironment(): ManualFrames {
  installFakeCanvas();
  const frames = (shared ??= new ManualFrames());
  frames.flushAll();
  frames.install();
  globalThis.ResizeObserver = ManualResizeObserver as unknown as typeof ResizeObserver;
  return frames;
}

/** Gives an element the client size a laid-out page would. */
export function setClientSize(element: HTMLElement, width: number, height: number): void {
  Object.defineProperty(element, 'clientWidth', { configurable: true, get: () => width });
  Object.defineProperty(element, 'clientHeight', { configurable: true, get: () => height });
}

export type TestBoard = {
  doc: Y.Doc;
  awareness: Awareness;
  container: HTMLDivElement;
  cursorsLayer: HTMLDivElement;
  controller: WhiteboardController;
  resize(width: number, height: number): void;
};

export function createTestBoard(
  options: Partial<WhiteboardControllerOptions> & { size?: { width: number; height: number } | null } = {}
): TestBoard {
  const doc = options.doc ?? new Y.Doc();
  const awareness = new Awareness(doc);
  const host = document.createElement('div');
  const container = document.createElement('div');
  const cursorsLayer = document.createElement('div');
  host.append(container, cursorsLayer);
  document.body.appendChild(host);
  const size = options.size === undefined ? { width: 800, height: 600 } : options.size;
  if (size) setClientSize(container, size.width, size.height);
  const { size: _size, ...rest } = options;
  const controller = new WhiteboardController({
    provider: { awareness },
    stageContainer: container,
    cursorsLayerEl: cursorsLayer,
    ...rest,
    doc
  });
  return {
    doc,
    awareness,
    container,
    cursorsLayer,
    controller,
    resize(width, height) {
      setClientSize(container, width, height);
      for (const observer of ManualResizeObserver.instances) if (observer.targets.includes(container)) observer.fire();
    }
  };
}

/** A peer's document in the room of `doc`: what either side writes reaches the other under `origin`, this view's remote origin. */
export function peerInRoom(doc: Y.Doc, origin: unknown = 'room'): Y.Doc {
  const peer = new Y.Doc();
  Y.applyUpdate(peer, Y.encodeStateAsUpdate(doc));
  doc.on('update', (update: Uint8Array, from: unknown) => {
    if (from !== origin) Y.applyUpdate(peer, update, origin);
  });
  peer.on('update', (update: Uint8Array, from: unknown) => {
    if (from !== origin) Y.applyUpdate(doc, update, origin);
  });
  return peer;
}
