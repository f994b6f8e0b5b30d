import { afterEach, describe, expect, it, vi } from 'vitest';
import { CommandError } from '$lib/api/command';
import {
  firstStepOf,
  previousStep,
  progressSteps,
  runAddWorkspace,
  stepAfterName,
  type AddWorkspaceDeps,
  type AddWorkspaceKind,
  type AddWorkspaceStep
} from './add-workspace';

afterEach(() => vi.restoreAllMocks());

describe('step rules', () => {
  it.each<[AddWorkspaceKind, AddWorkspaceStep, AddWorkspaceStep | null, AddWorkspaceStep[]]>([
    ['create', 'choice', null, []],
    ['create', 'name', 'choice', ['name', 'usage']],
    ['create', 'usage', 'name', ['name', 'usage']],
    ['create', 'preset', 'usage', ['name', 'usage', 'preset']],
    ['server', 'name', 'choice', ['name', 'server', 'usage']],
    ['server', 'server', 'name', ['name', 'server', 'usage']],
    ['server', 'usage', 'server', ['name', 'server', 'usage']],
    ['server', 'preset', 'usage', ['name', 'server', 'usage', 'preset']],
    ['import', 'file', 'choice', []],
    ['join', 'join', 'choice', []]
  ])('%s at %s: back to %s, dots %j', (kind, step, back, dots) => {
    expect(previousStep(kind, step)).toBe(back);
    expect(progressSteps(kind, step)).toEqual(dots);
  });

  it.each<[AddWorkspaceKind, AddWorkspaceStep]>([
    ['create', 'name'],
    ['server', 'name'],
    ['import', 'file'],
    ['join', 'join']
  ])('%s starts at %s', (kind, first) => {
    expect(firstStepOf(kind)).toBe(first);
  });

  it('after the name the server road asks for its server, the others for the usage', () => {
    expect([stepAfterName('server'), stepAfterName('create')]).toEqual(['server', 'usage']);
  });
});

const SECRET = 's3cr3t-creation';

function fakeDeps(overrides: Partial<AddWorkspaceDeps> = {}) {
  const toasts: string[] = [];
  const deps: AddWorkspaceDeps = {
    createWorkspace: vi.fn(async () => ({ id: 'new-1' })),
    createRemoteWorkspace: vi.fn(async () => ({ id: 'remote-1' })),
    importWorkspaceDb: vi.fn(async () => ({ id: 'imported-1' })),
    loadWorkspaces: vi.fn(async () => {}),
    profile: () => ({ name: 'Ana Bell', username: 'ana', email: 'ana@x.fr' }),
    openWorkspace: vi.fn(async () => {}),
    applyOnboardingChoice: vi.fn(async () => {}),
    joinWithInviteLink: vi.fn(async () => ({ ok: true as const, name: 'Équipe' })),
    toast: (message) => toasts.push(message),
    ...overrides
  };
  return { deps, toasts };
}

const refused = (command: string, args: Record<string, unknown>, cause: unknown) => new CommandError(command, args, cause);

describe('runAddWorkspace', () => {
  it('create: trimmed name, opened, prepared, toasted', async () => {
    const { deps, toasts } = fakeDeps();
    expect(await runAddWorkspace({ kind: 'create', name: '  Projet A ', usage: 'notes', preset: null }, deps)).toEqual({ ok: true });
    expect(deps.createWorkspace).toHaveBeenCalledWith('Projet A');
    expect(deps.openWorkspace).toHaveBeenCalledWith('new-1');
    expect(deps.applyOnboardingChoice).toHaveBeenCalledWith('new-1', 'notes', null);
    expect(toasts).toEqual(['Workspace « Projet A » créé.']);
  });

  it('create: a refusal gives the flow its sentence; a call with no answer, the flow\'s own text', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(
      await runAddWorkspace(
        { kind: 'create', name: 'x', usage: 'empty', preset: null },
        fakeDeps({ createWorkspace: async () => Promise.reject(refused('create_local_workspace', { name: 'x' }, 'disque plein')) }).deps
      )
    ).toEqual({ ok: false, error: 'disque plein' });
    const { deps, toasts } = fakeDeps({
      createWorkspace: async () => Promise.reject(refused('create_local_workspace', { name: 'x' }, new TypeError('Failed to fetch')))
    });
    expect(await runAddWorkspace({ kind: 'create', name: 'x', usage: 'empty', preset: null }, deps)).toEqual({
      ok: false,
      error: 'Impossible de créer ce workspace. Réessayez.'
    });
    expect(deps.openWorkspace).not.toHaveBeenCalled();
    expect(toasts).toEqual([]);
  });

  it.each(['create', 'server', 'import'] as const)('%s: a failed opening is only logged', async (kind) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { deps, toasts } = fakeDeps({ openWorkspace: async () => Promise.reject(new Error('fermé')) });
    const request =
      kind === 'create'
        ? { kind, name: 'A', usage: 'team' as const, preset: 'dev' as const }
        : kind === 'server'
          ? { kind, name: 'A', serverUrl: 'ws://h:3001', secret: SECRET, usage: 'team' as const, preset: 'simple' as const }
          : { kind, name: 'A', dbPath: '/tmp/a.db' };
    expect(await runAddWorkspace(request, deps)).toEqual({ ok: true });
    expect(warn.mock.calls[0][0]).toMatch(/^\[addWorkspace\] ouverture du workspace /);
    expect(toasts).toHaveLength(1);
  });

  it('create: a failed set-up of the created workspace still succeeds (it exists)', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { deps } = fakeDeps({ applyOnboardingChoice: async () => Promise.reject(new Error('pm')) });
    expect(await runAddWorkspace({ kind: 'create', name: 'A', usage: 'team', preset: 'dev' }, deps)).toEqual({ ok: true });
  });

  it('server: every field trimmed, the profile as owner, the list reloaded, switched to', async () => {
    const { deps, toasts } = fakeDeps();
    const result = await runAddWorkspace(
      { kind: 'server', name: ' Équipe ', serverUrl: ' ws://10.0.0.2:3001 ', secret: ` ${SECRET} `, usage: 'team', preset: 'dev' },
      deps
    );
    expect(result).toEqual({ ok: true });
    expect(deps.createRemoteWorkspace).toHaveBeenCalledWith({
      name: 'Équipe',
      serverUrl: 'ws://10.0.0.2:3001',
      secret: SECRET,
      username: 'ana',
      displayName: 'Ana Bell',
      email: 'ana@x.fr'
    });
    expect(deps.loadWorkspaces).toHaveBeenCalled();
    expect(deps.openWorkspace).toHaveBeenCalledWith('remote-1');
    expect(deps.applyOnboardingChoice).toHaveBeenCalledWith('remote-1', 'team', 'dev');
    expect(toasts).toEqual(['Workspace « Équipe » créé sur le serveur.']);
  });

  it('server: the refusal is passed on, and the secret reaches neither the text nor a log', async () => {
    const logged: unknown[] = [];
    for (const level of ['warn', 'error', 'log', 'info', 'debug'] as const) {
      vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void logged.push(...args));
    }
    const error = refused('create_remote_workspace', { secret: SECRET }, `Secret de création refusé (${SECRET})`);
    const { deps } = fakeDeps({ createRemoteWorkspace: async () => Promise.reject(error) });
    const result = await runAddWorkspace({ kind: 'server', name: 'A', serverUrl: 'h', secret: SECRET, usage: 'notes', preset: null }, deps);
    expect(result.ok).toBe(false);
    const text = result.ok ? '' : result.error;
    expect(text).toContain('Secret de création refusé');
    expect(text).not.toContain(SECRET);
    expect(JSON.stringify(logged.map((entry) => (entry instanceof Error ? { ...entry, message: entry.message } : entry)))).not.toContain(SECRET);
    expect(deps.openWorkspace).not.toHaveBeenCalled();
    // A creation the server may have made is kept in the list by the native side: the list is read again.
    expect(deps.loadWorkspaces).toHaveBeenCalled();
  });

  it.each([
    ['the native text', 'Ce fichier n’est pas une base Ombrel.', 'Ce fichier n’est pas une base Ombrel.'],
    ['the fallback for a blank cause', '  ', 'Impossible d’importer ce workspace. Vérifiez le fichier choisi.'],
    ['the fallback for a cause that is no text', { code: 3 }, 'Impossible d’importer ce workspace. Vérifiez le fichier choisi.']
  ])('import: a refusal shows %s', async (_case, cause, shown) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { deps } = fakeDeps({ importWorkspaceDb: async () => Promise.reject(refused('import_workspace_db', {}, cause)) });
    expect(await runAddWorkspace({ kind: 'import', name: 'Base', dbPath: '/tmp/b.db' }, deps)).toEqual({ ok: false, error: shown });
  });

  it('import: trimmed name, no onboarding choice', async () => {
    const { deps, toasts } = fakeDeps();
    expect(await runAddWorkspace({ kind: 'import', name: ' Base ', dbPath: '/tmp/Base.DB' }, deps)).toEqual({ ok: true });
    expect(deps.importWorkspaceDb).toHaveBeenCalledWith('Base', '/tmp/Base.DB');
    expect(deps.openWorkspace).toHaveBeenCalledWith('imported-1');
    expect(deps.applyOnboardingChoice).not.toHaveBeenCalled();
    expect(toasts).toEqual(['Workspace « Base » importé.']);
  });

  it('join: the trimmed link; a refusal passes on whole, a success toasts the returned name', async () => {
    const refusal = 'Commande « join_remote_workspace » : Invitation expirée';
    const join = vi.fn(async () => ({ ok: false as const, error: refusal }));
    const { deps, toasts } = fakeDeps({ joinWithInviteLink: join });
    expect(await runAddWorkspace({ kind: 'join', inviteLink: ' ombrel://h/x?invite=1 ' }, deps)).toEqual({ ok: false, error: refusal });
    expect(join).toHaveBeenCalledWith('ombrel://h/x?invite=1');
    const { deps: joining } = fakeDeps();
    expect(await runAddWorkspace({ kind: 'join', inviteLink: 'l' }, { ...joining, toast: (m) => toasts.push(m) })).toEqual({ ok: true });
    expect(toasts).toEqual(['Workspace « Équipe » rejoint.']);
  });
});
