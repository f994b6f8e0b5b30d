// The home's layout store (its defaults, its reading and its writing)
// arrives with the home or the project's space, or with the preload: the
// first screen never reads it. From its arrival on, the page has it follow
// the open workspace.
import type { HomeLayoutStore } from './home-layout.svelte';

let store = $state.raw<HomeLayoutStore | null>(null);
let pending: Promise<HomeLayoutStore | null> | null = null;

export const homeLayout = {
  /** The store once its module has arrived, else null. */
  get store(): HomeLayoutStore | null {
    return store;
  },
  load(): Promise<HomeLayoutStore | null> {
    return (pending ??= import('./home-layout.svelte').then(
      (module) => (store = module.homeLayoutStore),
      (error: unknown) => {
        // A later use asks again.
        pending = null;
        console.error("[accueil] disposition non chargée", error);
        return null;
      }
    ));
  }
};
