// Mounts an object's sheet (or a board's screen) in a host element of its
// own, outside any component tree, so the kept-sheet registry decides when
// it is destroyed.
import { mount, unmount, type Component } from 'svelte';
import ObjectSheet from './ObjectSheet.svelte';

/** A sheet built in its host: shown or hidden, and destroyed. */
export type MountedSheet = {
  setActive(active: boolean): void;
  destroy(): void;
};

/** A screen whose `active` property says whether it is shown, mounted in `host`. */
export function mountKeptScreen<P extends { active?: boolean }>(component: Component<P>, host: HTMLElement, initial: Omit<P, 'active'>): MountedSheet {
  const props = $state({ ...initial, active: true } as P);
  const instance = mount(component, { target: host, props });
  return {
    setActive(active: boolean) {
      props.active = active;
    },
    destroy() {
      void unmount(instance);
    }
  };
}

export function mountObjectSheet(host: HTMLElement, objectId: string): MountedSheet {
  return mountKeptScreen(ObjectSheet, host, { objectId });
}
