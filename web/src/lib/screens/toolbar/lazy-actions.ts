// The menu of the ⋯ button of the surface's bar, with its pickers: the bar
// draws its button at once and the menu arrives with the preload, or on the
// first press of the button, which then opens it.
import { lazyPart } from '$lib/ui/lazy/lazy.svelte';

export const objectActionsMenu = lazyPart(() => import('./ObjectActionsMenu.svelte'));
