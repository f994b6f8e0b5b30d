// The selector's dialogs, fetched the first time one is opened, and its
// dropdown, fetched on the first press or with the preload.
import { lazyPart } from '$lib/ui/lazy/lazy.svelte';

export const addWorkspaceFlow = lazyPart(() => import('./AddWorkspaceFlow.svelte'));
export const workspaceSettingsDialog = lazyPart(() => import('./WorkspaceSettingsDialog.svelte'));
export const sharingSection = lazyPart(() => import('../sharing/SharingSection.svelte'));
export const workspaceMenu = lazyPart(() => import('./WorkspaceMenu.svelte'));
