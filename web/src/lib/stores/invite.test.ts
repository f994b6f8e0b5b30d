import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../api/bridge';
import { CommandError } from '../api/command';
import { commandTableFixture } from '../api/transport-fixtures';
import { checkInviteLink, joinAndOpenFromInviteLink, joinFromInviteLink, parseInviteLink } from './invite';
import { remoteWorkspaceSync } from './sync-state.svelte';
import { workspaceRegistry } from './workspaces.svelte';

const id = '1b4e28ba-2fa1-11d2-883f-0016d3cca427';

describe('invitation links', () => {
  it.each([
    [`  ombrels://hote.local:3001/${id}?invite=s3cr3t&name=%20%C3%89quipe%20  `, { serverUrl: 'wss://hote.local:3001', workspaceId: id, invite: 's3cr3t', isLegacy: false, name: 'Équipe' }],
    [`ombrel://hote.local:3001/${id}?invite=s3cr3t`, { serverUrl: 'ws://hote.local:3001', workspaceId: id, invite: 's3cr3t', isLegacy: false, name: '' }],
    [`ombrel://192.168.1.20//${id.toUpperCase()}?token=vieux`, { serverUrl: 'ws://192.168.1.20', workspaceId: id.toUpperCase(), invite: '', isLegacy: true, name: '' }],
    [`OMBREL://hote/${id}?invite=s`, null],
    [`https://hote/${id}?invite=s`, null],
    ['ombrel://[::1', null]
  ])('parseInviteLink(%j)', (link, info) => expect(parseInviteLink(link)).toEqual(info));

  it.each([
    [`ombrels://hote:3001/${id}?invite=s`, null],
    [`OMBRELS://hote/${id}?invite=s`, 'Lien invalide — il doit commencer par ombrel:// ou ombrels://'],
    ['ombrel://hote/pas-un-uuid?invite=s', 'Lien invalide — workspace introuvable dans le lien.'],
    // The id is the whole path: a UUID inside more text names no workspace.
    [`ombrel://hote/x${id}?invite=s`, 'Lien invalide — workspace introuvable dans le lien.'],
    [`ombrel://hote/${id}/autre?invite=s`, 'Lien invalide — workspace introuvable dans le lien.'],
    [`ombrel://hote/${id}?token=vieux`, "Ce lien a été créé avec une ancienne version de Ombrel et n'ouvre plus rien. Demande un nouveau lien d'invitation."],
    [`ombrel://hote/${id}`, "Lien invalide — il ne contient pas d'invitation."],
    [`ombrel://hote/${id}?invite=`, "Lien invalide — il ne contient pas d'invitation."]
  ])('checkInviteLink(%j)', (link, error) => {
    const checked = checkInviteLink(link);
    if (error === null) expect(checked.ok).toBe(true);
    else expect(checked).toEqual({ ok: false, error });
  });

  function joinDeps(fail?: unknown) {
    const log: unknown[] = [];
    return {
      log,
      deps: {
        join: async (request: unknown) => {
          log.push(request);
          if (fail) throw fail;
        },
        loadWorkspaces: async () => void log.push('loaded'),
        open: async (workspaceId: string) => void log.push(`open ${workspaceId}`)
      }
    };
  }

  it('a link without name joins under "Workspace distant" and does not open it', async () => {
    const { log, deps } = joinDeps();
    expect(await joinFromInviteLink(`ombrels://hote:3001/${id}?invite=s`, deps)).toEqual({ ok: true, workspaceId: id, name: 'Workspace distant' });
    expect(log).toEqual([{ name: 'Workspace distant', serverUrl: 'wss://hote:3001', workspaceId: id, invite: 's' }, 'loaded']);
  });

  it('a refused join answers the command’s whole message; a refused link sends nothing', async () => {
    const refusal = new CommandError('join_remote_workspace', {}, 'Invitation invalide, expirée ou déjà utilisée. Demande un nouveau lien.');
    const { log, deps } = joinDeps(refusal);
    expect(await joinFromInviteLink(`ombrel://hote/${id}?invite=s&name=A`, deps)).toEqual({
      ok: false,
      error: 'Invitation invalide, expirée ou déjà utilisée. Demande un nouveau lien.'
    });
    const refused = joinDeps();
    expect((await joinAndOpenFromInviteLink('ombrel://hote/x?invite=s', refused.deps)).ok).toBe(false);
    expect(refused.log).toEqual([]);
    expect(log).toHaveLength(1);
  });

  it('joinAndOpen opens the joined workspace; a failed opening answers its text', async () => {
    const { log, deps } = joinDeps();
    expect(await joinAndOpenFromInviteLink(`ombrel://hote/${id}?invite=s&name=Projet`, deps)).toEqual({ ok: true, workspaceId: id, name: 'Projet' });
    expect(log.at(-1)).toBe(`open ${id}`);
    const failing = { ...deps, open: async () => Promise.reject(new Error('fermé')) };
    expect(await joinAndOpenFromInviteLink(`ombrel://hote/${id}?invite=s`, failing)).toEqual({ ok: false, error: 'fermé' });
  });

  describe('joining again a workspace whose access was revoked', () => {
    afterEach(() => setTransport(null));

    it('syncs the new access instead of staying revoked and read-only', async () => {
      const fixture = commandTableFixture();
      const entry = { id, name: 'Projet', db_path: `/d/${id}.db`, server_url: 'ws://hote:3001', auth_token: 'neuf', last_opened: null, position: 0 };
      const rounds = [
        { synced: false, changed: false, role: null, applied_entity_count: 0, blocked: 'access_revoked', required: null },
        { synced: true, changed: true, role: 'editor', applied_entity_count: 3, blocked: null, required: null }
      ];
      let listed: unknown[] = [entry];
      fixture.transport({
        app_list_workspaces: () => listed,
        app_remove_workspace: () => {
          listed = [];
          return null;
        },
        join_remote_workspace: () => {
          listed = [entry];
          return entry;
        },
        sync_workspace_metadata: () => rounds.shift(),
        purge_content_cache: () => 0
      });
      await workspaceRegistry.loadWorkspaces();
      await remoteWorkspaceSync.sync(id);
      expect(remoteWorkspaceSync.isRevoked(id)).toBe(true);

      // The user takes the revoked copy out of the list, then opens a new invitation link.
      await workspaceRegistry.removeWorkspace(id);
      expect(await joinFromInviteLink(`ombrel://hote:3001/${id}?invite=nouveau&name=Projet`)).toEqual({ ok: true, workspaceId: id, name: 'Projet' });

      expect(remoteWorkspaceSync.isRevoked(id)).toBe(false);
      expect(await remoteWorkspaceSync.sync(id)).not.toBeNull();
      expect(fixture.calls('sync_workspace_metadata')).toHaveLength(2);
      expect({ status: remoteWorkspaceSync.status(id), readOnly: remoteWorkspaceSync.isReadOnly(id) }).toEqual({ status: 'connected', readOnly: false });
    });
  });
});

