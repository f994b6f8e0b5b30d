// Dialogs that the page's start only may show: fetched when they first open.
import { lazyPart } from '$lib/ui/lazy/lazy.svelte';

export const confirmDialog = lazyPart(() => import('./ConfirmDialog.svelte'));
export const changeTypeDialog = lazyPart(() => import('../toolbar/ChangeTypeDialog.svelte'));
