// The task dialog, fetched the first time a task is created; apart from
// the page's list of later screens so that the project's sidebar, itself
// fetched on first use, can open it without importing that list.
import { lazyPart } from '$lib/ui/lazy/lazy.svelte';

export const createTaskDialog = lazyPart(() => import('./CreateTaskDialog.svelte'));
