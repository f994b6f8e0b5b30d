import type { Editor } from '@tiptap/core';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import * as Y from 'yjs';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { resetContentSyncConfig, setContentWebSocket } from '$lib/content/sync';
import { editorState } from '$lib/editor/session/editor-state.svelte';
import { memberStore } from '$lib/stores/members.svelte';
import { workspaceRegistry } from '$lib/stores/workspaces.svelte';
import { cleanup, query, render, settle } from '$lib/ui/testing/dom';
import { loadDragHandle } from '$lib/editor/menus/lazy-drag-handle';
import { foldStorageKey } from '$lib/editor/extensions/heading-fold';
import { pmState } from '$lib/stores/pm-state.svelte';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { metadataRefresh, remoteWorkspaceSync } from '$lib/stores/sync-state.svelte';
import { TEXT_EDIT_STAMP_DELAY_MS, workspaceStore } from '$lib/stores/workspace.svelte';
import { tableHandles } from './lazy-blocks';
import { TextSelection } from '@tiptap/pm/state';
import { CellSelection } from '@tiptap/pm/tables';
import { changingProps } from '$lib/screens/sheet/testing/props.svelte';
import { tableCellPointerSelectionKey } from '$lib/editor/extensions/table-cell-selection';
import { loadTableEditing } from '$lib/editor/nodes/table';
import RichTextEditor from './RichTextEditor.svelte';

/** A socket that never opens: the room stays unreachable, as with the server stopped. */
class SilentSocket {
  static instances = 0;
  binaryType = 'arraybuffer';
  readyState = 0;
  onopen: unknown = null;
  onclose: unknown = null;
  onerror: unknown = null;
  onmessage: unknown = null;
  constructor() {
    SilentSocket.instances += 1;
  }
  send() {}
  close() {}
}

const object = (id: string, name: string, type = 'page') => ({
  id, object_type_id: type, name, icon: null, is_template: false, template_target_type_id: null, created_at: 1, updated_at: 2, created_by: null, updated_by: null
});
const objects = Array.from({ length: 10 }, (_, i) => object(`o${i}`, `Note ${i}`));
const members = [
  { username: 'ana', display_name: 'Ana Lopez', email: 'a@x', role: 'editor', profile_id: null },
  { username: 'bob', display_name: 'Bob', email: 'b@x', role: 'viewer', profile_id: null }
];

let handlers: Parameters<typeof tableTransport>[0];
let transport: ReturnType<typeof tableTransport>;
let pickAnswer: () => unknown;
let current: Editor | null = null;

async function mountHost(extra: Record<string, unknown> = {}) {
  const documentChanges: Editor[] = [];
  const notices: (string | null)[] = [];
  const host = render(RichTextEditor, {
    nodeId: 'n1',
    workspaceId: 'w1',
    onEditorChange: (editor: Editor | null) => (current = editor),
    onDocumentChange: (editor: Editor) => documentChanges.push(editor),
    onOfflineNoticeChange: (kind: string | null) => notices.push(kind),
    ...extra
  });
  // The local workspace's binding answers at once; let the opening finish.
  for (let i = 0; i < 50 && !current; i++) await settle();
  await settle();
  return { host, documentChanges, notices };
}

const menuLabels = () => [...document.querySelectorAll('.suggestion-menu [role="menuitem"]')].map((item) => item.textContent?.replace(/\s+/g, ' ').trim());
const menuGroups = () => [...document.querySelectorAll('.suggestion-menu .group')].map((h) => h.textContent?.trim());

async function type(text: string) {
  current!.chain().focus().insertContent(text).run();
  for (let i = 0; i < 3; i++) await settle();
}

beforeEach(() => {
  workspaceStore.reset();
  pickAnswer = () => ({ asset_id: 'as-9', file_name: 'photo.png' });
  handlers = {
    get_profile: () => ({ id: 'p-1', name: 'Ana', color: '#cf5148' }),
    local_sync_secret: () => 's',
    local_server_status: () => ({ url: 'ws://localhost:3001', state: 'listening', error: '' }),
    list_all_objects: () => objects,
    get_members: () => ({ owner: 'ana', members }),
    reindex_object: () => null,
    reindex_cached_objects: () => null,
    pick_and_insert_asset: () => pickAnswer(),
    restore_pointer_visibility: () => null
  };
  transport = tableTransport(handlers);
  setTransport(transport);
  setContentWebSocket(SilentSocket as unknown as typeof WebSocket);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  current = null;
  setContentWebSocket(null);
  resetContentSyncConfig();
  setTransport(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the host', () => {
  it('opens a local document editable at once with the server unreachable, and publishes it', async () => {
    const { documentChanges, notices } = await mountHost();
    expect(current).not.toBeNull();
    expect(current!.isEditable).toBe(true);
    expect(documentChanges).toEqual([current]);
    expect(editorState.liveEditor).toBe(current);
    expect(document.querySelector('.rte-host.rte-document .ProseMirror')).not.toBeNull();
    expect(notices.at(-1)).toBeNull();
    await type('Bonjour tout le monde');
    expect(current!.getText()).toBe('Bonjour tout le monde');
  });

  it('reindexes 2,000 ms after the last update and tells the page after 200 ms', async () => {
    const { documentChanges } = await mountHost();
    vi.useFakeTimers();
    current!.commands.insertContent('a');
    vi.advanceTimersByTime(150);
    current!.commands.insertContent('b');
    vi.advanceTimersByTime(199);
    expect(documentChanges).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(documentChanges).toHaveLength(2);
    vi.advanceTimersByTime(1799);
    expect(transport.calls.filter((c) => c.command === 'reindex_object')).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(transport.calls.filter((c) => c.command === 'reindex_object')).toEqual([{ command: 'reindex_object', payload: { objectId: 'n1' } }]);
  });

  it.each([
    { readOnly: false, sent: [{ command: 'reindex_object', payload: { objectId: 'n1' } }] },
    // A reader's document changes with a peer's typing: its reindex stays on this computer.
    { readOnly: true, sent: [{ command: 'reindex_cached_objects', payload: { workspaceId: 'w1', targetIds: ['n1'] } }] }
  ])('a change of the document reindexes it; read-only $readOnly sends $sent.0.command', async ({ readOnly, sent }) => {
    vi.spyOn(remoteWorkspaceSync, 'isReadOnly').mockImplementation((id) => readOnly && id === 'w1');
    await mountHost();
    vi.useFakeTimers();
    // A peer's paragraph arrives through the shared document.
    const doc = current!.extensionManager.extensions.find((extension) => extension.name === 'collaboration')?.options.document as Y.Doc;
    doc.transact(() => {
      const paragraph = new Y.XmlElement('paragraph');
      paragraph.insert(0, [new Y.XmlText('du pair')]);
      doc.getXmlFragment('default').insert(0, [paragraph]);
    }, 'peer');
    expect(current!.getText()).toContain('du pair');
    vi.advanceTimersByTime(2000);
    expect(transport.calls.filter((c) => c.command.startsWith('reindex_'))).toEqual(sent);
  });

  // jsdom has no ResizeObserver: this one hands each observed box the widths given.
  it.each([
    ['document', [640.4, 0, 640], ['640px', '640px', '640px'], 1],
    ['compact', [640], [''], 0]
  ] as const)('a %s host carries its width as measured, kept while it measures 0', async (variant, widths, seen, sets) => {
    const observed: ((entries: { contentRect: { width: number } }[]) => void)[] = [];
    onTestFinished(() => {
      vi.unstubAllGlobals();
    });
    vi.stubGlobal('ResizeObserver', class {
      constructor(private readonly report: (entries: { contentRect: { width: number } }[]) => void) {}
      observe() {
        observed.push(this.report);
      }
      disconnect() {}
    });
    await mountHost({ variant });
    const host = document.querySelector<HTMLElement>('.rte-host')!;
    const setProperty = vi.spyOn(host.style, 'setProperty');
    const shown = widths.map((width) => {
      for (const report of observed) report([{ contentRect: { width } }]);
      return host.style.getPropertyValue('--rte-host-width');
    });
    expect(shown).toEqual(seen);
    expect(setProperty.mock.calls.filter(([name]) => name === '--rte-host-width')).toHaveLength(sets);
  });

  it('names a task box in French, after its text', async () => {
    await mountHost();
    current!.commands.setContent({
      type: 'doc',
      content: [{ type: 'taskList', content: [
        { type: 'taskItem', attrs: { checked: false }, content: [{ type: 'paragraph', content: [{ type: 'text', text: 'Relire' }] }] },
        { type: 'taskItem', attrs: { checked: true }, content: [{ type: 'paragraph' }] }
      ] }]
    });
    await settle();
    const labels = [...document.querySelectorAll('ul[data-type="taskList"] input[type="checkbox"]')].map((box) => box.getAttribute('aria-label'));
    expect(labels).toEqual(['Tâche : Relire', 'Tâche sans texte']);
  });

  it('tells the page of no notice on destroy and tears its session down', async () => {
    const { host, notices } = await mountHost();
    const editor = current!;
    host.destroy();
    expect(editor.isDestroyed).toBe(true);
    expect(notices.at(-1)).toBeNull();
    expect(editorState.liveEditor).toBeNull();
  });

  it('shows its notice itself when the page takes none, in a status strip', async () => {
    await mountHost({ onOfflineNoticeChange: undefined });
    expect(document.querySelector('.rte-notice')).toBeNull();
    remoteWorkspaceSync.markRevoked('w1');
    await settle();
    const notice = document.querySelector('.rte-notice .offline-notice')!;
    expect(notice.getAttribute('role')).toBe('status');
    expect(notice.classList.contains('blocking')).toBe(true);
    expect(notice.textContent).toBe('Accès révoqué — cette copie locale est en lecture seule et ne se synchronise plus.');
    remoteWorkspaceSync.forget('w1');
  });

  it.each([
    { role: 'editor', text: 'Hors ligne — vos modifications sont enregistrées sur cet appareil et seront envoyées au retour de la connexion.' },
    // A reader's edits are refused: nothing waits to be sent.
    { role: 'viewer', text: 'Hors ligne.' }
  ])('an offline remote copy of a $role says "$text"', async ({ role, text }) => {
    handlers.app_list_workspaces = () => [
      { id: 'w1', name: 'Distant', db_path: '', server_url: 'ws://127.0.0.1:9/', auth_token: 't', last_opened: 0, position: 0 }
    ];
    handlers.read_cached_content = () => [1];
    handlers.cache_content_update = () => true;
    await workspaceRegistry.loadWorkspaces();
    remoteWorkspaceSync.setMyRole('w1', role);
    try {
      await mountHost({ onOfflineNoticeChange: undefined });
      for (let i = 0; i < 5 && !document.querySelector('.rte-notice'); i++) await settle();
      const notice = document.querySelector('.rte-notice .offline-notice')!;
      expect(notice.textContent).toBe(text);
      expect(notice.classList.contains('blocking')).toBe(false);
    } finally {
      remoteWorkspaceSync.forget('w1');
      handlers.app_list_workspaces = () => [];
      await workspaceRegistry.loadWorkspaces();
    }
  });

  // A page never downloaded, in a copy that knows its server unreachable:
  // nothing will come before the connection does, and the page says so at
  // once instead of staying blank for the room's grace.
  it.each([
    ['known before the page opens', true],
    ['learnt while the page loads', false]
  ])('a page not downloaded, offline %s, says so at once', async (_when, before) => {
    handlers.app_list_workspaces = () => [
      { id: 'w1', name: 'Distant', db_path: '', server_url: 'ws://127.0.0.1:9/', auth_token: 't', last_opened: 0, position: 0 }
    ];
    handlers.read_cached_content = () => [0];
    handlers.cache_content_update = () => true;
    await workspaceRegistry.loadWorkspaces();
    if (before) remoteWorkspaceSync.setRemoteStatus('w1', 'offline');
    try {
      await mountHost({ onOfflineNoticeChange: undefined });
      if (!before) remoteWorkspaceSync.setRemoteStatus('w1', 'offline');
      for (let i = 0; i < 5; i++) await settle();
      const notice = document.querySelector('.rte-notice .offline-notice');
      expect(notice?.textContent).toBe("Hors ligne — ce contenu n'a pas encore été téléchargé sur cet appareil. Il s'affichera au retour de la connexion.");
    } finally {
      remoteWorkspaceSync.forget('w1');
      handlers.app_list_workspaces = () => [];
      await workspaceRegistry.loadWorkspaces();
    }
  });

  it('reports the notice to a page that takes it, and shows none itself', async () => {
    const { notices } = await mountHost();
    remoteWorkspaceSync.markRevoked('w1');
    await settle();
    expect(notices.at(-1)).toBe('revoked');
    expect(document.querySelector('.rte-notice')).toBeNull();
    remoteWorkspaceSync.forget('w1');
  });

  it('selects a table cell in two steps: a press selects the cell, Enter goes into its text, Escape back', async () => {
    await mountHost();
    const editor = current!;
    // happy-dom reports selection changes that a laid-out page would not: they stay out.
    const quiet = (event: Event) => event.stopImmediatePropagation();
    document.addEventListener('selectionchange', quiet, true);
    onTestFinished(() => document.removeEventListener('selectionchange', quiet, true));
    const para = (text: string) => ({ type: 'paragraph', content: [{ type: 'text', text }] });
    const cell = (text: string) => ({ type: 'tableCell', attrs: { colspan: 1, rowspan: 1, colwidth: [160] }, content: [para(text)] });
    editor.commands.setContent({ type: 'doc', content: [{ type: 'table', content: [{ type: 'tableRow', content: [cell('un'), cell('deux')] }] }, para('après')] });
    // The table's arrival fetched the tables' editing part; the editor gets its plugins when it is there.
    await loadTableEditing();
    const cells: number[] = [];
    editor.state.doc.descendants((node, pos) => void (node.type.name === 'tableCell' && cells.push(pos)));
    editor.view.hasFocus = () => true;
    editor.view.focus = () => {};
    editor.commands.setTextSelection(editor.state.doc.content.size - 1);
    // The page has no layout: the pointer lookup answers the first cell.
    editor.view.posAtCoords = () => ({ pos: cells[0] + 2, inside: cells[0], affinity: 0 as const });
    const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 });
    Object.defineProperty(press, 'target', { value: editor.view.nodeDOM(cells[0]) });
    const plugin = tableCellPointerSelectionKey.get(editor.state)!;
    expect(plugin).toBeDefined();
    expect(plugin.props.handleDOMEvents!.mousedown!.call(plugin, editor.view, press)).toBe(true);
    expect((editor.state.selection as CellSelection).$anchorCell.pos).toBe(cells[0]);
    const key = (name: string) => {
      const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true });
      return editor.view.someProp('handleKeyDown', (handle) => handle(editor.view, event)) ?? false;
    };
    expect(key('Enter')).toBe(true);
    expect(editor.state.selection.head).toBe(cells[0] + 2 + 'un'.length);
    expect(key('Escape')).toBe(true);
    expect(editor.state.selection).toBeInstanceOf(CellSelection);
  });

  it('going to the background closes the colour flyout of the text bar', async () => {
    const props = changingProps({ nodeId: 'n1', workspaceId: 'w1', active: true, onEditorChange: (editor: Editor | null) => (current = editor) });
    render(RichTextEditor, props);
    for (let i = 0; i < 50 && !current; i++) await settle();
    const editor = current!;
    editor.commands.setContent({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'un mot ici' }] }] });
    // The text bar arrives once the user works in the text, and shows the selection made meanwhile.
    editor.view.dom.dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 4, 7)));
    await vi.waitFor(() => expect(document.querySelector('.bubble-menu button[title="Couleur du texte"]')).not.toBeNull(), { timeout: 15_000 });
    const button = [...document.querySelectorAll<HTMLButtonElement>('.bubble-menu button')].find((b) => b.title === 'Couleur du texte')!;
    button.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
    await settle();
    expect(document.querySelector('.text-color-flyout')).not.toBeNull();
    props.active = false;
    await settle();
    expect(document.querySelector('.text-color-flyout')).toBeNull();
  });

  it.each([
    { name: 'found down while the page is open', before: false },
    { name: 'known down before the page opens', before: true }
  ])('a local page turns read-only while its server is down ($name), the notice naming the port and OMBREL_SERVER_PORT', async ({ before }) => {
    const down = { url: 'ws://localhost:5317/', state: 'down', error: 'écoute sur 127.0.0.1:5317 impossible : Address already in use' } as const;
    const { noticeLocalServerDown } = await import('$lib/content/sync');
    if (before) await noticeLocalServerDown(down);
    await mountHost({ onOfflineNoticeChange: undefined });
    if (!before) {
      expect(current!.isEditable).toBe(true);
      await noticeLocalServerDown(down);
      await settle();
    }
    expect(current!.isEditable).toBe(false);
    current!.commands.insertContent('perdu');
    expect(current!.getText()).toBe('');
    const notice = document.querySelector('.rte-notice .offline-notice')!;
    expect(notice.classList.contains('blocking')).toBe(true);
    expect(notice.textContent).toContain('le port 5317');
    expect(notice.textContent).toContain('OMBREL_SERVER_PORT');
  });

  it('keeps pasted HTML to what the schema can build', async () => {
    await mountHost();
    current!.view.pasteHTML(
      '<p onclick="alert(1)">texte<script>alert(2)</script><a href="javascript:alert(3)">lien</a></p><object data="x"></object><img src="x" onerror="alert(4)">'
    );
    const html = current!.getHTML();
    expect(html).toContain('texte');
    expect(html).not.toMatch(/onclick|onerror|<script|<object|javascript:/i);
  });
});

describe('suggestions', () => {
  it('"/co" lists "Case à cocher" under Texte, then "Bloc de code" and the column commands under Avancé, "Contenu intégré" under Média', async () => {
    await mountHost();
    await type('/co');
    expect(menuLabels()).toEqual(['Case à cocher', 'Bloc de code', '2 Colonnes', '3 Colonnes', '4 Colonnes', '5 Colonnes', 'Contenu intégré']);
    expect(menuGroups()).toEqual(['Texte', 'Avancé', 'Média']);
  });

  it('"/vue" lists the six view commands, and Enter runs the highlighted one in place of the typed text', async () => {
    await mountHost();
    await type('/vue');
    expect(menuLabels()).toEqual(['Vue Objet', 'Vue Table', 'Vue Kanban', 'Vue Galerie', 'Vue Carrousel', 'Vue Liste']);
    const key = (k: string) => current!.view.someProp('handleKeyDown', (f) => f(current!.view, new KeyboardEvent('keydown', { key: k })));
    key('ArrowDown');
    key('ArrowDown');
    key('Enter');
    await settle();
    const json = JSON.stringify(current!.getJSON());
    expect(json).toContain('"viewType":"kanban"');
    expect(json).toContain('"source":"type"');
    expect(current!.getText()).not.toContain('/vue');
  });

  it.each([
    ['/galerie', ['Vue Galerie'], '"viewType":"gallery"'],
    ['/intégr', ['Contenu intégré'], '"type":"embed"'],
    ['/gallery', [], null],
    ['/embed', [], null]
  ])('"%s" lists %j in French and Enter inserts its block', async (query, labels, written) => {
    await mountHost();
    await type(query);
    expect(menuLabels()).toEqual(labels);
    if (written === null) return;
    current!.view.someProp('handleKeyDown', (f) => f(current!.view, new KeyboardEvent('keydown', { key: 'Enter' })));
    await settle();
    expect(JSON.stringify(current!.getJSON())).toContain(written);
  });

  it.each([
    ['/vue table', ['Vue Table'], '"viewType":"table"'],
    ['/titre h2', ['Titre H2'], '"type":"heading","attrs":{"level":2'],
    ['/liste à p', ['Liste à puces'], '"type":"bulletItem"']
  ])('"%s", a query with a space, keeps the menu open on %j and Enter runs it', async (query, labels, written) => {
    await mountHost();
    await type(query);
    expect(menuLabels()).toEqual(labels);
    current!.view.someProp('handleKeyDown', (f) => f(current!.view, new KeyboardEvent('keydown', { key: 'Enter' })));
    await settle();
    expect(JSON.stringify(current!.getJSON())).toContain(written);
    expect(current!.getText()).not.toContain(query);
  });

  it('a slash query whose words match no command closes the menu, and Enter goes to the text', async () => {
    await mountHost();
    await type('/vue tablette');
    expect(document.querySelector('.suggestion-menu')).toBeNull();
    current!.view.someProp('handleKeyDown', (f) => f(current!.view, new KeyboardEvent('keydown', { key: 'Enter' })));
    await settle();
    const blocks: { type: string; textContent: string }[] = [];
    current!.state.doc.forEach((block) => void blocks.push({ type: block.type.name, textContent: block.textContent }));
    expect(blocks).toEqual([
      { type: 'paragraph', textContent: '/vue tablette' },
      { type: 'paragraph', textContent: '' }
    ]);
  });

  it('a press outside the slash menu removes the typed "/" and its query', async () => {
    await mountHost();
    await type('x /tab');
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    await settle();
    expect(current!.getText()).toBe('x ');
  });

  it('"[[" lists the first 8 objects and no creation row; a choice inserts a reference', async () => {
    await mountHost();
    await type('[[');
    await settle();
    expect(menuLabels()).toHaveLength(8);
    expect(menuLabels()[0]).toContain('Note 0');
    (document.querySelector('.suggestion-menu [role="menuitem"]') as HTMLButtonElement).click();
    await settle();
    expect(current!.getJSON().content?.[0].content).toEqual([{ type: 'reference', attrs: { objectId: 'o0' } }]);
  });

  it('"[[" with a name of another case offers no creation row; a new name does', async () => {
    await mountHost();
    await type('[[note 3');
    await settle();
    expect(menuLabels()).toHaveLength(1);
    await type('x');
    await settle();
    expect(menuLabels()).toEqual(['Créer « note 3x » Nouvelle page']);
  });

  it('"@" lists members by display or user name and inserts a mention', async () => {
    // The page loads the open workspace's members; the host only reads them.
    await memberStore.load('w1');
    await mountHost();
    await type('@an');
    await settle();
    expect(menuLabels()).toEqual(['Ana Lopez @ana']);
    (document.querySelector('.suggestion-menu [role="menuitem"]') as HTMLButtonElement).click();
    await settle();
    expect(current!.getJSON().content?.[0].content).toEqual([{ type: 'mention', attrs: { username: 'ana', displayName: 'Ana Lopez' } }]);
  });

  it.each([
    ['Image', 'image', { type: 'image', attrs: { assetId: 'as-9', alt: '' } }],
    ['Vidéo', 'video', { type: 'video', attrs: { assetId: 'as-9' } }]
  ])('"/%s" stores the picked file and inserts its %s', async (command, kind, node) => {
    await mountHost();
    await type(`/${command}`);
    current!.view.someProp('handleKeyDown', (f) => f(current!.view, new KeyboardEvent('keydown', { key: 'Enter' })));
    for (let i = 0; i < 3; i++) await settle();
    expect(transport.calls.filter((c) => c.command === 'pick_and_insert_asset')).toMatchObject([{ payload: { workspaceId: 'w1', kind } }]);
    const found: Record<string, unknown>[] = [];
    current!.state.doc.descendants((n) => void (n.type.name === node.type && found.push(n.attrs)));
    expect(found).toEqual([expect.objectContaining(node.attrs)]);
  });

  it('"/Image" answered without an asset id inserts nothing', async () => {
    await mountHost();
    pickAnswer = () => ({ file_name: 'photo.png' });
    await type('/Image');
    current!.view.someProp('handleKeyDown', (f) => f(current!.view, new KeyboardEvent('keydown', { key: 'Enter' })));
    for (let i = 0; i < 3; i++) await settle();
    expect(transport.calls.some((c) => c.command === 'pick_and_insert_asset')).toBe(true);
    expect(JSON.stringify(current!.getJSON())).not.toContain('"type":"image"');
  });

  it('"/Image" whose file the native side refuses to store says why and inserts nothing', async () => {
    const refusal = 'Type MIME non supporté : « application/pdf » (image ou vidéo attendue).';
    const { toastStore } = await import('$lib/ui/toasts.svelte');
    await mountHost();
    pickAnswer = () => Promise.reject(refusal);
    const before = toastStore.toasts.length;
    await type('/Image');
    current!.view.someProp('handleKeyDown', (f) => f(current!.view, new KeyboardEvent('keydown', { key: 'Enter' })));
    for (let i = 0; i < 3; i++) await settle();
    expect(toastStore.toasts.slice(before)).toMatchObject([{ type: 'error', message: refusal }]);
    expect(JSON.stringify(current!.getJSON())).not.toContain('"assetId"');
  });
});

describe('the host, as its page meets it', () => {
  it('taken away before its delays, it reindexes nothing and tells the page of no editor but the one it had', async () => {
    // The workspace may be closed meanwhile: a later reindex would go to whichever is open then.
    const { host, documentChanges } = await mountHost();
    vi.useFakeTimers();
    current!.commands.insertContent('a');
    host.destroy();
    vi.advanceTimersByTime(10_000);
    expect(transport.calls.filter((c) => c.command.startsWith('reindex_'))).toEqual([]);
    expect(documentChanges.map((editor) => editor === null)).toEqual([false]);
  });

  it('stands alone without a page listening to it, and takes the text typed', async () => {
    render(RichTextEditor, { nodeId: 'n1', workspaceId: 'w1' });
    for (let i = 0; i < 50 && !editorState.liveEditor; i++) await settle();
    const editor = editorState.liveEditor!;
    editor.chain().focus().insertContent('seul').run();
    await settle();
    expect([editor.getText(), document.querySelector('.rte-notice')]).toEqual(['seul', null]);
  });

  it.each<[string, number, () => unknown]>([
    ['answered', 1, () => null],
    ['refused', 0, () => Promise.reject('index verrouillé')]
  ])('a reindex %s tells the reference panels to read again %i time(s)', async (_, told, answer) => {
    handlers.reindex_object = answer;
    await mountHost();
    vi.useFakeTimers();
    const before = metadataRefresh.referencesGeneration;
    current!.commands.insertContent('a');
    vi.advanceTimersByTime(2000);
    vi.useRealTimers();
    for (let i = 0; i < 3; i++) await settle();
    expect(metadataRefresh.referencesGeneration - before).toBe(told);
  });

  it("reads the object's stamp again a while after the user's own typing", async () => {
    handlers.get_object = () => object('n1', 'Note');
    await mountHost();
    vi.useFakeTimers();
    current!.commands.insertContent('x');
    vi.advanceTimersByTime(TEXT_EDIT_STAMP_DELAY_MS);
    vi.useRealTimers();
    await settle();
    expect(transport.calls.filter((c) => c.command === 'get_object').map((c) => c.payload)).toEqual([{ id: 'n1' }]);
  });

  it('tells the metadata poll of the user\'s own typing, which holds its forced read of the workspace until the typing rests', async () => {
    await mountHost();
    const typed = vi.spyOn(metadataRefresh, 'noteTyping');
    current!.commands.insertContent('x');
    await settle();
    expect(typed).toHaveBeenCalled();
  });

  it("writes as the user's profile, by name and colour", async () => {
    await mountHost();
    const caret = current!.extensionManager.extensions.find((extension) => extension.name === 'collaborationCaret');
    expect(caret?.storage ?? current!.storage.collaborationCaret).toBeDefined();
    const provider = caret!.options.provider as { awareness: { getLocalState(): { user?: { name: string; color: string } } | null } };
    expect(provider.awareness.getLocalState()?.user).toMatchObject({ name: 'Ana', color: '#cf5148' });
  });

  it("a table's handles come with the menus, once the user works in the text", async () => {
    await mountHost();
    current!.commands.setContent({ type: 'doc', content: [{ type: 'table', content: [{ type: 'tableRow', content: [{ type: 'tableCell', content: [{ type: 'paragraph' }] }] }] }] });
    query('.rte-host').dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
    await tableHandles.load();
    await settle();
    expect(document.querySelector('.table-overlay')).not.toBeNull();
  });

  it('draws its block handle hidden until placed, with its hint', async () => {
    await mountHost();
    await loadDragHandle();
    for (let i = 0; i < 3; i++) await settle();
    const handle = query('.drag-handle-wrapper');
    expect([handle.textContent, handle.title, handle.style.visibility]).toEqual(['⠿', 'Glisser pour déplacer · Clic pour options', 'hidden']);
  });

  it.each([
    ['a quote beside its middle', 'deux', 150],
    ['a task beside its first line, not the middle of a long item', 'Relire le texte, puis l’envoyer', 310]
  ])('places the block handle of %s', async (_name, text, top) => {
    await mountHost();
    await loadDragHandle();
    for (let i = 0; i < 3; i++) await settle();
    const p = (t: string) => ({ type: 'paragraph', content: [{ type: 'text', text: t }] });
    current!.commands.setContent({
      type: 'doc',
      content: [
        { type: 'blockquote', content: [p('un'), p('deux')] },
        { type: 'taskList', content: [{ type: 'taskItem', attrs: { checked: false }, content: [p('Relire le texte, puis l’envoyer')] }] }
      ]
    });
    await settle();
    const view = current!.view;
    const rects = new Map<Element, [number, number]>();
    const quote = view.dom.querySelector('blockquote')!;
    const item = view.dom.querySelector('ul[data-type="taskList"] > li')!;
    rects.set(quote, [100, 100]).set(quote.querySelector('p')!, [100, 20]).set(item.closest('ul')!, [300, 100]).set(item, [300, 100]).set(item.querySelector('p')!, [300, 20]);
    for (const block of view.dom.children) if (!rects.has(block)) rects.set(block, [400, 20]);
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      const [y, height] = rects.get(this) ?? [0, 0];
      const width = rects.has(this) ? 600 : 0;
      return { left: 0, right: width, top: y, bottom: y + height, width, height, x: 0, y, toJSON: () => ({}) } as DOMRect;
    });
    let at = -1;
    current!.state.doc.descendants((node, pos) => {
      if (at < 0 && node.isText && node.text === text) at = pos + 1;
    });
    vi.spyOn(view, 'posAtCoords').mockReturnValue({ pos: at, inside: -1, affinity: 1 });
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((frame) => frames.push(frame));
    view.dom.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, clientX: 50, clientY: top }));
    frames.splice(0).forEach((frame) => frame(0));
    for (let i = 0; i < 3; i++) await settle();
    const handle = query<HTMLElement>('.drag-handle-wrapper');
    expect([handle.style.visibility, handle.style.top]).toEqual(['', `${top}px`]);
  });

  it('a compact host stops following its width', async () => {
    const observed: { report: (entries: { contentRect: { width: number } }[]) => void; live: boolean }[] = [];
    onTestFinished(() => {
      vi.unstubAllGlobals();
    });
    vi.stubGlobal('ResizeObserver', class {
      readonly entry: (typeof observed)[number];
      constructor(report: (entries: { contentRect: { width: number } }[]) => void) {
        this.entry = { report, live: false };
      }
      observe() {
        this.entry.live = true;
        observed.push(this.entry);
      }
      disconnect() {
        this.entry.live = false;
      }
    });
    const props = changingProps({ nodeId: 'n1', workspaceId: 'w1', variant: 'document' as 'document' | 'compact', onEditorChange: (editor: Editor | null) => (current = editor) });
    render(RichTextEditor, props);
    for (let i = 0; i < 50 && !current; i++) await settle();
    const host = query('.rte-host');
    for (const { report, live } of observed) if (live) report([{ contentRect: { width: 500 } }]);
    props.variant = 'compact';
    await settle();
    for (const { report, live } of observed) if (live) report([{ contentRect: { width: 300 } }]);
    expect([host.style.getPropertyValue('--rte-host-width'), observed.filter((entry) => entry.live).length]).toEqual(['500px', 0]);
  });

  it('a page switched within the delay is never told of the closed editor', async () => {
    // Whether each editor the page was told of was already closed then.
    const closed: boolean[] = [];
    const props = changingProps({ nodeId: 'n1', workspaceId: 'w1', onEditorChange: (editor: Editor | null) => (current = editor), onDocumentChange: (editor: Editor) => closed.push(editor.isDestroyed) });
    render(RichTextEditor, props);
    for (let i = 0; i < 50 && !current; i++) await settle();
    vi.useFakeTimers();
    current!.commands.insertContent('a');
    props.nodeId = 'n2';
    flushSync();
    vi.advanceTimersByTime(200);
    expect(closed.length > 0 && closed.every((was) => !was)).toBe(true);
  });

  it('opens a page at the top of the box that scrolls it', async () => {
    const box = document.createElement('div');
    box.style.overflowY = 'auto';
    document.body.append(box);
    box.scrollTop = 400;
    render(RichTextEditor, { nodeId: 'n1', workspaceId: 'w1', onEditorChange: (editor: Editor | null) => (current = editor) }, box);
    expect(box.scrollTop).toBe(0);
    box.remove();
  });

  it('tells a member mentioned on the page, naming the page and where it was', async () => {
    vi.spyOn(pmState, 'enabled', 'get').mockReturnValue(true);
    handlers.pm_create_notification = (payload) => ({ id: 'nt-1', ...(payload as object) });
    await memberStore.load('w1');
    await mountHost({ mentionContext: 'Réunion du lundi' });
    await type('@an');
    (document.querySelector('.suggestion-menu [role="menuitem"]') as HTMLButtonElement).click();
    for (let i = 0; i < 3; i++) await settle();
    expect(transport.calls.filter((c) => c.command === 'pm_create_notification').map((c) => c.payload)).toMatchObject([
      { kind: 'mention', target: 'ana', nodeId: 'n1', context: 'Réunion du lundi' }
    ]);
  });

  it("remembers a folded section under the page's own key", async () => {
    localStorage.clear();
    await mountHost();
    current!.commands.setContent({ type: 'doc', content: [{ type: 'heading', attrs: { level: 2 }, content: [{ type: 'text', text: 'Partie' }] }, { type: 'paragraph', content: [{ type: 'text', text: 'corps' }] }] });
    await settle();
    query<HTMLButtonElement>('button.heading-fold').click();
    for (let i = 0; i < 3; i++) await settle();
    expect([localStorage.getItem(foldStorageKey('w1', 'n1')!) !== null, localStorage.getItem(foldStorageKey('w1', 'n2')!)]).toEqual([true, null]);
  });

  it.each([
    ['/Frame', 'Rechercher une frame…'],
    ['/Mentionner un objet', 'Ajouter un objet…'],
    ['/Mentionner un type', 'Rechercher un type...'],
    ['/Référence chantier', 'Rechercher un chantier...'],
    ['/Vue Objet', 'Ajouter un objet…']
  ])('"%s" opens its picker under the text, "%s"', async (command, placeholder) => {
    await mountHost();
    await type(command);
    current!.view.someProp('handleKeyDown', (f) => f(current!.view, new KeyboardEvent('keydown', { key: 'Enter' })));
    // The editor's pickers are fetched on the first opening of one: once they are there, it shows.
    await import('$lib/editor/menus/host-pickers');
    for (let i = 0; i < 3; i++) await settle();
    expect(document.querySelector(`input[placeholder="${placeholder}"]`)).not.toBeNull();
    expect(current!.getText()).not.toContain(command);
  });

  it.each([
    ['a Type of the workspace', 'Livre', { kind: 'object', id: 'o3' }],
    ['no Type', 'Inconnu', { kind: 'none' }]
  ])('an older reference naming %s opens its object only then', async (_, typeName, opened) => {
    handlers.list_object_types = () => [
      { id: 't-livre', name: 'Livre', plural_name: 'Livres', icon: null, color: null, is_built_in: false, position: 0, created_at: 1, updated_at: 1, created_by: null, description: '' }
    ];
    handlers.list_all_property_definitions = () => [];
    await objectTypeStore.load();
    await mountHost();
    current!.commands.setContent({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'objectRef', attrs: { dbName: typeName, objectSlug: 'o3' } }] }] });
    await settle();
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    query('.ProseMirror span[data-objectref]').dispatchEvent(click);
    for (let i = 0; i < 3; i++) await settle();
    expect([click.defaultPrevented, workspaceStore.activeSurface]).toEqual([true, opened]);
  });

  it('a link to a markdown file opens the page of that name', async () => {
    handlers.list_tree_entries = () => [
      { id: 'o3', name: 'Compte rendu', entry_kind: 'object', parent_entry_id: null, position: 0, icon: null, object_type_id: 'page', is_template: false }
    ];
    await workspaceStore.ensureAllLoaded();
    await workspaceStore.reloadTree();
    await mountHost();
    current!.commands.setContent({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'voir', marks: [{ type: 'link', attrs: { href: 'notes/Compte%20rendu.md' } }] }] }] });
    await settle();
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    query('.ProseMirror a').dispatchEvent(click);
    await settle();
    expect([click.defaultPrevented, workspaceStore.activeSurface]).toEqual([true, { kind: 'object', id: 'o3' }]);
  });
});

describe('drags over the text', () => {
  it('stops an object dragged from the page unless it is over a collection view', async () => {
    await mountHost();
    const inner = document.querySelector('.ProseMirror') as HTMLElement;
    const reached = vi.fn();
    inner.addEventListener('dragover', reached);
    const drag = (types: string[]) => {
      const event = new Event('dragover', { bubbles: true, cancelable: true });
      Object.defineProperty(event, 'dataTransfer', { value: { types } });
      inner.dispatchEvent(event);
    };
    drag(['application/x-ombrel-object-id']);
    expect(reached).not.toHaveBeenCalled();
    drag(['text/plain']);
    expect(reached).toHaveBeenCalledTimes(1);
  });
});
