// An editor holding collection views over the fake workspace, for the
// checks of layouts-checks.mjs.
import { Editor } from '@tiptap/core';
import { Collaboration } from '@tiptap/extension-collaboration';
import * as Y from 'yjs';
import { RICH_TEXT_ROOT } from '$lib/content/model';
import { collectionViewNode } from '$lib/editor/nodes/collection-view.svelte';
import { richTextExtensions } from '$lib/editor/schema/rich-text';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { mount } from 'svelte';
import HostedSection from './HostedSection.svelte';
import LayoutsView from './LayoutsView.svelte';
import { objects, transport } from './layouts-world.svelte';

const doc = new Y.Doc();
const element = document.getElementById('editor')!;
const editor = new Editor({
  element,
  extensions: [
    ...richTextExtensions().map((extension) => (extension.name === 'collectionView' ? collectionViewNode(LayoutsView) : extension)),
    Collaboration.configure({ document: doc, field: RICH_TEXT_ROOT })
  ]
});
editor.commands.setContent({
  type: 'doc',
  content: [
    { type: 'paragraph', content: [{ type: 'text', text: 'Mes lectures' }] },
    { type: 'collectionView', attrs: { objectTypeId: 'book', filters: '{"objectTypeIds":["book"]}', groupByPropertyId: 'status' } },
    { type: 'paragraph', content: [{ type: 'text', text: 'Fin' }] }
  ]
});

function viewPosition(): number {
  let at = -1;
  editor.state.doc.descendants((node, pos) => {
    if (node.type.name === 'collectionView') at = pos;
    return at < 0;
  });
  return at;
}

const harness = {
  attributes: () => ({ ...editor.state.doc.nodeAt(viewPosition())!.attrs }),
  setAttributes(changes: Record<string, string>) {
    const at = viewPosition();
    editor.view.dispatch(editor.state.tr.setNodeMarkup(at, undefined, { ...editor.state.doc.nodeAt(at)!.attrs, ...changes }));
  },
  calls: (command: string) => transport.calls.filter((call) => call.command === command).map((call) => call.payload),
  mounts: () => document.querySelectorAll('.collection-frame').length
};

// A home section holding a view, only when asked: the other checks count one view on the page.
if (new URLSearchParams(location.search).has('hosted')) mount(HostedSection, { target: document.getElementById('home')! });

void Promise.all(objects.map((object) => workspaceStore.loadValuesOf(object.id))).then(() => {
  (window as unknown as { layoutsHarness: typeof harness }).layoutsHarness = harness;
  document.body.dataset.ready = 'true';
});
