// A part of the page fetched on first use: its module is asked for once,
// the first time a screen shows it or when the page preloads it after the
// first screen is drawn; from then on it is drawn at once.
import type { Component } from 'svelte';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type AnyComponent = Component<any>;

export interface LazyPart<C extends AnyComponent = AnyComponent> {
  // The component once its module has arrived, else null.
  readonly component: C | null;
  readonly failed: boolean;
  load(): Promise<C | null>;
}

export function lazyPart<C extends AnyComponent>(importer: () => Promise<{ default: C }>): LazyPart<C> {
  let component = $state.raw<C | null>(null);
  let failed = $state(false);
  let pending: Promise<C | null> | null = null;
  const load = () =>
    (pending ??= importer().then(
      (module) => (component = module.default),
      (error: unknown) => {
        // A later use asks again: the module may have failed for a moment.
        pending = null;
        failed = true;
        console.error('[page] module non chargé', error);
        return null;
      }
    ));
  return {
    get component() {
      return component;
    },
    get failed() {
      return failed;
    },
    load
  };
}

// Modules fetched while the page is idle, once the first screen is drawn,
// so that the first opening of a screen does not wait for them: one at a
// time, each in an idle moment, so that the first screen's own work (its
// page, its fonts) goes first. The mark tells a measure where it began.
/** Runs `run` in the page's next idle moment; not every web view has idle callbacks: a zero delay stands in for one. */
export function whenIdle(run: () => void, win: Window = window): void {
  const idleCallback = (win as Partial<Pick<Window, 'requestIdleCallback'>>).requestIdleCallback;
  if (idleCallback) idleCallback.call(win, run);
  else win.setTimeout(run, 0);
}

export function preloadWhenIdle(parts: readonly { load(): Promise<unknown> }[], win: Window = window): () => void {
  let stopped = false;
  const idle = (run: () => void) => whenIdle(run, win);
  const next = (at: number) => {
    if (stopped || at >= parts.length) return;
    if (at === 0) win.performance?.mark?.('ombrel:preload');
    void parts[at].load().finally(() => idle(() => next(at + 1)));
  };
  const frame = win.requestAnimationFrame(() => {
    if (!stopped) idle(() => next(0));
  });
  return () => {
    stopped = true;
    win.cancelAnimationFrame(frame);
  };
}
