// The page's shell over a fake workspace: title bar, tabs, sidebar forms
// and surfaces, in the theme named by the address (?theme=dark).
import '../src/app.css';
import { mount } from 'svelte';
import MainPage from '$lib/screens/MainPage.svelte';
import { pageWorld } from '$lib/screens/testing/page-world';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';

const params = new URLSearchParams(location.search);
document.documentElement.setAttribute('data-theme', params.get('theme') === 'dark' ? 'dark' : 'light');

await pageWorld([
  { id: 'a', name: 'Alpha' },
  { id: 'b', name: 'Beta avec un nom bien trop long pour un onglet' },
  { id: 'c', name: '   ' },
  { id: 'w', name: 'Tableau', type: 'whiteboard' }
]);
activeWorkspace.markReady('ws-1');
for (const id of ['a', 'b', 'c', 'w']) workspaceStore.openObject(id, { inNewTab: true });
if (params.get('surface') !== 'home') workspaceStore.activateTab(params.get('tab') ?? 'b');
mount(MainPage, { target: document.getElementById('page')! });
(window as unknown as { __ready: boolean }).__ready = true;
