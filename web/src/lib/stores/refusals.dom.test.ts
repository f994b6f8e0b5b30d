import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// A refused change shows the native side's own sentence in the page's toast
// stack; the store's generic line is left for a call that got no answer.

type Handler = (payload: any) => unknown;

const nativeType = (id: string, name: string, position: number) => ({ id, name, plural_name: name, is_built_in: false, position });

async function mountStores(table: Record<string, Handler>) {
  vi.resetModules();
  const bridge = await import('$lib/api/bridge');
  bridge.setTransport(
    bridge.tableTransport({
      get_profile: () => ({ id: 'p-1', name: '' }),
      list_object_types: () => [nativeType('t-livre', 'Livre', 0), nativeType('t-roman', 'Roman', 1)],
      list_all_property_definitions: () => [],
      list_object_type_views: () => [],
      ...table
    })
  );
  const { objectTypeStore } = await import('$lib/stores/object-types.svelte');
  const { tagStore } = await import('$lib/stores/tags.svelte');
  const { workspaceStore } = await import('$lib/stores/workspace.svelte');
  const dom = await import('$lib/ui/testing/dom');
  await objectTypeStore.load();
  dom.render((await import('$lib/ui/ToastList.svelte')).default, {});
  return { objectTypeStore, tagStore, workspaceStore, dom };
}

type Stores = Awaited<ReturnType<typeof mountStores>>;
let mounted: Stores | null = null;

beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}));
afterEach(() => {
  mounted?.dom.cleanup();
  mounted = null;
  vi.restoreAllMocks();
});

const refuse = (answer: unknown) => () => Promise.reject(answer);
const shown = () => [...document.querySelectorAll('.toast-container [role="alert"] .toast-message')].map((message) => message.textContent);

describe('a refused change, on the screen', () => {
  it.each<{ road: string; table: Record<string, Handler>; run: (stores: Stores) => Promise<unknown>; sentence: string }>([
    {
      road: 'a Type renamed to a taken name',
      table: { update_object_type: refuse('Un Type porte déjà ce nom : « roman ».'), rename_object_type: refuse('Un Type porte déjà ce nom : « roman ».') },
      run: ({ objectTypeStore }) => objectTypeStore.rename('t-livre', 'roman'),
      sentence: 'Un Type porte déjà ce nom : « roman ».'
    },
    {
      road: 'a tag given a taken name',
      table: { create_tag: refuse('Un tag porte déjà ce nom : « urgent ».') },
      run: ({ tagStore }) => tagStore.createAndAttach('note', 'urgent'),
      sentence: 'Un tag porte déjà ce nom : « urgent ».'
    },
    {
      road: 'an object renamed to a blank name',
      table: { rename_object: refuse('Le nom ne peut pas être vide : « note ».') },
      run: ({ workspaceStore }) => workspaceStore.renameTreeEntry('note', '  '),
      sentence: 'Le nom ne peut pas être vide : « note ».'
    },
    {
      road: 'a call with no answer (the transport failed)',
      table: { rename_object: refuse(new TypeError('Failed to fetch')) },
      run: ({ workspaceStore }) => workspaceStore.renameTreeEntry('note', 'Note'),
      sentence: 'Impossible de renommer.'
    }
  ])('$road shows « $sentence »', async ({ table, run, sentence }) => {
    mounted = await mountStores(table);
    await run(mounted);
    await mounted.dom.settle();
    expect(shown()).toEqual([sentence]);
  });
});
