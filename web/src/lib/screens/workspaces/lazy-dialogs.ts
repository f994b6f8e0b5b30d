// The selector's dialogs, fetched the first time one is opened.
import { lazyPart } from '$lib/ui/lazy/lazy.svelte';

export const addWorkspaceFlow = lazyPart(() => import('./AddWorkspaceFlow.svelte'));
export const workspaceSettingsDialog = lazyPart(() => import('./WorkspaceSettingsDialog.svelte'));
export const sharingSection = lazyPart(() => import('../sharing/SharingSection.svelte'));
