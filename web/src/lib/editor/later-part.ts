// A part of the editor that comes after the page's first load: the module
// that stands in for it at the start is told how to fetch it (by the
// schema's module, so that it imports nothing above itself) and fetches it
// once, on first need or when the page preloads it.

import type { Plugin, PluginView } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';

export interface LaterPart {
  /** How the part is fetched. */
  setLoader(load: () => Promise<unknown>): void;
  /** Fetches the part once; resolves when it is there (or has failed, said on the console: a later need asks again). */
  load(): Promise<void>;
}

/** `arrived` tells whether the part is already there (a module may also import it directly). */
export function laterPart(arrived: () => boolean): LaterPart {
  let loader: (() => Promise<unknown>) | null = null;
  let loading: Promise<void> | null = null;
  return {
    setLoader(load) {
      loader = load;
    },
    load() {
      if (arrived() || !loader) return Promise.resolve();
      loading ??= loader().then(
        () => undefined,
        (error: unknown) => {
          loading = null;
          console.error('[page] module non chargé', error);
        }
      );
      return loading;
    }
  };
}

/**
 * A part that hands the kit's plugins to stand-ins already in editors: its
 * module is fetched once, and every editor waiting for it is told.
 */
export interface PluginPart<P> extends Pick<LaterPart, 'load'> {
  /** The part's module once it has arrived, else null. */
  readonly module: P | null;
  /** What each editor shown before the part arrived does when it does. */
  readonly waiting: Set<() => void>;
}

export function pluginPart<P>(importer: () => Promise<P>): PluginPart<P> {
  let module: P | null = null;
  const waiting = new Set<() => void>();
  const later = laterPart(() => module !== null);
  later.setLoader(() =>
    importer().then((arrived) => {
      module = arrived;
      for (const arrive of [...waiting]) arrive();
      waiting.clear();
    })
  );
  return {
    get module() {
      return module;
    },
    waiting,
    load: later.load
  };
}

/**
 * The kit's plugin behind one stand-in plugin of an editor: made on first
 * need once its part is there (maybe before the editor is drawn, its state
 * running first), given the editor's view then, and `arrived` is told when
 * the part comes while the editor is shown. The stand-in's view is `view`.
 */
export function pluginStandIn<P>(
  part: PluginPart<P>,
  make: (module: P) => Plugin,
  arrived: (view: EditorView, kit: Plugin) => void = () => {}
) {
  let kit: Plugin | null = null;
  let shown: EditorView | null = null;
  let kitView: PluginView | null = null;
  const real = (): Plugin | null => {
    if (kit || !part.module) return kit;
    kit = make(part.module);
    if (shown) kitView = kit.spec.view?.(shown) ?? null;
    return kit;
  };
  const arrive = () => {
    const plugin = shown && real();
    if (shown && plugin) arrived(shown, plugin);
  };
  return {
    /** The kit's plugin, made on first need once the part is there; else null. */
    real,
    view(mounted: EditorView): PluginView {
      shown = mounted;
      const plugin = real();
      if (plugin) kitView ??= plugin.spec.view?.(mounted) ?? null;
      else part.waiting.add(arrive);
      return {
        update: (updated, prev) => kitView?.update?.(updated, prev),
        destroy() {
          part.waiting.delete(arrive);
          kitView?.destroy?.();
          kitView = null;
          shown = null;
        }
      };
    }
  };
}
