// The page's real stores, without its screens, for the Chromium checks that
// need to call them (notifications.test.mjs serves this page at the loopback
// host's origin, so every command goes through the host as the page's do).
import { activeWorkspace, switchToWorkspace } from '$lib/stores/active.svelte';
import { memberStore } from '$lib/stores/members.svelte';
import { pmStore } from '$lib/stores/pm.svelte';
import { preferencesStore } from '$lib/stores/preferences.svelte';
import { workspaceRegistry } from '$lib/stores/workspaces.svelte';

const stores = { activeWorkspace, switchToWorkspace, memberStore, pmStore, preferencesStore, workspaceRegistry };
(window as unknown as { stores: typeof stores }).stores = stores;
document.body.dataset.ready = 'true';
