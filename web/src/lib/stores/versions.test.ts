import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from '../api/bridge';
import { SAFETY_VERSION_LABEL, type HistoryEvent, type VersionMeta } from './history';
import type { DirectoryMember } from '../content/authors';
import { CONTENT_REFUSED, createVersionsStore, NO_EDITOR, NO_TEXT_VERSION, NOT_RESTORABLE, WHITEBOARD_HISTORY_REFUSAL, type VersionsStoreDeps } from './versions.svelte';

type Handler = (payload: Record<string, unknown>) => unknown;
const ver = (id: string, target: string, seconds: number): VersionMeta => ({
  id, target_id: target, kind: 'auto', label: null, title: `titre ${id}`, contributors: ['a'], created_at: seconds, created_by: 'a'
});
const ev = (id: string, object: string): HistoryEvent => ({
  id, object_id: object, event_kind: 'name', property_definition_id: null, property_name: null, element_id: null, previous_value: null,
  next_value: null, changed_at_ms: 1000, ordinal: 0, changed_by: 'a', is_baseline: false, caused_by: null
});
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

let fake: ReturnType<typeof tableTransport>;
let table: Record<string, Handler>;
const commands = () => fake.calls.map((c) => c.command);
const makeStore = (over: Partial<VersionsStoreDeps> = {}) =>
  createVersionsStore({
    renderVersionHtml: (data) => `<p>${[...data].join(',')}</p>`,
    objectTypeOf: (id) => (id === 'wb' ? 'whiteboard' : id === 'unknown' ? undefined : 'page'),
    membersOf: () => [{ profile_id: 'a', display_name: 'Ana', username: 'ana' }],
    readLocalProfile: async () => null,
    ...over
  });
const logged = () => vi.mocked(console.error).mock.calls.map((call) => call.slice(0, 2));

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  table = {
    get_profile: () => ({ id: 'me', name: 'Moi' }),
    list_versions: (p) => [ver('v1', p.targetId as string, 100)],
    list_object_history_events: (p) => [ev('e1', p.objectId as string)],
    list_restorable_object_events: (p) => [{ event_id: `row-${p.objectId}`, changes: [], needs_confirmation: false, fingerprint: 'f' }],
    get_version: (p) => ({ ...ver(p.versionId as string, 'o', 100), data: [1, 2], properties_snapshot: { s: 1 } }),
    reconstruct_object_at: () => ({ sheet: true }),
    create_restore_version: (p) => ver('safety', p.targetId as string, 500),
    restore_object_to_point: () => ({ ok: true }),
    restore_object_event: () => ({ ok: true }),
    delete_version: () => null,
    create_milestone_version: () => null
  };
  fake = tableTransport(table as never);
  setTransport(fake);
});
afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

describe('versionsStore load', () => {
  it('applies only the answers of the latest target when two loads overlap', async () => {
    const store = makeStore();
    const slowVersions = deferred<VersionMeta[]>();
    const slowRows = deferred<unknown[]>();
    table.list_versions = (p) => (p.targetId === 'A' ? slowVersions.promise : [ver('vB', 'B', 100)]);
    table.list_restorable_object_events = (p) =>
      p.objectId === 'A' ? slowRows.promise : [{ event_id: 'row-B', changes: [], needs_confirmation: false, fingerprint: 'fB' }];
    const first = store.load('w', 'A');
    await store.load('w', 'B');
    slowVersions.resolve([ver('vA', 'A', 100)]);
    slowRows.resolve([{ event_id: 'row-A', changes: [], needs_confirmation: false, fingerprint: 'fA' }]);
    await first;
    expect(store.versions.map((v) => v.id)).toEqual(['vB']);
    expect([...store.restorations.keys()]).toEqual(['row-B']);
    expect(store.loading).toBe(false);
    await expect(store.restoreEvent('w', 'B', 'row-A')).rejects.toThrow(NOT_RESTORABLE);
  });

  type Store = ReturnType<typeof makeStore>;
  it.each<{ list: string; command: string; asked: Record<string, unknown>; read: (store: Store) => readonly unknown[]; of: (item: unknown) => unknown; error: (store: Store) => string | null; make: (target: string) => unknown }>([
    { list: 'versions', command: 'list_versions', asked: { workspaceId: 'w', targetId: 'o' }, read: (s) => s.versions, of: (v) => (v as VersionMeta).target_id, error: (s) => s.error, make: (t) => ver('v', t, 100) },
    { list: 'journal', command: 'list_object_history_events', asked: { objectId: 'o' }, read: (s) => s.events, of: (e) => (e as HistoryEvent).object_id, error: (s) => s.eventsError, make: (t) => ev('e', t) }
  ])('$list: asks for the object shown, and an answer for an earlier object or a failed silent load leaves its list as it is', async ({ command, asked, read, of, error, make }) => {
    const store = makeStore();
    await store.load('w', 'o');
    expect(fake.calls.find((call) => call.command === command)?.payload).toEqual(asked);
    const shown = () => read(store).map(of);
    expect(shown()).toEqual(['o']);
    table[command] = () => Promise.reject('Refusé.');
    await store.load('w', 'o', { silent: true });
    expect([shown(), error(store)]).toEqual([['o'], null]);
    // The answers about an earlier object come after those of the one now shown.
    for (const late of ['answer', 'refusal'] as const) {
      const slow = deferred<unknown[]>();
      table[command] = (p) => ((p.targetId ?? p.objectId) === 'A' ? slow.promise : [make(String(p.targetId ?? p.objectId))]);
      const first = store.load('w', 'A');
      await store.load('w', 'o');
      if (late === 'answer') slow.resolve([make('A')]);
      else slow.reject('Refusé.');
      await first;
      expect([late, shown(), error(store)]).toEqual([late, ['o'], null]);
    }
    table[command] = () => Promise.reject('Refusé.');
    await store.load('w', 'o');
    expect([shown(), error(store)]).toEqual([[], 'Refusé.']);
  });

  it('keeps the lists on a failed silent load and empties them with the error on a normal one', async () => {
    const store = makeStore();
    await store.load('w', 'o');
    table.list_versions = () => Promise.reject('Serveur injoignable : HTTP 503, service indisponible');
    await store.load('w', 'o', { silent: true });
    expect(store.versions).toHaveLength(1);
    expect(store.error).toBeNull();
    await store.load('w', 'o');
    expect(store.versions).toEqual([]);
    expect(store.error).toBe('Serveur injoignable : HTTP 503, service indisponible');
    expect(store.events).toHaveLength(1);
    await store.load('', 'o');
    expect([store.versions.length, store.events.length, store.restorations.size, store.error]).toEqual([0, 0, 0, null]);
  });
});

describe('versionsStore load: what shows', () => {
  it('shows loading from a loud load until the last one under way ends; a silent one never shows it, nor ends it', async () => {
    const store = makeStore();
    expect(store.loading).toBe(false);
    const answers = [deferred<VersionMeta[]>(), deferred<VersionMeta[]>()];
    const asked: (Promise<VersionMeta[]> | VersionMeta[])[] = answers.map((answer) => answer.promise);
    table.list_versions = () => asked.shift() ?? [];
    const first = store.load('w', 'o');
    const second = store.load('w', 'o');
    expect(store.loading).toBe(true);
    answers[0].resolve([]);
    await first;
    expect(store.loading).toBe(true);
    await store.load('w', 'o', { silent: true });
    expect(store.loading).toBe(true);
    answers[1].resolve([]);
    await second;
    expect(store.loading).toBe(false);
    const held = deferred<VersionMeta[]>();
    asked.push(held.promise);
    const silent = store.load('w', 'o', { silent: true });
    expect(store.loading).toBe(false);
    held.resolve([]);
    await silent;
    expect(store.loading).toBe(false);
  });

  it('applies no answer about the same object in the workspace asked before', async () => {
    const store = makeStore();
    const slow = deferred<VersionMeta[]>();
    table.list_versions = (p) => (p.workspaceId === 'w1' ? slow.promise : [ver('v2', 'o', 100)]);
    const first = store.load('w1', 'o');
    await store.load('w2', 'o');
    slow.resolve([ver('v1', 'o', 100)]);
    await first;
    expect(store.versions.map((v) => v.id)).toEqual(['v2']);
  });

  it('without an object, empties every list and asks nothing', async () => {
    const store = makeStore();
    await store.load('w', 'o');
    const before = fake.calls.length;
    await store.load('w', '');
    expect([store.versions.length, store.events.length, store.restorations.size, fake.calls.length]).toEqual([0, 0, 0, before]);
  });

  it('an answer of nothing is an empty list; the restorable rows read back unchanged stay the map held', async () => {
    const store = makeStore();
    await store.load('w', 'o');
    const rows = store.restorations;
    await store.load('w', 'o');
    expect(store.restorations).toBe(rows);
    for (const command of ['list_versions', 'list_object_history_events', 'list_restorable_object_events']) table[command] = () => null;
    await store.load('w', 'o');
    expect([store.versions, store.events, store.restorations.size]).toEqual([[], [], 0]);
  });

  it('a failed read of the restorable rows empties them on a normal load only, and is written to the log', async () => {
    const store = makeStore();
    await store.load('w', 'o');
    table.list_restorable_object_events = () => Promise.reject('Refusé.');
    await store.load('w', 'o', { silent: true });
    expect([...store.restorations.keys()]).toEqual(['row-o']);
    await store.load('w', 'o');
    expect(store.restorations.size).toBe(0);
    expect(logged()).toContainEqual(['[versions] lignes rétablissables illisibles pour', 'o']);
  });

  it.each<[string, () => void, VersionsStoreDeps['readLocalProfile'], string[]]>([
    ['the local profile', () => {}, () => Promise.reject(new Error('base fermée')), ['[versions] profil local illisible :']],
    ['the versions', () => void (table.list_versions = () => Promise.reject('Refusé.')), undefined, ['[versions] liste échouée :']],
    ['the journal', () => void (table.list_object_history_events = () => Promise.reject('Refusé.')), undefined, ['[versions] journal illisible pour', 'o']],
    ['the reconstruction', () => void (table.reconstruct_object_at = () => Promise.reject('Refusé.')), undefined, ['[versions] reconstruction échouée pour', 'o']]
  ])('a failed read of %s is written to the log under its prefix', async (_name, fail, readLocalProfile, line) => {
    fail();
    const store = makeStore(readLocalProfile ? { readLocalProfile } : {});
    await store.profileRead;
    await store.load('w', 'o');
    await store.openPoint('w', 'o', { atMs: 200_000, entryKey: 'v:v1', versionId: 'v1' }, true);
    expect(logged()).toEqual([line.length === 1 ? [line[0], expect.anything()] : line]);
  });
});

describe('versionsStore names', () => {
  const ana: DirectoryMember = { profile_id: 'a', display_name: 'Ana', username: 'ana' };
  it.each<[string, DirectoryMember[], string, string]>([
    ['listed under a name and without one of their own: the list’s', [ana, { profile_id: 'me', display_name: 'Zoé', username: 'zoe' }], '', 'Zoé'],
    ['listed under their username only: the list’s', [ana, { profile_id: 'me', display_name: '', username: 'zoe' }], '', 'zoe'],
    ['with a name of their own: theirs', [ana, { profile_id: 'me', display_name: 'Zoé', username: 'zoe' }], 'Zoé M.', 'Zoé M.'],
    ['not listed: the profile’s', [ana], '', 'Moi'],
    ['listed without any name: the profile’s', [ana, { profile_id: 'me', display_name: '', username: '' }], '', 'Moi']
  ])('the local user, %s', async (_name, members, given, shown) => {
    const store = makeStore({ membersOf: () => members, readLocalProfile: async () => ({ id: 'me', name: 'Moi' }), localName: () => given });
    await store.profileRead;
    await store.load('w', 'o');
    expect([store.versionAuthorName('me'), store.versionAuthorName('a')]).toEqual([shown, 'Ana']);
  });
});

describe('versionsStore preview', () => {
  it('builds a version preview with its anchor and discards one closed while fetching', async () => {
    const store = makeStore();
    await store.load('w', 'o');
    await store.openPoint('w', 'o', { atMs: 200_000, entryKey: 'v:v1', versionId: 'v1' }, true);
    expect(store.preview).toMatchObject({ targetId: 'o', atMs: 200_000, text: { kind: 'version', rawHtml: '<p>1,2</p>' }, anchor: { snapshot: { s: 1 }, takenAtMs: 100_000 } });
    expect(fake.calls.find((c) => c.command === 'reconstruct_object_at')?.payload).toEqual({ objectId: 'o', atMs: 200_000, anchorSnapshot: { s: 1 }, anchorAtMs: 100_000 });

    const slow = deferred<unknown>();
    table.get_version = () => slow.promise;
    const opening = store.openPoint('w', 'o', { atMs: 300_000, entryKey: 'k' }, true);
    store.closePreview();
    slow.resolve({ ...ver('v1', 'o', 100), data: [3], properties_snapshot: null });
    await opening;
    expect(store.preview).toBeNull();
  });

  it('refuses a whiteboard and keeps a failed reconstruction as a preview without sheet', async () => {
    const store = makeStore();
    await expect(store.openPoint('w', 'wb', { atMs: 1, entryKey: 'k' }, false)).rejects.toThrow(WHITEBOARD_HISTORY_REFUSAL);
    table.reconstruct_object_at = () => Promise.reject(new Error('non'));
    await store.openPoint('w', 'unknown', { atMs: 1, entryKey: 'k' }, false);
    expect(store.preview).toMatchObject({ text: { kind: 'no_text' }, sheet: null, anchor: null });
  });

  it.each([
    ['the version', 'get_version'],
    ['its text', 'render'],
    ['the sheet', 'reconstruct_object_at']
  ])('a point opened after another shows, whenever %s of the first comes, and the first asks nothing more', async (_name, slowStep) => {
    const slow = deferred<never>();
    let calls = 0;
    const first = <T>(fast: () => T) => () => (calls++ === 0 ? slow.promise : fast());
    const render = (data: Uint8Array) => `<p>${[...data].join(',')}</p>`;
    const store = makeStore(slowStep === 'render' ? { renderVersionHtml: first(() => '<p>vite</p>') } : { renderVersionHtml: render });
    if (slowStep === 'get_version') table.get_version = first(() => ({ ...ver('v1', 'o', 100), data: [1, 2], properties_snapshot: null }));
    if (slowStep === 'reconstruct_object_at') table.reconstruct_object_at = first(() => ({ sheet: true }));
    await store.load('w', 'o');
    const opening = store.openPoint('w', 'o', { atMs: 200_000, entryKey: 'a' }, true);
    await vi.waitFor(() => expect(calls).toBe(1));
    await store.openPoint('w', 'o', { atMs: 300_000, entryKey: 'b' }, true);
    slow.resolve(undefined as never);
    await opening;
    expect(store.preview?.entryKey).toBe('b');
    // Nor is the sheet of a point no longer shown asked for.
    expect(fake.calls.filter((c) => c.command === 'reconstruct_object_at')).toHaveLength(slowStep === 'reconstruct_object_at' ? 2 : 1);
  });

  it.each([null, undefined])('a version kept with no sheet (%s) is no anchor', async (snapshot) => {
    const store = makeStore();
    table.get_version = (p) => ({ ...ver(p.versionId as string, 'o', 100), data: [1], properties_snapshot: snapshot });
    await store.load('w', 'o');
    await store.openPoint('w', 'o', { atMs: 200_000, entryKey: 'v:v1', versionId: 'v1' }, true);
    expect(store.preview?.anchor).toBeNull();
    expect(fake.calls.find((c) => c.command === 'reconstruct_object_at')?.payload).toEqual({ objectId: 'o', atMs: 200_000, anchorSnapshot: null, anchorAtMs: null });
  });

  it('deleting another version, or one with no preview open, keeps the preview and the other lines', async () => {
    const store = makeStore();
    table.list_versions = () => [ver('v1', 'o', 100), ver('v2', 'o', 150)];
    await store.load('w', 'o');
    await store.deleteVersion('w', 'v2');
    await store.openPoint('w', 'o', { atMs: 200_000, entryKey: 'v:v1', versionId: 'v1' }, true);
    await store.deleteVersion('w', 'v3');
    expect([store.preview?.entryKey, store.versions.map((v) => v.id)]).toEqual(['v:v1', ['v1']]);
    expect(fake.calls.filter((c) => c.command === 'delete_version').map((c) => c.payload)).toEqual([
      { workspaceId: 'w', versionId: 'v2' }, { workspaceId: 'w', versionId: 'v3' }
    ]);
  });

  it('deletes the previewed version: preview closed, line removed, nothing reloaded', async () => {
    const store = makeStore();
    await store.load('w', 'o');
    await store.openPoint('w', 'o', { atMs: 200_000, entryKey: 'v:v1', versionId: 'v1' }, true);
    const before = fake.calls.length;
    await store.deleteVersion('w', 'v1');
    expect(store.preview).toBeNull();
    expect(store.versions).toEqual([]);
    expect(commands().slice(before)).toEqual(['delete_version']);
  });
});

describe('versionsStore restorations', () => {
  async function previewed() {
    const store = makeStore();
    await store.load('w', 'o');
    await store.openPoint('w', 'o', { atMs: 200_000, entryKey: 'v:v1', versionId: 'v1' }, true);
    const editor = { commands: { setContent: vi.fn((html: string) => html) }, can: () => ({ setContent: () => true }) };
    const since = fake.calls.length;
    const steps = () => [...fake.calls.slice(since).map((c) => c.command)];
    return { store, editor, steps };
  }

  it('restores a point: safety version, then properties, then text, then a silent reload', async () => {
    const { store, editor, steps } = await previewed();
    const outcome = await store.restorePointInto('w', editor, { fingerprint: 'fp' });
    expect(outcome).toEqual({ ok: true });
    expect(steps().filter((c) => c !== 'get_profile')).toEqual([
      'create_restore_version', 'restore_object_to_point', 'list_versions', 'list_object_history_events', 'list_restorable_object_events'
    ]);
    expect(fake.calls.find((c) => c.command === 'restore_object_to_point')?.payload).toMatchObject({ notBeforeMs: 501_000, fingerprint: 'fp', anchorAtMs: 100_000 });
    expect(editor.commands.setContent).toHaveBeenCalledWith('<p>1,2</p>');
    expect(store.preview).toBeNull();
  });

  it('leaves the editor untouched when the point restoration fails, and still reloads', async () => {
    const { store, editor, steps } = await previewed();
    table.restore_object_to_point = () => Promise.reject(new Error('refusé'));
    await expect(store.restorePointInto('w', editor, { fingerprint: 'fp' })).rejects.toThrow('refusé');
    expect(editor.commands.setContent).not.toHaveBeenCalled();
    expect(store.preview).not.toBeNull();
    expect(steps()).toContain('list_versions');
  });

  it('changes nothing when the safety version cannot be made', async () => {
    const { store, editor, steps } = await previewed();
    table.create_restore_version = () => Promise.reject(new Error('plein'));
    await expect(store.restorePointInto('w', editor, { fingerprint: 'fp' })).rejects.toThrow('plein');
    expect(steps()).not.toContain('restore_object_to_point');
    expect(editor.commands.setContent).not.toHaveBeenCalled();
    await expect(store.restoreInto('w', editor)).rejects.toThrow('plein');
    expect(editor.commands.setContent).not.toHaveBeenCalled();
  });

  it('refuses a version point without an editor before anything changes', async () => {
    const { store, steps } = await previewed();
    await expect(store.restorePointInto('w', null, { fingerprint: 'fp' })).rejects.toThrow(NO_EDITOR);
    expect(steps()).toEqual([]);
  });

  it('refuses a text restoration without an editor or a version, before anything changes', async () => {
    const { store, steps } = await previewed();
    await expect(store.restoreInto('w', null)).rejects.toThrow(NO_EDITOR);
    expect(steps()).toEqual([]);
    store.closePreview();
    await expect(store.restoreInto('w', { commands: { setContent: () => true }, can: () => ({ setContent: () => true }) })).rejects.toThrow(NO_TEXT_VERSION);
    expect(steps()).toEqual([]);
  });

  it('makes no safety version of a text the editor cannot read', async () => {
    const { store, steps } = await previewed();
    const setContent = vi.fn();
    const refusing = { commands: { setContent }, can: () => ({ setContent: () => false }) };
    await expect(store.restoreInto('w', refusing)).rejects.toThrow(CONTENT_REFUSED);
    await expect(store.restorePointInto('w', refusing, { fingerprint: 'fp' })).rejects.toThrow(CONTENT_REFUSED);
    const throwing = {
      commands: { setContent },
      can: () => ({
        setContent: (): boolean => {
          throw new Error('[tiptap error]: Invalid HTML content');
        }
      })
    };
    await expect(store.restoreInto('w', throwing)).rejects.toThrow('Invalid HTML content');
    expect(steps()).toEqual([]);
    expect(setContent).not.toHaveBeenCalled();
    expect(store.preview).not.toBeNull();
  });

  it.each<[string, (store: ReturnType<typeof makeStore>, editor: any) => Promise<unknown>]>([
    ['a version', (store, editor) => store.restoreInto('w', editor)],
    ['a point', (store, editor) => store.restorePointInto('w', editor, { fingerprint: 'fp' })]
  ])('restoring %s keeps the text before it as the object’s safety version', async (_name, restore) => {
    const { store, editor } = await previewed();
    await restore(store, editor);
    expect(fake.calls.filter((c) => c.command === 'create_restore_version').map((c) => c.payload)).toEqual([
      { workspaceId: 'w', targetId: 'o', label: SAFETY_VERSION_LABEL }
    ]);
  });

  it('restores a version into the editor after the safety version, renames, closes and reloads', async () => {
    const { store, editor, steps } = await previewed();
    const rename = vi.fn(async () => {});
    await store.restoreInto('w', editor, rename);
    expect(steps().slice(0, 2)).toEqual(['create_restore_version', 'list_versions']);
    expect(editor.commands.setContent).toHaveBeenCalledWith('<p>1,2</p>');
    expect(rename).toHaveBeenCalledWith('titre v1');
    expect(store.preview).toBeNull();
  });

  it('restores one event with its fingerprint and reloads silently even after a failure', async () => {
    const store = makeStore();
    await store.load('w', 'o');
    expect(await store.restoreEvent('w', 'o', 'row-o')).toEqual({ ok: true });
    table.restore_object_event = () => Promise.reject(new Error('conflit'));
    const since = fake.calls.length;
    await expect(store.restoreEvent('w', 'o', 'row-o')).rejects.toThrow('conflit');
    expect(fake.calls.slice(since).map((c) => c.command)).toContain('list_versions');
  });

  it('restores a point of an object with no text without an editor and without a safety version', async () => {
    const store = makeStore();
    table.list_versions = () => [];
    await store.load('w', 'o');
    await store.openPoint('w', 'o', { atMs: 200_000, entryKey: 'k' }, false);
    expect(store.preview?.text.kind).toBe('no_text');
    const since = fake.calls.length;
    expect(await store.restorePointInto('w', null, { fingerprint: 'fp' })).toEqual({ ok: true });
    const steps = fake.calls.slice(since);
    expect(steps.map((c) => c.command)).not.toContain('create_restore_version');
    expect(steps.find((c) => c.command === 'restore_object_to_point')?.payload).toMatchObject({ objectId: 'o', notBeforeMs: null, fingerprint: 'fp' });
  });

  it.each<[string, (store: ReturnType<typeof makeStore>, editor: any) => Promise<unknown>]>([
    ['an event', (store) => store.restoreEvent('w', 'o', 'row-o')],
    ['a point', (store, editor) => store.restorePointInto('w', editor, { fingerprint: 'fp' })]
  ])('restoring %s names what it restores and reloads silently: a list that fails then is kept', async (_name, restore) => {
    const { store, editor } = await previewed();
    table.list_versions = () => Promise.reject('Refusé.');
    await restore(store, editor);
    expect([store.versions.map((v) => v.id), store.error, store.loading]).toEqual([['v1'], null, false]);
    const payloads = Object.fromEntries(fake.calls.map((c) => [c.command, c.payload]));
    if (payloads.restore_object_event) expect(payloads.restore_object_event).toMatchObject({ objectId: 'o', eventId: 'row-o', fingerprint: 'f' });
    else expect(payloads.create_restore_version).toEqual({ workspaceId: 'w', targetId: 'o', label: 'Avant restauration' });
  });

  it('says each refusal in its own French sentence', async () => {
    const { store, editor } = await previewed();
    const refusing = { commands: { setContent: () => true }, can: () => ({ setContent: () => false }) };
    await expect(store.openPoint('w', 'wb', { atMs: 1, entryKey: 'k' }, false)).rejects.toThrow("L'historique d'un whiteboard n'est pas encore consultable.");
    await expect(store.restoreEvent('w', 'o', 'inconnue')).rejects.toThrow('Cette ligne ne se rétablit pas.');
    await expect(store.restoreInto('w', null)).rejects.toThrow('Aucun éditeur ouvert pour recevoir le texte.');
    await expect(store.restoreInto('w', refusing)).rejects.toThrow("L'éditeur ne peut pas lire le texte de cette version.");
    store.closePreview();
    await expect(store.restoreInto('w', editor)).rejects.toThrow('Aucune version de texte à restaurer.');
  });

  it('names contributors through the directory', async () => {
    const store = makeStore();
    await store.load('w', 'o');
    expect(store.contributorsLabel(['a', 'zz', 'a'])).toBe('Ana et Membre inconnu');
    expect(store.contributorsLabel([])).toBe('');
    expect(store.contributorsLabel(null)).toBe('');
    expect(store.versionAuthorName('zz')).toBe('Membre inconnu');
  });
});
