// A collection view's settings panel and filter menu in a real browser, for
// the checks of views-checks.mjs. The controller runs over an in-memory host
// and workspace; its type query goes through the page's command wrapper to a
// fake transport answering from the same objects.
import { mountPanel } from './views-host.svelte';

const harness = mountPanel(document.getElementById('panel')!);
(window as unknown as { viewsHarness: typeof harness }).viewsHarness = harness;
document.body.dataset.ready = 'true';
