import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';

type Table = Record<string, (payload: any, headers?: any) => unknown>;

async function load(table: Table) {
  vi.resetModules();
  const bridge = await import('../api/bridge');
  const fake = bridge.tableTransport(table);
  bridge.setTransport(fake);
  return {
    fake,
    sync: await import('./sync'),
    cache: await import('./cache'),
    download: await import('./download'),
    purge: await import('./purge.svelte'),
    local: await import('./local-server.svelte'),
    ui: await import('../ui/toasts.svelte')
  };
}

/** The provider events the content layer listens to. */
class FakeProvider {
  handlers = new Map<string, Set<(...args: any[]) => void>>();
  disconnected = 0;
  on(name: string, handler: (...args: any[]) => void) {
    if (!this.handlers.has(name)) this.handlers.set(name, new Set());
    this.handlers.get(name)!.add(handler);
  }
  off(name: string, handler: (...args: any[]) => void) {
    this.handlers.get(name)?.delete(handler);
  }
  emit(name: string, ...args: unknown[]) {
    for (const handler of [...(this.handlers.get(name) ?? [])]) handler(...args);
  }
  disconnect() {
    this.disconnected += 1;
  }
}

const serving = (url = 'ws://localhost:3001') => () => ({ url, state: 'listening', error: '' });
const remoteEntry = (server: string | null, token: string | null) => [{ id: 'w1', name: 'A', db_path: '', server_url: server, auth_token: token, last_opened: 0, position: 0 }];

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('sync configuration', () => {
  it.each([
    ['a local workspace', null, null, 'ws://localhost:3001', ['ombrel-auth', 'secret-1']],
    ['a server address ending in //', 'wss://serveur.exemple//', 'tok', 'wss://serveur.exemple', ['ombrel-auth', 'tok']],
    ['a remote workspace without token', 'ws://10.0.0.2:3001/', null, 'ws://10.0.0.2:3001', []]
  ] as const)('%s', async (_name, server, token, base, protocols) => {
    const { sync } = await load({ local_sync_secret: () => 'secret-1', local_server_status: serving(), get_profile: () => ({ id: 'p-1' }), app_list_workspaces: () => remoteEntry(server, token) });
    await sync.configureContentSync('w1');
    expect(sync.contentSyncBaseUrl()).toBe(base);
    expect(sync.contentRoomBaseUrl('w1')).toBe(`${base}/sync/w1`);
    expect(sync.contentSyncProtocols()).toEqual(protocols);
    expect(sync.contentSyncParams()).toEqual({ pv: '12', uid: 'p-1' });
    expect(sync.isContentSyncRemote('w1')).toBe(server !== null);
  });

  it('reads the secret and the profile again until known, then keeps them; a failed list keeps the local address', async () => {
    let secretCalls = 0;
    const { sync, fake } = await load({
      local_sync_secret: () => {
        secretCalls += 1;
        if (secretCalls === 1) throw 'indisponible';
        return 's';
      },
      local_server_status: serving(),
      get_profile: () => null,
      app_list_workspaces: () => {
        throw 'erreur SQLite : locked';
      }
    });
    await sync.configureContentSync('w1');
    expect(sync.contentSyncProtocols()).toEqual([]);
    expect(sync.contentSyncParams()).toEqual({ pv: '12' });
    expect(console.error).toHaveBeenCalledWith('[sync config] secret du serveur embarqué illisible', expect.anything());
    expect(console.error).toHaveBeenCalledWith('[sync config] profil illisible');
    await sync.configureContentSync('w1');
    await sync.configureContentSync();
    expect(sync.contentSyncProtocols()).toEqual(['ombrel-auth', 's']);
    expect(sync.contentSyncBaseUrl()).toBe('ws://localhost:3001');
    expect(fake.calls.filter((c) => c.command === 'local_sync_secret')).toHaveLength(2);
    // The token never reaches a log line.
    for (const call of (console.error as any).mock.calls) expect(JSON.stringify(call)).not.toContain('"s"');
  });

  it('takes an empty secret for none, and asks again', async () => {
    const secrets = ['', 's'];
    const { sync } = await load({ local_sync_secret: () => secrets.shift(), local_server_status: serving(), get_profile: () => ({ id: 'p-1' }), app_list_workspaces: () => [] });
    await sync.configureContentSync('w1');
    expect(sync.contentSyncProtocols()).toEqual([]);
    await sync.configureContentSync('w1');
    expect(sync.contentSyncProtocols()).toEqual(['ombrel-auth', 's']);
  });

  it('takes the local server where the program says it is, and says once when it does not serve', async () => {
    vi.useFakeTimers();
    const answers = [
      { url: 'ws://localhost:3107/', state: 'starting', error: '' },
      { url: 'ws://localhost:3107/', state: 'starting', error: '' },
      { url: 'ws://localhost:3107/', state: 'down', error: 'écoute sur 127.0.0.1:3107 impossible : Address already in use' }
    ];
    const { sync, ui, fake, local } = await load({
      local_sync_secret: () => 's',
      local_server_status: () => answers.shift() ?? { url: 'ws://localhost:3107', state: 'down', error: 'x' },
      get_profile: () => ({ id: 'p-1' }),
      app_list_workspaces: () => remoteEntry(null, null)
    });
    await sync.configureContentSync('w1');
    expect(sync.contentRoomBaseUrl('w1')).toBe('ws://localhost:3107/sync/w1');
    expect(ui.toastStore.toasts).toEqual([]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(ui.toastStore.toasts.map((t) => [t.message, t.type, t.persistent])).toEqual([[local.localServerDownMessage(3107), 'error', true]]);
    // The toast names the port and the variable that moves it; local pages are now read-only.
    expect(ui.toastStore.toasts[0].message).toContain('le port 3107');
    expect(ui.toastStore.toasts[0].message).toContain('OMBREL_SERVER_PORT');
    expect([local.localServerDown(), local.localServerDownPort()]).toEqual([true, 3107]);
    // Later openings neither ask again nor repeat it.
    await sync.configureContentSync('w1');
    await sync.noticeLocalServerDown({ url: 'ws://localhost:3107', state: 'down', error: 'x' });
    expect(ui.toastStore.toasts).toHaveLength(1);
    expect(fake.calls.filter((c) => c.command === 'local_server_status')).toHaveLength(3);
  });

  it('says so when the program cannot tell where its server is, and asks again at the next opening', async () => {
    let calls = 0;
    const { sync, ui, local } = await load({
      local_sync_secret: () => 's',
      local_server_status: () => {
        calls += 1;
        if (calls === 1) throw 'indisponible';
        return { url: 'ws://localhost:3001', state: 'listening', error: '' };
      },
      get_profile: () => ({ id: 'p-1' }),
      app_list_workspaces: () => []
    });
    await sync.configureContentSync('w1');
    await Promise.resolve();
    expect(ui.toastStore.toasts.map((t) => t.message)).toEqual([local.localServerDownMessage(null)]);
    await sync.configureContentSync('w1');
    expect(sync.contentSyncBaseUrl()).toBe('ws://localhost:3001');
  });

  it.each([
    ['serving', [{ state: 'listening' }]],
    ['serving after starting', [{ state: 'starting' }, { state: 'listening' }]],
    ['starting for too long', Array.from({ length: 30 }, () => ({ state: 'starting' }))]
  ] as const)('no notice when %s', async (_name, states) => {
    vi.useFakeTimers();
    const answers = states.map((s) => ({ url: 'ws://localhost:3001', error: '', ...s }));
    const { sync, ui } = await load({
      local_sync_secret: () => 's',
      local_server_status: () => answers.shift(),
      get_profile: () => ({ id: 'p-1' }),
      app_list_workspaces: () => []
    });
    await sync.configureContentSync('w1');
    await vi.advanceTimersByTimeAsync(20_000);
    expect(ui.toastStore.toasts).toEqual([]);
  });

  it.each([
    [4002, 'outdated', 1],
    [4003, 'revoked', 1],
    [1006, null, 0]
  ] as const)('close code %i', async (code, marked, disconnects) => {
    const { sync } = await load({});
    const provider = new FakeProvider();
    const marks: string[] = [];
    sync.onClientOutdatedClose(provider, () => marks.push('outdated'));
    sync.onAccessRevokedClose(provider, () => marks.push('revoked'));
    provider.emit('connection-close', { code });
    provider.emit('connection-close', null);
    expect(marks).toEqual(marked ? [marked] : []);
    expect(provider.disconnected).toBe(disconnects);
  });
});

describe('cache binding', () => {
  async function remote(table: Table = {}) {
    const loaded = await load({
      local_sync_secret: () => 's',
      local_server_status: serving(),
      get_profile: () => ({ id: 'p-1' }),
      app_list_workspaces: () => remoteEntry('wss://s', 't'),
      read_cached_content: () => [0],
      cache_content_update: () => null,
      mark_content_synced: () => null,
      ...table
    });
    await loaded.sync.configureContentSync('w1');
    return loaded;
  }
  const writes = (fake: any) => fake.calls.filter((c: any) => c.command === 'cache_content_update');
  const type = (doc: Y.Doc, text: string, origin: unknown = null) => doc.transact(() => doc.getText('t').insert(0, text), origin);

  it('is inert for a local workspace', async () => {
    const { cache, sync, fake } = await load({ local_sync_secret: () => 's', get_profile: () => ({ id: 'p' }), app_list_workspaces: () => remoteEntry(null, null) });
    await sync.configureContentSync('w1');
    const doc = new Y.Doc();
    const binding = cache.bindContentCache(doc, 'w1', 'o1', new FakeProvider());
    expect(await binding.hydrated).toBe('local');
    type(doc, 'x');
    await binding.detach();
    expect(fake.calls.map((c) => c.command)).not.toContain('cache_content_update');
    expect(fake.calls.map((c) => c.command)).not.toContain('read_cached_content');
  });

  it.each([
    [[2, ...Y.encodeStateAsUpdate((() => { const d = new Y.Doc(); d.getText('t').insert(0, 'cache'); return d; })())], 'content', 'cache'],
    [[1], 'empty', ''],
    [[], 'missing', ''],
    [[0], 'missing', ''],
    ['fail', 'missing', '']
  ] as const)('hydrates from %j as %s', async (reply, status, text) => {
    const { cache, fake } = await remote({
      read_cached_content: () => {
        if (reply === 'fail') throw 'illisible';
        return reply;
      }
    });
    const doc = new Y.Doc();
    const binding = cache.bindContentCache(doc, 'w1', 'o1', new FakeProvider());
    expect(await binding.hydrated).toBe(status);
    expect(doc.getText('t').toString()).toBe(text);
    await binding.detach();
    // Applying the cached state is not written back.
    expect(writes(fake)).toHaveLength(0);
  });

  it('hydrated before the binding, the cached state is read once and not written back; later edits are', async () => {
    const stored = new Y.Doc();
    stored.getText('t').insert(0, 'cache');
    const { cache, fake } = await remote({ read_cached_content: () => [2, ...Y.encodeStateAsUpdate(stored)] });
    const doc = new Y.Doc();
    expect(await cache.hydrateFromContentCache(doc, 'w1', 'o1')).toBe('content');
    const binding = cache.bindContentCache(doc, 'w1', 'o1', new FakeProvider(), 'content');
    expect(await binding.hydrated).toBe('content');
    expect(doc.getText('t').toString()).toBe('cache');
    type(doc, 'x');
    await binding.detach();
    expect(fake.calls.filter((c: any) => c.command === 'read_cached_content')).toHaveLength(1);
    expect(writes(fake)).toHaveLength(1);
  });

  it('merges ten updates within 400 ms into one write; read-only typing is dropped, server updates kept with "0"', async () => {
    vi.useFakeTimers();
    let readOnly = false;
    const { cache, fake } = await remote();
    cache.setContentCacheAccess({ isReadOnly: () => readOnly });
    const doc = new Y.Doc();
    const provider = new FakeProvider();
    const binding = cache.bindContentCache(doc, 'w1', 'o1', provider);
    await binding.hydrated;
    for (let i = 0; i < 10; i++) {
      type(doc, String(i));
      vi.advanceTimersByTime(30);
    }
    expect(writes(fake)).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(100);
    expect(writes(fake)).toHaveLength(1);
    expect(writes(fake)[0].headers['x-local-unsynced']).toBe('1');
    const check = new Y.Doc();
    Y.applyUpdate(check, writes(fake)[0].payload);
    expect(check.getText('t').toString()).toBe('9876543210');

    readOnly = true;
    type(doc, 'lecteur');
    await vi.advanceTimersByTimeAsync(500);
    expect(writes(fake)).toHaveLength(1);
    const peer = new Y.Doc();
    peer.getText('t').insert(0, 'serveur');
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(peer), provider);
    await vi.advanceTimersByTimeAsync(500);
    expect(writes(fake)).toHaveLength(2);
    expect(writes(fake)[1].headers['x-local-unsynced']).toBe('0');
    await binding.detach();
  });

  /** A bound document whose cache writes are refused until `accept()`. */
  async function refusingBinding() {
    let refuse = true;
    const loaded = await remote({
      cache_content_update: () => {
        if (refuse) throw 'erreur SQLite : disk I/O error';
        return null;
      }
    });
    const doc = new Y.Doc();
    const provider = new FakeProvider();
    const binding = loaded.cache.bindContentCache(doc, 'w1', 'o1', provider);
    await binding.hydrated;
    return { ...loaded, doc, provider, binding, accept: () => (refuse = false) };
  }

  it('keeps a refused write and sends it again with "1" at the next flush', async () => {
    vi.useFakeTimers();
    const { fake, doc, provider, binding, accept } = await refusingBinding();
    type(doc, 'hors-ligne');
    await vi.advanceTimersByTimeAsync(400);
    expect(writes(fake)).toHaveLength(1);
    accept();
    const peer = new Y.Doc();
    peer.getText('u').insert(0, 'serveur');
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(peer), provider);
    await vi.advanceTimersByTimeAsync(400);
    const retried = writes(fake)[1];
    expect(retried.headers['x-local-unsynced']).toBe('1');
    const check = new Y.Doc();
    Y.applyUpdate(check, retried.payload);
    expect(check.getText('t').toString()).toBe('hors-ligne');
    expect(check.getText('u').toString()).toBe('serveur');
    await binding.detach();
  });

  it('tells the copy’s own refusal of a write once while it keeps failing, and again after a write went in', async () => {
    vi.useFakeTimers();
    const moved = 'Le fichier de ce workspace a été déplacé, renommé ou remplacé pendant qu’Ombrel l’avait ouvert.';
    let answer: 'refuse' | 'lost' | 'accept' = 'refuse';
    const { fake, ui, doc, binding } = await (async () => {
      const loaded = await remote({
        cache_content_update: () => {
          if (answer === 'refuse') throw moved;
          if (answer === 'lost') throw new Error('transport coupé');
          return null;
        }
      });
      const doc = new Y.Doc();
      const binding = loaded.cache.bindContentCache(doc, 'w1', 'o1', new FakeProvider());
      await binding.hydrated;
      return { ...loaded, doc, binding };
    })();
    const told = () => ui.toastStore.toasts.map((t: any) => [t.message, t.type]);
    type(doc, 'a');
    await vi.advanceTimersByTimeAsync(400);
    type(doc, 'b');
    await vi.advanceTimersByTimeAsync(400);
    expect(writes(fake)).toHaveLength(2);
    expect(told()).toEqual([[moved, 'error']]);
    // A transport's failure between two of them is no new sentence to tell.
    answer = 'lost';
    type(doc, 'x');
    await vi.advanceTimersByTimeAsync(400);
    answer = 'refuse';
    type(doc, 'y');
    await vi.advanceTimersByTimeAsync(400);
    expect(writes(fake)).toHaveLength(4);
    expect(told()).toEqual([[moved, 'error']]);
    answer = 'accept';
    type(doc, 'c');
    await vi.advanceTimersByTimeAsync(400);
    const check = new Y.Doc();
    Y.applyUpdate(check, writes(fake)[4].payload);
    expect(check.getText('t').toString()).toBe('cyxba');
    await vi.advanceTimersByTimeAsync(3000);
    answer = 'refuse';
    type(doc, 'd');
    await vi.advanceTimersByTimeAsync(400);
    expect(told()).toEqual([[moved, 'error']]);
    answer = 'accept';
    await binding.detach();
  });

  /** A bound document that has received "serveur" from its room. */
  async function boundWithServerText(cache: any) {
    const doc = new Y.Doc();
    const provider = new FakeProvider();
    const binding = cache.bindContentCache(doc, 'w1', 'o1', provider);
    await binding.hydrated;
    const peer = new Y.Doc();
    peer.getText('u').insert(0, 'serveur');
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(peer), provider);
    return { doc, binding };
  }

  /** A reader's copy: it refuses this copy's own edits and takes the server's; `found` lists the workspaces it was found a reader of. */
  async function readerCopy() {
    const found: string[] = [];
    const loaded = await remote({
      cache_content_update: (_body: unknown, headers: any) => {
        if (headers['x-local-unsynced'] === '1') throw 'Lecture seule : votre rôle ne permet pas de modifier ce workspace.';
        return true;
      }
    });
    loaded.cache.setContentCacheAccess({ isReadOnly: () => found.includes('w1'), readerFound: (id: string) => found.push(id) });
    return { ...loaded, found };
  }

  // The room refused what this copy sent: the copy is asked to hold the
  // document unsent again, whatever it answers the page learns the role
  // and tells it, and only a failure other than a reader's is logged.
  it.each([
    ['takes it', () => true, false],
    ["refuses it as a reader's", () => Promise.reject('Lecture seule : votre rôle ne permet pas de modifier ce workspace.'), false],
    ['cannot write', () => Promise.reject('disque plein'), true]
  ])("the room's refusal: a copy that %s", async (_name, answer, logged) => {
    vi.useFakeTimers();
    const { cache, fake } = await remote({ cache_content_update: answer });
    const found: string[] = [];
    let told = 0;
    cache.setContentCacheAccess({ readerFound: (id: string) => found.push(id), tellReadOnly: () => (told += 1) });
    const doc = new Y.Doc();
    const provider = new FakeProvider();
    const binding = cache.bindContentCache(doc, 'w1', 'o1', provider);
    await binding.hydrated;
    type(doc, 'refusé', provider);
    await vi.advanceTimersByTimeAsync(400);
    const errors = vi.mocked(console.error).mock.calls.length;
    provider.emit('refused');
    await vi.advanceTimersByTimeAsync(0);
    const last = writes(fake).at(-1);
    expect(last.headers['x-local-unsynced']).toBe('1');
    const kept = new Y.Doc();
    Y.applyUpdate(kept, last.payload);
    expect(kept.getText('t').toString()).toBe('refusé');
    expect([found, told]).toEqual([['w1'], 1]);
    expect(vi.mocked(console.error).mock.calls.length > errors).toBe(logged);
    await binding.detach();
  });

  it("a reader's copy refuses the typing: its sentence is told, the role learnt, and the server's update is kept with \"0\"", async () => {
    vi.useFakeTimers();
    const readOnly = 'Lecture seule : votre rôle ne permet pas de modifier ce workspace.';
    const { cache, fake, ui, found } = await readerCopy();
    const { doc, binding } = await boundWithServerText(cache);
    type(doc, 'lecteur');
    await vi.advanceTimersByTimeAsync(400);
    expect(ui.toastStore.toasts.map((t: any) => t.message)).toEqual([readOnly]);
    expect(found).toEqual(['w1']);
    await vi.advanceTimersByTimeAsync(400);
    expect(writes(fake).map((w: any) => w.headers['x-local-unsynced'])).toEqual(['1', '0']);
    const kept = new Y.Doc();
    Y.applyUpdate(kept, writes(fake)[1].payload);
    expect(kept.getText('u').toString()).toBe('serveur');
    expect(kept.getText('t').toString()).toBe('');
    // Typed once the role is known, nothing more is sent and nothing waits
    // at the end; the user is told why it is not taken, not that it is lost.
    type(doc, 'encore');
    await binding.detach();
    expect(writes(fake)).toHaveLength(2);
    expect(ui.toastStore.toasts.map((t: any) => t.message)).toEqual([readOnly, readOnly]);
  });

  it("a reader's typing in one document reaches another of the page's documents of that target over the same-origin channel: neither copy keeps it as the server's", async () => {
    vi.useFakeTimers();
    const { cache, sync, fake } = await readerCopy();
    // Never connected to a room: the class is only named.
    sync.setContentWebSocket(class {} as unknown as typeof WebSocket);
    // Two documents of one board, as a view rebuilt while the first still lives: the library's channel joins them.
    const docs = [new Y.Doc(), new Y.Doc()];
    const providers = docs.map((doc) => sync.createContentProvider('w1', 'o1', doc));
    const bindings = docs.map((doc, i) => cache.bindContentCache(doc, 'w1', 'o1', providers[i]));
    for (const provider of providers) provider.connectBc();
    type(docs[0], 'lecteur');
    await vi.advanceTimersByTimeAsync(1000);
    expect(docs[1].getText('t').toString()).toBe('lecteur');
    const kept = new Y.Doc();
    for (const write of writes(fake).filter((w: any) => w.headers['x-local-unsynced'] === '0')) Y.applyUpdate(kept, write.payload);
    expect(kept.getText('t').toString()).toBe('');
    for (const binding of bindings) await binding.detach();
    for (const provider of providers) provider.destroy();
  });

  it("the server's update survives a failed write and typing refused twice over", async () => {
    vi.useFakeTimers();
    const readOnly = 'Lecture seule : votre rôle ne permet pas de modifier ce workspace.';
    let release!: () => void;
    const answers: (() => unknown)[] = [
      () => {
        throw 'disque plein';
      },
      () =>
        new Promise((_resolve, reject) => {
          release = () => reject(readOnly);
        })
    ];
    const { cache, fake } = await remote({
      cache_content_update: (_body: unknown, headers: any) => {
        const next = answers.shift();
        if (next) return next();
        if (headers['x-local-unsynced'] === '1') throw readOnly;
        return true;
      }
    });
    let reader = false;
    cache.setContentCacheAccess({ isReadOnly: () => reader, readerFound: () => (reader = true) });
    const { doc, binding } = await boundWithServerText(cache);
    type(doc, 'a');
    await vi.advanceTimersByTimeAsync(400);
    type(doc, 'b');
    await vi.advanceTimersByTimeAsync(400);
    // Typed while the refusal is on its way.
    type(doc, 'c');
    release();
    await vi.advanceTimersByTimeAsync(1200);
    const sent = writes(fake);
    expect(sent.map((w: any) => w.headers['x-local-unsynced'])).toEqual(['1', '1', '1', '0']);
    const kept = new Y.Doc();
    Y.applyUpdate(kept, sent[3].payload);
    expect(kept.getText('u').toString()).toBe('serveur');
    expect(kept.getText('t').toString()).toBe('');
    await binding.detach();
  });

  it('detach waits for the chain and toasts when the last try fails too; sync marks the target', async () => {
    let release!: () => void;
    let refuse = false;
    const { cache, fake, ui } = await remote({
      cache_content_update: () => {
        if (refuse) throw 'disque plein';
        return new Promise<null>((resolve) => (release = () => resolve(null)));
      }
    });
    const doc = new Y.Doc();
    const provider = new FakeProvider();
    const binding = cache.bindContentCache(doc, 'w1', 'o1', provider);
    await binding.hydrated;
    type(doc, 'a');
    provider.emit('sync', true);
    let detached = false;
    const detaching = binding.detach().then(() => (detached = true));
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(detached).toBe(false);
    release();
    await detaching;
    expect(fake.calls.map((c) => c.command).filter((c) => c === 'cache_content_update' || c === 'mark_content_synced')).toEqual(['cache_content_update', 'mark_content_synced']);
    expect(ui.toastStore.toasts).toHaveLength(0);
    expect(cache.liveContentBindingCount()).toBe(0);

    refuse = true;
    const second = cache.bindContentCache(doc, 'w1', 'o1', provider);
    await second.hydrated;
    type(doc, 'b');
    await second.detach();
    expect(ui.toastStore.toasts.map((t) => [t.message, t.type])).toEqual([
      ['disque plein', 'error'],
      ['Des modifications n\'ont pas pu être enregistrées sur ce poste.', 'error']
    ]);
    expect(doc.getText('t').toString()).toBe('ba');
  });

  it('a page hidden or unloading writes at once what waits, a page shown again writes nothing; the page hooks go in once', async () => {
    vi.useFakeTimers();
    const { cache, fake } = await remote();
    // This suite runs without a DOM: the page is two event targets of the test's own.
    const page = new EventTarget();
    const shownPage = Object.assign(new EventTarget(), { visibilityState: 'visible' as DocumentVisibilityState });
    vi.stubGlobal('window', page);
    vi.stubGlobal('document', shownPage);
    const added = vi.spyOn(page, 'addEventListener');
    const doc = new Y.Doc();
    const binding = cache.bindContentCache(doc, 'w1', 'o1', new FakeProvider());
    const other = cache.bindContentCache(new Y.Doc(), 'w1', 'o2', new FakeProvider());
    await binding.hydrated;
    expect(added.mock.calls.filter((call) => call[0] === 'beforeunload')).toHaveLength(1);
    const shown = async (state: DocumentVisibilityState) => {
      shownPage.visibilityState = state;
      shownPage.dispatchEvent(new Event('visibilitychange'));
      await vi.advanceTimersByTimeAsync(10);
    };
    type(doc, 'a');
    await shown('visible');
    expect(writes(fake)).toHaveLength(0);
    await shown('hidden');
    expect(writes(fake)).toHaveLength(1);
    type(doc, 'b');
    page.dispatchEvent(new Event('beforeunload'));
    await vi.advanceTimersByTimeAsync(10);
    expect(writes(fake)).toHaveLength(2);
    await binding.detach();
    await other.detach();
  });

  it('a document takes the stored content once, and only while it is still wanted', async () => {
    const { cache } = await load({});
    const stored = new Y.Doc();
    stored.getText('t').insert(0, 'enregistré');
    const content = { status: 'content' as const, state: Y.encodeStateAsUpdate(stored) };
    const read = vi.fn(async () => content);
    const doc = new Y.Doc();
    await Promise.all([cache.fillFromStoredContent(doc, 'o1', read, () => true), cache.fillFromStoredContent(doc, 'o1', read, () => true)]);
    expect(read).toHaveBeenCalledTimes(1);
    expect(doc.getText('t').toString()).toBe('enregistré');
    const gone = new Y.Doc();
    await cache.fillFromStoredContent(gone, 'o1', read, () => false);
    expect(gone.getText('t').toString()).toBe('');
  });

  it('updates from the server alone are written with "0", also when a refused write of them goes again', async () => {
    vi.useFakeTimers();
    const { fake, doc, provider, binding, accept } = await refusingBinding();
    const peer = new Y.Doc();
    peer.getText('u').insert(0, 'serveur');
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(peer), provider);
    await vi.advanceTimersByTimeAsync(400);
    accept();
    await binding.flush();
    expect(writes(fake).map((c: any) => c.headers['x-local-unsynced'])).toEqual(['0', '0']);
    await binding.detach();
  });

  it('a write waits 400 ms from the first update after the last write, however many came before', async () => {
    vi.useFakeTimers();
    const { cache, fake } = await remote();
    const doc = new Y.Doc();
    const binding = cache.bindContentCache(doc, 'w1', 'o1', new FakeProvider());
    await binding.hydrated;
    for (const text of ['a', 'b', 'c']) {
      type(doc, text);
      await vi.advanceTimersByTimeAsync(100);
    }
    await vi.advanceTimersByTimeAsync(100);
    expect(writes(fake)).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(50);
    type(doc, 'd');
    await vi.advanceTimersByTimeAsync(399);
    expect(writes(fake)).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(writes(fake)).toHaveLength(2);
    await binding.detach();
  });

  it('a provider that loses its sync neither writes nor marks the target; a mark that fails is logged and the writes go on', async () => {
    vi.useFakeTimers();
    const { cache, fake } = await remote({
      mark_content_synced: () => {
        throw 'base verrouillée';
      }
    });
    const doc = new Y.Doc();
    const provider = new FakeProvider();
    const binding = cache.bindContentCache(doc, 'w1', 'o1', provider);
    await binding.hydrated;
    type(doc, 'a');
    provider.emit('sync', false);
    await vi.advanceTimersByTimeAsync(10);
    expect(fake.calls.map((c: any) => c.command).filter((c: string) => c === 'cache_content_update' || c === 'mark_content_synced')).toEqual([]);
    provider.emit('sync', true);
    await vi.advanceTimersByTimeAsync(10);
    expect(console.error).toHaveBeenCalledWith('[cache de contenu]', 'o1:', expect.objectContaining({ message: 'base verrouillée' }));
    type(doc, 'b');
    await binding.flush();
    expect(writes(fake)).toHaveLength(2);
    await binding.detach();
  });
});

describe('content downloader', () => {
  const row = (id: string, over: Partial<{ dirty: boolean; synced_at: number | null; remote_stamp: number; updated_at: number }>) => ({
    id, dirty: false, synced_at: 1, remote_stamp: 5, updated_at: 5, ...over
  });

  it('ranks unsent, never synced, then stale targets, keeping the listed order', async () => {
    const { download } = await load({});
    const ranked = download.rankTargets([
      row('fresh', {}), row('stale', { remote_stamp: 6 }), row('new1', { synced_at: null }), row('dirty', { dirty: true }), row('new2', { synced_at: null })
    ]);
    expect(ranked.map((r) => r.id)).toEqual(['dirty', 'new1', 'new2', 'stale']);
  });

  async function downloader(rows: unknown[], table: Table = {}) {
    const loaded = await load({ list_content_targets: () => rows, reindex_cached_objects: () => null, ...table });
    const started: string[] = [];
    const gates: (() => void)[] = [];
    loaded.download.downloadHooks.syncTarget = (_ws: string, id: string) =>
      new Promise<boolean>((resolve, reject) => {
        started.push(id);
        gates.push(() => (id === 'broken' ? reject(new Error('salle fermée')) : resolve(id !== 'refused')));
      });
    const openAll = async () => {
      for (let i = 0; i < 50 && gates.length > 0; i++) {
        gates.shift()!();
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    };
    return { ...loaded, started, gates, openAll };
  }
  const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

  it('runs three workers over one shared index, each target once, and reindexes what synced', async () => {
    const ids = ['a', 'b', 'refused', 'd', 'e'];
    const { download, started, openAll, fake } = await downloader(ids.map((id) => row(id, { synced_at: null })));
    const run = download.contentDownloader.onSynced('w1', true, false, () => true);
    await tick();
    expect(started).toEqual(['a', 'b', 'refused']);
    await openAll();
    await run;
    expect(started).toEqual(ids);
    expect(fake.calls.find((c) => c.command === 'reindex_cached_objects')!.payload).toEqual({ workspaceId: 'w1', targetIds: ['a', 'b', 'd', 'e'] });
    // One refusal: the sweep is not complete, so the next round tries again.
    expect(download.contentDownloader.hasCompletedSweep('w1')).toBe(false);
  });

  it('makes one further full run of two onSynced calls during a run, and records the sweep', async () => {
    const { download, started, openAll, fake } = await downloader([row('a', { synced_at: null })]);
    const first = download.contentDownloader.onSynced('w1', true, false, () => true);
    await tick();
    download.contentDownloader.onSynced('w1', false, true, () => true);
    download.contentDownloader.onSynced('w1', false, true, () => true);
    await openAll();
    await tick();
    await openAll();
    await first;
    expect(started).toEqual(['a', 'a']);
    expect(fake.calls.filter((c) => c.command === 'list_content_targets')).toHaveLength(2);
    expect(download.contentDownloader.hasCompletedSweep('w1')).toBe(true);
    // With the sweep done, a round that changed nothing starts nothing.
    await download.contentDownloader.onSynced('w1', false, false, () => true);
    expect(fake.calls.filter((c) => c.command === 'list_content_targets')).toHaveLength(2);
  });

  it('a target whose download fails is logged by its id and leaves the sweep to do again; the others go in', async () => {
    const { download, openAll, fake } = await downloader(['a', 'broken', 'c'].map((id) => row(id, { synced_at: null })));
    const run = download.contentDownloader.onSynced('w1', true, false, () => true);
    await tick();
    await openAll();
    await run;
    expect(console.error).toHaveBeenCalledWith('[téléchargement du contenu]', 'broken:', expect.objectContaining({ message: 'salle fermée' }));
    expect(fake.calls.find((c) => c.command === 'reindex_cached_objects')!.payload).toEqual({ workspaceId: 'w1', targetIds: ['a', 'c'] });
    expect(download.contentDownloader.hasCompletedSweep('w1')).toBe(false);
  });

  it('a sweep that finds nothing to fetch, or fetches nothing, reindexes nothing; only the first is complete', async () => {
    for (const [rows, complete] of [[[row('fresh', {})], true], [[row('refused', { synced_at: null })], false]] as const) {
      const { download, openAll, fake } = await downloader([...rows]);
      const run = download.contentDownloader.onSynced('w1', true, false, () => true);
      await tick();
      await openAll();
      await run;
      expect([fake.calls.some((c) => c.command === 'reindex_cached_objects'), download.contentDownloader.hasCompletedSweep('w1')]).toEqual([false, complete]);
    }
  });

  it('a workspace left during a run and opened again before its end keeps its sweep to do: the next round fetches what was skipped', async () => {
    let active = true;
    // The reader comes back while what synced is being indexed.
    const { download, started, openAll } = await downloader(['a', 'b', 'c', 'd'].map((id) => row(id, { synced_at: null })), {
      reindex_cached_objects: () => {
        active = true;
        return null;
      }
    });
    const run = download.contentDownloader.onSynced('w1', true, false, () => active);
    await tick();
    active = false;
    await openAll();
    await run;
    expect([started, download.contentDownloader.hasCompletedSweep('w1')]).toEqual([['a', 'b', 'c'], false]);
    const next = download.contentDownloader.onSynced('w1', false, false, () => true);
    await tick();
    await openAll();
    await next;
    expect(started.slice(3)).toEqual(['a', 'b', 'c', 'd']);
    expect(download.contentDownloader.hasCompletedSweep('w1')).toBe(true);
  });

  it.each([
    ['its own workspace drops it', 'w1', 1],
    ['another workspace leaves it', 'w2', 2]
  ])('a purge during a run with a request waiting: one of %s', async (_label, purged, runs) => {
    const { download, openAll, fake } = await downloader([row('a', { synced_at: null })]);
    const first = download.contentDownloader.onSynced('w1', true, false, () => true);
    await tick();
    download.contentDownloader.onSynced('w1', false, true, () => true);
    download.contentDownloader.reset(purged);
    await openAll();
    await tick();
    await openAll();
    await first;
    expect(fake.calls.filter((c) => c.command === 'list_content_targets')).toHaveLength(runs);
  });

  it('cancels the run of another workspace without marking its sweep; reset and cancel stop runs', async () => {
    const { download, started, openAll } = await downloader([row('a', { synced_at: null }), row('b', { synced_at: null }), row('c', { synced_at: null }), row('d', { synced_at: null })]);
    const runA = download.contentDownloader.onSynced('A', true, false, () => true);
    await tick();
    const runB = download.contentDownloader.onSynced('B', true, false, () => true);
    await tick();
    await openAll();
    await Promise.all([runA, runB]);
    expect(download.contentDownloader.hasCompletedSweep('A')).toBe(false);
    expect(download.contentDownloader.hasCompletedSweep('B')).toBe(true);
    // A took its first three targets, then stopped: "d" was fetched only for B.
    expect(started.filter((id) => id === 'd')).toHaveLength(1);

    download.contentDownloader.reset('B');
    expect(download.contentDownloader.hasCompletedSweep('B')).toBe(false);
    const runC = download.contentDownloader.onSynced('B', false, false, () => true);
    await tick();
    download.contentDownloader.cancel();
    await openAll();
    await runC;
    expect(download.contentDownloader.hasCompletedSweep('B')).toBe(false);
  });
});

describe('content purge', () => {
  class MemoryStorage {
    items = new Map<string, string>();
    getItem(key: string) {
      return this.items.get(key) ?? null;
    }
    setItem(key: string, value: string) {
      this.items.set(key, value);
    }
    removeItem(key: string) {
      this.items.delete(key);
    }
  }

  it.each([
    ['first purge with an editing role', false, null, 'editor', 'clean'],
    ['first purge as a viewer', false, null, 'viewer', 'all'],
    ['viewer → editor', true, 'viewer', 'editor', 'all'],
    ['editor → viewer', true, 'editor', 'viewer', 'dirty'],
    ['editor → admin', true, 'editor', 'admin', null],
    ['unknown → owner', true, null, 'owner', null],
    ['admin → unknown role', true, 'admin', 'guest', 'dirty']
  ] as const)('%s', async (_name, once, previous, next, scope) => {
    const { purge } = await load({});
    expect(purge.purgeScope(once, previous, next)).toBe(scope);
  });

  it.each([
    ['a count', 3, true, '3'],
    ['a count of 0', 0, false, null],
    ['an answer that is not a number', null, true, '?']
  ] as const)('after %s', async (_name, answer, consequences, logged) => {
    const storage = new MemoryStorage();
    vi.stubGlobal('localStorage', storage);
    const { purge, download, fake } = await load({ purge_content_cache: () => answer });
    const evicted: string[] = [];
    purge.setSessionEviction((ws) => evicted.push(ws));
    const reset = vi.spyOn(download.contentDownloader, 'reset');
    await purge.contentPurge.afterRole('w1', null, 'editor');
    expect(fake.calls[0]).toEqual({ command: 'purge_content_cache', payload: { workspaceId: 'w1', scope: 'clean' } });
    expect(storage.getItem('ombrel.contentPurge.v1.w1')).toBe('1');
    expect(purge.contentPurge.epoch('w1')).toBe(consequences ? 1 : 0);
    expect(evicted).toEqual(consequences ? ['w1'] : []);
    expect(reset).toHaveBeenCalledTimes(consequences ? 1 : 0);
    expect(vi.mocked(console.info).mock.calls.filter(([line]) => String(line).includes('purgée'))).toEqual(
      logged === null ? [] : [[`[cache de contenu] w1 : ${logged} cible(s) purgée(s) (clean)`]]
    );
    // The first purge is remembered: the same role again purges nothing.
    await purge.contentPurge.afterRole('w1', 'editor', 'editor');
    expect(fake.calls.filter((c) => c.command === 'purge_content_cache')).toHaveLength(1);
    purge.contentPurge.forget('w1');
    expect(purge.contentPurge.epoch('w1')).toBe(0);
    expect(storage.getItem('ombrel.contentPurge.v1.w1')).toBeNull();
  });

  it.each([
    ['a lowering that drops edits made here', 'editor', 'viewer', 2, true],
    ['a lowering with no edit made here', 'editor', 'viewer', 0, false],
    ['a first role, which drops only what was all sent', null, 'editor', 2, false]
  ] as const)('answers whether it dropped what the user typed: %s', async (_name, previous, next, answer, dropped) => {
    const storage = new MemoryStorage();
    vi.stubGlobal('localStorage', storage);
    if (previous !== null) storage.setItem('ombrel.contentPurge.v1.w1', '1');
    const { purge } = await load({ purge_content_cache: () => answer });
    expect(await purge.contentPurge.afterRole('w1', previous, next)).toBe(dropped);
  });

  it('changes nothing when the purge is refused', async () => {
    const storage = new MemoryStorage();
    vi.stubGlobal('localStorage', storage);
    const { purge } = await load({ purge_content_cache: () => { throw 'Workspace local : son contenu est déjà écrit par le serveur embarqué.'; } });
    expect(await purge.contentPurge.afterRole('w1', 'editor', 'viewer')).toBe(false);
    expect(storage.items.size).toBe(0);
    expect(purge.contentPurge.epoch('w1')).toBe(0);
    expect(console.error).toHaveBeenCalledWith('[cache de contenu] purge impossible :', 'w1', expect.anything());
    expect(purge.canEditRole('owner') && purge.canEditRole('admin') && purge.canEditRole('editor') && !purge.canEditRole('viewer')).toBe(true);
  });
});
