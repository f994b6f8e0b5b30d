// A card's preview draws boards and views: fetched with the first hover.
import { lazyPart } from '$lib/ui/lazy/lazy.svelte';

export const objectPreview = lazyPart(() => import('./ObjectPreview.svelte'));
