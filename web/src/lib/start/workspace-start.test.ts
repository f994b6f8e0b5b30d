import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SavedTabs } from '$lib/stores/tabs';
import {
  mostRecentlyOpened,
  rememberWorkspaceTabs,
  reopenLastWorkspace,
  restoreWorkspaceTabs,
  type TabRestoreDeps
} from './workspace-start';

beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}));
afterEach(() => vi.restoreAllMocks());

const entry = (id: string, lastOpened: number | null) => ({ id, lastOpened });

describe('mostRecentlyOpened', () => {
  it.each([
    { entries: [entry('a', 100), entry('b', 200)], expected: 'b' },
    { entries: [entry('a', 200), entry('b', 200)], expected: 'a' },
    { entries: [entry('a', null), entry('b', 5)], expected: 'b' },
    { entries: [entry('a', null)], expected: null },
    { entries: [], expected: null }
  ])('$entries.length entries → $expected', ({ entries, expected }) => {
    expect(mostRecentlyOpened(entries)?.id ?? null).toBe(expected);
  });
});

function reopening(workspaces: { id: string; lastOpened: number | null }[], opens: boolean, repoPath = '') {
  const calls: string[] = [];
  let ready = false;
  const registry = {
    repoPath,
    workspaces: [] as { id: string; lastOpened: number | null }[],
    loadWorkspaces: vi.fn(async () => {
      calls.push('list');
      registry.workspaces = workspaces;
    })
  };
  const deps = {
    registry,
    open: vi.fn(async (id: string, options: { silent: boolean }) => {
      calls.push(`open ${id} silent=${options.silent}`);
      registry.repoPath = id;
      ready = opens;
    }),
    isReady: () => ready
  };
  return { deps, calls, registry };
}

describe('reopenLastWorkspace', () => {
  it('opens the most recently opened workspace silently', async () => {
    const { deps, calls, registry } = reopening([entry('a', 100), entry('b', 200)], true);
    await reopenLastWorkspace(deps);
    expect(calls).toEqual(['list', 'open b silent=true']);
    expect(registry.repoPath).toBe('b');
  });

  it('leaves no workspace chosen when the opening fails', async () => {
    const { deps, registry } = reopening([entry('a', 100), entry('b', 200)], false);
    await reopenLastWorkspace(deps);
    expect(registry.repoPath).toBe('');
  });

  it('keeps a choice the user made while the reopening ran', async () => {
    const { deps, registry } = reopening([entry('b', 200)], false);
    deps.open.mockImplementation(async () => {
      registry.repoPath = 'picked-meanwhile';
    });
    await reopenLastWorkspace(deps);
    expect(registry.repoPath).toBe('picked-meanwhile');
  });

  it.each([
    { name: 'a workspace already chosen', workspaces: [entry('a', 1)], repoPath: 'x', expected: [] },
    { name: 'no workspace ever opened', workspaces: [entry('a', null)], repoPath: '', expected: ['list'] }
  ])('does nothing more with $name', async ({ workspaces, repoPath, expected }) => {
    const { deps, calls } = reopening(workspaces, true, repoPath);
    await reopenLastWorkspace(deps);
    expect(calls).toEqual(expected);
  });

  it('logs a list that cannot be read and a thrown opening', async () => {
    const unreadable = reopening([], true);
    unreadable.deps.registry.loadWorkspaces.mockRejectedValue(new Error('db'));
    await reopenLastWorkspace(unreadable.deps);
    expect(console.error).toHaveBeenCalledWith('[démarrage] liste des workspaces :', expect.any(Error));

    const throwing = reopening([entry('a', 1)], false);
    throwing.deps.open.mockImplementation(async (id: string) => {
      throwing.registry.repoPath = id;
      throw new Error('boom');
    });
    await reopenLastWorkspace(throwing.deps);
    expect(console.error).toHaveBeenCalledWith('[démarrage] réouverture du dernier workspace :', expect.any(Error));
    expect(throwing.registry.repoPath).toBe('');
  });
});

const SAVED: SavedTabs = { tabs: [{ id: 'o1', kind: 'object' }], activeId: 'o1' };

function restoring(overrides: Partial<TabRestoreDeps> = {}) {
  const restored: SavedTabs[] = [];
  const deps: TabRestoreDeps = {
    restoreEnabled: () => true,
    openTabCount: () => 0,
    readSaved: () => SAVED,
    ensureAllLoaded: async () => {},
    allLoaded: () => true,
    currentId: () => 'w1',
    restore: (saved) => void restored.push(saved),
    ...overrides
  };
  return { deps, restored };
}

describe('restoreWorkspaceTabs', () => {
  it.each([
    { name: 'saved tabs', overrides: {}, restores: true, answer: 'w1' },
    { name: 'the preference off', overrides: { restoreEnabled: () => false }, restores: false, answer: 'w1' },
    { name: 'tabs already open', overrides: { openTabCount: () => 2 }, restores: false, answer: 'w1' },
    { name: 'nothing saved', overrides: { readSaved: () => null }, restores: false, answer: 'w1' },
    { name: 'objects not all loaded', overrides: { allLoaded: () => false }, restores: false, answer: '' },
    { name: 'another workspace opened meanwhile', overrides: { currentId: () => 'w2' }, restores: false, answer: '' }
  ])('with $name', async ({ overrides, restores, answer }) => {
    const { deps, restored } = restoring(overrides);
    expect(await restoreWorkspaceTabs('w1', deps)).toBe(answer);
    expect(restored).toEqual(restores ? [SAVED] : []);
  });

  it('answers nothing without a workspace', async () => {
    const { deps, restored } = restoring();
    expect(await restoreWorkspaceTabs('', deps)).toBe('');
    expect(restored).toEqual([]);
  });
});

describe('rememberWorkspaceTabs', () => {
  it.each([
    { name: 'restored, preference on', id: 'w1', restoredFor: 'w1', enabled: true, expected: ['schedule w1'] },
    { name: 'restored, preference off', id: 'w1', restoredFor: 'w1', enabled: false, expected: ['clear w1'] },
    { name: 'restore still running', id: 'w1', restoredFor: '', enabled: true, expected: [] },
    { name: 'restored for another workspace', id: 'w2', restoredFor: 'w1', enabled: true, expected: [] },
    { name: 'no workspace', id: '', restoredFor: '', enabled: true, expected: [] }
  ])('$name', ({ id, restoredFor, enabled, expected }) => {
    const calls: string[] = [];
    rememberWorkspaceTabs(id, restoredFor, enabled, () => SAVED, {
      schedule: (w) => void calls.push(`schedule ${w}`),
      clear: (w) => void calls.push(`clear ${w}`)
    });
    expect(calls).toEqual(expected);
  });
});
