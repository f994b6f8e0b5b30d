// One resize observer for every folding row of the page: a table shows a
// thousand of them, and one observer delivers all their changes in a single
// callback, after layout, instead of one callback (and one forced layout)
// per row.

type Listener = () => void;

const listeners = new Map<Element, Set<Listener>>();
let observer: ResizeObserver | null = null;

function shared(): ResizeObserver | null {
  if (observer || typeof ResizeObserver === 'undefined') return observer;
  observer = new ResizeObserver((entries) => {
    const due = new Set<Listener>();
    for (const entry of entries) for (const listener of listeners.get(entry.target) ?? []) due.add(listener);
    for (const listener of due) listener();
  });
  return observer;
}

/** Calls `listener` whenever one of `elements` changes size; the function returned stops it. */
export function watchSizes(elements: Iterable<Element>, listener: Listener): () => void {
  const watcher = shared();
  const watched = [...elements];
  for (const element of watched) {
    let set = listeners.get(element);
    if (!set) {
      listeners.set(element, (set = new Set()));
      watcher?.observe(element);
    }
    set.add(listener);
  }
  return () => {
    for (const element of watched) {
      const set = listeners.get(element);
      if (!set) continue;
      set.delete(listener);
      if (set.size === 0) {
        listeners.delete(element);
        watcher?.unobserve(element);
      }
    }
  };
}
