import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import type { MetadataSyncResult } from '../api/connection';
import type { UnsentChanges } from './sync-state.svelte';

type Handler = (payload: any) => unknown;

const result = (over: Partial<MetadataSyncResult> = {}): MetadataSyncResult => ({
  synced: true,
  changed: false,
  role: null,
  applied_entity_count: 0,
  blocked: null,
  required: null,
  ...over
});

function memoryStorage(failing = false) {
  const items = new Map<string, string>();
  return {
    items,
    getItem: (key: string) => {
      if (failing) throw new Error('stockage indisponible');
      return items.get(key) ?? null;
    },
    setItem: (key: string, value: string) => {
      if (failing) throw new Error('quota');
      items.set(key, value);
    },
    removeItem: (key: string) => {
      if (failing) throw new Error('quota');
      items.delete(key);
    }
  };
}

type StillActive = () => boolean;
async function setup(
  table: Record<string, Handler>,
  options: {
    remote?: string[];
    active?: string;
    failingStorage?: boolean;
    downloads?: StillActive[];
    downloadFails?: boolean;
    // Whether the purge after a role change drops edits made on the copy.
    purgeDrops?: boolean;
  } = {}
) {
  vi.resetModules();
  const bridge = await import('../api/bridge');
  const fake = bridge.tableTransport(table);
  bridge.setTransport(fake);
  const mod = await import('./sync-state.svelte');
  const clockModule = await import('./clock');
  const log: string[] = [];
  const toasts: string[] = [];
  const remote = new Set(options.remote ?? ['w1']);
  const state = { active: options.active ?? 'w1' };
  const storage = memoryStorage(options.failingStorage);
  const sync = mod.createRemoteWorkspaceSync({
    isRemote: (id) => remote.has(id),
    identity: () => ({ username: 'ana', displayName: 'Ana', email: 'ana@x.fr' }),
    activeId: () => state.active,
    refresh: async (id) => void log.push(`refresh ${id}`),
    purge: {
      afterRole: async (id, previous, next) => {
        log.push(`purge ${id} ${previous} → ${next}`);
        return options.purgeDrops === true;
      },
      forget: (id) => void log.push(`forget ${id}`)
    },
    downloader: {
      onSynced: async (id, first, changed, stillActive) => {
        log.push(`download ${id} first=${first} changed=${changed}`);
        options.downloads?.push(stillActive);
        if (options.downloadFails) throw new Error('disque plein');
      }
    },
    storage: () => storage,
    clock: clockModule.systemClock,
    toast: (message) => void toasts.push(message)
  });
  const rounds = () => fake.calls.filter((call) => call.command === 'sync_workspace_metadata');
  return { fake, mod, sync, log, toasts, storage, state, rounds };
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'debug').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

type RoundCase = {
  name: string;
  workspace?: string;
  before?: (sync: any) => void;
  reply?: () => unknown;
  force?: boolean;
  resolves: 'null' | 'result';
  calls: number;
  status: string | undefined;
  readOnly?: boolean;
  log?: string[];
  unsent?: UnsentChanges | null;
};

const roundCases: RoundCase[] = [
  { name: 'local workspace: nothing sent', workspace: 'local', resolves: 'null', calls: 0, status: undefined, readOnly: false },
  { name: 'empty id', workspace: '', resolves: 'null', calls: 0, status: undefined },
  {
    name: '"401" in the failure → unauthorized',
    reply: () => {
      throw '401 : token invalide ou révoqué';
    },
    resolves: 'null', calls: 1, status: 'unauthorized'
  },
  {
    name: 'the refusal of the token after a space → unauthorized',
    reply: () => {
      throw ' 401 : token invalide ou révoqué';
    },
    resolves: 'null', calls: 1, status: 'unauthorized'
  },
  {
    // Ids, paths and ports hold "401" too: only the token's refusal says the token is refused.
    name: 'a failure whose workspace id holds "401" → offline',
    reply: () => {
      throw 'workspace inconnu dans app.db : 3f2a401b-7c1d-4e8a-9b0f-1d2e3f4a5b6c';
    },
    resolves: 'null', calls: 1, status: 'offline'
  },
  {
    name: 'unreachable server → offline',
    reply: () => {
      throw 'Serveur injoignable : connexion refusée';
    },
    resolves: 'null', calls: 1, status: 'offline'
  },
  { name: 'not synchronised, not blocked → offline', reply: () => result({ synced: false }), resolves: 'result', calls: 1, status: 'offline' },
  { name: 'blocked access_revoked → revoked', reply: () => result({ synced: false, blocked: 'access_revoked' }), resolves: 'result', calls: 1, status: 'revoked', readOnly: true },
  {
    name: 'blocked access_revoked with changes waiting → revoked, nothing counted as waiting',
    reply: () => result({ synced: false, blocked: 'access_revoked', unsent: 2, waiting: 'server' }),
    resolves: 'result', calls: 1, status: 'revoked', unsent: null
  },
  {
    name: 'no change counted, whatever the reason given → connected, nothing waiting',
    reply: () => result({ unsent: 0, waiting: 'server' }),
    resolves: 'result', calls: 1, status: 'connected', unsent: null
  },
  { name: 'changes waiting for the server → pending', reply: () => result({ unsent: 2, waiting: 'server' }), resolves: 'result', calls: 1, status: 'pending', unsent: { count: 2, reason: 'server', unreached: false } },
  { name: 'blocked client_outdated', reply: () => result({ synced: false, blocked: 'client_outdated' }), resolves: 'result', calls: 1, status: 'outdated_client' },
  { name: 'a workspace the server does not hold now → unknown_workspace', reply: () => result({ synced: false, workspace_unknown: true }), resolves: 'result', calls: 1, status: 'unknown_workspace' },
  {
    name: 'changes waiting on a workspace the server does not hold → still unknown_workspace',
    reply: () => result({ synced: false, workspace_unknown: true, unsent: 2, waiting: 'server' }),
    resolves: 'result', calls: 1, status: 'unknown_workspace'
  },
  {
    name: 'unchanged round: connected, its role taken, stores not read again',
    reply: () => result({ role: 'owner' }),
    resolves: 'result', calls: 1, status: 'connected', readOnly: false,
    log: ['purge w1 null → owner', 'download w1 first=true changed=false']
  },
  {
    name: 'changed round with "viewer": stored, read-only, purge then refresh',
    reply: () => result({ changed: true, role: 'viewer', applied_entity_count: 3 }),
    resolves: 'result', calls: 1, status: 'connected', readOnly: true,
    log: ['purge w1 null → viewer', 'refresh w1', 'download w1 first=true changed=true']
  },
  {
    name: 'changed round with "editor": may edit',
    reply: () => result({ changed: true, role: 'editor' }),
    resolves: 'result', calls: 1, status: 'connected', readOnly: false,
    log: ['purge w1 null → editor', 'refresh w1', 'download w1 first=true changed=true']
  },
  {
    name: 'outdated_server, not forced: nothing sent',
    before: (sync) => sync.markOutdated('w1', 'server_outdated'),
    reply: () => result(), resolves: 'null', calls: 0, status: 'outdated_server'
  },
  {
    name: 'outdated_server, forced and failing: status kept',
    before: (sync) => sync.markOutdated('w1', 'server_outdated'),
    reply: () => {
      throw 'Serveur injoignable';
    },
    force: true, resolves: 'null', calls: 1, status: 'outdated_server'
  },
  {
    name: 'outdated_server, forced and succeeding: its own outcome',
    before: (sync) => sync.markOutdated('w1', 'server_outdated'),
    reply: () => result(), force: true, resolves: 'result', calls: 1, status: 'connected'
  },
  {
    name: 'revoked: no round, forced or not',
    before: (sync) => sync.markRevoked('w1'),
    reply: () => result(), force: true, resolves: 'null', calls: 0, status: 'revoked', readOnly: true
  },
  {
    name: 'outdated_client from a closed room: no round',
    before: (sync) => sync.markOutdated('w1', 'client_outdated'),
    reply: () => result(), force: true, resolves: 'null', calls: 0, status: 'outdated_client'
  }
];

describe('a server found unreachable', () => {
  it.each([
    ['no answer', () => { throw 'Serveur injoignable : connexion refusée'; }, true],
    ['not synchronised', () => result({ synced: false }), true],
    ['changes waiting, the server not reached', () => result({ synced: false, unsent: 2, waiting: 'server', unreached: true }), true],
    ['changes waiting for the server', () => result({ unsent: 2, waiting: 'server' }), false],
    ['synchronised', () => result(), false],
    ['a workspace the server does not hold', () => result({ synced: false, workspace_unknown: true }), false]
  ] as const)('after a round with %s: %s', async (_name, reply, unreachable) => {
    const { sync } = await setup({ sync_workspace_metadata: reply });
    expect(sync.unreachable('w1')).toBe(false);
    await sync.sync('w1');
    expect(sync.unreachable('w1')).toBe(unreachable);
  });
});

describe('sync round', () => {
  it.each(roundCases.map((c) => [c.name, c] as const))('%s', async (_name, c) => {
    const { sync, rounds, log } = await setup({ sync_workspace_metadata: c.reply ?? (() => result()) });
    c.before?.(sync);
    const workspace = c.workspace ?? 'w1';
    const answer = await sync.sync(workspace, { force: c.force });
    if (c.resolves === 'null') expect(answer).toBeNull();
    else expect(answer).not.toBeNull();
    expect(rounds()).toHaveLength(c.calls);
    expect(sync.status(workspace)).toBe(c.status);
    if (c.readOnly !== undefined) expect(sync.isReadOnly(workspace)).toBe(c.readOnly);
    if (c.log) expect(log).toEqual(c.log);
    if (c.unsent !== undefined) expect(sync.unsent(workspace)).toEqual(c.unsent);
  });

  it('what waits follows each round: its count, its reason, whether the server was reached, then nothing', async () => {
    const replies = [
      result({ unsent: 2, waiting: 'server' }),
      result({ unsent: 3, waiting: 'server' }),
      result({ unsent: 3, waiting: 'viewer' }),
      result({ unsent: 3, waiting: 'viewer', unreached: true }),
      result()
    ];
    const { sync } = await setup({ sync_workspace_metadata: () => replies.shift() });
    const seen: (UnsentChanges | null)[] = [];
    for (let round = 0; round < 5; round++) {
      await sync.sync('w1');
      seen.push(sync.unsent('w1'));
    }
    expect(seen).toEqual([
      { count: 2, reason: 'server', unreached: false },
      { count: 3, reason: 'server', unreached: false },
      { count: 3, reason: 'viewer', unreached: false },
      { count: 3, reason: 'viewer', unreached: true },
      null
    ]);
  });

  it.each<[string, Record<string, Handler>, { downloadFails?: boolean }, string]>([
    ['a round that fails', { sync_workspace_metadata: () => Promise.reject('Serveur injoignable') }, {}, '[sync métadonnées]'],
    ['a download that fails after a round', { sync_workspace_metadata: () => result() }, { downloadFails: true }, '[téléchargement du contenu]']
  ])('%s is written to the log under its prefix, naming the workspace', async (_name, table, options, prefix) => {
    const { sync } = await setup(table, options);
    await sync.sync('w1');
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(vi.mocked(console.error).mock.calls.map((call) => call.slice(0, 2))).toEqual([[prefix, 'w1']]);
  });

  it.each([
    ['editor', 'editor'],
    [null, 'complet']
  ])('writes its debug line in French, naming the role %s', async (role, shown) => {
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => {});
    const { sync } = await setup({ sync_workspace_metadata: () => result({ changed: true, role, applied_entity_count: 2 }) });
    await sync.sync('w1');
    expect(debug.mock.calls.map((call) => call[0])).toContain(`[sync métadonnées] w1 : 2 entités (rôle : ${shown})`);
  });

  it.each([
    [
      'trashed meanwhile',
      "Vos modifications de « Compte rendu » n'ont pas été appliquées : l'objet avait été mis à la corbeille entre-temps par un autre membre."
    ],
    [
      'its Type deleted meanwhile',
      "Vos modifications du Type « Fiche » n'ont pas été appliquées : le Type avait été supprimé entre-temps par un autre membre."
    ],
    [
      'its chantier deleted meanwhile',
      "Vos modifications du chantier « Refonte » n'ont pas été appliquées : le chantier avait été supprimé entre-temps par un autre membre."
    ],
    [
      'a restore the server could not make',
      "La restauration de « Compte rendu » n'a pas été appliquée : le serveur n'a pas pu remettre l'objet en place depuis sa corbeille, où il reste."
    ]
  ])('tells each change a round set aside once, in its own words, and nothing on the next round: %s', async (_why, setAside) => {
    let round = 0;
    const { sync, toasts } = await setup({
      sync_workspace_metadata: () => (++round === 1 ? result({ refused: [setAside] }) : result())
    });
    await sync.sync('w1');
    await sync.sync('w1');
    expect(toasts).toEqual([setAside]);
    expect(sync.status('w1')).toBe('connected');
  });

  it.each([
    ['edits typed here dropped in the open workspace', true, 'w1', ['Lecture seule : votre rôle ne permet pas de modifier ce workspace.']],
    ['edits dropped in a workspace not open', true, 'w2', []],
    ['nothing of this copy dropped', false, 'w1', []]
  ])('a lowering to reader tells why only where it took what the user typed: %s', async (_what, purgeDrops, active, told) => {
    let round = 0;
    const { sync, toasts } = await setup(
      { sync_workspace_metadata: () => result({ changed: true, role: ++round === 1 ? 'editor' : 'viewer' }) },
      { purgeDrops, active, remote: ['w1', 'w2'] }
    );
    await sync.sync('w1');
    expect(toasts).toEqual([]);
    await sync.sync('w1');
    expect(toasts).toEqual(told);
  });

  it('takes a reader’s role the copy found as a round’s, its purge and its sentence once, and the next round purges nothing again', async () => {
    let round = 0;
    const { sync, log, toasts } = await setup(
      { sync_workspace_metadata: () => result({ changed: ++round === 1, role: round === 1 ? 'editor' : 'viewer' }) },
      { purgeDrops: true }
    );
    await sync.sync('w1');
    await sync.takeRole('w1', 'viewer');
    await sync.sync('w1');
    expect(log.filter((line) => line.startsWith('purge'))).toEqual(['purge w1 null → editor', 'purge w1 editor → viewer']);
    expect(toasts).toEqual(['Lecture seule : votre rôle ne permet pas de modifier ce workspace.']);
  });

  it('keeps the copy’s sentence of a refused round for the dot, until a round answers', async () => {
    const moved = "Le fichier de ce workspace a été déplacé, renommé ou remplacé pendant qu'Ombrel l'avait ouvert : rien n'a été fait.";
    let round = 0;
    const { sync } = await setup({
      sync_workspace_metadata: () => (++round === 1 ? Promise.reject(moved) : result())
    });
    await sync.sync('w1');
    expect([sync.status('w1'), sync.failure('w1')]).toEqual(['offline', moved]);
    await sync.sync('w1');
    expect([sync.status('w1'), sync.failure('w1')]).toEqual(['connected', null]);
  });

  it('sends the profile and the force flag', async () => {
    const { sync, rounds } = await setup({ sync_workspace_metadata: () => result() });
    await sync.sync('w1', { force: true });
    expect(rounds()[0].payload).toEqual({ workspaceId: 'w1', username: 'ana', displayName: 'Ana', email: 'ana@x.fr', force: true });
  });

  it('marks "syncing" while a round runs, and drops a round asked meanwhile', async () => {
    let answer!: (value: MetadataSyncResult) => void;
    const { sync, rounds } = await setup({ sync_workspace_metadata: () => new Promise((resolve) => (answer = resolve)) });
    const first = sync.sync('w1');
    await Promise.resolve();
    expect(sync.status('w1')).toBe('syncing');
    expect(await sync.sync('w1')).toBeNull();
    expect(rounds()).toHaveLength(1);
    answer(result());
    expect(await first).not.toBeNull();
    expect(sync.status('w1')).toBe('connected');
  });

  it('the next round after "unauthorized" runs again', async () => {
    let fail = true;
    const { sync, rounds } = await setup({
      sync_workspace_metadata: () => {
        if (fail) throw '401 : token invalide ou révoqué';
        return result();
      }
    });
    await sync.sync('w1');
    fail = false;
    await sync.sync('w1');
    expect(rounds()).toHaveLength(2);
    expect(sync.status('w1')).toBe('connected');
  });

  it('a round whose pull reached no server, changes waiting, touches neither the role nor the stores; the next that reaches it is the first since', async () => {
    let reply: () => MetadataSyncResult = () => result({ changed: true, role: 'editor' });
    const { sync, log } = await setup({ sync_workspace_metadata: () => reply() });
    await sync.sync('w1');
    log.length = 0;
    reply = () => result({ synced: false, unsent: 2, waiting: 'server', unreached: true });
    await sync.sync('w1');
    expect([sync.status('w1'), sync.myRole('w1'), sync.isReadOnly('w1'), sync.unsent('w1')]).toEqual([
      'pending', 'editor', false, { count: 2, reason: 'server', unreached: true }
    ]);
    expect(log).toEqual([]);
    reply = () => result({ role: 'editor' });
    await sync.sync('w1');
    expect(log).toEqual(['download w1 first=true changed=false']);
  });

  it.each([
    ['for the server', 'server'],
    ['for a reader', 'viewer']
  ] as const)('a round that reached the server and applied nothing, changes waiting %s, tells the role', async (_name, waiting) => {
    let reply: () => MetadataSyncResult = () => result({ changed: true, role: 'editor' });
    const { sync, log } = await setup({ sync_workspace_metadata: () => reply() });
    await sync.sync('w1');
    log.length = 0;
    reply = () => result({ role: 'viewer', unsent: 2, waiting });
    await sync.sync('w1');
    expect([sync.status('w1'), sync.myRole('w1'), sync.isReadOnly('w1')]).toEqual(['pending', 'viewer', true]);
    expect(log).toEqual(['purge w1 editor → viewer', 'download w1 first=false changed=false']);
  });

  it('a pull cut after pages it applied, changes waiting, still shows them and tells their role', async () => {
    const { sync, log } = await setup({
      sync_workspace_metadata: () => result({ synced: false, changed: true, role: 'viewer', unsent: 1, waiting: 'server', unreached: true })
    });
    await sync.sync('w1');
    expect([sync.status('w1'), sync.myRole('w1')]).toEqual(['pending', 'viewer']);
    expect(log).toEqual(['purge w1 null → viewer', 'refresh w1', 'download w1 first=true changed=true']);
  });

  it('tells the downloader of the first connected round after "offline", not of the next', async () => {
    let reply: () => MetadataSyncResult = () => result({ synced: false });
    const { sync, log } = await setup({ sync_workspace_metadata: () => reply() });
    await sync.sync('w1');
    reply = () => result();
    await sync.sync('w1');
    await sync.sync('w1');
    expect(log).toEqual(['download w1 first=true changed=false', 'download w1 first=false changed=false']);
  });

  it.each<[string, boolean, () => MetadataSyncResult]>([
    ['changes wait to be sent', true, () => result({ unsent: 2, waiting: 'server' })],
    ['nothing waits', true, () => result()],
    [
      'the server is away',
      false,
      () => {
        throw 'Serveur injoignable : connexion refusée';
      }
    ]
  ])('after a round where %s, a download under way goes on: %s', async (_name, goesOn, next) => {
    const downloads: StillActive[] = [];
    let reply = () => result();
    const { sync } = await setup({ sync_workspace_metadata: () => reply() }, { downloads });
    await sync.sync('w1');
    expect(downloads).toHaveLength(1);
    reply = next;
    const round = sync.sync('w1');
    // While the round runs ("syncing") the download goes on.
    expect(downloads[0]()).toBe(true);
    await round;
    expect(downloads[0]()).toBe(goesOn);
  });

  it('a download under way stops once another workspace is open', async () => {
    const downloads: StillActive[] = [];
    const { sync, state } = await setup({ sync_workspace_metadata: () => result() }, { remote: ['w1', 'w2'], downloads });
    await sync.sync('w1');
    state.active = 'w2';
    expect(downloads[0]()).toBe(false);
  });

  it('a round of a workspace that is not the open one neither refreshes nor downloads', async () => {
    const { sync, log } = await setup({ sync_workspace_metadata: () => result({ changed: true, role: 'editor' }) }, { remote: ['w1', 'w2'], active: 'w1' });
    await sync.sync('w2');
    expect(log).toEqual(['purge w2 null → editor']);
    expect(sync.myRole('w2')).toBe('editor');
  });

  it('takes the role of every round, changed data or not: lowered to reader, then raised back to editor', async () => {
    let answer = result({ changed: true, role: 'editor' });
    const { sync, log, storage } = await setup({ sync_workspace_metadata: () => answer });
    await sync.sync('w1');
    expect(sync.isReadOnly('w1')).toBe(false);
    log.length = 0;
    for (const [role, readOnly] of [['viewer', true], ['viewer', true], ['editor', false]] as const) {
      answer = result({ role });
      await sync.sync('w1');
      expect([sync.myRole('w1'), sync.isReadOnly('w1'), storage.items.get('ombrel.role.w1')]).toEqual([role, readOnly, role]);
    }
    expect(log.filter((line) => !line.startsWith('download'))).toEqual(['purge w1 editor → viewer', 'purge w1 viewer → editor']);
  });

  it('a changed round reporting null removes the stored role and makes the workspace read-only', async () => {
    let role: string | null = 'editor';
    const { sync, storage } = await setup({ sync_workspace_metadata: () => result({ changed: true, role }) });
    await sync.sync('w1');
    expect(storage.items.get('ombrel.role.w1')).toBe('editor');
    expect(sync.isReadOnly('w1')).toBe(false);
    role = null;
    await sync.sync('w1');
    expect(storage.items.has('ombrel.role.w1')).toBe(false);
    expect(sync.myRole('w1')).toBeNull();
    expect(sync.isReadOnly('w1')).toBe(true);
  });

  it('reads the stored role before any round; storage failures cost only the memory', async () => {
    const stored = await setup({});
    stored.storage.items.set('ombrel.role.w1', 'admin');
    expect(stored.sync.myRole('w1')).toBe('admin');
    expect(stored.sync.canAdminister('w1')).toBe(true);
    // An admin whose access was revoked administers nothing any more.
    stored.sync.markRevoked('w1');
    expect(stored.sync.canAdminister('w1')).toBe(false);
    const broken = await setup({}, { failingStorage: true });
    expect(broken.sync.myRole('w1')).toBeNull();
    broken.sync.setMyRole('w1', 'owner');
    expect(broken.sync.myRole('w1')).toBe('owner');
  });

  it('forget drops role, status, what waits and stored role, and forgets the purge marker', async () => {
    const { sync, storage, log } = await setup({ sync_workspace_metadata: () => result({ unsent: 2, waiting: 'server' }) });
    await sync.sync('w1');
    log.length = 0;
    sync.setMyRole('w1', 'editor');
    sync.markRevoked('w1');
    sync.forget('w1');
    expect(sync.status('w1')).toBeUndefined();
    expect(sync.myRole('w1')).toBeNull();
    expect(sync.unsent('w1')).toBeNull();
    expect(storage.items.size).toBe(0);
    expect(log).toEqual(['forget w1']);
  });

  it('a changed round asks the purge even when the role stored before is the same', async () => {
    const { sync, storage, log } = await setup({ sync_workspace_metadata: () => result({ changed: true, role: 'viewer' }) });
    storage.items.set('ombrel.role.w1', 'viewer');
    await sync.sync('w1');
    expect(log).toEqual(['purge w1 viewer → viewer', 'refresh w1', 'download w1 first=true changed=true']);
  });

  it('after forget, the next connected round is the first again for the downloader', async () => {
    const { sync, log } = await setup({ sync_workspace_metadata: () => result() });
    await sync.sync('w1');
    sync.forget('w1');
    await sync.sync('w1');
    expect(log.filter((line) => line.startsWith('download'))).toEqual(['download w1 first=true changed=false', 'download w1 first=true changed=false']);
  });

  it('a local workspace is never read-only and can be administered', async () => {
    const { sync } = await setup({}, { remote: [] });
    sync.markRevoked('w1');
    expect(sync.isReadOnly('w1')).toBe(false);
    expect(sync.canAdminister('w1')).toBe(true);
  });

  // What the open workspace's questions answer follows its role, and a revoked access takes every right away.
  it.each<[string | null, boolean, { readOnly: boolean; administers: boolean }]>([
    ['owner', false, { readOnly: false, administers: true }],
    ['admin', false, { readOnly: false, administers: true }],
    ['editor', false, { readOnly: false, administers: false }],
    ['viewer', false, { readOnly: true, administers: false }],
    [null, false, { readOnly: true, administers: false }],
    ['owner', true, { readOnly: true, administers: false }]
  ])('the open workspace with the role %s (revoked: %s)', async (role, revoked, { readOnly, administers }) => {
    const { sync, state } = await setup({}, { remote: ['w1', 'w2'], active: 'w2' });
    sync.setMyRole('w1', role);
    if (revoked) sync.markRevoked('w1');
    // Another workspace's role answers nothing for the open one.
    sync.setMyRole('w2', 'viewer');
    state.active = 'w1';
    expect({
      readOnly: [sync.activeReadOnly, sync.activeIsViewer, sync.activeStructureLocked, sync.isViewer('w1')],
      administers: [sync.activeCanAdminister, sync.canAdminister('w1')],
      revoked: sync.activeIsRevoked
    }).toEqual({ readOnly: Array(4).fill(readOnly), administers: [administers, administers], revoked });
  });

  it('no workspace open (the empty id) takes no status', async () => {
    const { sync } = await setup({});
    sync.markRevoked('');
    sync.markOutdated('', 'client_outdated');
    expect([sync.status(''), sync.isRevoked('')]).toEqual([undefined, false]);
  });
});

describe('debounced push', () => {
  it('three changes 300 ms apart give one round, 800 ms after the third', async () => {
    vi.useFakeTimers();
    const { sync, rounds } = await setup({ sync_workspace_metadata: () => result() });
    for (let i = 0; i < 3; i++) {
      sync.scheduleMetadataPush();
      await vi.advanceTimersByTimeAsync(300);
    }
    expect(rounds()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(499);
    expect(rounds()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(rounds()).toHaveLength(1);
    expect(rounds()[0].payload).toMatchObject({ force: false });
  });

  it('a local workspace starts no timer', async () => {
    vi.useFakeTimers();
    const { sync } = await setup({}, { remote: [] });
    sync.schedulePush('w1');
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('guardReadOnly', () => {
  it('shows one toast per 4,000 ms and answers true each time', async () => {
    vi.useFakeTimers();
    const { sync, toasts } = await setup({});
    sync.setMyRole('w1', 'viewer');
    expect(sync.guardReadOnly()).toBe(true);
    vi.advanceTimersByTime(4000);
    expect(sync.guardReadOnly()).toBe(true);
    expect(toasts).toEqual(['Lecture seule : votre rôle ne permet pas de modifier ce workspace.']);
    vi.advanceTimersByTime(1);
    sync.markRevoked('w1');
    expect(sync.guardReadOnly()).toBe(true);
    expect(toasts.at(-1)).toBe('Votre accès à ce workspace a été révoqué : la copie locale est en lecture seule.');
    expect(toasts).toHaveLength(2);
  });

  it('answers false on a local workspace and on an editor', async () => {
    const local = await setup({}, { remote: [] });
    expect(local.sync.guardReadOnly()).toBe(false);
    const editor = await setup({});
    editor.sync.setMyRole('w1', 'editor');
    expect(editor.sync.guardReadOnly()).toBe(false);
    expect([...local.toasts, ...editor.toasts]).toEqual([]);
  });
});

// ---- refresh cycle and poll ------------------------------------------------------

function fakeClock() {
  // Far from 0, as the page's clock is: a duration is a difference.
  let now = 1_000_000;
  return {
    advance: (ms: number) => void (now += ms),
    clock: {
      now: () => now,
      setTimeout: (run: () => void, ms: number) => globalThis.setTimeout(run, ms),
      clearTimeout: (handle: unknown) => globalThis.clearTimeout(handle as number),
      setInterval: (run: () => void, ms: number) => globalThis.setInterval(run, ms),
      clearInterval: (handle: unknown) => globalThis.clearInterval(handle as number)
    }
  };
}

// The loaded Types' step of a cycle whose Types hold nothing.
const NOTHING_READ = { typeIds: [], valuesOf: null };

async function refreshSetup(
  costs: Record<string, number> = {},
  surface: { kind: any; id?: string } = { kind: 'none' },
  read: { typeIds: string[]; valuesOf: string | null } = NOTHING_READ
) {
  vi.resetModules();
  const mod = await import('./sync-state.svelte');
  const { clock, advance } = fakeClock();
  const order: string[] = [];
  const step = (label: string) => async () => {
    order.push(label);
    advance(costs[label] ?? 0);
  };
  const refresh = mod.createMetadataRefresh({
    steps: {
      reloadTree: step('tree'),
      loadTypes: step('types'),
      reloadAll: step('objects'),
      reloadLoadedTypes: async () => (await step('loadedTypes')(), read),
      loadTags: step('tags'),
      surface: () => surface,
      loadObjectDetails: async (id, withValues) => step(withValues ? `details ${id}` : `details ${id} but values`)(),
      loadType: async (id) => step(`type ${id}`)(),
      loadTrash: step('trash'),
      loadMembers: async (id) => step(`members ${id}`)(),
      loadProject: step('project'),
      checkTypeSuggestions: step('typeSuggestions')
    },
    clock,
    isRemote: () => false,
    sync: async () => null,
    peerRevision: async () => 0,
    localRevision: async () => 1
  });
  return { refresh, order };
}

describe('refresh cycle', () => {
  it.each([
    [{ kind: 'object', id: 'o1' }, 'details o1'],
    [{ kind: 'objectType', id: 't1' }, 'type t1'],
    [{ kind: 'trash' }, 'trash'],
    [{ kind: 'whiteboard', id: 'b1' }, null]
  ] as const)('runs the nine steps in order (surface %o)', async (surface, surfaceStep) => {
    const { refresh, order } = await refreshSetup({}, surface);
    await refresh.refresh('w1');
    const expected = ['tree', 'types', 'objects', 'loadedTypes', 'tags', ...(surfaceStep ? [surfaceStep] : []), 'members w1', 'project', 'typeSuggestions'];
    expect(order).toEqual(expected);
    expect(refresh.generation).toBe(1);
  });

  // The surface shown may have changed between the two steps.
  it.each([
    [{ kind: 'object', id: 'o1' }, { typeIds: [], valuesOf: 'o1' }, 'details o1 but values'],
    [{ kind: 'object', id: 'o2' }, { typeIds: [], valuesOf: 'o1' }, 'details o2'],
    [{ kind: 'objectType', id: 't1' }, { typeIds: ['t2', 't1'], valuesOf: null }, null],
    [{ kind: 'objectType', id: 't1' }, { typeIds: ['t2'], valuesOf: null }, 'type t1']
  ] as const)('reads of the surface %o only what the loaded Types step did not (%o)', async (surface, read, surfaceStep) => {
    const { refresh, order } = await refreshSetup({}, surface, { typeIds: [...read.typeIds], valuesOf: read.valuesOf });
    await refresh.refresh('w1');
    expect(order.slice(4, -3)).toEqual(['tags', ...(surfaceStep ? [surfaceStep] : [])]);
  });

  it.each([
    ['names only the steps that took time, slowest first', { objects: 900, tree: 400, tags: 300 }, '1600ms — objects 900ms, tree 400ms, tags 300ms'],
    [
      'names each step under its own label',
      { tree: 100, types: 200, objects: 300, loadedTypes: 400, tags: 500, 'details o1': 600, 'members w1': 700, project: 800, typeSuggestions: 900 },
      '4500ms — typeSuggestions 900ms, project 800ms, members 700ms, surface:object 600ms, tags 500ms, loadedTypes 400ms, objects 300ms, types 200ms, tree 100ms'
    ]
  ])('a slow cycle %s', async (_name, costs, named) => {
    const { refresh } = await refreshSetup(costs, { kind: 'object', id: 'o1' });
    await refresh.refresh('w1');
    expect(console.warn).toHaveBeenCalledWith(`[sync métadonnées] cycle lent : ${named}. Le pair ne voit une mutation qu'au bout d'un cycle complet.`);
  });

  it('a cycle of 1,500 ms writes no warning', async () => {
    const { refresh } = await refreshSetup({ objects: 1500 });
    await refresh.refresh('w1');
    expect(console.warn).not.toHaveBeenCalled();
  });

  it('an exception in a step ends the cycle there, without the increment', async () => {
    vi.resetModules();
    const mod = await import('./sync-state.svelte');
    const order: string[] = [];
    const ok = (label: string) => async () => void order.push(label);
    const refresh = mod.createMetadataRefresh({
      steps: {
        reloadTree: ok('tree'), loadTypes: ok('types'), reloadAll: ok('objects'), reloadLoadedTypes: async () => (await ok('loadedTypes')(), NOTHING_READ), loadTags: ok('tags'),
        surface: () => ({ kind: 'none' }), loadObjectDetails: ok('details'), loadType: ok('type'), loadTrash: ok('trash'),
        loadMembers: async () => Promise.reject(new Error('membres')), loadProject: ok('project'), checkTypeSuggestions: ok('typeSuggestions')
      },
      clock: fakeClock().clock, isRemote: () => false, sync: async () => null, peerRevision: async () => 0, localRevision: async () => 1
    });
    await expect(refresh.refresh('w1')).rejects.toThrow('membres');
    expect(order).toEqual(['tree', 'types', 'objects', 'loadedTypes', 'tags']);
    expect(refresh.generation).toBe(0);
  });

  it('notifyLocalReindex raises the references counter only', async () => {
    const { refresh } = await refreshSetup();
    refresh.notifyLocalReindex();
    expect([refresh.generation, refresh.referencesGeneration]).toEqual([0, 1]);
  });
});

/** A refresh of a local workspace whose cycles read the tree with `readTree`, every other step at once. */
async function treeRefresh(readTree: () => Promise<void>, localRevision: () => number) {
  const mod = await import('./sync-state.svelte');
  const nothing = async () => {};
  return mod.createMetadataRefresh({
    steps: {
      reloadTree: readTree,
      loadTypes: nothing, reloadAll: nothing, reloadLoadedTypes: async () => NOTHING_READ, loadTags: nothing, surface: () => ({ kind: 'none' }),
      loadObjectDetails: nothing, loadType: nothing, loadTrash: nothing, loadMembers: nothing, loadProject: nothing, checkTypeSuggestions: nothing
    },
    clock: (await import('./clock')).systemClock,
    isRemote: () => false,
    sync: async () => null,
    peerRevision: async () => 0,
    localRevision: async () => localRevision()
  });
}

describe('poll', () => {
  // `revisions`: the peer revision read at each tick; the local one moves with it (a guest's change bumps both) unless `local` says.
  async function pollSetup(
    remote: boolean,
    sync: (id: string, options: { force: boolean }) => Promise<unknown>,
    // An error: that tick's read of the peer revision fails.
    revisions: (number | Error)[] = [],
    local?: (tick: number) => number
  ) {
    vi.resetModules();
    const mod = await import('./sync-state.svelte');
    const refreshed: number[] = [];
    let tick = 0;
    let peer = 0;
    const refresh = mod.createMetadataRefresh({
      steps: {
        reloadTree: async () => void refreshed.push(tick), loadTypes: async () => {}, reloadAll: async () => {}, reloadLoadedTypes: async () => NOTHING_READ,
        loadTags: async () => {}, surface: () => ({ kind: 'none' }), loadObjectDetails: async () => {}, loadType: async () => {}, loadTrash: async () => {},
        loadMembers: async () => {}, loadProject: async () => {}, checkTypeSuggestions: async () => {}
      },
      clock: (await import('./clock')).systemClock,
      isRemote: () => remote,
      sync,
      peerRevision: async () => {
        const read = revisions[tick++] ?? revisions.at(-1) ?? 0;
        if (read instanceof Error) throw read;
        return (peer = read);
      },
      localRevision: async () => (local ? local(tick) : 100 + peer)
    });
    return { refresh, refreshed };
  }

  it('remote: the first tick and every 30th are forced', async () => {
    vi.useFakeTimers();
    const forced: boolean[] = [];
    const { refresh } = await pollSetup(true, async (_id, options) => void forced.push(options.force));
    const stop = refresh.startPolling('w1');
    await vi.advanceTimersByTimeAsync(30_000);
    stop();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(forced).toHaveLength(31);
    expect(forced.flatMap((force, index) => (force ? [index] : []))).toEqual([0, 30]);
  });

  it('a tick that finds the previous one running is skipped, not queued', async () => {
    vi.useFakeTimers();
    const answers: (() => void)[] = [];
    const { refresh } = await pollSetup(true, () => new Promise<void>((resolve) => answers.push(resolve)));
    const stop = refresh.startPolling('w1');
    await vi.advanceTimersByTimeAsync(3_000);
    expect(answers).toHaveLength(1);
    answers[0]();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(answers).toHaveLength(2);
    stop();
  });

  it('local: refreshed at the first tick even at revision 0, then when the peer revision moves', async () => {
    vi.useFakeTimers();
    const { refresh, refreshed } = await pollSetup(false, async () => null, [0, 0, 4, 4, 5]);
    const stop = refresh.startPolling('w1');
    await vi.advanceTimersByTimeAsync(4_000);
    stop();
    expect(refreshed).toEqual([1, 3, 5]);
  });

  // `refreshed` holds the tick count at each full read (0: before the first tick).
  it.each([
    ['nothing changed anywhere: read once, at the first tick', undefined, [1]],
    ['a change made in another window (the local revision only) shows at the next forced tick', (tick: number) => (tick > 10 ? 8 : 7), [1, 31]],
    ['a local revision that cannot be read reads everything, as before', () => Promise.reject(new Error('lu')) as never, [1, 31, 61]],
    [
      'a local revision read well, then failing, reads everything at each forced tick',
      (tick: number): number => (tick > 10 ? (Promise.reject(new Error('lu')) as never) : 7),
      [1, 31, 61]
    ]
  ] as const)('local forced ticks: %s', async (_name, local, expected) => {
    vi.useFakeTimers();
    const { refresh, refreshed } = await pollSetup(false, async () => null, [3], local && ((tick) => local(tick)));
    const stop = refresh.startPolling('w1');
    await vi.advanceTimersByTimeAsync(61_000);
    stop();
    expect(refreshed).toEqual(expected);
  });

  // Keys 150 ms apart from 25 s to 40 s: the forced tick due at 30 s waits until they have rested 2 s (the tick at 42 s).
  const typeFrom25To40 = async (refresh: { noteTyping(): void }) => {
    await vi.advanceTimersByTimeAsync(25_000);
    for (let key = 0; key <= 100; key++) {
      refresh.noteTyping();
      await vi.advanceTimersByTimeAsync(150);
    }
  };

  it('local: a change made in another window during typing is read once the typing has rested, not at the forced tick', async () => {
    vi.useFakeTimers();
    const { refresh, refreshed } = await pollSetup(false, async () => null, [3], (tick) => (tick > 10 ? 8 : 7));
    const stop = refresh.startPolling('w1');
    await typeFrom25To40(refresh);
    await vi.advanceTimersByTimeAsync(21_000);
    stop();
    expect(refreshed).toEqual([1, 43]);
  });

  it('remote: the forced round keeps its time while the user types', async () => {
    vi.useFakeTimers();
    const forced: boolean[] = [];
    const { refresh } = await pollSetup(true, async (_id, options) => void forced.push(options.force));
    const stop = refresh.startPolling('w1');
    await typeFrom25To40(refresh);
    await vi.advanceTimersByTimeAsync(21_000);
    stop();
    expect(forced.flatMap((force, index) => (force ? [index] : []))).toEqual([0, 30, 60]);
  });

  it('polls nothing while no workspace is open', async () => {
    vi.useFakeTimers();
    const { refresh, refreshed } = await pollSetup(false, async () => null, [3]);
    refresh.startPolling('');
    await vi.advanceTimersByTimeAsync(2_000);
    expect([refreshed, vi.getTimerCount()]).toEqual([[], 0]);
  });

  it.each<[string, (number | Error)[], ((tick: number) => number) | undefined, string]>([
    ['the peer revision', [new Error('pair'), 3], undefined, '[sync métadonnées] tick'],
    ['the local revision', [3], () => Promise.reject(new Error('lu')) as never, '[sync métadonnées] révision locale']
  ])('a read of %s that fails is written to the log under its prefix, and the poll goes on', async (_name, revisions, local, prefix) => {
    vi.useFakeTimers();
    const { refresh, refreshed } = await pollSetup(false, async () => null, revisions, local);
    const stop = refresh.startPolling('w1');
    await vi.advanceTimersByTimeAsync(1_500);
    stop();
    expect(refreshed).toHaveLength(1);
    expect(vi.mocked(console.error).mock.calls.map((call) => call[0])).toContain(prefix);
  });

  it("local: the first forced tick does not read again what the opening's cycle, still running, reads", async () => {
    vi.useFakeTimers();
    // Guests pushed before the opening: the peer revision is not 0.
    const { refresh, refreshed } = await pollSetup(false, async () => null, [4], () => 9);
    const opening = refresh.refresh('w1');
    const stop = refresh.startPolling('w1');
    await opening;
    await vi.advanceTimersByTimeAsync(5_000);
    stop();
    expect(refreshed).toHaveLength(1);
  });

  it('a forced tick waits for the later of two cycles under way, and reads nothing again that it read', async () => {
    vi.useFakeTimers();
    vi.resetModules();
    let revision = 5;
    const reads: (() => void)[] = [];
    const refresh = await treeRefresh(() => new Promise<void>((resolve) => reads.push(resolve)), () => revision);
    // The earlier cycle read revision 5, the later one 6: the earlier one ends first.
    const earlier = refresh.refresh('w1');
    await vi.advanceTimersByTimeAsync(0);
    revision = 6;
    const later = refresh.refresh('w1');
    await vi.advanceTimersByTimeAsync(0);
    reads[0]();
    await earlier;
    const stop = refresh.startPolling('w1');
    await vi.advanceTimersByTimeAsync(0);
    reads[1]();
    await later;
    await vi.advanceTimersByTimeAsync(500);
    stop();
    expect([reads.length, refresh.generation]).toEqual([2, 2]);
  });
});

describe('a cycle between two forced ticks', () => {
  // The first forced tick reads revision 5; then a cycle runs (`failing`: one of its steps fails), and the
  // next forced tick, at 30 s, finds the revision unchanged.
  it.each([
    ['that fails leaves the next forced tick reading everything again', { failing: true, takenAsRead: false }, { reads: 3, generation: 2 }],
    ['that ends after a change taken as read leaves nothing to ask again', { failing: false, takenAsRead: true }, { reads: 2, generation: 2 }]
  ])('a cycle %s', async (_name, { failing, takenAsRead }, expected) => {
    vi.useFakeTimers();
    vi.resetModules();
    let revision = 5;
    let reads = 0;
    let fail = false;
    const refresh = await treeRefresh(async () => {
      reads += 1;
      if (fail) throw new Error('arbre');
    }, () => revision);
    const stop = refresh.startPolling('w1');
    await vi.advanceTimersByTimeAsync(500);
    if (takenAsRead) {
      revision = 6;
      refresh.noteApplied([{ workspaceId: 'w1', from: 5, to: 6, sent: 0 }]);
    }
    fail = failing;
    const cycle = refresh.refresh('w1');
    if (failing) await expect(cycle).rejects.toThrow('arbre');
    else await cycle;
    fail = false;
    await vi.advanceTimersByTimeAsync(30_000);
    stop();
    expect({ reads, generation: refresh.generation }).toEqual(expected);
  });
});

describe('taken as read', () => {
  // The first forced tick reads the workspace at revision 5 with one call of its own, so that the read ends
  // with one call sent; then a store applies changes and notes them, and the next forced tick (the 30th)
  // reads the workspace again unless they were taken as read.
  type Case = {
    changes: { workspaceId?: string; from: number; to: number; sent: number }[];
    /** The local revision after the changes. */
    local: number;
    /** The changes are made and noted while a second read runs, after it took its revision. */
    duringRead?: boolean;
    readsAgain: boolean;
    /** Whether what is asked at each refresh is asked again (the generation moves once). */
    asksAgain?: boolean;
  };
  it.each<[string, Case]>([
    ['a change sent before the read ended', { changes: [{ from: 5, to: 6, sent: 0 }], local: 6, readsAgain: true }],
    ['a change sent as the read ended', { changes: [{ from: 5, to: 6, sent: 1 }], local: 6, readsAgain: false }],
    ['a change sent after the read ended', { changes: [{ from: 5, to: 6, sent: 2 }], local: 6, readsAgain: false }],
    ['two changes noted in the reverse order of their revisions', { changes: [{ from: 6, to: 7, sent: 3 }, { from: 5, to: 6, sent: 2 }], local: 7, readsAgain: false }],
    ['a change from another revision than the one read', { changes: [{ from: 4, to: 6, sent: 2 }], local: 6, readsAgain: true }],
    ['a change of another workspace', { changes: [{ workspaceId: 'w2', from: 5, to: 6, sent: 2 }], local: 6, readsAgain: true }],
    ['a change made while a read runs', { changes: [{ from: 5, to: 6, sent: 3 }], local: 6, duringRead: true, readsAgain: true }],
    ['nothing changed since the read', { changes: [], local: 5, readsAgain: false, asksAgain: false }]
  ])('%s', async (_name, { changes, local, duringRead, readsAgain, asksAgain = true }) => {
    vi.useFakeTimers();
    vi.resetModules();
    const bridge = await import('../api/bridge');
    bridge.setTransport(bridge.tableTransport({ list_tree: () => [] }));
    const { invokeCommand } = await import('../api/command');
    let revision = 5;
    let reads = 0;
    let held: Promise<void> = Promise.resolve();
    const refresh = await treeRefresh(async () => {
      reads += 1;
      await invokeCommand('list_tree');
      await held;
    }, () => revision);
    const stop = refresh.startPolling('w1');
    await vi.advanceTimersByTimeAsync(500);
    expect([reads, refresh.generation]).toEqual([1, 1]);
    const noted = changes.map((change) => ({ workspaceId: 'w1', ...change }));
    let second: Promise<void> | undefined;
    if (duringRead) {
      let release = () => {};
      held = new Promise<void>((resolve) => (release = resolve));
      second = refresh.refresh('w1');
      await vi.advanceTimersByTimeAsync(0);
      revision = local;
      refresh.noteApplied(noted);
      release();
      await second;
    } else {
      revision = local;
      refresh.noteApplied(noted);
    }
    const before = reads;
    // Up to the second forced tick after the changes: taken as read, they move the generation once only.
    await vi.advanceTimersByTimeAsync(60_000);
    stop();
    expect(reads - before).toBe(readsAgain ? 1 : 0);
    // Taken as read or read again, what is asked at each refresh is asked again.
    expect(refresh.generation).toBe(before + (asksAgain ? 1 : 0));
  });
});

describe('the page’s instances', () => {
  it('know no open workspace before one is wired, and keep roles in the page’s storage', async () => {
    vi.resetModules();
    const storage = memoryStorage();
    vi.stubGlobal('localStorage', storage);
    const mod = await import('./sync-state.svelte');
    expect(mod.activeWorkspaceId()).toBe('');
    mod.remoteWorkspaceSync.setMyRole('w1', 'viewer');
    expect(storage.items.get('ombrel.role.w1')).toBe('viewer');
  });

  it('take a workspace of the registry as remote only when it names a server', async () => {
    vi.resetModules();
    const bridge = await import('../api/bridge');
    const entry = (id: string, server_url: string | null) => ({ id, name: id, server_url, db_path: `/${id}.db`, last_opened: null });
    bridge.setTransport(bridge.tableTransport({ app_list_workspaces: () => [entry('w1', 'wss://s'), entry('w2', ''), entry('w3', null)] }));
    const { workspaceRegistry } = await import('./workspaces.svelte');
    const { remoteWorkspaceSync } = await import('./sync-state.svelte');
    await workspaceRegistry.loadWorkspaces();
    expect(['w1', 'w2', 'w3', 'w4'].map((id) => remoteWorkspaceSync.isRemote(id))).toEqual([true, false, false, false]);
  });

  it('answer the content cache: a remote workspace’s edits are cached, none once its access is revoked', async () => {
    vi.resetModules();
    const bridge = await import('../api/bridge');
    const fake = bridge.tableTransport({
      app_list_workspaces: () => [{ id: 'w1', name: 'Équipe', server_url: 'wss://s', db_path: '/w1.db', last_opened: null }],
      cache_content_update: () => null
    });
    bridge.setTransport(fake);
    const { workspaceRegistry } = await import('./workspaces.svelte');
    const { remoteWorkspaceSync } = await import('./sync-state.svelte');
    const cache = await import('../content/cache');
    await workspaceRegistry.loadWorkspaces();
    remoteWorkspaceSync.setMyRole('w1', 'editor');
    const doc = new Y.Doc();
    const binding = cache.bindContentCache(doc, 'w1', 'o1', { on: () => {}, off: () => {} }, 'content');
    const writes = () => fake.calls.filter((call) => call.command === 'cache_content_update').length;
    doc.getText('t').insert(0, 'a');
    await binding.flush();
    remoteWorkspaceSync.markRevoked('w1');
    doc.getText('t').insert(0, 'b');
    await binding.flush();
    expect(writes()).toBe(1);
  });

  it('take the copy’s refusal of an edit as a reader’s for the role: a reader, read-only', async () => {
    vi.resetModules();
    vi.stubGlobal('localStorage', memoryStorage());
    const bridge = await import('../api/bridge');
    const cache = await import('../content/cache');
    bridge.setTransport(
      bridge.tableTransport({
        app_list_workspaces: () => [{ id: 'w1', name: 'Équipe', server_url: 'wss://s', db_path: '/w1.db', last_opened: null }],
        cache_content_update: () => Promise.reject(cache.READ_ONLY_COPY)
      })
    );
    const { workspaceRegistry } = await import('./workspaces.svelte');
    const { remoteWorkspaceSync } = await import('./sync-state.svelte');
    await workspaceRegistry.loadWorkspaces();
    remoteWorkspaceSync.setMyRole('w1', 'editor');
    const doc = new Y.Doc();
    const binding = cache.bindContentCache(doc, 'w1', 'o1', { on: () => {}, off: () => {} }, 'content');
    doc.getText('t').insert(0, 'a');
    await binding.flush();
    expect([remoteWorkspaceSync.myRole('w1'), remoteWorkspaceSync.isReadOnly('w1')]).toEqual(['viewer', true]);
  });
});
