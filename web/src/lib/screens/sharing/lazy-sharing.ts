// The page's notices that the first screen shows only when their condition
// arises: each arrives then, or with the preload.
import { lazyPart } from '$lib/ui/lazy/lazy.svelte';

export const updateCard = lazyPart(() => import('./UpdateCard.svelte'));
export const revokedAccessDialog = lazyPart(() => import('./RevokedAccessDialog.svelte'));
export const unsentForRoleDialog = lazyPart(() => import('./UnsentForRoleDialog.svelte'));
