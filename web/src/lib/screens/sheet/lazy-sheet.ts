// The parts of an object's sheet that the first drawing of a page never
// shows: the properties table (the block starts folded) and the banner of
// a past state. Each arrives when it is first shown or with the preload.
import { lazyPart } from '$lib/ui/lazy/lazy.svelte';

export const propertiesTable = lazyPart(() => import('./PropertiesTable.svelte'));
export const historyPreviewBanner = lazyPart(() => import('../history/HistoryPreviewBanner.svelte'));
