// Previews, hover cards and chips in a real browser, for the checks of
// previews-checks.mjs: a fake workspace holds a page and a board, an editor
// shows chips to them, and previews of both are drawn at two widths.
import { flushSync, mount } from 'svelte';
import * as Y from 'yjs';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { openRichTextEditor } from '$lib/editor/schema/rich-text';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import ObjectPreview from '$lib/views/previews/ObjectPreview.svelte';
import { insertElement } from '$lib/whiteboard/model/document';

const object = (id: string, name: string, type: string) => ({
  id, object_type_id: type, name, icon: null, is_template: false, template_target_type_id: null, created_at: 1, updated_at: 2, created_by: null, updated_by: null
});

function pageDoc(): Y.Doc {
  const doc = new Y.Doc();
  const fragment = doc.getXmlFragment('default');
  const blocks: Y.XmlElement[] = [];
  const heading = new Y.XmlElement('heading');
  blocks.push(heading);
  const lines = [
    'Le compte rendu de la réunion de lundi, avec les décisions prises et les suites à donner pour le trimestre.',
    'Un Été chaud : la mise en production est avancée de deux semaines et la recette commence dès jeudi.',
    'Les équipes confirment les dates et le budget, sous réserve des derniers retours du client.'
  ];
  const paragraphs = lines.map(() => new Y.XmlElement('paragraph'));
  blocks.push(...paragraphs);
  fragment.insert(0, blocks);
  heading.setAttribute('level', 2 as unknown as string);
  const title = new Y.XmlText();
  heading.insert(0, [title]);
  title.insert(0, 'Réunion de lancement');
  paragraphs.forEach((p, i) => {
    const text = new Y.XmlText();
    p.insert(0, [text]);
    text.insert(0, lines[i], i === 1 ? { bold: {} } : undefined);
  });
  return doc;
}

function boardDoc(): Y.Doc {
  const doc = new Y.Doc();
  insertElement(doc, { id: 'n1', type: 'note', x: 0, y: 0, width: 200, height: 140, color: '#fff3b0', text: 'Idées pour le lancement' });
  insertElement(doc, { id: 'n2', type: 'note', x: 240, y: 40, width: 200, height: 140, color: '#ccff90', text: 'Budget validé' });
  insertElement(doc, { id: 's1', type: 'shape', shape: 'rect', x: 60, y: 220, width: 300, height: 100, fill: '#a7ffeb', stroke: 'auto', strokeWidth: 2, text: 'Planning' });
  return doc;
}

const states: Record<string, Uint8Array> = { page: Y.encodeStateAsUpdate(pageDoc()), board: Y.encodeStateAsUpdate(boardDoc()) };
let releaseObjects: () => void = () => {};
const objectsListed = new Promise<void>((resolve) => (releaseObjects = resolve));

setTransport(
  tableTransport({
    list_all_objects: async () => {
      await objectsListed;
      return [object('page', 'Réunion de lancement', 'note'), object('board', 'Tableau du projet', 'whiteboard')];
    },
    read_preview_state: (payload) => {
      const state = states[(payload as { targetId: string }).targetId];
      return state ? [2, ...state] : [0];
    },
    list_tree_entries: () => []
  })
);
activeWorkspace.markReady('w-harness');

function chipDocument(): Y.Doc {
  const doc = new Y.Doc();
  const p = new Y.XmlElement('paragraph');
  doc.getXmlFragment('default').insert(0, [p]);
  const before = new Y.XmlText();
  const live = new Y.XmlElement('reference');
  const between = new Y.XmlText();
  const gone = new Y.XmlElement('reference');
  p.insert(0, [before, live, between, gone]);
  before.insert(0, 'Voir ');
  live.setAttribute('objectId', 'page');
  between.insert(0, ' et ');
  gone.setAttribute('objectId', 'supprimé');
  return doc;
}

declare global {
  interface Window {
    previews: Record<string, (...args: never[]) => unknown>;
  }
}

window.previews = {
  mountEditor() {
    openRichTextEditor({ document: chipDocument(), element: document.getElementById('editor')!, editable: true });
    flushSync();
  },
  releaseObjects() {
    releaseObjects();
  },
  mountCards() {
    const cards = document.getElementById('cards')!;
    for (const objectId of ['page', 'board']) {
      for (const width of [260, 300]) {
        const holder = document.createElement('div');
        holder.id = `card-${objectId}-${width}`;
        cards.append(holder);
        mount(ObjectPreview, { target: holder, props: { objectId, width, highlight: ['ete'] } });
      }
    }
    flushSync();
  },
  allLoaded: () => workspaceStore.allLoaded
};

document.body.dataset.ready = 'true';
