import { describe, expect, it } from 'vitest';
import { createRevokedAccess, unsentWarning, type RevokedAccessDeps } from './revoked-access.svelte';

function memoryStorage(initial: Record<string, string> = {}) {
  const map = new Map(Object.entries(initial));
  return {
    map,
    get length() {
      return map.size;
    },
    key: (index: number) => [...map.keys()][index] ?? null,
    getItem: (key: string) => map.get(key) ?? null,
    setItem: (key: string, value: string) => void map.set(key, value),
    removeItem: (key: string) => void map.delete(key)
  };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

function setup(over: Partial<RevokedAccessDeps> = {}, stored: Record<string, string> = {}) {
  const steps: string[] = [];
  const toasts: string[] = [];
  const storage = memoryStorage(stored);
  const deps: RevokedAccessDeps = {
    storage: () => storage,
    workspaceName: (id) => (id === 'ws-a' ? 'Atelier' : ''),
    countUnsent: async () => 0,
    isOpenOrChosen: () => true,
    closeOpenWorkspace: () => void steps.push('close'),
    dropWhiteboardSessions: (id) => void steps.push(`boards ${id}`),
    settle: async () => void steps.push('settle'),
    forgetWorkspace: async (id) => void steps.push(`forget ${id}`),
    clearSavedTabs: (id) => void steps.push(`tabs ${id}`),
    forgetAccess: (id) => void steps.push(`access ${id} ${[...storage.map.keys()].join(',')}`),
    loadWorkspaces: async () => void steps.push('list'),
    toast: (message) => void toasts.push(message),
    ...over
  };
  return { notice: createRevokedAccess(deps), steps, toasts, storage };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('revoked-access notice', () => {
  it('shows once per workspace: "Compris" records it and the notice stays away', async () => {
    const { notice, storage } = setup();
    notice.evaluate('ws-a', false);
    expect(notice.open).toBe(false);
    notice.evaluate('ws-a', true);
    expect([notice.workspaceId, notice.name]).toEqual(['ws-a', 'Atelier']);
    notice.acknowledge();
    expect(notice.open).toBe(false);
    expect(storage.getItem('ombrel.revoked.acknowledged.ws-a')).toBe('1');
    notice.evaluate('ws-a', true);
    expect(notice.open).toBe(false);
  });

  it('shows a late count only while the notice is still about its workspace', async () => {
    const counts: Record<string, ReturnType<typeof deferred<number>>> = { 'ws-a': deferred(), 'ws-b': deferred() };
    const { notice } = setup({ countUnsent: (id) => counts[id].promise });
    notice.evaluate('ws-a', true);
    notice.evaluate('', false);
    notice.evaluate('ws-b', true);
    counts['ws-b'].resolve(1);
    await flush();
    counts['ws-a'].resolve(7);
    await flush();
    expect([notice.workspaceId, notice.unsent]).toEqual(['ws-b', 1]);
  });

  it.each([
    [1, 'Une modification faite sur cet appareil n’a jamais été envoyée à l’hôte. Supprimer le workspace l’efface définitivement.'],
    [3, '3 modifications faites sur cet appareil n’ont jamais été envoyées à l’hôte. Supprimer le workspace les efface définitivement.']
  ])('warning for %i change(s)', (count, text) => expect(unsentWarning(count)).toBe(text));

  it('deletes the copy in order and forgets its stored traces, then may show again', async () => {
    const { notice, steps, storage } = setup({}, {
      'ombrel.revoked.acknowledged.ws-a': '0',
      'ombrel.wb.view.ws-a.b1': '{}',
      'ombrel.wb.view.ws-ab.b1': '{}'
    });
    notice.evaluate('ws-a', true);
    const deleting = notice.deleteLocalCopy();
    expect(notice.deleting).toBe(true);
    notice.evaluate('', false);
    expect(notice.open).toBe(true);
    await deleting;
    expect(steps).toEqual(['close', 'boards ws-a', 'settle', 'forget ws-a', 'tabs ws-a', 'access ws-a ombrel.wb.view.ws-ab.b1', 'list']);
    expect([notice.open, notice.deleting]).toEqual([false, false]);
    expect(storage.getItem('ombrel.wb.view.ws-ab.b1')).toBe('{}');
    notice.evaluate('ws-a', true);
    expect(notice.open).toBe(true);
  });

  it('reports a refused deletion with the native text and closes', async () => {
    const { notice, steps, toasts } = setup({
      isOpenOrChosen: () => false,
      forgetWorkspace: async () => {
        throw new Error('fichier verrouillé');
      }
    });
    notice.evaluate('ws-a', true);
    await notice.deleteLocalCopy();
    expect(steps).toEqual(['boards ws-a', 'settle']);
    expect(toasts).toEqual(['Suppression impossible : fichier verrouillé']);
    expect(notice.open).toBe(false);
  });

  it('treats an unreadable acknowledgement as not acknowledged', () => {
    const { notice } = setup({
      storage: () => {
        throw new Error('stockage fermé');
      }
    });
    notice.evaluate('ws-a', true);
    expect(notice.open).toBe(true);
    notice.acknowledge();
    expect(notice.open).toBe(false);
  });
});
