import { afterEach, describe, expect, it, vi } from 'vitest';

const entry = (id: string, name: string, server: string | null = null) => ({ id, name, db_path: `/d/${id}.db`, server_url: server, auth_token: null, last_opened: 1, position: 0 });

async function setup() {
  vi.resetModules();
  const bridge = await import('../api/bridge');
  let list = [entry('w1', 'Perso'), entry('w2', 'Équipe', 'wss://s')];
  const fake = bridge.tableTransport({
    app_list_workspaces: () => list,
    create_local_workspace: (p: any) => {
      const created = entry('w3', p.name);
      list = [...list, { ...created, name: 'renamed by the reload' }];
      return created;
    },
    app_remove_workspace: (p: any) => void (list = list.filter((w) => w.id !== p.id)),
    app_rename_workspace: (p: any) => void (list = list.map((w) => (w.id === p.id ? { ...w, name: p.name } : w)))
  });
  bridge.setTransport(fake);
  const { createWorkspaceRegistry } = await import('./workspaces.svelte');
  return { fake, registry: createWorkspaceRegistry() };
}

afterEach(() => vi.restoreAllMocks());

describe('workspaceRegistry', () => {
  it('names the chosen workspace, "Aucun workspace" when none or unknown', async () => {
    const { registry } = await setup();
    expect([registry.currentName, registry.repoPath]).toEqual(['Aucun workspace', '']);
    await registry.loadWorkspaces();
    expect(registry.currentName).toBe('Aucun workspace');
    registry.repoPath = 'w2';
    expect(registry.currentName).toBe('Équipe');
    registry.repoPath = 'nope';
    expect(registry.currentName).toBe('Aucun workspace');
    expect(registry.workspaces.map((w) => w.serverUrl)).toEqual([null, 'wss://s']);
  });

  it('clears the choice only when the chosen workspace is removed', async () => {
    const { registry } = await setup();
    registry.repoPath = 'w1';
    await registry.removeWorkspace('w2');
    expect(registry.repoPath).toBe('w1');
    await registry.removeWorkspace('w1');
    expect(registry.repoPath).toBe('');
    expect(registry.workspaces).toEqual([]);
  });

  it('returns the created entry from the command reply and reloads', async () => {
    const { registry, fake } = await setup();
    const created = await registry.createWorkspace('Neuf');
    expect(created).toEqual({ id: 'w3', name: 'Neuf', serverUrl: null, dbPath: '/d/w3.db', lastOpened: 1 });
    expect(fake.calls.map((c) => c.command)).toEqual(['create_local_workspace', 'app_list_workspaces']);
    await registry.renameWorkspace('w1', 'Moi');
    expect(registry.workspaces[0].name).toBe('Moi');
  });

  it('lets a refusal reach the caller and switches before opening', async () => {
    const { registry } = await setup();
    await expect(registry.importWorkspaceDb('x', '/nope')).rejects.toThrow('Command import_workspace_db not found');
    const order: string[] = [];
    await registry.switchWorkspace('w2', async () => void order.push(registry.repoPath));
    expect(order).toEqual(['w2']);
  });
});
