// Fetching the project module's changes (pm.svelte.ts) from the first
// screen, which reads only its state: a module of its own, so that the state
// does not import the module that extends it.
import type { PmStore } from './pm.svelte';

/**
 * The project module's changes and derived lists, fetched once on first use
 * (or with the preload); null when the module could not be fetched, said on
 * the console (a later use asks again).
 */
let pmStoreModule: Promise<PmStore | null> | null = null;
export const loadPmStore = (): Promise<PmStore | null> =>
  (pmStoreModule ??= import('./pm.svelte').then(
    (module) => module.pmStore,
    (error: unknown) => {
      pmStoreModule = null;
      console.error('[page] module non chargé', error);
      return null;
    }
  ));
