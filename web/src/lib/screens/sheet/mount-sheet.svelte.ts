// Mounts an object's sheet in a host element of its own, outside any
// component tree, so the kept-sheet registry decides when it is destroyed.
import { mount, unmount } from 'svelte';
import ObjectSheet from './ObjectSheet.svelte';

/** A sheet built in its host: shown or hidden, and destroyed. */
export type MountedSheet = {
  setActive(active: boolean): void;
  destroy(): void;
};

export function mountObjectSheet(host: HTMLElement, objectId: string): MountedSheet {
  const props = $state({ objectId, active: true });
  const instance = mount(ObjectSheet, { target: host, props });
  return {
    setActive(active: boolean) {
      props.active = active;
    },
    destroy() {
      void unmount(instance);
    }
  };
}
