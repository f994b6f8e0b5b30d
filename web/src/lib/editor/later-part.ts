// A part of the editor that comes after the page's first load: the module
// that stands in for it at the start is told how to fetch it (by the
// schema's module, so that it imports nothing above itself) and fetches it
// once, on first need or when the page preloads it.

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
