// Mounts an object's sheet in a host element of its own, outside any
// component tree, so the kept-sheet registry decides when it is destroyed.
import { mount, unmount } from 'svelte';
import type { MountedSheet } from './kept-sheets';
import ObjectSheet from './ObjectSheet.svelte';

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
