// The parts of an object's sheet that the first drawing of a page never
// shows: the properties table (the block starts folded), the banner of a
// past state, the suggestion of a type (rare) and the renderer of the
// type's views (none is chosen at first). Each arrives when it is first
// shown or with the preload.
import { lazyPart } from '$lib/ui/lazy/lazy.svelte';

export type ViewTemplates = typeof import('$lib/editor/nodes/view-template');
export const loadViewTemplates = (): Promise<ViewTemplates> => import('$lib/editor/nodes/view-template');

export const propertiesTable = lazyPart(() => import('./PropertiesTable.svelte'));
export const historyPreviewBanner = lazyPart(() => import('../history/HistoryPreviewBanner.svelte'));
export const typeSuggestionBanner = lazyPart(() => import('./TypeSuggestionBanner.svelte'));
// A project task's pulse of its workstreams, shown on tasks only.
export const workstreamPulse = lazyPart(() => import('../pm/WorkstreamPulse.svelte'));
