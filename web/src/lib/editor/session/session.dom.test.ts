import { Editor } from '@tiptap/core';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Awareness } from 'y-protocols/awareness';
import * as Y from 'yjs';
import type { CachedContent } from '$lib/api/commands/content';
import type { ContentCacheBinding, Hydration } from '$lib/content/cache';
import { RICH_TEXT_ROOT } from '$lib/content/model';
import { richTextExtensions } from '$lib/editor/schema/rich-text';
import { countWords, createWordCounter, editorWordCount } from './editor-state.svelte';
import { offlineNoticeKind, offlineNoticeTexts } from './notice';
import { EditorSession, GRACE_MS, type SessionDeps, type SessionProvider } from './session.svelte';

class FakeProvider implements SessionProvider {
  handlers = new Map<string, Set<(...args: never[]) => void>>();
  connects = 0;
  disconnects = 0;
  destroyed = false;
  synced = false;
  awareness: Awareness;
  constructor(
    readonly workspaceId: string,
    readonly nodeId: string,
    readonly doc: Y.Doc,
    private readonly log: string[]
  ) {
    this.awareness = new Awareness(doc);
  }
  on(name: string, handler: (...args: never[]) => void) {
    if (!this.handlers.has(name)) this.handlers.set(name, new Set());
    this.handlers.get(name)!.add(handler);
  }
  off(name: string, handler: (...args: never[]) => void) {
    this.handlers.get(name)?.delete(handler);
  }
  emit(name: string, ...args: unknown[]) {
    for (const handler of [...(this.handlers.get(name) ?? [])]) (handler as (...a: unknown[]) => void)(...args);
  }
  connect() {
    this.connects += 1;
  }
  disconnect() {
    this.disconnects += 1;
  }
  destroy() {
    this.destroyed = true;
    this.awareness.destroy();
    this.log.push('provider destroyed');
  }
  sync(value: boolean) {
    this.synced = value;
    this.emit('sync', value);
  }
}

type Setup = {
  remote?: boolean;
  readOnly?: boolean;
  refused?: boolean;
  serverDown?: () => boolean;
  /** Whether the copy found the workspace's server unreachable. */
  unreachable?: () => boolean;
  stored?: (nodeId: string) => Promise<CachedContent>;
  nextTask?: () => Promise<void>;
  onUpdate?: (editor: Editor) => void;
  rehearsal?: SessionDeps['rehearsal'];
};

function setup(options: Setup = {}) {
  const log: string[] = [];
  const providers: FakeProvider[] = [];
  const hydrations: ((value: Hydration) => void)[] = [];
  const docs: Y.Doc[] = [];
  const checked: string[] = [];
  const access = {
    isRemote: vi.fn(() => options.remote ?? false),
    isReadOnly: vi.fn(() => options.readOnly ?? false),
    unreachable: vi.fn(() => options.unreachable?.() ?? false),
    sync: vi.fn(),
    markOutdated: vi.fn(),
    markRevoked: vi.fn()
  };
  const state = {
    wordCount: 0,
    editor: null as Editor | null,
    liveEditor: null as Editor | null,
    setWordCount(count: number) {
      state.wordCount = count;
    },
    setEditor(editor: Editor | null) {
      state.editor = editor;
    },
    setLiveEditor(editor: Editor | null) {
      state.liveEditor = editor;
    }
  };
  const deps: Partial<SessionDeps> = {
    hydrateCache: (doc) => {
      docs.push(doc);
      doc.on('destroy', () => log.push('document destroyed'));
      return new Promise<Hydration>((resolve) => hydrations.push(resolve));
    },
    createProvider: (workspaceId, nodeId, doc) => {
      const provider = new FakeProvider(workspaceId, nodeId, doc, log);
      providers.push(provider);
      return provider;
    },
    bindCache: (doc, _workspaceId, _nodeId, _provider, hydration) => {
      let pending = 0;
      doc.on('update', () => (pending += 1));
      const binding: ContentCacheBinding = {
        hydrated: Promise.resolve(hydration),
        flush: async () => {},
        detach: async () => {
          log.push(`cache detached with ${pending} update(s)`);
        }
      };
      return binding;
    },
    access,
    getProfile: async () => ({ name: 'Ana', color: '#cf5148' }),
    localServerDown: options.serverDown ?? (() => false),
    readStoredContent: options.stored ?? (async () => ({ status: 'missing' })),
    checkOrigin: (workspaceId) => void checked.push(workspaceId),
    originRefused: () => options.refused ?? false,
    state: state as never,
    words: createWordCounter(state as never, { request: (cb) => (queueMicrotask(cb), 1), cancel: () => {} }),
    // The opening's later tasks follow at once here.
    nextTask: options.nextTask ?? (() => Promise.resolve()),
    // The page's own rehearsal builds an editor of its own: these tests leave it out unless they watch it.
    rehearsal: options.rehearsal ?? { start: () => Promise.resolve(''), typed: () => {} }
  };
  const changes: (Editor | null)[] = [];
  const element = document.createElement('div');
  document.body.append(element);
  const session = new EditorSession(
    {
      onEditorChange: (editor) => {
        changes.push(editor);
        if (editor) editor.on('destroy', () => log.push('editor destroyed'));
        else log.push('editor change: none');
      },
      onLocalEdit: () => log.push('local edit'),
      onUpdate: options.onUpdate,
      onTeardown: () => log.push('teardown done')
    },
    deps
  );
  session.element = element;
  const last = () => providers[providers.length - 1];
  const hydrate = async (value: Hydration, index = hydrations.length - 1) => {
    hydrations[index](value);
    // The opening's steps each wait a turn.
    for (let i = 0; i < 10; i++) await Promise.resolve();
  };
  return { session, providers, docs, last, hydrate, access, state, changes, log, checked };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

describe('opening documents', () => {
  it.each([
    ['the same node and epoch', 1, ['n1', 'w1', 0]],
    ['a new epoch of the same node', 2, ['n1', 'w1', 1]],
    ['another node', 2, ['n2', 'w1', 0]],
    // An object id repeated in another workspace is another document.
    ['the same node id in another workspace', 2, ['n1', 'w2', 0]]
  ] as const)('then %s opens %i room(s)', async (_name, rooms, [node, workspace, epoch]) => {
    const { session, providers, docs, hydrate, log } = setup();
    session.syncActiveDocument('n1', 'w1', 0);
    session.syncActiveDocument(node, workspace, epoch);
    expect(docs).toHaveLength(rooms);
    if (rooms === 2) expect(log).toContain('document destroyed');
    await hydrate('local');
    // A document left before its cached state came never gets a room.
    expect(providers).toHaveLength(1);
    expect(providers[0]).toMatchObject({ workspaceId: workspace, nodeId: node });
    session.teardown();
  });

  it('opens nothing without a node or a workspace, and clears the word count', () => {
    const { session, providers, state } = setup();
    state.wordCount = 12;
    session.syncActiveDocument('', 'w1');
    expect(providers).toHaveLength(0);
    expect(state.wordCount).toBe(0);
  });

  it.each([
    ['local', false, 'ready', true],
    ['content', true, 'ready', true],
    ['empty', true, 'ready', true],
    ['missing', true, 'loading', false]
  ] as const)('hydration "%s" → state %s, editable %s', async (hydration, remote, state, editable) => {
    const { session, hydrate, last, providers, changes } = setup({ remote });
    session.syncActiveDocument('n1', 'w1');
    expect(session.contentState).toBe('loading');
    expect(providers).toHaveLength(0);
    await hydrate(hydration);
    expect(changes).toHaveLength(1);
    expect(session.contentState).toBe(state);
    expect(session.editor!.isEditable).toBe(editable);
    // The room is joined once the editor exists.
    expect(last().connects).toBe(1);
    session.teardown();
  });

  it('keeps a read-only workspace or a host asking for read-only from editing', async () => {
    const viewer = setup({ remote: true, readOnly: true });
    viewer.session.syncActiveDocument('n1', 'w1');
    await viewer.hydrate('content');
    expect(viewer.session.editor!.isEditable).toBe(false);
    const host = setup();
    host.session.syncActiveDocument('n1', 'w1');
    await host.hydrate('local');
    host.session.setEditable(false);
    expect(host.session.editor!.isEditable).toBe(false);
    host.session.setEditable(true);
    expect(host.session.editor!.isEditable).toBe(true);
    viewer.session.teardown();
    host.session.teardown();
  });
});

describe('the grace and the "offline" rules', () => {
  type Act = (provider: FakeProvider) => void;
  it('a missing document turns "unavailable" after the grace, then "ready" when its room syncs', async () => {
    const { session, hydrate, last } = setup({ remote: true });
    session.syncActiveDocument('n1', 'w1');
    await hydrate('missing');
    vi.advanceTimersByTime(GRACE_MS - 1);
    expect(session.contentState).toBe('loading');
    vi.advanceTimersByTime(1);
    expect(session.contentState).toBe('unavailable');
    expect(session.offline).toBe(false);
    last().sync(true);
    expect(session.contentState).toBe('ready');
    expect(session.editor!.isEditable).toBe(true);
    session.teardown();
  });

  // Nothing of it here and its server known unreachable: nothing comes before
  // the connection does, so no grace is waited out; its room may still bring it.
  it.each<[string, boolean, Hydration, boolean[], string, string[]]>([
    ['a remote one not downloaded, its server unreachable as it opens', true, 'missing', [true], 'unavailable', ['w1']],
    ['a remote one not downloaded, its server found unreachable while it loads', true, 'missing', [false, true], 'unavailable', ['w1']],
    ['a remote one not downloaded, its server reached', true, 'missing', [false, false], 'loading', []],
    ['a remote one held here', true, 'content', [true, true], 'ready', []],
    ['a local one never written', false, 'missing', [true, true], 'loading', []]
  ])('%s', async (_name, remote, hydration, reachability, contentState, checked) => {
    const states = [...reachability];
    let unreachable = states.shift()!;
    const { session, hydrate, last, checked: asked } = setup({ remote, unreachable: () => unreachable });
    session.syncActiveDocument('n1', 'w1');
    await hydrate(hydration);
    for (const next of states) {
      unreachable = next;
      session.serverFoundUnreachable();
    }
    expect([session.contentState, asked]).toEqual([contentState, checked]);
    if (contentState === 'unavailable') {
      last().sync(true);
      expect(session.contentState).toBe('ready');
    }
    session.teardown();
  });

  it.each<[string, Hydration, Act, boolean, string]>([
    ['still loading is not offline when its room disconnects', 'missing', (p) => p.emit('status', { status: 'disconnected' }), false, 'loading'],
    ['still loading stays so, not offline, when its room reports no sync', 'missing', (p) => p.sync(false), false, 'loading'],
    ['shown is offline at once when its room loses its sync', 'content', (p) => (p.sync(true), p.sync(false)), true, 'ready'],
    ['shown is not offline when its room connects', 'content', (p) => p.emit('status', { status: 'connected' }), false, 'ready']
  ])('a remote document %s', async (_name, hydration, act, offline, contentState) => {
    const { session, hydrate, last } = setup({ remote: true });
    session.syncActiveDocument('n1', 'w1');
    await hydrate(hydration);
    act(last());
    expect([session.offline, session.contentState]).toEqual([offline, contentState]);
    // The page's own style rules apply: the editor adds none of its own.
    expect(document.head.querySelector('style[data-tiptap-style]')).toBeNull();
    session.teardown();
  });

  it('a missing document whose room syncs within the grace never becomes "unavailable"', async () => {
    const { session, hydrate, last } = setup({ remote: true });
    session.syncActiveDocument('n1', 'w1');
    await hydrate('missing');
    last().sync(true);
    vi.advanceTimersByTime(GRACE_MS);
    expect(session.contentState).toBe('ready');
    session.teardown();
  });

  it.each<[string, boolean, Act, boolean]>([
    ['a remote document from the cache, unsynced after the grace', true, () => {}, true],
    ['a remote document while connecting', true, (p: FakeProvider) => p.emit('status', { status: 'connecting' }), true],
    ['a remote document whose room synced', true, (p: FakeProvider) => p.sync(true), false],
    ['a remote document disconnected after its sync', true, (p: FakeProvider) => (p.sync(true), p.emit('status', { status: 'disconnected' })), true],
    ['a local document without its room', false, (p: FakeProvider) => p.emit('status', { status: 'disconnected' }), false]
  ])('%s: offline %s', async (_name, remote, act, offline) => {
    const { session, hydrate, last } = setup({ remote });
    session.syncActiveDocument('n1', 'w1');
    await hydrate(remote ? 'content' : 'local');
    act(last());
    vi.advanceTimersByTime(GRACE_MS);
    expect(session.offline).toBe(offline);
    session.teardown();
  });

  it.each<[string, boolean, Hydration, Act, string[]]>([
    ['a remote document from the cache, unsynced after the grace', true, 'content', () => {}, ['w1']],
    ['a remote document never downloaded, unavailable after the grace', true, 'missing', () => {}, ['w1']],
    ['a remote document whose room synced', true, 'content', (p: FakeProvider) => p.sync(true), []],
    ['a local document without its room', false, 'local', () => {}, []],
    ['a local document never written, unavailable after the grace', false, 'missing', () => {}, []]
  ])('%s asks whether its server refuses this page: %j', async (_name, remote, hydration, act, checked) => {
    const setupDone = setup({ remote });
    setupDone.session.syncActiveDocument('n1', 'w1');
    await setupDone.hydrate(hydration);
    act(setupDone.last());
    vi.advanceTimersByTime(GRACE_MS);
    expect(setupDone.checked).toEqual(checked);
    setupDone.session.teardown();
  });

  it.each([
    [true, true],
    [false, false]
  ])('a server that refuses this page (remote %s) shows as such: %s', async (remote, shown) => {
    const { session, hydrate } = setup({ remote, refused: true });
    session.syncActiveDocument('n1', 'w1');
    await hydrate(remote ? 'content' : 'local');
    expect(session.originRefused).toBe(shown);
    expect(offlineNoticeKind({ contentState: 'unavailable', originRefused: session.originRefused, revoked: false, readOnlyCopy: false, offline: true })).toBe(
      shown ? 'originRefused' : 'unavailable'
    );
    session.teardown();
  });

  it('asks for a metadata round when a remote room syncs, not for a local one', async () => {
    for (const remote of [true, false]) {
      const { session, hydrate, last, access } = setup({ remote });
      session.syncActiveDocument('n1', 'w1');
      await hydrate(remote ? 'content' : 'local');
      last().sync(true);
      expect(access.sync).toHaveBeenCalledTimes(remote ? 1 : 0);
      session.teardown();
    }
  });
});

describe('refusals of the room', () => {
  it.each([
    [4002, 'markOutdated', ['w1', 'client_outdated']],
    [4003, 'markRevoked', ['w1']]
  ] as const)('close %i stops the room for good and calls %s', async (code, method, args) => {
    const { session, hydrate, last, access } = setup({ remote: true });
    session.syncActiveDocument('n1', 'w1');
    await hydrate('content');
    last().emit('connection-close', { code });
    expect(last().disconnects).toBe(1);
    expect(access[method]).toHaveBeenCalledWith(...args);
    session.teardown();
  });

  it('any other close leaves the provider to reconnect', async () => {
    const { session, hydrate, last, access } = setup({ remote: true });
    session.syncActiveDocument('n1', 'w1');
    await hydrate('content');
    last().emit('connection-close', { code: 4001 });
    expect(last().disconnects).toBe(0);
    expect(access.markRevoked).not.toHaveBeenCalled();
    session.teardown();
  });
});

describe('switching and tearing down', () => {
  it("a late hydration after a switch builds nothing and the old timers change nothing", async () => {
    const { session, hydrate, providers, changes } = setup({ remote: true });
    session.syncActiveDocument('n1', 'w1');
    session.syncActiveDocument('n2', 'w1');
    await hydrate('missing', 0);
    expect(changes).toHaveLength(0);
    expect(providers).toHaveLength(0);
    await hydrate('content', 1);
    expect(changes).toHaveLength(1);
    expect(providers).toHaveLength(1);
    // The old document's timers change nothing.
    vi.advanceTimersByTime(GRACE_MS);
    expect(session.contentState).toBe('ready');
    providers[0].sync(true);
    expect(session.offline).toBe(false);
    session.teardown();
  });

  it.each(['auto', 'scroll'])('opening another document scrolls the nearest ancestor scrolling (%s) back to its top', async (overflow) => {
    const { session } = setup();
    const box = document.createElement('div');
    box.style.overflowY = overflow;
    const between = document.createElement('div');
    document.body.append(box);
    box.append(between);
    between.append(session.element!);
    expect(session.findScrollContainer()).toBe(box);
    box.scrollTop = 120;
    session.syncActiveDocument('n1', 'w1');
    expect(box.scrollTop).toBe(0);
    session.teardown();
  });

  it('tears down in order, the last cache write after the editor is gone', async () => {
    const { session, hydrate, log, changes } = setup({ remote: true });
    session.syncActiveDocument('n1', 'w1');
    await hydrate('content');
    session.editor!.commands.insertContent('bonjour');
    log.length = 0;
    session.teardown();
    expect(log).toEqual(['editor destroyed', 'editor change: none', 'cache detached with 1 update(s)', 'provider destroyed', 'document destroyed', 'teardown done']);
    expect(changes.at(-1)).toBeNull();
  });

  it('publishes the active editor and its words, withdraws it when inactive', async () => {
    const { session, hydrate, state } = setup();
    session.syncActiveDocument('n1', 'w1');
    await hydrate('local');
    session.editor!.commands.insertContent('deux mots');
    await Promise.resolve();
    expect(state.liveEditor).toBe(session.editor);
    expect(state.wordCount).toBe(2);
    session.setActive(false);
    expect(state.liveEditor).toBeNull();
    expect(state.wordCount).toBe(0);
    session.editor!.commands.insertContent(' et trois');
    await Promise.resolve();
    expect(state.wordCount).toBe(0);
    session.setActive(true);
    expect(state.wordCount).toBe(4);
    // A count asked for just before the editor is withdrawn does not bring its figure back.
    session.editor!.commands.insertContent(' quatre');
    session.setActive(false);
    await Promise.resolve();
    expect(state.wordCount).toBe(0);
    session.teardown();
  });

  it('gives the loaded profile to the carets', async () => {
    const { session, hydrate, last } = setup();
    session.syncActiveDocument('n1', 'w1');
    await hydrate('local');
    expect(last().awareness.getLocalState()?.user).toEqual({ name: 'Utilisateur', color: '#4a90d9' });
    await session.loadProfile();
    expect(last().awareness.getLocalState()?.user).toEqual({ name: 'Ana', color: '#cf5148' });
    session.teardown();
  });
});

describe('the opening in steps', () => {
  it.each([
    ['before the editor is built', 0],
    ['between building and mounting the editor', 1]
  ])('a teardown %s leaves no editor behind', async (_name, stepsBefore) => {
    const steps: (() => void)[] = [];
    const { session, hydrate, last, changes, log } = setup({ nextTask: () => new Promise<void>((resolve) => steps.push(resolve)) });
    const element = session.element!;
    session.syncActiveDocument('n1', 'w1');
    await hydrate('local');
    for (let i = 0; i < stepsBefore; i++) {
      steps.shift()!();
      for (let k = 0; k < 5; k++) await Promise.resolve();
    }
    session.teardown();
    while (steps.length > 0) {
      steps.shift()!();
      for (let k = 0; k < 5; k++) await Promise.resolve();
    }
    expect(changes).toEqual([]);
    expect(session.editor).toBeNull();
    expect(element.querySelector('.ProseMirror')).toBeNull();
    expect(last().connects).toBe(0);
    expect(log).not.toContain('local edit');
  });

  it('an opening is no edit: nothing is announced and nothing but the binding writes', async () => {
    const updates: Editor[] = [];
    const { session, hydrate, docs, log } = setup({ remote: true, onUpdate: (editor) => updates.push(editor) });
    session.syncActiveDocument('n1', 'w1');
    // A document ending in a rule: a plugin would complete it with a paragraph.
    const stored = new Y.Doc();
    const paragraph = new Y.XmlElement('paragraph');
    paragraph.insert(0, [new Y.XmlText('avant')]);
    stored.getXmlFragment(RICH_TEXT_ROOT).insert(0, [paragraph, new Y.XmlElement('horizontalRule')]);
    Y.applyUpdate(docs[0], Y.encodeStateAsUpdate(stored));
    let written = 0;
    docs[0].on('update', () => (written += 1));
    await hydrate('content');
    expect(session.editor!.isEditable).toBe(true);
    expect(session.editor!.state.doc.childCount).toBe(2);
    expect(written).toBe(0);
    expect(log).not.toContain('local edit');
    expect(updates.filter((editor) => editor === session.editor)).toHaveLength(0);
    session.editor!.commands.insertContent('x');
    expect(written).toBeGreaterThan(0);
    expect(log).toContain('local edit');
    session.teardown();
  });
});

describe('the typing rehearsal', () => {
  const watched = () => {
    const calls: string[] = [];
    return { calls, rehearsal: { start: () => (calls.push('start'), Promise.resolve('')), typed: () => void calls.push('typed') } };
  };
  const focus = (editor: Editor) => editor.view.dom.dispatchEvent(new FocusEvent('focus'));

  it.each([
    ['a local page', { remote: false }, 'local', true],
    ['a remote page whose content is cached', { remote: true }, 'content', true],
    ['a page of a read-only workspace', { remote: true, readOnly: true }, 'content', false],
    ['a remote page whose content has not come', { remote: true }, 'missing', false]
  ] as const)('runs for %s as it opens and when its editor takes the focus: %s', async (_name, options, hydration, started) => {
    const { calls, rehearsal } = watched();
    const { session, hydrate } = setup({ ...options, rehearsal });
    session.syncActiveDocument('n1', 'w1');
    await hydrate(hydration);
    expect(calls.includes('start')).toBe(started);
    calls.length = 0;
    focus(session.editor!);
    expect(calls.includes('start')).toBe(started);
    session.teardown();
  });

  it('runs for a page whose content had not come once its room syncs', async () => {
    const { calls, rehearsal } = watched();
    const { session, hydrate, last } = setup({ remote: true, rehearsal });
    session.syncActiveDocument('n1', 'w1');
    await hydrate('missing');
    expect(calls).toEqual([]);
    last().sync(true);
    expect(session.editor!.isEditable).toBe(true);
    expect(calls).toContain('start');
    session.teardown();
  });

  it("hears of the user's first edit, never of a peer's", async () => {
    const { calls, rehearsal } = watched();
    const { session, hydrate, docs } = setup({ rehearsal });
    session.syncActiveDocument('n1', 'w1');
    await hydrate('local');
    const peer = new Y.Doc();
    const paragraph = new Y.XmlElement('paragraph');
    paragraph.insert(0, [new Y.XmlText('du pair')]);
    peer.getXmlFragment(RICH_TEXT_ROOT).insert(0, [paragraph]);
    Y.applyUpdate(docs[0], Y.encodeStateAsUpdate(peer));
    expect(session.editor!.getText()).toContain('du pair');
    expect(calls).not.toContain('typed');
    session.editor!.commands.insertContent('x');
    expect(calls).toContain('typed');
    session.teardown();
  });
});

describe('the cached state', () => {
  it('goes in before the room and the cache listen: the document encodes it for nobody', async () => {
    const { session, hydrate, docs, providers } = setup({ remote: true });
    session.syncActiveDocument('n1', 'w1');
    const doc = docs[0];
    // A document encodes each change for its update listeners, once per listening document.
    let encoded = 0;
    const emit = doc.emit.bind(doc);
    doc.emit = ((name: string, args: unknown[]) => {
      if (name === 'update') encoded += 1;
      return emit(name as never, args as never);
    }) as typeof doc.emit;
    const stored = new Y.Doc();
    stored.getXmlFragment(RICH_TEXT_ROOT).insert(0, [new Y.XmlElement('paragraph')]);
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(stored));
    await hydrate('content');
    expect(encoded).toBe(0);
    expect(providers).toHaveLength(1);
    // Edits after the opening still reach the room and the cache.
    session.editor!.commands.insertContent('x');
    expect(encoded).toBeGreaterThan(0);
    session.teardown();
  });
});

describe('a local page while the program\'s own server is down', () => {
  const paragraphs = (...texts: string[]) => {
    const doc = new Y.Doc();
    doc.getXmlFragment(RICH_TEXT_ROOT).insert(
      0,
      texts.map((text) => {
        const paragraph = new Y.XmlElement('paragraph');
        paragraph.insert(0, [new Y.XmlText(text)]);
        return paragraph;
      })
    );
    return doc;
  };
  const settle = async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  };

  it('shows the stored text read-only, and the room answering later adds no word twice', async () => {
    const stored = paragraphs('Voici votre espace de travail.', 'Pour commencer');
    const asked: string[] = [];
    const { session, hydrate, last } = setup({
      serverDown: () => true,
      stored: async (nodeId) => (asked.push(nodeId), { status: 'content', state: Y.encodeStateAsUpdate(stored) })
    });
    session.syncActiveDocument('n1', 'w1');
    await hydrate('local');
    await settle();
    expect(asked).toEqual(['n1']);
    expect(session.editor!.getText({ blockSeparator: '\n' })).toBe('Voici votre espace de travail.\nPour commencer');
    expect(session.editor!.isEditable).toBe(false);
    // The room serves the same document, with one paragraph more written since.
    const served = new Y.Doc();
    Y.applyUpdate(served, Y.encodeStateAsUpdate(stored));
    const later = new Y.XmlElement('paragraph');
    later.insert(0, [new Y.XmlText('Écrit ailleurs')]);
    served.getXmlFragment(RICH_TEXT_ROOT).push([later]);
    Y.applyUpdate(last().doc, Y.encodeStateAsUpdate(served), last());
    await settle();
    expect(session.editor!.getText({ blockSeparator: '\n' })).toBe('Voici votre espace de travail.\nPour commencer\nÉcrit ailleurs');
    session.teardown();
  });

  it('a page left while its stored text is read builds nothing', async () => {
    let answer!: (content: CachedContent) => void;
    const { session, hydrate, providers, changes } = setup({
      serverDown: () => true,
      stored: () => new Promise<CachedContent>((resolve) => (answer = resolve))
    });
    session.syncActiveDocument('n1', 'w1');
    await hydrate('local');
    session.syncActiveDocument('', '');
    answer({ status: 'content', state: Y.encodeStateAsUpdate(paragraphs('Ancienne page')) });
    await settle();
    expect([providers.length, changes.length, session.editor]).toEqual([0, 0, null]);
  });

  it('found down after the page opened: the open page gets its own stored text and turns read-only', async () => {
    let down = false;
    // Each page's own stored text: the page shown is the one opened last.
    const stored = new Map([
      ['n0', paragraphs('La page d’avant')],
      ['n1', paragraphs('Quatre-vingt-huit mots')]
    ]);
    const { session, hydrate } = setup({
      serverDown: () => down,
      stored: async (nodeId) => {
        const doc = stored.get(nodeId);
        return doc ? { status: 'content', state: Y.encodeStateAsUpdate(doc) } : { status: 'missing' };
      }
    });
    session.syncActiveDocument('n0', 'w1');
    await hydrate('local', 0);
    session.syncActiveDocument('n1', 'w1');
    await hydrate('local', 1);
    expect(session.editor!.getText()).toBe('');
    expect(session.editor!.isEditable).toBe(true);
    down = true;
    session.localServerFoundDown();
    session.localServerFoundDown();
    await settle();
    expect(session.editor!.getText()).toBe('Quatre-vingt-huit mots');
    expect(session.editor!.isEditable).toBe(false);
    session.teardown();
  });

  it.each<[string, Setup]>([
    ['a remote page reads its own cache', { remote: true, serverDown: () => true }],
    ['a local page whose server serves waits for its room', { serverDown: () => false }]
  ])('%s, not the stored content', async (_name, options) => {
    const stored = vi.fn(async (): Promise<CachedContent> => ({ status: 'empty' }));
    const { session, hydrate } = setup({ ...options, stored });
    session.syncActiveDocument('n1', 'w1');
    await hydrate(options.remote ? 'content' : 'local');
    session.localServerFoundDown();
    await settle();
    expect(stored).not.toHaveBeenCalled();
    session.teardown();
  });

  it('a stored content that cannot be read leaves the page empty and read-only, and says why', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { session, hydrate } = setup({ serverDown: () => true, stored: async () => Promise.reject(new Error('disque illisible')) });
    session.syncActiveDocument('n1', 'w1');
    await hydrate('local');
    await settle();
    expect(session.editor!.getText()).toBe('');
    expect(session.editor!.isEditable).toBe(false);
    expect(logged.mock.calls[0][0]).toContain('n1');
    logged.mockRestore();
    session.teardown();
  });
});

describe('a document this version cannot build', () => {
  it('opens read-only with its notice and stays so when its room syncs', async () => {
    const { session, hydrate, last, docs } = setup();
    session.syncActiveDocument('n1', 'w1');
    // What a newer version wrote, already in the document at hydration.
    const fragment = docs[0].getXmlFragment(RICH_TEXT_ROOT);
    fragment.insert(0, [new Y.XmlElement('futureBlock')]);
    await hydrate('local');
    expect(session.readOnlyCopy).toBe(true);
    expect(session.editor!.isEditable).toBe(false);
    last().sync(true);
    expect(session.editor!.isEditable).toBe(false);
    // Nothing was deleted from the shared document.
    expect(fragment.length).toBe(1);
    const kind = offlineNoticeKind({ contentState: session.contentState, revoked: false, readOnlyCopy: session.readOnlyCopy, offline: session.offline });
    expect(kind).toBe('unbuildable');
    session.teardown();
  });
});

describe('content from a newer version arriving from the room', () => {
  it('keeps the element for every peer and turns the editor read-only', async () => {
    const { session, hydrate, last } = setup();
    session.syncActiveDocument('n1', 'w1');
    await hydrate('local');
    expect(session.editor!.isEditable).toBe(true);
    const newer = new Y.Doc();
    const block = new Y.XmlElement('futureBlock');
    newer.getXmlFragment(RICH_TEXT_ROOT).insert(0, [block]);
    Y.applyUpdate(last().doc, Y.encodeStateAsUpdate(newer), last());
    await Promise.resolve();
    await Promise.resolve();
    expect(last().doc.getXmlFragment(RICH_TEXT_ROOT).toArray().map((e) => (e as Y.XmlElement).nodeName)).toContain('futureBlock');
    expect(session.readOnlyCopy).toBe(true);
    expect(session.unbuildable).toEqual([expect.objectContaining({ name: 'futureBlock' })]);
    expect(session.editor!.isEditable).toBe(false);
    session.teardown();
  });

});

describe('a page emptied of every block', () => {
  const sharedText = (doc: Y.Doc) => doc.getXmlFragment(RICH_TEXT_ROOT).toString();
  // A caret move after the emptying: an update of the view that is no edit.
  const moveCaret = (editor: Editor) => editor.commands.setTextSelection(1);

  it.each([
    ['by undoing the first words typed', (editor: Editor) => void editor.commands.undo()],
    [
      'by a peer deleting every block',
      (_editor: Editor, doc: Y.Doc, provider: FakeProvider) => {
        const peer = new Y.Doc();
        Y.applyUpdate(peer, Y.encodeStateAsUpdate(doc));
        const fragment = peer.getXmlFragment(RICH_TEXT_ROOT);
        fragment.delete(0, fragment.length);
        Y.applyUpdate(doc, Y.encodeStateAsUpdate(peer), provider);
      }
    ]
  ])('%s stays an editable empty page with no notice', async (_name, empty) => {
    const { session, hydrate, last } = setup();
    session.syncActiveDocument('n1', 'w1');
    await hydrate('local');
    const editor = session.editor!;
    const doc = last().doc;
    editor.commands.insertContent('un mot');
    expect(sharedText(doc)).toContain('un mot');
    empty(editor, doc, last());
    await Promise.resolve();
    moveCaret(editor);
    expect([session.readOnlyCopy, editor.isEditable, editor.getText()]).toEqual([false, true, '']);
    expect(offlineNoticeKind({ contentState: session.contentState, revoked: false, readOnlyCopy: session.readOnlyCopy, offline: session.offline })).toBe(null);
    // What is typed next reaches the shared document.
    editor.commands.insertContent('encore');
    expect(sharedText(doc)).toContain('encore');
    session.teardown();
  });

  it('writes a page emptied by deleting its text to the shared document', async () => {
    const { session, hydrate, last } = setup();
    session.syncActiveDocument('n1', 'w1');
    await hydrate('local');
    const editor = session.editor!;
    // Two paragraphs: their deletion changes the page's blocks, not the text of one.
    editor.commands.insertContent('<p>un mot</p><p>deux</p>');
    editor.commands.selectAll();
    editor.commands.deleteSelection();
    moveCaret(editor);
    expect(editor.getText()).toBe('');
    expect(sharedText(last().doc)).not.toMatch(/un mot|deux/);
    session.teardown();
  });

  it('brings the undone words back on redo, after a caret move', async () => {
    const { session, hydrate, last } = setup();
    session.syncActiveDocument('n1', 'w1');
    await hydrate('local');
    const editor = session.editor!;
    editor.commands.insertContent('un mot');
    editor.commands.undo();
    moveCaret(editor);
    expect(editor.getText()).toBe('');
    editor.commands.redo();
    expect([editor.getText(), session.readOnlyCopy]).toEqual(['un mot', false]);
    expect(sharedText(last().doc)).toContain('un mot');
    session.teardown();
  });
});

describe('words and notices', () => {
  it.each([
    ['', 0],
    ['   \n\t ', 0],
    ['un', 1],
    ['  deux   mots ', 2],
    ['trois\nmots\tici', 3],
    // White space as a regular expression's \s means it; a zero-width space joins.
    ['\u00a0un\u3000deux\u2003trois\ufeff', 3],
    ['\u2028a\u202fb\u205fc\u1680d\u000be', 5],
    ['mot\u200bcollé', 1],
    // Between two letters, each of these parts them: only a leading or trailing one would count nothing.
    ...['\r', '\u00a0', '\u2000', '\u200a', '\u2028', '\u2029', '\ufeff'].map((space) => [`a${space}b`, 2] as [string, number]),
    // Control characters and accented letters are no white space.
    ['a\u0001b\u001fc', 1],
    ['déjà vu', 2]
  ])('countWords(%j) = %i', (text, count) => expect(countWords(text)).toBe(count));

  // A real editor of the page's schema: the count is the words of `getText()`.
  const wordsEditor = (paragraphs: string[]) =>
    new Editor({ extensions: richTextExtensions(), content: { type: 'doc', content: paragraphs.map((text) => ({ type: 'paragraph', content: text ? [{ type: 'text', text }] : [] })) } });

  it('counts a document once while it stays the same', () => {
    const target = { setWordCount: vi.fn() };
    const frames: (() => void)[] = [];
    const counter = createWordCounter(target, { request: (cb) => frames.push(cb), cancel: () => {} });
    const editor = wordsEditor(['a b', 'c']);
    const countNow = () => {
      counter.schedule(editor);
      frames.shift()!();
    };
    countNow();
    const walk = vi.spyOn(editor.state.doc, 'forEach');
    countNow();
    expect(walk).not.toHaveBeenCalled();
    editor.commands.insertContentAt(editor.state.doc.content.size - 1, ' d');
    countNow();
    expect(target.setWordCount).toHaveBeenLastCalledWith(4);
    editor.destroy();
  });

  it('counts at most once per frame', () => {
    const frames: (() => void)[] = [];
    const target = { setWordCount: vi.fn() };
    const counter = createWordCounter(target, { request: (cb) => frames.push(cb), cancel: () => {} });
    const editor = wordsEditor(['a b c']);
    for (let i = 0; i < 5; i++) counter.schedule(editor);
    expect(frames).toHaveLength(1);
    frames[0]();
    expect(target.setWordCount).toHaveBeenCalledExactlyOnceWith(3);
    editor.destroy();
  });

  // Counted block by block, the figure stays the words of the whole text
  // after edits far down a long page: typing, splitting a word in two,
  // joining two blocks into one word, a chip in the text, a list.
  it.each<[string, (editor: Editor, at: (paragraph: number) => number) => void]>([
    ['a word typed at the end of the 2,500th paragraph', (editor, at) => void editor.commands.insertContentAt(at(2500) - 1, ' encore')],
    ['a word split by a space', (editor, at) => void editor.commands.insertContentAt(at(2500) - 3, ' ')],
    ['two paragraphs joined into one word', (editor, at) => void editor.commands.deleteRange({ from: at(2500) - 1, to: at(2500) + 1 })],
    ['a mention typed inside a word', (editor, at) => void editor.commands.insertContentAt(at(2000) - 2, { type: 'mention', attrs: { username: 'lea' } })],
    ['a list item after the 2,999th paragraph', (editor, at) => void editor.commands.insertContentAt(at(2999), '<ul><li><p>un deux trois</p></li></ul>')],
    ['the first paragraph emptied', (editor, at) => void editor.commands.deleteRange({ from: 1, to: at(1) - 1 })],
    ['a paragraph put before the first', (editor) => void editor.commands.insertContentAt(0, '<p>tout en haut</p>')],
    ['the last paragraph taken out', (editor, at) => void editor.commands.deleteRange({ from: at(2999), to: at(3000) })],
    ['a paragraph the same as its neighbours put between them', (editor, at) => void editor.commands.insertContentAt(at(1500), '<p>paragraphe 1500 de mots</p>')],
    ['the whole text replaced', (editor) => void editor.commands.setContent('<p>trois mots seulement</p>')],
    // Read through the schema's text of a line break, which parts two words.
    ['a line break inside a word', (editor, at) => void editor.commands.insertContentAt(at(2500) - 3, { type: 'hardBreak' })],
    ['two paragraphs of different lengths put before the first', (editor) => void editor.commands.insertContentAt(0, '<p>un deux trois</p><p>quatre</p>')],
    ['two paragraphs of different lengths pasted after the 1,500th', (editor, at) => void editor.commands.insertContentAt(at(1500), '<p>un deux trois</p><p>quatre</p>')],
    // A transaction may put one block node in two places: the blocks alike at both ends must not overlap.
    ['the first paragraph put again before itself', (editor) => void editor.view.dispatch(editor.state.tr.insert(0, editor.state.doc.firstChild!))],
    ['the last paragraph put again after itself', (editor) => void editor.view.dispatch(editor.state.tr.insert(editor.state.doc.content.size, editor.state.doc.lastChild!))],
    // Two edits before one count: a counted block moved into the changed run, an edited one after it.
    [
      'a paragraph moved above the one before it, which then gets a word',
      (editor, at) => {
        const moved = editor.state.doc.child(2500);
        editor.view.dispatch(editor.state.tr.delete(at(2500), at(2501)).insert(at(2499), moved));
        editor.commands.insertContentAt(at(2501) - 1, ' encore et encore');
      }
    ]
  ])('counts the words of the whole text after %s', (_name, edit) => {
    const editor = wordsEditor(Array.from({ length: 3000 }, (_, i) => `paragraphe ${i + 1} de mots`));
    // The position just after the nth paragraph (1-based).
    const at = (paragraph: number) => {
      let end = 0;
      editor.state.doc.forEach((block, offset, index) => {
        if (index === paragraph - 1) end = offset + block.nodeSize;
      });
      return end;
    };
    expect(editorWordCount(editor)).toBe(12000);
    edit(editor, at);
    expect(editorWordCount(editor)).toBe(countWords(editor.getText()));
    editor.destroy();
  });

  // A key typed far down a long page counts the block it changed, not each of the 3,000 blocks again.
  it('counts a keystroke from the count before it', () => {
    const editor = wordsEditor(Array.from({ length: 3000 }, (_, i) => `paragraphe ${i + 1} de mots`));
    expect(editorWordCount(editor)).toBe(12000);
    const end = editor.state.doc.content.size - editor.state.doc.lastChild!.nodeSize - 1;
    editor.commands.insertContentAt(end, ' encore');
    const walk = vi.spyOn(editor.state.doc, 'forEach');
    expect(editorWordCount(editor)).toBe(12001);
    expect(walk).not.toHaveBeenCalled();
    editor.destroy();
  });

  it.each([
    [{ contentState: 'unavailable', revoked: true, readOnlyCopy: true, offline: true }, 'unavailable'],
    [{ contentState: 'ready', revoked: true, readOnlyCopy: true, offline: true }, 'revoked'],
    [{ contentState: 'ready', revoked: false, readOnlyCopy: true, offline: true }, 'unbuildable'],
    [{ contentState: 'ready', revoked: false, readOnlyCopy: false, offline: true }, 'offline'],
    [{ contentState: 'loading', revoked: false, readOnlyCopy: false, offline: false }, null]
  ] as const)('notice of %j is %s', (inputs, kind) => expect(offlineNoticeKind(inputs)).toBe(kind));

  it('says the texts of the system', () => {
    expect(offlineNoticeTexts.unavailable).toBe(
      "Hors ligne — ce contenu n'a pas encore été téléchargé sur cet appareil. Il s'affichera au retour de la connexion."
    );
    expect(offlineNoticeTexts.revoked).toBe('Accès révoqué — cette copie locale est en lecture seule et ne se synchronise plus.');
    expect(offlineNoticeTexts.offline).toBe(
      'Hors ligne — vos modifications sont enregistrées sur cet appareil et seront envoyées au retour de la connexion.'
    );
    expect(offlineNoticeTexts.offlineReader).toBe('Hors ligne.');
    expect(offlineNoticeTexts.unbuildable).toBe(
      "Lecture seule — ce document contient des éléments que cette version ne sait pas afficher. Mettez l'application à jour pour le modifier."
    );
  });
});
