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
// so that the first opening of a screen does not wait for the network.
export function preloadWhenIdle(parts: readonly { load(): Promise<unknown> }[], win: Window = window): () => void {
  let stopped = false;
  const run = () => {
    if (stopped) return;
    for (const part of parts) void part.load();
  };
  // Two frames: the first screen is on screen before anything else is asked.
  const frame = win.requestAnimationFrame(() => {
    if (stopped) return;
    if ('requestIdleCallback' in win) win.requestIdleCallback(run, { timeout: 2000 });
    else win.setTimeout(run, 0);
  });
  return () => {
    stopped = true;
    win.cancelAnimationFrame(frame);
  };
}
