import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTransport, type CommandHandler } from '$lib/api/bridge';
import { commandTableFixture } from '$lib/api/transport-fixtures';
import { createSharingSection, pageSharingDeps, type SharingDeps } from './sharing-section.svelte';

const WS = '0f8fad5b-d9cb-469f-a165-70867728950e';
const SECRET = 'tok-SECRET-123';
const fixture = commandTableFixture();

const invitation = (id: string, extra: Record<string, unknown> = {}) => ({
  id, label: id, role: 'editor', created_by: 'p-1', created_at: 1, expires_at: null, max_uses: 1, use_count: 0, ...extra
});

const serverStatus = (network: string, networkError = '') => ({
  url: 'ws://localhost:3001', state: 'listening', error: '', network, network_error: networkError
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

function setup(table: Record<string, CommandHandler> = {}, over: Partial<SharingDeps> = {}) {
  const toasts: [string, string][] = [];
  const copied: string[] = [];
  fixture.transport({
    list_workspace_invitations: () => [],
    list_workspace_accesses: () => [],
    is_shared_on_network: () => false,
    local_server_status: () => serverStatus('off'),
    local_ip_address: () => '192.168.1.20',
    create_workspace_invitation: () => ({ invitation: invitation('new'), secret: SECRET }),
    ...table
  });
  const deps: SharingDeps = {
    ...pageSharingDeps,
    isRemote: () => false,
    canAdminister: () => true,
    syncBaseUrl: () => 'ws://localhost:3001',
    workspaceName: () => 'Atelier',
    copy: async (text) => void copied.push(text),
    toast: (message, type) => void toasts.push([message, type]),
    now: () => 0,
    ...over
  };
  return { section: createSharingSection(WS, deps), toasts, copied };
}

afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

describe('reading', () => {
  it('reads nothing when the user may not administer', async () => {
    const { section } = setup({}, { isRemote: () => true, canAdminister: () => false });
    await section.start();
    expect(section.loading).toBe(false);
    expect(fixture.calls('list_workspace_invitations')).toEqual([]);
    expect(fixture.calls('list_workspace_accesses')).toEqual([]);
  });

  it('shows a failed list as its native text and keeps the other list', async () => {
    const { section } = setup({
      list_workspace_accesses: () => [{ id: 'a', profile_id: 'p', display_name: 'B', role: 'editor', invitation_id: null, created_at: 1, last_used_at: null }],
      list_workspace_invitations: () => {
        throw 'Serveur injoignable';
      }
    });
    await section.start();
    expect(section.error).toBe('Serveur injoignable');
    expect(section.accesses.map((access) => access.id)).toEqual(['a']);
  });

  it('applies only the latest reload: an older answer arriving last does not bring a revoked link back', async () => {
    const slow = deferred<unknown>();
    let reads = 0;
    const { section } = setup({
      list_workspace_invitations: () => (++reads === 1 ? slow.promise : []),
      revoke_workspace_invitation: () => null
    });
    const first = section.reload();
    await section.revokeInvitation('old');
    expect(section.invitations).toEqual([]);
    slow.resolve([invitation('old')]);
    await first;
    expect(section.invitations).toEqual([]);
    expect(section.loading).toBe(false);
  });

  it('follows the network state of a local workspace after each reload; a failed read keeps the last one', async () => {
    let shared: boolean | 'fail' = false;
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { section } = setup({
      is_shared_on_network: () => {
        if (shared === 'fail') throw 'illisible';
        return shared;
      }
    });
    await section.start();
    expect(section.networkShared).toBe(false);
    shared = true;
    await section.reload();
    expect(section.networkShared).toBe(true);
    shared = 'fail';
    await section.reload();
    expect(section.networkShared).toBe(true);
    expect(console.warn).toHaveBeenCalledWith('[invite] état du partage réseau illisible', expect.anything());
  });

  it('asks again while the network listener opens, and keeps why it could not listen', async () => {
    const refusal = 'écoute sur 0.0.0.0:3001 impossible : adresse déjà utilisée';
    const cases = [
      { name: 'refused', answers: ['opening', 'opening', 'down'], shared: false, refusal },
      { name: 'opened', answers: ['opening', 'listening'], shared: true, refusal: '' },
      { name: 'not wanted', answers: ['off'], shared: false, refusal: '' }
    ];
    for (const c of cases) {
      const answers = [...c.answers];
      const pauses: number[] = [];
      const { section } = setup(
        { local_server_status: () => { const network = answers.shift() ?? 'down'; return serverStatus(network, network === 'down' ? refusal : ''); } },
        { pause: async (ms) => void pauses.push(ms) }
      );
      await section.start();
      expect({ name: c.name, shared: section.networkShared, refusal: section.networkRefusal, left: answers.length, pauses: pauses.length })
        .toEqual({ name: c.name, shared: c.shared, refusal: c.refusal, left: 0, pauses: c.answers.length - 1 });
    }
  });
});

describe('creating a link', () => {
  it('refuses a blank label without calling', async () => {
    const { section } = setup();
    section.label = '   ';
    await section.create();
    expect(section.error).toBe('Donne un nom à ce lien (ex. « Équipe design », « Client X »).');
    expect(fixture.calls('create_workspace_invitation')).toEqual([]);
  });

  it('sends null uses and 0 seconds for no limits, shows and copies the link once, secret nowhere else', async () => {
    const log = vi.spyOn(console, 'log');
    const warn = vi.spyOn(console, 'warn');
    const { section, toasts, copied } = setup();
    await section.start();
    section.openForm();
    section.label = '  Équipe design ';
    section.role = 'viewer';
    section.lifetime = 0;
    section.maxUses = 0;
    await section.create();
    expect(fixture.calls('create_workspace_invitation')[0].payload).toEqual({
      workspaceId: WS, label: 'Équipe design', role: 'viewer', lifetimeSeconds: 0, maxUses: null
    });
    expect(section.freshLink).toBe(`ombrel://192.168.1.20:3001/${WS}?invite=${SECRET}&name=Atelier`);
    expect([section.formOpen, section.label, section.creating]).toEqual([false, '', false]);
    expect(copied).toEqual([section.freshLink]);
    expect(toasts).toEqual([["Lien d'invitation copié.", 'success']]);
    expect(fixture.calls('list_workspace_invitations')).toHaveLength(2);
    const printed = JSON.stringify([log.mock.calls, warn.mock.calls, toasts]);
    expect(printed).not.toContain(SECRET);
    section.closeFreshLink();
    expect(section.freshLink).toBe('');
  });

  it.each([
    { name: 'a remote server on 127.0.0.1', base: 'ws://127.0.0.1:5320', link: 'ombrel://127.0.0.1:5320/' },
    { name: 'a remote server named localhost', base: 'ws://localhost:5320/', link: 'ombrel://localhost:5320/' },
    { name: 'a remote server elsewhere', base: 'wss://sync.example.org', link: 'ombrels://sync.example.org/' }
  ])('the link of $name keeps the address the user gave', async ({ base, link }) => {
    const { section } = setup({}, { isRemote: () => true, syncBaseUrl: () => base });
    await section.start();
    section.label = 'Équipe';
    await section.create();
    expect(fixture.calls('local_ip_address')).toHaveLength(1);
    expect(section.freshLink).toBe(`${link}${WS}?invite=${SECRET}&name=Atelier`);
  });

  it('keeps the link shown when the clipboard refuses, with the error toast and no secret logged', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { section, toasts } = setup({}, {
      copy: async (text) => {
        throw new Error(`refusé: ${text}`);
      }
    });
    section.label = 'Client X';
    await section.create();
    expect(section.freshLink).toContain(SECRET);
    expect(toasts).toEqual([['Copie impossible.', 'error']]);
    expect(JSON.stringify(warn.mock.calls)).not.toContain(SECRET);
  });

  it('shows a refused creation as its text', async () => {
    const { section } = setup({
      create_workspace_invitation: () => {
        throw 'Rôle inconnu';
      }
    });
    section.label = 'x';
    await section.create();
    expect([section.error, section.freshLink, section.creating]).toEqual(['Rôle inconnu', '', false]);
  });
});

describe('changing accesses', () => {
  const access = { id: 'a', profile_id: 'p', display_name: 'B', role: 'editor', invitation_id: null, created_at: 1, last_used_at: null };

  it('reloads after a refused role change and then shows the refusal', async () => {
    const { section } = setup({
      list_workspace_accesses: () => [access],
      set_workspace_access_role: () => {
        throw 'Accès refusé';
      }
    });
    await section.start();
    await section.changeRole(access, 'admin');
    expect(fixture.calls('list_workspace_accesses')).toHaveLength(2);
    expect(section.error).toBe('Accès refusé');
    await section.changeRole(access, 'editor');
    expect(fixture.calls('set_workspace_access_role')).toHaveLength(1);
  });

  it('keeps the confirmation when a withdrawal fails', async () => {
    const { section } = setup({
      revoke_workspace_access: () => {
        throw 'Hors ligne';
      }
    });
    section.askRemoval('a');
    await section.revokeAccess('a');
    expect([section.confirmingId, section.error]).toEqual(['a', 'Hors ligne']);
  });
});

describe('revoking a link or an access', () => {
  const gone = 'Introuvable sur ce serveur : déjà supprimé, ou workspace que ce serveur ne connaît pas pour l’instant.';
  const access = { id: 'a', profile_id: 'p', display_name: 'B', role: 'editor', invitation_id: null, created_at: 1, last_used_at: null };
  type Section = ReturnType<typeof setup>['section'];
  const link = { kind: 'link', id: 'i1', revoke: (section: Section) => section.revokeInvitation('i1') };
  const grant = { kind: 'access', id: 'a', revoke: (section: Section) => section.revokeAccess('a') };

  // Revoked here, or already revoked from another copy (refused): either way
  // the row leaves the list; only the refusal keeps its confirmation and text.
  it.each([
    { ...link, elsewhere: false },
    { ...grant, elsewhere: false },
    { ...link, elsewhere: true },
    { ...grant, elsewhere: true }
  ])('a $kind (already revoked elsewhere: $elsewhere) leaves the list', async ({ id, revoke, elsewhere }) => {
    let revoked = false;
    const answer = () => {
      revoked = true;
      if (elsewhere) throw gone;
    };
    const { section } = setup({
      list_workspace_invitations: () => (revoked ? [] : [invitation('i1')]),
      list_workspace_accesses: () => (revoked ? [] : [access]),
      revoke_workspace_invitation: answer,
      revoke_workspace_access: answer
    });
    await section.start();
    expect(section.invitations.length + section.accesses.length).toBe(2);
    section.askRemoval(id);
    await revoke(section);
    expect({ confirming: section.confirmingId, error: section.error, rows: section.invitations.length + section.accesses.length }).toEqual({
      confirming: elsewhere ? id : '',
      error: elsewhere ? gone : '',
      rows: 0
    });
  });
});
