// Whiteboard previews and the whiteboard clipboard in a real browser, for the
// checks of wbpreview-checks.mjs: a fixture board holding every kind of
// element is drawn by the preview component, and a copy of it goes through
// the system clipboard and back.
import { flushSync, mount, unmount } from 'svelte';
import * as Y from 'yjs';
import { emptyTableDocument } from '$lib/editor/schema/small';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { boardElements, elementCopySnapshot, insertElement, type ElementInput } from '$lib/whiteboard/model/document';
import { shapeCatalogue } from '$lib/whiteboard/geometry/shapes';
import { buildClipboardPayload, clipboardHtml, clipboardPlainText, readClipboardHtml } from '$lib/whiteboard/clipboard/format';
import { buildPreviewScene } from '$lib/whiteboard/render/preview';
import WhiteboardPreview from '$lib/whiteboard/render/WhiteboardPreview.svelte';

const fills = ['#fff3b0', '#1a66d2', '#f28b82', '#ccff90', '#a7ffeb', '#d7aefb'];

function fixtureBoard(): Y.Doc {
  const doc = new Y.Doc();
  const add = (element: ElementInput) => insertElement(doc, element);
  add({ id: 'frame', type: 'frame', x: -40, y: -60, width: 1080, height: 1000, name: 'Toutes les formes' });
  shapeCatalogue().forEach((shape, i) => {
    add({
      id: `shape-${shape.kind}`, type: 'shape', shape: shape.kind, x: (i % 5) * 200, y: Math.floor(i / 5) * 130, width: 150, height: 100,
      fill: fills[i % fills.length], stroke: 'auto', strokeWidth: 2, fillStyle: i % 4 === 3 ? 'hachure' : 'solid', strokeStyle: i % 7 === 6 ? 'dashed' : 'solid',
      cornerRadius: shape.kind === 'rect' ? 12 : undefined, text: shape.label
    });
  });
  add({ id: 'note-1', type: 'note', x: 0, y: 560, width: 180, height: 120, color: '#fff3b0', text: 'Une note jaune\nsur deux lignes' });
  add({ id: 'note-2', type: 'note', x: 220, y: 560, width: 180, height: 120, color: '#1a66d2', text: 'Une note bleue au texte blanc' });
  add({ id: 'text-1', type: 'text', x: 440, y: 560, width: 220, fontSize: 20, fill: 'auto', text: 'Un texte libre qui passe à la ligne' });
  add({ id: 'elbow', type: 'connector', from: 'note-1', to: 'note-2', route: 'elbow', x1: 0, y1: 0, x2: 0, y2: 0, stroke: 'auto', strokeWidth: 2 });
  add({ id: 'curve', type: 'connector', from: 'note-2', to: 'shape-star', route: 'curve', x1: 0, y1: 0, x2: 0, y2: 0, stroke: '#d93025', strokeWidth: 2, startCap: 'circle' });
  add({ id: 'straight', type: 'connector', from: 'text-1', to: null, route: 'straight', x1: 0, y1: 0, x2: 980, y2: 700, stroke: 'auto', strokeWidth: 3, strokeStyle: 'dashed', endCap: 'triangle' });
  add({ id: 'table-1', type: 'table', x: 0, y: 720, width: 360, height: 150, tableJson: emptyTableDocument() });
  add({ id: 'card-1', type: 'card', x: 400, y: 720, objectId: 'objet-absent' });
  add({ id: 'card-2', type: 'card', x: 400, y: 810, objectId: 'obj-plan' });
  add({ id: 'image-1', type: 'image', x: 700, y: 720, width: 200, height: 150, asset: '0f8fad5b-d9cb-469f-a165-70867728950e' });
  return doc;
}

let mounted: ReturnType<typeof mount> | null = null;
const target = document.getElementById('preview')!;
const props = $state({ scene: buildPreviewScene(new Y.Doc()), skeleton: false });

function draw(doc: Y.Doc) {
  if (mounted) unmount(mounted);
  props.scene = buildPreviewScene(doc);
  mounted = mount(WhiteboardPreview, { target, props });
  flushSync();
}

// One object in the workspace's tree, so that one card finds its title.
setTransport(
  tableTransport({
    list_tree_entries: () => [
      { id: 'obj-plan', name: 'Plan du projet', entry_kind: 'object', parent_entry_id: null, position: 0, icon: null, object_type_id: 't1', is_template: false }
    ]
  })
);
activeWorkspace.markReady('w-harness');
await workspaceStore.reloadTree();

declare global {
  interface Window {
    wbPreview: Record<string, (...args: never[]) => unknown>;
  }
}

window.wbPreview = {
  /** Draws the fixture board under a theme; the component reads the theme when it is created. */
  drawFixture(theme: 'light' | 'dark') {
    document.documentElement.setAttribute('data-theme', theme);
    draw(fixtureBoard());
    const svg = target.querySelector('svg')!;
    return {
      viewBox: svg.getAttribute('viewBox'),
      items: svg.querySelectorAll('[data-element-id]').length,
      shapes: svg.querySelectorAll('[data-kind="shape"] path').length,
      arrowHeads: svg.querySelectorAll('.arrow-head').length,
      texts: [...svg.querySelectorAll('text')].map((t) => t.textContent),
      noteInk: [...svg.querySelectorAll('[data-element-id="note-2"] text')].map((t) => t.getAttribute('fill'))[0],
      freeTextInk: svg.querySelector('[data-element-id="text-1"] text')?.getAttribute('fill')
    };
  },
  /** Gives the mounted component a new scene of the same board; tells whether the image shows its placeholder. */
  redrawSameBoard() {
    props.scene = buildPreviewScene(fixtureBoard());
    flushSync();
    return {
      placeholder: target.querySelector('[data-element-id="image-1"] .media-placeholder') !== null,
      image: target.querySelector('[data-element-id="image-1"] image') !== null
    };
  },
  /** Copies the whole fixture board through the system clipboard and reads it back. */
  async clipboardRoundTrip() {
    const doc = fixtureBoard();
    const copies = [...boardElements(doc).values()].map((map) => elementCopySnapshot(map));
    const payload = buildClipboardPayload(copies, { workspaceId: 'w-harness', boardId: 'board-1', schemaVersion: 3 });
    const html = clipboardHtml(payload);
    const text = clipboardPlainText(payload.elements);
    await navigator.clipboard.write([
      new ClipboardItem({ 'text/html': new Blob([html], { type: 'text/html' }), 'text/plain': new Blob([text], { type: 'text/plain' }) })
    ]);
    const [item] = await navigator.clipboard.read();
    const readHtml = await (await item.getType('text/html')).text();
    const readText = await (await item.getType('text/plain')).text();
    return { written: JSON.parse(JSON.stringify(payload)), read: JSON.parse(JSON.stringify(readClipboardHtml(readHtml))), sameText: readText === text, elements: payload.elements.length };
  }
};

document.body.dataset.ready = 'true';
