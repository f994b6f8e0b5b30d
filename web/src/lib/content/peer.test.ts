// Live sync against real peers on 127.0.0.1: the y-websocket Node server as
// the room, and a bare `ws` server that refuses with the close codes. Every
// server listens on a free port, every wait is bounded, and everything is
// closed after the suite.

import { createServer, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import WebSocket, { WebSocketServer } from 'ws';
import * as Y from 'yjs';
import { getYDoc, setupWSConnection } from '@y/websocket-server/utils';
import type { WebsocketProvider } from 'y-websocket';
import { encodeAwarenessUpdate, removeAwarenessStates } from 'y-protocols/awareness';

type WebsocketProviderLike = { disconnect(): void; destroy(): void };
type Started = { port: number; close(): Promise<void>; requests: { url: string; protocol: string | undefined }[] };

function listen(onConnection: (socket: WebSocket, req: IncomingMessage) => void): Promise<Started> {
  const server: Server = createServer((_req, res) => res.end('ok'));
  const wss = new WebSocketServer({ noServer: true });
  const requests: Started['requests'] = [];
  server.on('upgrade', (req, socket, head) => {
    requests.push({ url: req.url ?? '', protocol: req.headers['sec-websocket-protocol'] });
    wss.handleUpgrade(req, socket, head, (ws) => onConnection(ws, req));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({
        port: (server.address() as AddressInfo).port,
        requests,
        close: () =>
          new Promise<void>((done) => {
            for (const client of wss.clients) client.terminate();
            wss.close();
            server.close(() => done());
          })
      });
    });
  });
}

async function waitFor(test: () => boolean, what: string, limitMs = 10_000): Promise<void> {
  const start = Date.now();
  while (!test()) {
    if (Date.now() - start > limitMs) throw new Error(`délai dépassé : ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

let received = 0;
/** The document updates each client sent, by room address: a sync message (0) of sub-type update (2). */
const sentUpdates = new Map<string, number>();
/** The `ws` client, counting the bytes each connection receives and the updates it sends. */
class CountingSocket extends WebSocket {
  constructor(url: string, protocols?: string | string[]) {
    super(url, protocols);
    this.on('message', (data: Buffer) => (received += data.byteLength));
  }
  override send(data: Parameters<WebSocket['send']>[0], ...rest: unknown[]): void {
    const bytes = data instanceof Uint8Array ? data : new Uint8Array(data as ArrayBuffer);
    if (bytes[0] === 0 && bytes[1] === 2) sentUpdates.set(this.url, (sentUpdates.get(this.url) ?? 0) + 1);
    (super.send as (...args: unknown[]) => void)(data, ...rest);
  }
}

let room: Started;
const cleanups: (() => void)[] = [];

async function setup(port: number, cached: Uint8Array | null = null) {
  vi.resetModules();
  const bridge = await import('../api/bridge');
  const fake = bridge.tableTransport({
    local_sync_secret: () => 'secret-local',
    local_server_status: () => ({ url: 'ws://localhost:3001', state: 'listening', error: '' }),
    get_profile: () => ({ id: 'p-1' }),
    app_list_workspaces: () => [{ id: 'w1', name: 'A', db_path: '', server_url: `ws://127.0.0.1:${port}/`, auth_token: 'jeton', last_opened: 0, position: 0 }],
    read_cached_content: () => (cached ? [2, ...cached] : [0]),
    cache_content_update: () => null,
    mark_content_synced: () => null
  });
  bridge.setTransport(fake);
  const sync = await import('./sync');
  const cache = await import('./cache');
  sync.setContentWebSocket(CountingSocket as unknown as typeof globalThis.WebSocket);
  await sync.configureContentSync('w1');
  return { fake, sync, cache };
}

function open(sync: Awaited<ReturnType<typeof setup>>['sync'], target: string) {
  const doc = new Y.Doc();
  const provider = sync.createContentProvider('w1', target, doc);
  cleanups.push(() => {
    provider.destroy();
    doc.destroy();
  });
  return { doc, provider };
}

/** One entry of an awareness message: whose state, at which clock, and the state (null: gone). */
type AwarenessEntry = { client: number; clock: number; state: unknown };
/** The awareness entries the room received, one list per connection, in order. */
const awarenessSent: AwarenessEntry[][] = [];

/** A byte array as the protocol frames it: its length first. */
const encodeVarUint8Array = (bytes: Uint8Array): Uint8Array => {
  const length: number[] = [];
  let rest = bytes.length;
  for (; rest >= 0x80; rest = Math.floor(rest / 0x80)) length.push((rest & 0x7f) | 0x80);
  return new Uint8Array([...length, rest, ...bytes]);
};

/** Reads an awareness message (1), its update and the entries it holds. */
function awarenessEntries(bytes: Uint8Array): AwarenessEntry[] | null {
  let at = 0;
  const varUint = () => {
    let value = 0;
    for (let shift = 0; ; shift += 7) {
      const byte = bytes[at++];
      value += (byte & 0x7f) * 2 ** shift;
      if (byte < 0x80) return value;
    }
  };
  if (varUint() !== 1) return null;
  varUint();
  const entries: AwarenessEntry[] = [];
  for (let count = varUint(); count > 0; count -= 1) {
    const client = varUint();
    const clock = varUint();
    const length = varUint();
    entries.push({ client, clock, state: JSON.parse(new TextDecoder().decode(bytes.subarray(at, at + length))) });
    at += length;
  }
  return entries;
}

beforeAll(async () => {
  room = await listen((socket, req) => {
    const sent: AwarenessEntry[] = [];
    awarenessSent.push(sent);
    socket.on('message', (data: Buffer) => sent.push(...(awarenessEntries(new Uint8Array(data)) ?? [])));
    setupWSConnection(socket, req, { gc: true });
  });
});
afterEach(() => {
  for (const cleanup of cleanups.splice(0)) cleanup();
});
afterAll(async () => {
  await room.close();
});

describe('live sync through the y-websocket server', () => {
  it('makes two documents converge, with the room address, query and subprotocols of the workspace', async () => {
    const { sync } = await setup(room.port);
    const a = open(sync, 'o-converge');
    const b = open(sync, 'o-converge');
    a.doc.getXmlFragment('default').insert(0, [new Y.XmlText('de A')]);
    a.provider.connect();
    b.provider.connect();
    await waitFor(() => b.doc.getXmlFragment('default').toString() === 'de A', 'B reçoit A');
    b.doc.getXmlFragment('default').insert(0, [new Y.XmlText('de B ')]);
    await waitFor(() => a.doc.getXmlFragment('default').length === 2, 'A reçoit B');
    expect(a.doc.getXmlFragment('default').toString()).toBe(b.doc.getXmlFragment('default').toString());
    // The server's own copy holds both edits: they travelled through it (and
    // not only over the same-origin broadcast channel the library keeps on).
    const server = getYDoc('sync/w1/o-converge');
    await waitFor(() => a.provider.synced && b.provider.synced && server.getXmlFragment('default').length === 2, 'le serveur a les deux');
    expect(server.getXmlFragment('default').toString()).toBe(a.doc.getXmlFragment('default').toString());
    const request = room.requests.at(-1)!;
    expect(request.url).toBe('/sync/w1/o-converge?pv=12&uid=p-1');
    expect(request.protocol?.split(/,\s*/)).toEqual(['ombrel-auth', 'jeton']);
  });

  it('receives only what the cache lacked when the cached state is applied before connecting', async () => {
    const source = new Y.Doc();
    const text = source.getText('t');
    for (let i = 0; i < 200; i++) text.insert(text.length, `ligne ${i} d'un long document déjà en cache. `);
    const cachedState = Y.encodeStateAsUpdate(source);
    text.insert(text.length, 'ajout du serveur');
    const seed = getYDoc('sync/w1/o-cache');
    Y.applyUpdate(seed, Y.encodeStateAsUpdate(source));

    const measure = async (cached: Uint8Array | null) => {
      const { sync, cache } = await setup(room.port, cached);
      const { doc, provider } = open(sync, 'o-cache');
      const binding = cache.bindContentCache(doc, 'w1', 'o-cache', provider);
      expect(await binding.hydrated).toBe(cached ? 'content' : 'missing');
      received = 0;
      provider.connect();
      await waitFor(() => provider.synced, 'première synchronisation');
      expect(doc.getText('t').toString()).toBe(text.toString());
      await binding.detach();
      return received;
    };
    const withoutCache = await measure(null);
    const withCache = await measure(cachedState);
    expect(withoutCache).toBeGreaterThan(cachedState.byteLength);
    expect(withCache).toBeLessThan(200);
    console.info(`[pair réel] octets reçus : ${withoutCache} sans cache, ${withCache} avec cache (état en cache ${cachedState.byteLength})`);
  });
});

describe('what one document sends while it is typed into quickly', () => {
  const roomUrl = (target: string) => `ws://127.0.0.1:${room.port}/sync/w1/${target}?pv=12&uid=p-1`;
  /** Types the text key by key, one transaction each, as the editor's binding writes it. */
  const type = (doc: Y.Doc, text: string) => {
    const line = doc.getText('t');
    for (const key of text) line.insert(line.length, key);
  };

  it.each([
    ['left open', (_: WebsocketProviderLike) => {}],
    ['disconnected at once', (provider: WebsocketProviderLike) => provider.disconnect()],
    ['destroyed at once', (provider: WebsocketProviderLike) => provider.destroy()]
  ] as const)('keys typed in one go leave as one message, the last key included, when the provider is %s', async (_name, after) => {
    const target = `o-rafale-${_name.split(' ')[0]}`;
    const { sync } = await setup(room.port);
    const a = open(sync, target);
    const b = open(sync, target);
    a.provider.connect();
    b.provider.connect();
    await waitFor(() => a.provider.synced && b.provider.synced, 'les deux synchronisés');
    sentUpdates.clear();
    const typed = 'quarante touches tapées très vite, sans pause.';
    type(a.doc, typed);
    after(a.provider);
    const server = getYDoc(`sync/w1/${target}`);
    await waitFor(() => server.getText('t').toString() === typed, 'le serveur a tout reçu');
    if (_name === 'left open') await waitFor(() => b.doc.getText('t').toString() === typed, "l'autre pair a tout reçu");
    expect(sentUpdates.get(roomUrl(target))).toBe(1);
    // What arrived from the room is not sent back to it.
    expect(sentUpdates.size).toBe(1);
  });

  it('keeps the order of bursts: a later deletion and insertion land on what the earlier burst typed', async () => {
    const { sync } = await setup(room.port);
    const a = open(sync, 'o-ordre');
    const b = open(sync, 'o-ordre');
    a.provider.connect();
    b.provider.connect();
    await waitFor(() => a.provider.synced && b.provider.synced, 'les deux synchronisés');
    sentUpdates.clear();
    type(a.doc, 'premier jet');
    await waitFor(() => b.doc.getText('t').toString() === 'premier jet', 'le premier jet arrive');
    a.doc.getText('t').delete(0, 'premier '.length);
    type(a.doc, ', repris');
    a.doc.getText('t').insert(0, 'Le ');
    await waitFor(() => b.doc.getText('t').toString() === 'Le jet, repris', 'la reprise arrive');
    expect(sentUpdates.get(roomUrl('o-ordre'))).toBe(2);
    expect(Y.encodeStateVector(b.doc)).toEqual(Y.encodeStateVector(a.doc));
  });
});

describe("the room's own updates", () => {
  it.each([
    ['the provider alone listens to the updates', false],
    ['another listener hears them too', true]
  ])("%s: what the room sends is encoded again only for another listener, and what is written meanwhile or after still reaches the room", async (_label, otherListener) => {
    const target = `o-encode-${otherListener}`;
    const seed = getYDoc(`sync/w1/${target}`);
    seed.transact(() => {
      for (let i = 0; i < 50; i++) seed.getMap('m').set(`k${i}`, i);
    });
    const { sync } = await setup(room.port);
    const { doc, provider } = open(sync, target);
    const heard: unknown[] = [];
    if (otherListener) doc.on('update', (_update: Uint8Array, origin: unknown) => heard.push(origin));
    const emitted: unknown[] = [];
    const emit = doc.emit.bind(doc);
    vi.spyOn(doc, 'emit').mockImplementation((name, args) => {
      if (name === 'update') emitted.push(args[1]);
      return emit(name, args);
    });
    // A change made here while the room's state is observed: its own transaction, sent as usual.
    doc.getMap('m').observe((event) => {
      if (event.transaction.origin === provider && !doc.getMap('m').has('vu')) doc.getMap('m').set('vu', true);
    });
    provider.connect();
    await waitFor(() => seed.getMap('m').get('vu') === true, 'le serveur reçoit ce qui est écrit pendant la réception');
    expect(doc.getMap('m').size).toBe(51);
    doc.getMap('m').set('après', 1);
    await waitFor(() => seed.getMap('m').get('après') === 1, "le serveur reçoit ce qui est écrit ensuite");
    // Another peer's change, through the room.
    seed.getMap('m').set('pair', 2);
    await waitFor(() => doc.getMap('m').get('pair') === 2, 'le document reçoit le changement du pair');
    doc.getMap('m').set('enfin', 3);
    await waitFor(() => seed.getMap('m').get('enfin') === 3, 'le serveur reçoit ce qui est écrit après le pair');
    const fromRoom = emitted.filter((origin) => origin === provider).length;
    if (otherListener) {
      expect(fromRoom).toBeGreaterThan(0);
      expect(heard.filter((origin) => origin === provider).length).toBe(fromRoom);
    } else expect(fromRoom).toBe(0);
    expect(emitted.filter((origin) => origin !== provider).length).toBe(3);
  });
});

describe('what the peers of a page say of their carets', () => {
  // As in the desktop window: no same-origin channel, everything goes through the room.
  beforeEach(() => vi.stubGlobal('location', { protocol: 'ombrel:' }));
  afterEach(() => vi.unstubAllGlobals());
  const caret = (at: number) => ({ anchor: at, head: at });
  const peersOf = (provider: WebsocketProvider) => [...provider.awareness.getStates().keys()].sort();

  it.each([
    ['disconnects', (provider: WebsocketProviderLike) => provider.disconnect()],
    ['is destroyed', (provider: WebsocketProviderLike) => provider.destroy()]
  ] as const)(
    "the room hears each caret move once, from its typist alone; every peer sees the last one, and a peer that %s is gone for the others",
    async (_name, leave) => {
      const target = `o-carets-${_name.split(' ').at(-1)}`;
      const { sync } = await setup(room.port);
      const [a, b, c] = [open(sync, target), open(sync, target), open(sync, target)];
      const ids = [a, b, c].map(({ doc }) => doc.clientID).sort();
      for (const { provider } of [a, b, c]) {
        provider.awareness.setLocalStateField('user', { name: `pair ${provider.doc.clientID}` });
        provider.connect();
      }
      await waitFor(() => [a, b, c].every(({ provider }) => provider.synced && peersOf(provider).join() === ids.join()), 'chacun voit les trois');
      const sentBefore = awarenessSent.map((sent) => sent.length);
      const moves = 30;
      for (let at = 1; at <= moves; at += 1) a.provider.awareness.setLocalStateField('cursor', caret(at));
      const lastSeen = (provider: WebsocketProvider) =>
        JSON.stringify((provider.awareness.getStates().get(a.doc.clientID) as { cursor?: unknown } | undefined)?.cursor);
      await waitFor(() => [b, c].every(({ provider }) => lastSeen(provider) === JSON.stringify(caret(moves))), 'le dernier curseur arrive');
      // A move of each listener's own, seen by the typist: every connection's
      // earlier messages have reached the room by then.
      b.provider.awareness.setLocalStateField('cursor', caret(0));
      c.provider.awareness.setLocalStateField('cursor', caret(0));
      await waitFor(() => [b, c].every(({ doc }) => JSON.stringify((a.provider.awareness.getStates().get(doc.clientID) as { cursor?: unknown }).cursor) === JSON.stringify(caret(0))), 'le typiste voit les autres');
      const heard = awarenessSent.flatMap((sent, connection) => sent.slice(sentBefore[connection] ?? 0));
      expect(heard.filter((entry) => entry.client === a.doc.clientID)).toHaveLength(moves);
      expect(heard.filter((entry) => entry.client !== a.doc.clientID)).toHaveLength(2);
      // Each connection first says its own peer's state, and since then it
      // has said nothing of anyone else's.
      const connectionOf = (id: number) => awarenessSent.find((sent) => sent[0]?.client === id)!;
      for (const id of ids) expect(connectionOf(id).filter((entry) => entry.client !== id)).toEqual([]);

      leave(c.provider);
      const rest = ids.filter((id) => id !== c.doc.clientID).join();
      await waitFor(() => [a, b].every(({ provider }) => peersOf(provider).join() === rest), 'le pair parti disparaît chez les autres');
      expect(connectionOf(c.doc.clientID).at(-1)).toMatchObject({ client: c.doc.clientID, state: null });
    }
  );

  it('sends again the state of this copy that another peer took away', async () => {
    const { sync } = await setup(room.port);
    const a = open(sync, 'o-carets-repris');
    const b = open(sync, 'o-carets-repris');
    a.provider.awareness.setLocalStateField('cursor', caret(4));
    a.provider.connect();
    b.provider.connect();
    await waitFor(() => peersOf(b.provider).includes(a.doc.clientID), 'B voit A');
    // An older peer's time-out sends a's state as gone, at a's clock.
    const clock = b.provider.awareness.meta.get(a.doc.clientID)!.clock;
    removeAwarenessStates(b.provider.awareness, [a.doc.clientID], 'timeout');
    const goneMessage = new Uint8Array([1, ...encodeVarUint8Array(encodeAwarenessUpdate(b.provider.awareness, [a.doc.clientID]))]);
    expect(awarenessEntries(goneMessage)).toEqual([{ client: a.doc.clientID, clock, state: null }]);
    b.provider.ws!.send(goneMessage);
    await waitFor(() => peersOf(b.provider).includes(a.doc.clientID), 'A se fait revoir');
    expect(a.provider.awareness.meta.get(a.doc.clientID)!.clock).toBe(clock + 1);
  });
});

describe('tabs of one page in a browser', () => {
  it('share their typing over the same-origin channel while the room cannot be reached', async () => {
    const closed = await listen(() => {});
    const port = closed.port;
    await closed.close();
    // Each tab has its own modules, as two pages of one origin do.
    const first = await setup(port);
    const a = open(first.sync, 'o-tabs');
    const second = await setup(port);
    const b = open(second.sync, 'o-tabs');
    a.provider.connect();
    b.provider.connect();
    a.doc.getXmlFragment('default').insert(0, [new Y.XmlText('tapé hors ligne')]);
    await waitFor(() => b.doc.getXmlFragment('default').toString() === 'tapé hors ligne', "l'autre onglet reçoit la frappe");
    b.doc.getXmlFragment('default').insert(0, [new Y.XmlText('et en retour ')]);
    await waitFor(() => a.doc.getXmlFragment('default').length === 2, 'le premier onglet reçoit la réponse');
    expect(a.provider.wsconnected || b.provider.wsconnected).toBe(false);
  });
});

describe('refusals of the server', () => {
  // As the server answers a reader: its state first, then each edit of
  // this copy that would change the room refused in words, never applied.
  it("an edit the room refuses after its sync is marked unsent again, and the reader found and told once", async () => {
    const refusal = [2, 0, 9, ...new TextEncoder().encode('read-only')];
    const readerRoom = await listen((socket) => {
      socket.send(new Uint8Array([0, 0, 1, 0]));
      socket.on('message', (data: Buffer) => {
        const bytes = new Uint8Array(data);
        if (bytes[0] !== 0) return;
        if (bytes[1] === 0) socket.send(new Uint8Array([0, 1, 2, 0, 0]));
        else if (bytes.length > 5) socket.send(new Uint8Array(refusal));
      });
    });
    try {
      const away = new Y.Doc();
      away.getText('t').insert(0, 'fait hors ligne');
      const { fake, sync, cache } = await setup(readerRoom.port, Y.encodeStateAsUpdate(away));
      const found: string[] = [];
      let told = 0;
      let rebuilt = 0;
      cache.setContentCacheAccess({ readerFound: (id) => found.push(id), tellReadOnly: () => (told += 1), rebuild: () => (rebuilt += 1) });
      const { doc, provider } = open(sync, 'o-lecteur');
      const binding = cache.bindContentCache(doc, 'w1', 'o-lecteur', provider);
      expect(await binding.hydrated).toBe('content');
      provider.connect();
      await waitFor(() => found.length > 0 && told > 0, 'le refus');
      const asked = fake.calls.filter((call) => call.command === 'mark_content_synced' || call.command === 'cache_content_update');
      // The room's sync marked the copy sent; the refusal that follows marks it unsent again.
      expect(asked.map((call) => call.command)).toEqual(['mark_content_synced', 'cache_content_update']);
      const unsent = asked[1] as unknown as { payload: Uint8Array; headers: Record<string, string> };
      expect(unsent.headers['x-local-unsynced']).toBe('1');
      const kept = new Y.Doc();
      Y.applyUpdate(kept, unsent.payload);
      expect(kept.getText('t').toString()).toBe('fait hors ligne');
      // Built anew by the purge only, when it drops something.
      expect([found, told, rebuilt]).toEqual([['w1'], 1, 0]);
      await binding.detach();
    } finally {
      await readerRoom.close();
    }
  });

  it.each([
    [4002, 'client trop ancien : mettre à jour Ombrel', 'outdated'],
    [4003, 'access revoked', 'revoked']
  ] as const)('close %i stops reconnecting and calls its mark', async (code, reason, mark) => {
    let connections = 0;
    const refusing = await listen((socket) => {
      connections += 1;
      socket.close(code, reason);
    });
    try {
      const { sync } = await setup(refusing.port);
      const { provider } = open(sync, 'o-refus');
      const marks: string[] = [];
      sync.onClientOutdatedClose(provider, () => marks.push('outdated'));
      sync.onAccessRevokedClose(provider, () => marks.push('revoked'));
      provider.connect();
      await waitFor(() => marks.length > 0, 'marque');
      expect(marks).toEqual([mark]);
      expect(provider.shouldConnect).toBe(false);
      // The library's first retry would come after 200 ms.
      await new Promise((resolve) => setTimeout(resolve, 600));
      expect(connections).toBe(1);
    } finally {
      await refusing.close();
    }
  });
});
