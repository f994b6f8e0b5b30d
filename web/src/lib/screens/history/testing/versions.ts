// For tests: a versions store of its own, whose versions render as fixed HTML.
import { createVersionsStore } from '$lib/stores/versions.svelte';

export const testVersionsStore = createVersionsStore({
  renderVersionHtml: () => '<p>Texte ancien</p>',
  objectTypeOf: () => 'page',
  membersOf: () => [],
  readLocalProfile: async () => null
});
