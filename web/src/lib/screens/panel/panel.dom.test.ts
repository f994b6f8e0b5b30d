import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Editor } from '@tiptap/core';
import { Plugin } from '@tiptap/pm/state';
import { Node as PmNode } from '@tiptap/pm/model';
import * as Y from 'yjs';
import { openRichTextEditor } from '$lib/editor/schema/rich-text';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { editorState } from '$lib/editor/session/editor-state.svelte';
import { layoutStore } from '$lib/stores/layout.svelte';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { metadataRefresh } from '$lib/stores/sync-state.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { cleanup, click, press, query, render, settle } from '$lib/ui/testing/dom';
import { scrollBox } from '$lib/ui/testing/scroll-box';
import LinkList from './LinkList.svelte';
import RightPanel from './RightPanel.svelte';

const rawObject = (id: string, type: string, name: string) => ({
  id, object_type_id: type, name, icon: null, is_template: false, template_target_type_id: null, created_at: 1, updated_at: 1, created_by: null, updated_by: null
});

let relating: (payload: { objectId: string }) => unknown;
let transport: ReturnType<typeof tableTransport>;

beforeEach(async () => {
  workspaceStore.reset();
  relating = () => [];
  transport = tableTransport({
    list_object_types: () => [],
    list_all_property_definitions: () => [],
    list_all_objects: () => [rawObject('a', 'page', 'Alpha'), rawObject('b', 'page', 'Beta'), rawObject('w', 'whiteboard', 'Plan')],
    list_tree_entries: () => [],
    list_referencing_objects: () => [],
    list_relating_objects: (payload) => relating(payload as { objectId: string })
  });
  setTransport(transport);
  await objectTypeStore.load();
  await workspaceStore.reloadAll();
  for (const kind of ['object', 'whiteboard', 'objectType']) layoutStore.selectTab(kind, '');
  if (layoutStore.panelOverride) layoutStore.togglePanel();
  editorState.setLiveEditor(null);
});
afterEach(() => {
  cleanup();
  setTransport(null);
  vi.restoreAllMocks();
});

const tabs = () => [...document.querySelectorAll<HTMLElement>('[role="tab"]')];
const heading = () => document.querySelector('.right-panel h2.heading')?.textContent ?? null;

describe('right panel', () => {
  it('shows nothing to show on the trash', async () => {
    workspaceStore.openTrash();
    render(RightPanel, {});
    expect(query('.right-panel .empty').textContent).toBe('Rien à afficher ici.');
    expect(document.querySelector('[role="tablist"]')).toBeNull();
  });

  it('an object: a labelled tablist, the first tab for an unknown stored tab, clicks select', async () => {
    workspaceStore.openObject('a');
    layoutStore.selectTab('object', 'settings');
    render(RightPanel, {});
    expect(query('[role="tablist"]').getAttribute('aria-label')).toBe('Vues du panneau');
    expect(tabs().map((tab) => tab.getAttribute('aria-label'))).toEqual(['Historique des versions', 'Objets cités', 'Relations', 'Frames embarquées', 'Propriétés']);
    expect(tabs().map((tab) => tab.getAttribute('aria-selected'))).toEqual(['true', 'false', 'false', 'false', 'false']);
    expect(heading()).toBe('Historique des versions');
    // The history tab holds the object's history.
    expect(query('[role="tabpanel"] aside.page-panel')).not.toBeNull();
    await click(tabs()[1]);
    await settle();
    expect(layoutStore.activeTab('object', '')).toBe('cited');
    expect(heading()).toBe('Objets cités');
    expect(query('[role="tabpanel"]').textContent).toContain('Aucun texte ne cite cet objet.');
  });

  it('arrow keys walk the tabs and take the focus along', async () => {
    workspaceStore.openObject('a');
    render(RightPanel, {});
    tabs()[0].focus();
    await press(tabs()[0], 'ArrowRight');
    expect(layoutStore.activeTab('object', '')).toBe('cited');
    expect(document.activeElement).toBe(tabs()[1]);
    expect(tabs().map((tab) => tab.tabIndex)).toEqual([-1, 0, -1, -1, -1]);
    await press(tabs()[1], 'End');
    expect(heading()).toBe('Propriétés');
  });

  it('the frames tab of a page with no frame', async () => {
    workspaceStore.openObject('a');
    layoutStore.selectTab('object', 'frames');
    render(RightPanel, {});
    await settle();
    expect(heading()).toBe('Frames');
    expect(query('[role="tabpanel"]').textContent).toContain('Aucune frame de whiteboard dans ce texte.');
  });

  it('the frames tab follows the live editor', async () => {
    const listeners = new Set<() => void>();
    let doc = { descendants: (visit: (node: unknown, pos: number) => void) => void visit({ type: { name: 'frame' }, attrs: { frameName: 'Intro', whiteboardId: 'w' } }, 3) };
    const scrolled = vi.fn();
    const element = document.createElement('div');
    element.scrollIntoView = scrolled;
    const editor = {
      get state() {
        return { doc };
      },
      on: (_name: string, listener: () => void) => listeners.add(listener),
      off: (_name: string, listener: () => void) => listeners.delete(listener),
      view: { nodeDOM: (pos: number) => (pos === 3 ? element : null) }
    };
    workspaceStore.openObject('a');
    layoutStore.selectTab('object', 'frames');
    editorState.setLiveEditor(editor as unknown as Editor);
    render(RightPanel, {});
    await settle();
    const rows = () => [...document.querySelectorAll('button.frame')].map((row) => row.textContent?.replace(/\s+/g, ' ').trim());
    expect(rows()).toEqual(['Intro Plan']);
    await click(query('button.frame'));
    expect(scrolled).toHaveBeenCalledWith({ behavior: 'smooth', block: 'center' });
    doc = { descendants: (visit) => void visit({ type: { name: 'frame' }, attrs: { whiteboardId: 'gone' } }, 1) };
    for (const listener of listeners) listener();
    await settle();
    expect(rows()).toEqual(['Frame sans nom whiteboard inconnu']);
  });

  const frame = (frameName: string) => ({ type: 'frame', attrs: { whiteboardId: 'w', frameId: frameName, frameName } });
  /** The frames tab over a live editor of a page holding the frame Intro after a paragraph; `prepare` has the editor first. */
  async function framesTabOfPage(prepare: (editor: Editor) => void = () => {}) {
    const { editor } = openRichTextEditor({ element: document.createElement('div'), document: new Y.Doc() });
    editor.commands.setContent({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'avant' }] }, frame('Intro'), { type: 'paragraph' }] });
    prepare(editor);
    workspaceStore.openObject('a');
    layoutStore.selectTab('object', 'frames');
    editorState.setLiveEditor(editor);
    render(RightPanel, {});
    await settle();
    const rows = () => [...document.querySelectorAll('button.frame')].map((row) => row.textContent?.replace(/\s+/g, ' ').trim());
    return { editor, rows };
  }

  it('the frames tab follows typing in the live editor, and frames that come and go', async () => {
    const scrolled = vi.spyOn(HTMLElement.prototype, 'scrollIntoView').mockImplementation(() => {});
    const { editor, rows } = await framesTabOfPage();
    const framePositions = () => {
      const found: number[] = [];
      editor.state.doc.forEach((node, pos) => void (node.type.name === 'frame' && found.push(pos)));
      return found;
    };
    expect(rows()).toEqual(['Intro Plan']);
    // Typed above it: the frame moved, and its row still brings it into view.
    editor.chain().setTextSelection(3).insertContent('xyz').run();
    await settle();
    expect(rows()).toEqual(['Intro Plan']);
    await click(query('button.frame'));
    expect(scrolled.mock.contexts.at(-1)).toBe(editor.view.nodeDOM(framePositions()[0]));
    editor.commands.insertContentAt(0, frame('Avant'));
    await settle();
    expect(rows()).toEqual(['Avant Plan', 'Intro Plan']);
    editor.commands.deleteRange({ from: framePositions()[1], to: framePositions()[1] + 1 });
    await settle();
    expect(rows()).toEqual(['Avant Plan']);
    // A document set without telling its listeners: the next key reads it again.
    editor.commands.setContent({ type: 'doc', content: [frame('Autre'), { type: 'paragraph' }] }, { emitUpdate: false });
    editor.chain().setTextSelection(editor.state.doc.content.size - 1).insertContent('z').run();
    await settle();
    expect(rows()).toEqual(['Autre Plan']);
    // Another live editor: the first one's typing no longer reaches the tab.
    const { editor: other } = openRichTextEditor({ element: document.createElement('div'), document: new Y.Doc() });
    editorState.setLiveEditor(other);
    await settle();
    editor.commands.insertContentAt(0, frame('Ailleurs'));
    await settle();
    expect(rows()).toEqual([]);
    other.destroy();
    editor.destroy();
  });

  it('the frames tab moves its frames along a key typed without walking the page again', async () => {
    const { editor, rows } = await framesTabOfPage();
    const walks = vi.spyOn(PmNode.prototype, 'descendants');
    editor.chain().setTextSelection(3).insertContent('x').run();
    await settle();
    expect(walks).not.toHaveBeenCalled();
    expect(rows()).toEqual(['Intro Plan']);
    editor.destroy();
  });

  it('the frames tab reads the page again when a rule of the editor puts a frame in after a key', async () => {
    // A rule that answers the key « # » with a frame at the top of the page, in a change of its own.
    const { editor, rows } = await framesTabOfPage((editor) =>
      editor.registerPlugin(
        new Plugin({
          appendTransaction: (transactions, _before, state) =>
            transactions.some((tr) => tr.docChanged && state.doc.textContent.includes('#')) && state.doc.firstChild?.type.name !== 'frame'
              ? state.tr.insert(0, state.schema.nodeFromJSON(frame('Ajoutée')))
              : null
        })
      )
    );
    expect(rows()).toEqual(['Intro Plan']);
    editor.chain().setTextSelection(3).insertContent('#').run();
    await settle();
    expect(rows()).toEqual(['Ajoutée Plan', 'Intro Plan']);
    editor.destroy();
  });

  it('relations: the late answer of the previous object is dropped', async () => {
    const waiting = new Map<string, (rows: unknown) => void>();
    relating = ({ objectId }) => new Promise((resolve) => waiting.set(objectId, resolve));
    workspaceStore.openObject('a');
    layoutStore.selectTab('object', 'relations');
    render(RightPanel, {});
    await settle();
    expect(query('[role="tabpanel"]').textContent).toContain('Recherche…');
    workspaceStore.openObject('b');
    await settle();
    waiting.get('b')!([{ object_id: 'a', name: 'Alpha', property_name: 'Auteur' }]);
    await settle();
    waiting.get('a')!([{ object_id: 'b', name: 'Beta', property_name: 'Lien' }]);
    await settle();
    expect([...document.querySelectorAll('.link')].map((row) => row.textContent?.replace(/\s+/g, ' ').trim())).toEqual(['Alpha Auteur']);
  });

  it('relations reload when the references move on', async () => {
    let rows = [{ object_id: 'b', name: 'Beta', property_name: 'Lien' }];
    relating = () => rows;
    workspaceStore.openObject('a');
    layoutStore.selectTab('object', 'relations');
    render(RightPanel, {});
    await settle();
    expect(document.querySelectorAll('.link')).toHaveLength(1);
    rows = [];
    metadataRefresh.notifyLocalReindex();
    await settle();
    expect(query('[role="tabpanel"]').textContent).toContain('Aucune propriété ne pointe vers cet objet.');
  });

  it('a board shows its tabs even with a schema screen asked for, and the type shows it again', async () => {
    layoutStore.openObjectTypeScreen('book');
    workspaceStore.openObjectType('book');
    render(RightPanel, {});
    expect(heading()).toBe('Type');
    expect(document.querySelector('[role="tablist"]')).toBeNull();
    workspaceStore.openWhiteboard('w');
    await settle();
    expect(tabs().map((tab) => tab.getAttribute('aria-label'))).toEqual(['Frames (Maj+F)', 'Propriétés']);
    expect(heading()).toBeNull();
    // Its first tab holds the board's frames.
    expect(document.querySelector('.right-panel section[aria-label="Frames"]')).not.toBeNull();
    workspaceStore.openObjectType('book');
    await settle();
    expect(heading()).toBe('Type');
    expect(document.querySelector('[role="tablist"]')).toBeNull();
  });

  it('a view being edited takes the panel with its template editor', async () => {
    layoutStore.openViewEditor({ viewPath: 'v1', dbPath: 'book', viewName: 'Carte' });
    try {
      render(RightPanel, {});
      await settle();
      expect(document.querySelector('.right-panel .view-editor')).not.toBeNull();
    } finally {
      layoutStore.closePanel();
    }
  });

  it('the grip widens when dragged left and stops at 240 px', async () => {
    layoutStore.setPanelWidth(300);
    workspaceStore.openObject('a');
    render(RightPanel, {});
    const grip = query('[role="separator"]');
    expect(grip.getAttribute('aria-label')).toBe('Redimensionner le panneau');
    expect(grip.getAttribute('aria-orientation')).toBe('vertical');
    const down = new MouseEvent('mousedown', { clientX: 500, bubbles: true, cancelable: true });
    grip.dispatchEvent(down);
    expect(down.defaultPrevented).toBe(true);
    document.dispatchEvent(new MouseEvent('mousemove', { clientX: 400 }));
    await settle();
    expect(layoutStore.panelWidth).toBe(400);
    expect(query<HTMLElement>('aside.side-panel').style.width).toBe('400px');
    // Kept for the next run under the key earlier runs wrote.
    expect(localStorage.getItem('ombrel-panel-width')).toBe('400');
    expect(grip.classList.contains('is-resizing')).toBe(true);
    document.dispatchEvent(new MouseEvent('mousemove', { clientX: 2000 }));
    expect(layoutStore.panelWidth).toBe(240);
    document.dispatchEvent(new MouseEvent('mouseup'));
    document.dispatchEvent(new MouseEvent('mousemove', { clientX: 100 }));
    await settle();
    expect(layoutStore.panelWidth).toBe(240);
    expect(grip.classList.contains('is-resizing')).toBe(false);
  });
});

describe('link list', () => {
  const hit = (id: string, name: string, property: string | null) => ({ object_id: id, name, property_name: property });
  it.each<[string, { items: ReturnType<typeof hit>[]; loading: boolean }, boolean, string[]]>([
    ['loading with no rows', { items: [], loading: true }, false, ['Recherche…']],
    ['no rows', { items: [], loading: false }, false, ['Rien.']],
    ['rows while reloading', { items: [hit('a', ' Alpha ', 'Auteur')], loading: true }, false, ['Alpha']],
    ['rows with their property', { items: [hit('a', ' Alpha ', 'Auteur'), hit('b', '  ', null)], loading: false }, true, ['Alpha Auteur', 'Sans titre']]
  ])('%s', (_case, links, showProperty, expected) => {
    render(LinkList, { links, showProperty, emptyMessage: 'Rien.' });
    const shown = [...document.querySelectorAll('.state, .link')].map((el) => el.textContent?.replace(/\s+/g, ' ').trim());
    expect(shown).toEqual(expected);
  });

  it('a row opens its object; its name stays text', async () => {
    render(LinkList, { links: { items: [hit('b', '<b>Beta</b>', null)], loading: false }, emptyMessage: '' });
    expect(document.querySelector('.link b')).toBeNull();
    expect(query('.link').getAttribute('title')).toBe('<b>Beta</b>');
    await click(query('.link'));
    expect(workspaceStore.activeObjectId).toBe('b');
  });

  it('of 10,000 objects draws the rows in view and a margin, then those scrolled to, which open their object', async () => {
    const ROW = 28;
    // Row 7,003 is the one object the workspace knows.
    const items = Array.from({ length: 10_000 }, (_, i) => hit(i === 7003 ? 'b' : `o${i}`, `Livre ${i}`, 'Genre'));
    const scroller = scrollBox(400, ROW);
    try {
      render(LinkList, { links: { items, loading: false }, showProperty: true, emptyMessage: '' }, scroller.box);
      scroller.place(query('.link-list'), 0);
      await settle();
      const names = () => [...document.querySelectorAll('.link .name')].map((el) => el.textContent);
      expect(names().length).toBeGreaterThan(400 / ROW);
      expect(names().length).toBeLessThan(100);
      expect(names()[0]).toBe('Livre 0');
      scroller.scrollTo(7000 * ROW);
      await settle();
      expect(names()).toContain('Livre 7000');
      expect(names()).not.toContain('Livre 0');
      expect(names().length).toBeLessThan(100);
      await click([...document.querySelectorAll<HTMLElement>('.link')].find((el) => el.title === 'Livre 7003')!);
      expect(workspaceStore.activeObjectId).toBe('b');
    } finally {
      scroller.box.remove();
    }
  });
});
