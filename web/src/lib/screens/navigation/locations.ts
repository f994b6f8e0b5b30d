// Where the user is, whether a recorded place still exists, and how to go
// back to one, read from and sent to the page's stores.

import { homeScreen } from '../../stores/home.svelte';
import { objectTypeStore } from '../../stores/object-types.svelte';
import { pmState } from '../../stores/pm-state.svelte';
import { workspaceStore } from '../../stores/workspace.svelte';
import type { NavigationLocation } from './history';

export function currentLocation(): NavigationLocation | null {
  if (homeScreen.open) return { kind: 'home' };
  if (pmState.enabled && pmState.space === 'project') return { kind: 'project' };
  const surface = workspaceStore.activeSurface;
  switch (surface.kind) {
    case 'trash':
      return { kind: 'trash' };
    case 'object':
    case 'whiteboard':
    case 'objectType':
      return surface.id ? { kind: surface.kind, id: surface.id } : null;
    default:
      return null;
  }
}

const objectExists = (id: string) => workspaceStore.byId(id) !== undefined || workspaceStore.treeNodeOf(id) !== undefined;

export function isValidLocation(location: NavigationLocation): boolean {
  switch (location.kind) {
    case 'object':
      return objectExists(location.id);
    case 'whiteboard':
      return objectExists(location.id) && workspaceStore.isWhiteboard(location.id);
    case 'objectType':
      return objectTypeStore.byId(location.id) !== undefined;
    case 'project':
      return pmState.enabled;
    default:
      return true;
  }
}

export function goToLocation(location: NavigationLocation): void {
  if (location.kind === 'home') return homeScreen.show();
  if (location.kind === 'project') return pmState.setSpace('project');
  if (pmState.space === 'project') pmState.setSpace('content');
  switch (location.kind) {
    case 'object':
      return workspaceStore.openObject(location.id);
    case 'whiteboard':
      return workspaceStore.openWhiteboard(location.id);
    case 'objectType':
      return workspaceStore.openObjectType(location.id);
    case 'trash':
      return workspaceStore.openTrash();
  }
}
