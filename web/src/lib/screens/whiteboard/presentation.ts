// The rules of presenting a board's frames as slides: the keys, what a change
// of the frames during the talk does to the current slide, the black bands
// around the slide, the indicator, the idle timer and the full-screen
// bookkeeping (only a full screen the presentation set is left).

import type * as Y from 'yjs';
import type { BoardProvider, FrameListEntry, WhiteboardControllerOptions } from '$lib/whiteboard/controller/core';
import type { WhiteboardImageResolver } from '$lib/whiteboard/media/resolver';

/** What a presentation is built from: the board's live document and what its cards and images need. */
export type PresentationProps = {
  doc: Y.Doc;
  provider: BoardProvider;
  images?: WhiteboardImageResolver | null;
  resolveObjectCard?: WhiteboardControllerOptions['resolveObjectCard'];
  cardIcons?: WhiteboardControllerOptions['cardIcons'];
  startFrameId?: string | null;
};

export type SlideKeyAction = 'next' | 'previous' | 'first' | 'last' | 'exit' | 'stay' | null;

/** What a key does during the talk; null for keys that only stop there. */
export function presentationKey(key: string, repeat: boolean): SlideKeyAction {
  switch (key) {
    case 'ArrowRight':
    case 'ArrowDown':
    case ' ':
    case 'Spacebar':
    case 'PageDown':
      return 'next';
    case 'ArrowLeft':
    case 'ArrowUp':
    case 'PageUp':
      return 'previous';
    case 'Home':
      return 'first';
    case 'End':
      return 'last';
    case 'Escape':
      // A held Escape repeats: only the first press leaves.
      return repeat ? 'stay' : 'exit';
    case 'Tab':
      return 'stay';
    default:
      return null;
  }
}

/** The slide a key leads to, or null when it stays where it is. */
export function slideAfterKey(action: SlideKeyAction, index: number, count: number): number | null {
  if (count === 0) return null;
  const target = action === 'next' ? index + 1 : action === 'previous' ? index - 1 : action === 'first' ? 0 : action === 'last' ? count - 1 : index;
  const clamped = Math.min(Math.max(target, 0), count - 1);
  return clamped === index ? null : clamped;
}

/** The index of the start frame; the first slide when it is absent or gone. */
export const startIndex = (frames: readonly FrameListEntry[], startFrameId: string | null | undefined): number =>
  Math.max(0, startFrameId ? frames.findIndex((frame) => frame.id === startFrameId) : 0);

export type FramesChange = { kind: 'exit' } | { kind: 'go'; index: number } | { kind: 'refit' } | { kind: 'none' };

/** What a new frame list does to the current slide. */
export function afterFramesChange(previous: readonly FrameListEntry[], next: readonly FrameListEntry[], currentId: string | null, currentIndex: number): FramesChange {
  const now = next.find((frame) => frame.id === currentId);
  if (!now) {
    if (next.length === 0) return { kind: 'exit' };
    return { kind: 'go', index: Math.min(Math.max(currentIndex, 0), next.length - 1) };
  }
  const before = previous.find((frame) => frame.id === currentId);
  const moved = !before || before.x !== now.x || before.y !== now.y || before.width !== now.width || before.height !== now.height;
  return moved ? { kind: 'refit' } : { kind: 'none' };
}

export type ScreenRect = { left: number; top: number; width: number; height: number };
export type Band = { left: number; top: number; width: number; height: number };

/** The slide's rectangle on screen from the view; stored only when a side moved by more than 0.25 px. */
export function slideRect(frame: FrameListEntry, view: { x: number; y: number; scale: number }): ScreenRect {
  return { left: frame.x * view.scale + view.x, top: frame.y * view.scale + view.y, width: frame.width * view.scale, height: frame.height * view.scale };
}

export function rectMoved(a: ScreenRect | null, b: ScreenRect): boolean {
  if (!a) return true;
  const close = (p: number, q: number) => Math.abs(p - q) <= 0.25;
  return !(close(a.left, b.left) && close(a.top, b.top) && close(a.left + a.width, b.left + b.width) && close(a.top + a.height, b.top + b.height));
}

/** Four black bands covering the overlay outside the slide: top, bottom, left, right. */
export function bandsAround(rect: ScreenRect, overlay: { width: number; height: number }): Band[] {
  const clamp = (value: number, max: number) => Math.min(Math.max(value, 0), max);
  const top = clamp(rect.top, overlay.height);
  const bottom = clamp(rect.top + rect.height, overlay.height);
  const left = clamp(rect.left, overlay.width);
  const right = clamp(rect.left + rect.width, overlay.width);
  const middle = Math.max(0, bottom - top);
  return [
    { left: 0, top: 0, width: overlay.width, height: top },
    { left: 0, top: bottom, width: overlay.width, height: Math.max(0, overlay.height - bottom) },
    { left: 0, top, width: left, height: middle },
    { left: right, top, width: Math.max(0, overlay.width - right), height: middle }
  ];
}

export const indicatorText = (index: number, count: number, name: string): string =>
  `${index + 1} / ${count}${name.trim() === '' ? '' : ` · ${name}`}`;

// ---- idleness -------------------------------------------------------------------

export const IDLE_AFTER_MS = 2000;

export type Timers = { set(run: () => void, ms: number): unknown; clear(handle: unknown): void };
export const windowTimers: Timers = { set: (run, ms) => setTimeout(run, ms), clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>) };

/** Tells when the pointer has been still for `IDLE_AFTER_MS`; each activity starts the wait again. */
export function idleWatch(onChange: (idle: boolean) => void, timers: Timers = windowTimers) {
  let handle: unknown = null;
  let idle = false;
  return {
    active(): void {
      if (handle !== null) timers.clear(handle);
      if (idle) onChange((idle = false));
      handle = timers.set(() => {
        handle = null;
        onChange((idle = true));
      }, IDLE_AFTER_MS);
    },
    stop(): void {
      if (handle !== null) timers.clear(handle);
      handle = null;
    }
  };
}

// ---- full screen ----------------------------------------------------------------

export type WindowScreen = { isFullscreen(): Promise<boolean>; setFullscreen(on: boolean): Promise<void> };
type Logger = (message: string, error: unknown) => void;
const warn: Logger = (message, error) => console.warn(message, error);

/** Asks for full screen unless the window already is; leaves only a full screen it set itself. */
export function fullscreenKeeper(window: WindowScreen, log: Logger = warn) {
  let exited = false;
  let set = false;
  return {
    async enter(): Promise<void> {
      try {
        if (exited || (await window.isFullscreen()) || exited) return;
        await window.setFullscreen(true);
        set = true;
        // Left meanwhile: the full screen goes with it.
        if (exited) await this.leave();
      } catch (error) {
        log('[whiteboard] plein écran indisponible :', error);
      }
    },
    async leave(): Promise<void> {
      exited = true;
      if (!set) return;
      set = false;
      try {
        await window.setFullscreen(false);
      } catch (error) {
        log('[whiteboard] sortie du plein écran impossible :', error);
      }
    }
  };
}
