import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, type CommandHandler } from '../api/bridge';
import { commandTableFixture } from '../api/transport-fixtures';
import { toastStore } from '../ui/toasts.svelte';
import { createUpdaterStore, readDownloadEvent, readFoundUpdate, shellUpdater, UPDATER_DOWNLOAD_EVENT } from './updater.svelte';

const fixture = commandTableFixture();

beforeEach(() => vi.spyOn(console, 'warn').mockImplementation(() => {}));
afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

type Step = { event: string; data?: Record<string, unknown> };

/** A shell that finds `found` and, on install, sends `events` (reading the store after each) then answers with `install`. */
function shell(found: unknown, events: Step[] = [], install: CommandHandler = () => null) {
  const seen: [string, number][] = [];
  const store = createUpdaterStore(shellUpdater);
  const fake = fixture.transport({
    'plugin:updater|check': () => found,
    'plugin:updater|download_and_install': (payload, headers) => {
      for (const step of events) {
        fake.emit(UPDATER_DOWNLOAD_EVENT, step);
        seen.push([store.status, store.downloadProgress]);
      }
      return install(payload, headers);
    },
    'plugin:process|restart': () => null
  });
  return { store, seen, fake };
}

const newer = { rid: 7, version: '1.4.0', currentVersion: '1.3.2', body: 'notes' };
const calls = (name: string) => fixture.calls(name).length;

describe('updater store', () => {
  it('finds an update, follows its download, installs and restarts', async () => {
    const { store, seen } = shell(newer, [
      { event: 'Started', data: { contentLength: 200 } },
      { event: 'Progress', data: { chunkLength: 50 } },
      { event: 'Progress', data: { chunkLength: 100 } },
      { event: 'Finished' }
    ]);
    expect([store.status, store.availableVersion, store.downloadProgress]).toEqual(['idle', null, 0]);
    await store.checkForUpdate();
    expect([store.status, store.availableVersion]).toEqual(['available', '1.4.0']);
    await store.installUpdate();
    expect(seen).toEqual([
      ['downloading', 0],
      ['downloading', 0.25],
      ['downloading', 0.75],
      ['installing', 1]
    ]);
    expect(fixture.calls('plugin:updater|download_and_install').map((c) => c.payload)).toEqual([{ rid: 7 }]);
    expect(calls('plugin:process|restart')).toBe(1);
  });

  it('shows no progress for an update of unannounced size until it finishes', async () => {
    const { store, seen } = shell(newer, [
      { event: 'Started', data: {} },
      { event: 'Progress', data: { chunkLength: 4096 } },
      { event: 'Finished' }
    ]);
    await store.checkForUpdate();
    await store.installUpdate();
    expect(seen).toEqual([
      ['downloading', 0],
      ['downloading', 0],
      ['installing', 1]
    ]);
  });

  it('keeps the finished download whole while installing, whatever events still come', async () => {
    const { store, seen } = shell(newer, [
      { event: 'Started', data: { contentLength: 200 } },
      { event: 'Progress', data: { chunkLength: 100 } },
      { event: 'Finished' },
      { event: 'Progress', data: { chunkLength: 50 } },
      { event: 'Started', data: { contentLength: 900 } }
    ]);
    await store.checkForUpdate();
    await store.installUpdate();
    expect(seen.slice(2)).toEqual([
      ['installing', 1],
      ['installing', 1],
      ['installing', 1]
    ]);
  });

  it('changes nothing when checking during a download', async () => {
    let release!: () => void;
    const { store } = shell(newer, [], () => new Promise<null>((resolve) => (release = () => resolve(null))));
    await store.checkForUpdate();
    const installing = store.installUpdate();
    await vi.waitFor(() => expect(calls('plugin:updater|download_and_install')).toBe(1));
    await store.checkForUpdate();
    expect(calls('plugin:updater|check')).toBe(1);
    expect(store.status).toBe('downloading');
    await store.installUpdate();
    expect(calls('plugin:updater|download_and_install')).toBe(1);
    release();
    await installing;
    expect(calls('plugin:process|restart')).toBe(1);
  });

  it('checks and installs nothing more while the downloaded update installs', async () => {
    let release!: () => void;
    const { store, seen } = shell(newer, [{ event: 'Finished' }], () => new Promise<null>((resolve) => (release = () => resolve(null))));
    await store.checkForUpdate();
    const installing = store.installUpdate();
    await vi.waitFor(() => expect(seen).toEqual([['installing', 1]]));
    await store.checkForUpdate();
    await store.installUpdate();
    expect([store.status, calls('plugin:updater|check'), calls('plugin:updater|download_and_install')]).toEqual(['installing', 1, 1]);
    release();
    await installing;
  });

  it('keeps a download started while a check was out', async () => {
    let answer!: (value: unknown) => void;
    const store = createUpdaterStore({
      check: vi.fn().mockResolvedValueOnce({ rid: 1, version: '2.0.0' }).mockImplementationOnce(() => new Promise((resolve) => (answer = resolve))),
      downloadAndInstall: () => new Promise(() => {}),
      restart: async () => {}
    });
    await store.checkForUpdate();
    const late = store.checkForUpdate();
    void store.installUpdate();
    answer(null);
    await late;
    expect([store.status, store.availableVersion]).toEqual(['downloading', '2.0.0']);
  });

  it('after a failed installation shows the error, keeps the version, and retries without a new check', async () => {
    let attempt = 0;
    const { store } = shell(newer, [{ event: 'Started', data: { contentLength: 10 } }], () => {
      attempt += 1;
      if (attempt === 1) throw 'signature invalide';
      return null;
    });
    await store.checkForUpdate();
    await store.installUpdate();
    expect([store.status, store.availableVersion]).toEqual(['error', '1.4.0']);
    expect(console.warn).toHaveBeenCalledWith('[updates] échec de la mise à jour :', expect.objectContaining({ cause: 'signature invalide' }));
    expect(toastStore.toasts.at(-1)).toMatchObject({ message: 'La mise à jour a échoué : signature invalide', type: 'error' });
    expect(calls('plugin:process|restart')).toBe(0);
    await store.installUpdate();
    expect(calls('plugin:updater|check')).toBe(1);
    expect(calls('plugin:updater|download_and_install')).toBe(2);
    expect(fixture.calls('plugin:updater|download_and_install')[1].payload).toEqual({ rid: 7 });
    expect(calls('plugin:process|restart')).toBe(1);
  });

  it('goes back to idle when a later check finds nothing, and then installs nothing', async () => {
    let found: unknown = newer;
    const { store } = shell(null);
    fixture.transport({ 'plugin:updater|check': () => found });
    await store.checkForUpdate();
    expect(store.status).toBe('available');
    found = null;
    await store.checkForUpdate();
    expect([store.status, store.availableVersion]).toEqual(['idle', null]);
    await store.installUpdate();
    expect([store.status, calls('plugin:updater|download_and_install')]).toEqual(['idle', 0]);
  });

  it.each([
    ['a refused check', () => Promise.reject('hors ligne')],
    ['an answer without a version', () => ({ rid: 3 })]
  ])('logs %s and changes nothing', async (_case, answer) => {
    const { store } = shell(newer);
    await store.checkForUpdate();
    fixture.transport({ 'plugin:updater|check': answer as CommandHandler });
    await store.checkForUpdate();
    expect([store.status, store.availableVersion]).toEqual(['available', '1.4.0']);
    expect(vi.mocked(console.warn).mock.calls[0][0]).toMatch(/^\[updates\] vérification de mise à jour impossible : ./);
  });

  it('says a failed check once per run, as one line of text', async () => {
    const { store } = shell(newer);
    fixture.transport({
      'plugin:updater|check': () => {
        throw 'manifeste de version non reçu : serveur des mises à jour injoignable';
      }
    });
    await store.checkForUpdate();
    await store.checkForUpdate();
    expect(vi.mocked(console.warn).mock.calls).toEqual([
      ['[updates] vérification de mise à jour impossible : manifeste de version non reçu : serveur des mises à jour injoignable']
    ]);
  });

  it('stops listening to the download events once the installation answered', async () => {
    const { store, fake } = shell(newer, [], () => {
      throw 'disque plein';
    });
    await store.checkForUpdate();
    await store.installUpdate();
    fake.emit(UPDATER_DOWNLOAD_EVENT, { event: 'Finished' });
    expect([store.status, store.downloadProgress]).toEqual(['error', 0]);
  });
});

describe('updater replies', () => {
  it.each([
    [null, null],
    [undefined, null],
    [{ rid: 2, version: '1.0.1', date: 'x' }, { rid: 2, version: '1.0.1' }]
  ])('check answer %j', (reply, found) => expect(readFoundUpdate(reply)).toEqual(found));

  it.each([[{ version: '1.0' }], [{ rid: 1, version: '' }], ['1.0.1']])('refuses %j', (reply) => expect(() => readFoundUpdate(reply)).toThrow());

  it.each([
    [{ event: 'Started', data: { contentLength: 12 } }, { event: 'Started', data: { contentLength: 12 } }],
    [{ event: 'Started' }, { event: 'Started', data: { contentLength: 0 } }],
    [{ event: 'Progress', data: { chunkLength: -5 } }, { event: 'Progress', data: { chunkLength: 0 } }],
    [{ event: 'Finished' }, { event: 'Finished' }],
    [{ event: 'Started', data: null }, { event: 'Started', data: { contentLength: 0 } }],
    [{ event: 'Other' }, null],
    ['Finished', null],
    [null, null]
  ])('download event %j', (payload, event) => expect(readDownloadEvent(payload)).toEqual(event));
});
