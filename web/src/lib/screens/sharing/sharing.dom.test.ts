import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { setTransport, tableTransport, type CommandHandler } from '$lib/api/bridge';
import type { PresenceView } from '$lib/api/commands/remote';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { joinFromInviteLink } from '$lib/stores/invite';
import { systemClock } from '$lib/stores/clock';
import { remoteWorkspaceSync } from '$lib/stores/sync-state.svelte';
import { createUpdaterStore, type FoundUpdate } from '$lib/stores/updater.svelte';
import { workspaceRegistry } from '$lib/stores/workspaces.svelte';
import { buttonByText, cleanup, click, press, query, render, settle, type } from '$lib/ui/testing/dom';
import { dismissToast, liftToasts, showToast, toastStore } from '$lib/ui/toasts.svelte';
import ToastList from '$lib/ui/ToastList.svelte';
import PresenceIndicator from './PresenceIndicator.svelte';
import { createPresenceStore } from './presence.svelte';
import ProtocolBanner from './ProtocolBanner.svelte';
import { createRevokedAccess, type RevokedAccessDeps } from './revoked-access.svelte';
import RevokedAccessDialog from './RevokedAccessDialog.svelte';
import UnsentForRoleDialog from './UnsentForRoleDialog.svelte';
import WorkspaceMenu from '../workspaces/WorkspaceMenu.svelte';
import { confirmDialog } from '../dialogs/lazy-dialogs';
import { pageSharingDeps, type SharingDeps } from './sharing-section.svelte';
import SharingSection from './SharingSection.svelte';
import UpdateCard from './UpdateCard.svelte';

const entry = (id: string, name: string, serverUrl: string | null = null) => ({
  id, name, db_path: '', server_url: serverUrl, auth_token: null, last_opened: 1, position: 0
});

async function world(table: Record<string, CommandHandler> = {}) {
  const fake = tableTransport({
    app_list_workspaces: () => [entry('ws-l', 'Local'), entry('ws-r', 'Distant <b>x</b>', 'wss://srv.example.org')],
    local_ip_address: () => null,
    ...table
  });
  setTransport(fake);
  await workspaceRegistry.loadWorkspaces();
  return { fake, sent: (command: string) => fake.calls.filter((call) => call.command === command) };
}

afterEach(() => {
  cleanup();
  activeWorkspace.markClosed();
  for (const id of ['ws-l', 'ws-r']) remoteWorkspaceSync.forget(id);
  for (const toast of [...toastStore.toasts]) dismissToast(toast.id);
  vi.useRealTimers();
  vi.restoreAllMocks();
  localStorage.clear();
});

const NOW = Date.UTC(2026, 5, 15, 12);
const s = (ms: number) => Math.floor(ms / 1000);
const cells = (selector: string) =>
  [...document.querySelectorAll(selector)].map((row) => [...row.querySelectorAll('td')].map((cell) => cell.textContent?.trim()).join(' | '));
const texts = (selector: string) => [...document.querySelectorAll(selector)].map((node) => node.textContent?.replace(/\s+/g, ' ').trim());

describe('sharing section', () => {
  const accesses = [
    { id: 'a-own', profile_id: 'p1', display_name: 'Alice', role: 'owner', invitation_id: null, created_at: s(NOW), last_used_at: null },
    { id: 'a-b', profile_id: 'p2', display_name: '<img src=x onerror=alert(1)>', role: 'editor', invitation_id: 'i', created_at: s(NOW), last_used_at: s(NOW) },
    { id: 'a-c', profile_id: 'p3', display_name: '  ', role: 'viewer', invitation_id: 'i', created_at: s(NOW), last_used_at: null }
  ];
  const invitations = [
    { id: 'i-exp', label: 'Ancien', role: 'admin', created_by: 'p1', created_at: 1, expires_at: s(NOW) - 60, max_uses: 5, use_count: 1 },
    { id: 'i-used', label: 'Équipe design', role: 'editor', created_by: 'p1', created_at: 1, expires_at: s(NOW) + 3600, max_uses: 1, use_count: 1 },
    { id: 'i-free', label: 'Client X', role: 'viewer', created_by: 'p1', created_at: 1, expires_at: null, max_uses: null, use_count: 4 }
  ];

  async function mountSection(over: Partial<SharingDeps> = {}, table: Record<string, CommandHandler> = {}) {
    const env = await world({
      list_workspace_invitations: () => invitations,
      list_workspace_accesses: () => accesses,
      is_shared_on_network: () => true,
      local_ip_address: () => '192.168.1.20',
      ...table
    });
    const copied: string[] = [];
    const deps: SharingDeps = {
      ...pageSharingDeps,
      now: () => NOW,
      syncBaseUrl: () => 'ws://localhost:3001',
      workspaceName: () => 'Local',
      copy: async (text) => void copied.push(text),
      ...over
    };
    render(SharingSection, { workspaceId: 'ws-l', deps });
    await settle();
    return { ...env, copied };
  }

  it('reads nothing and says why for a remote editor', async () => {
    remoteWorkspaceSync.setMyRole('ws-r', 'editor');
    const env = await world();
    render(SharingSection, { workspaceId: 'ws-r', deps: pageSharingDeps });
    await settle();
    expect(texts('.sharing .hint')).toEqual(['Seuls le propriétaire et les administrateurs du workspace gèrent les invitations et les accès.']);
    expect(env.sent('list_workspace_invitations')).toEqual([]);
  });

  it('lists accesses and links with their texts; names stay text; owners have no controls', async () => {
    await mountSection();
    const date = new Date(NOW).toLocaleDateString('fr-FR');
    expect(cells('.accesses tbody tr')).toEqual([
      `Alice | Propriétaire | ${date} | — | `,
      `<img src=x onerror=alert(1)> | AdministrateurÉditeurLecteur | ${date} | ${date} | ✕`,
      `Sans nom | AdministrateurÉditeurLecteur | ${date} | — | ✕`
    ]);
    expect(document.querySelector('.sharing img')).toBeNull();
    const ownerRow = query('[data-access-id="a-own"]');
    expect([ownerRow.querySelector('select'), ownerRow.querySelector('button')]).toEqual([null, null]);
    expect(query<HTMLSelectElement>('[data-access-id="a-b"] .role-select').value).toBe('editor');
    expect(
      [...document.querySelectorAll('.invitations tbody tr')].map((row) => [
        row.querySelector('.validity')?.textContent, row.querySelector('.uses')?.textContent, row.classList.contains('spent')
      ])
    ).toEqual([
      ['Expiré', '1 / 5', true],
      ['Épuisé', '1 / 1', true],
      ["N'expire pas", '4', false]
    ]);
    expect(query('[data-invitation-id="i-free"] .role-badge').classList.contains('viewer')).toBe(true);
    expect(query('.network strong').textContent).toBe('Ce poste est joignable sur le réseau');
  });

  it('says this computer is not reachable, and why, when its server could not listen on the network', async () => {
    const refusal = 'écoute sur 0.0.0.0:3001 impossible : adresse déjà utilisée';
    let shared = false;
    await mountSection({ pause: async () => {} }, {
      is_shared_on_network: () => false,
      local_server_status: () => ({
        url: 'ws://localhost:3001', state: 'listening', error: '', network: shared ? 'down' : 'off', network_error: shared ? refusal : ''
      }),
      create_workspace_invitation: () => {
        shared = true;
        return { invitation: invitations[2], secret: 'S3CRET-value' };
      }
    });
    expect(texts('.sharing .hint.network')[0]).toContain("Ce poste n'est pas joignable sur le réseau. Créer un lien");
    await click(buttonByText("+ Créer un lien d'invitation"));
    const field = query<HTMLInputElement>('.generate-form input');
    await type(field, 'Voisin');
    await press(field, 'Enter');
    await settle();
    const [hint] = texts('.sharing .hint.network');
    expect(hint).not.toContain('Ce poste est joignable sur le réseau');
    expect(hint).toContain(`Ce poste n'est pas joignable sur le réseau : son serveur n'a pas pu y écouter (${refusal}).`);
    expect(query('.fresh-link .fresh-unreachable').textContent).toBe('Ce lien ne mène pas encore à ce poste depuis le réseau : voir ci-dessus.');
  });

  it('creates from the labelled form with Enter and shows the link once, never in a title', async () => {
    const secret = 'S3CRET-value';
    const env = await mountSection({}, {
      create_workspace_invitation: () => ({ invitation: invitations[2], secret })
    });
    await click(buttonByText("+ Créer un lien d'invitation"));
    for (const control of document.querySelectorAll('.generate-form input, .generate-form select')) {
      expect(document.querySelector(`label[for="${control.id}"]`)).not.toBeNull();
    }
    await click(buttonByText('Administrateur'));
    expect(query('.role-toggle .selected').textContent).toBe('Administrateur');
    expect(texts('.generate-form .hint')).toHaveLength(1);
    const field = query<HTMLInputElement>('.generate-form input');
    await type(field, 'Équipe design');
    await press(field, 'Enter');
    await settle();
    const link = query<HTMLInputElement>('.fresh-link input').value;
    expect(link).toContain(`invite=${secret}`);
    expect(link.startsWith('ombrel://192.168.1.20:3001/ws-l?')).toBe(true);
    expect(env.copied).toEqual([link]);
    expect(document.body.innerHTML.split(secret).length - 1).toBe(0);
    for (const node of document.querySelectorAll('[title]')) expect(node.getAttribute('title')).not.toContain(secret);
    await click(buttonByText('Fermer'));
    expect(document.querySelector('.fresh-link')).toBeNull();
  });

  it('shows the held role again after a refused change', async () => {
    const env = await mountSection({}, {
      set_workspace_access_role: () => {
        throw 'Rôle refusé';
      }
    });
    const select = query<HTMLSelectElement>('[data-access-id="a-b"] .role-select');
    select.value = 'admin';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    await settle();
    await settle();
    expect(env.sent('set_workspace_access_role')[0].payload).toEqual({ workspaceId: 'ws-l', accessId: 'a-b', role: 'admin' });
    expect(query<HTMLSelectElement>('[data-access-id="a-b"] .role-select').value).toBe('editor');
    expect(query('.sharing .error').textContent).toBe('Rôle refusé');
  });

  it('asks before revoking and reloads after', async () => {
    const env = await mountSection({}, { revoke_workspace_invitation: () => null });
    await click(query('[data-invitation-id="i-free"] .btn-remove'));
    await click(buttonByText('Révoquer ?'));
    expect(env.sent('revoke_workspace_invitation')[0].payload).toEqual({ workspaceId: 'ws-l', invitationId: 'i-free' });
    expect(env.sent('list_workspace_invitations')).toHaveLength(2);
  });
});

describe('presence indicator', () => {
  function presence(answers: Record<string, PresenceView | 'fail'>) {
    return createPresenceStore({
      heartbeat: async (id) => {
        const answer = answers[id];
        if (answer === 'fail' || answer === undefined) throw 'hors ligne';
        return answer;
      },
      isRevoked: (id) => remoteWorkspaceSync.isRevoked(id),
      clock: systemClock
    });
  }
  const me = { profile_id: 'me', name: 'Moi', color: '#16a34a', is_self: true };
  const peer = { profile_id: 'p', name: '<b>Zoé</b>', color: 'red;background:url(https://x/)', is_self: false };

  it.each([
    ['a local workspace with only the user', 'ws-l', { online: 1, members: [me] }, null],
    ['a local workspace with a guest', 'ws-l', { online: 2, members: [peer, me] }, '2 membres connectés'],
    ['a remote workspace with the user alone', 'ws-r', { online: 1, members: [me] }, '1 membre connecté']
  ])('%s', async (_case, id, answer, label) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await world();
    activeWorkspace.markReady(id);
    render(PresenceIndicator, { store: presence({ [id]: answer }) });
    await settle();
    expect(document.querySelector('.pill')?.getAttribute('aria-label') ?? null).toBe(label);
  });

  it('lists the user first with a refused colour painted as the default, and Escape gives the focus back', async () => {
    await world();
    activeWorkspace.markReady('ws-l');
    render(PresenceIndicator, { store: presence({ 'ws-l': { online: 2, members: [peer, me] } }) });
    await settle();
    const pill = query<HTMLButtonElement>('.pill');
    expect(pill.textContent?.trim()).toBe('2');
    await click(pill);
    const dialog = query('[role="dialog"]');
    expect(dialog.getAttribute('aria-label')).toBe('Membres connectés');
    expect(pill.getAttribute('aria-expanded')).toBe('true');
    expect(texts('.member')).toEqual(['M Moi vous', '< <b>Zoé</b>']);
    const avatars = [...document.querySelectorAll<HTMLElement>('.avatar')];
    expect(avatars.map((avatar) => avatar.style.getPropertyValue('--member-color'))).toEqual(['#16a34a', 'var(--icon-default)']);
    expect(document.querySelector('.member b')).toBeNull();
    const escape = await press(document.body, 'Escape');
    expect(escape.defaultPrevented).toBe(true);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(document.activeElement).toBe(pill);
  });

  it('hides on a failed heartbeat and clears at once on a workspace change', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await world();
    activeWorkspace.markReady('ws-r');
    const store = presence({ 'ws-r': { online: 3, members: [] }, 'ws-l': 'fail' });
    render(PresenceIndicator, { store });
    await settle();
    expect(query('.pill').textContent?.trim()).toBe('3');
    activeWorkspace.markReady('ws-l');
    flushSync();
    expect([store.online, document.querySelector('.pill')]).toEqual([null, null]);
    await settle();
    expect(document.querySelector('.pill')).toBeNull();
  });
});

describe('revoked-access dialog', () => {
  // The dialog's frame arrives when first shown, as after the page's preload here.
  beforeAll(async () => void (await confirmDialog.load()));

  it('tells about the revoked workspace, its unsent change, and Escape is "Compris"', async () => {
    await world({ count_unsent_changes: () => 1 });
    activeWorkspace.markReady('ws-r');
    remoteWorkspaceSync.markRevoked('ws-r');
    render(RevokedAccessDialog, {});
    await settle();
    const dialog = query('[role="alertdialog"]');
    expect(query(`#${dialog.getAttribute('aria-labelledby')}`).textContent).toBe('Votre accès à ce workspace a été révoqué');
    expect(texts('.revoked-body p')[0]).toBe(
      "L'hôte a retiré votre accès à « Distant <b>x</b> ». Rien ne se synchronise plus : vous ne recevez plus les modifications des autres, et les vôtres ne partent plus."
    );
    expect(query('.revoked-warning').textContent).toBe(
      'Une modification faite sur cet appareil n’a jamais été envoyée à l’hôte. Supprimer le workspace l’efface définitivement.'
    );
    await press(document.body, 'Escape');
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
    expect(localStorage.getItem('ombrel.revoked.acknowledged.ws-r')).toBe('1');
  });

  it('tells again of a revocation after a rejoin, though the one before was acknowledged', async () => {
    const id = '1b4e28ba-2fa1-11d2-883f-0016d3cca427';
    let listed = [entry(id, 'Projet', 'ws://hote:3001')];
    await world({
      app_list_workspaces: () => listed,
      app_remove_workspace: () => {
        listed = [];
        return null;
      },
      join_remote_workspace: () => {
        listed = [entry(id, 'Projet', 'ws://hote:3001')];
        return listed[0];
      },
      count_unsent_changes: () => 0,
      purge_content_cache: () => 0
    });
    const shown = () => document.querySelector('[role="alertdialog"]') !== null;
    activeWorkspace.markReady(id);
    remoteWorkspaceSync.markRevoked(id);
    render(RevokedAccessDialog, {});
    await settle();
    expect(shown()).toBe(true);
    await press(document.body, 'Escape');
    expect(shown()).toBe(false);

    // Out of the list, then back with a new link: a new access, revoked in turn.
    await workspaceRegistry.removeWorkspace(id);
    activeWorkspace.markClosed();
    expect((await joinFromInviteLink(`ombrel://hote:3001/${id}?invite=nouveau&name=Projet`)).ok).toBe(true);
    activeWorkspace.markReady(id);
    await settle();
    expect(shown()).toBe(false);
    remoteWorkspaceSync.markRevoked(id);
    await settle();
    expect(shown()).toBe(true);
    remoteWorkspaceSync.forget(id);
  });

  it('shows "Suppression…" while deleting and ignores "Compris" meanwhile', async () => {
    await world({ count_unsent_changes: () => 0 });
    let finish!: () => void;
    const deps = {
      storage: () => localStorage,
      workspaceName: () => '',
      countUnsent: async () => 0,
      isOpenOrChosen: () => false,
      closeOpenWorkspace: () => {},
      dropWhiteboardSessions: () => {},
      settle: () => new Promise<void>((resolve) => (finish = resolve)),
      forgetWorkspace: async () => null,
      clearSavedTabs: () => {},
      forgetAccess: () => {},
      loadWorkspaces: async () => {},
      toast: () => {}
    } satisfies RevokedAccessDeps;
    activeWorkspace.markReady('ws-r');
    remoteWorkspaceSync.markRevoked('ws-r');
    render(RevokedAccessDialog, { notice: createRevokedAccess(deps) });
    await settle();
    expect(texts('.revoked-body p')[0]?.startsWith("L'hôte a retiré votre accès. Rien")).toBe(true);
    await click(buttonByText('Compris et supprimer ce workspace'));
    expect(buttonByText('Suppression…').disabled).toBe(true);
    await click(buttonByText('Compris'));
    expect(document.querySelector('[role="alertdialog"]')).not.toBeNull();
    finish();
    await settle();
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
    expect(localStorage.getItem('ombrel.revoked.acknowledged.ws-r')).toBeNull();
  });
});

describe('the revoked-access notice over time', () => {
  beforeAll(async () => void (await confirmDialog.load()));

  it.each([
    ['its workspace is closed', () => activeWorkspace.markClosed()],
    ['its access is no longer revoked', () => remoteWorkspaceSync.forget('ws-r')]
  ])('goes when %s', async (_, change) => {
    await world({ count_unsent_changes: () => 0 });
    activeWorkspace.markReady('ws-r');
    remoteWorkspaceSync.markRevoked('ws-r');
    render(RevokedAccessDialog, {});
    await settle();
    expect(document.querySelector('[role="alertdialog"]')).not.toBeNull();
    change();
    await settle();
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
  });

  it('a count the program cannot give leaves the notice without a warning, and says so in the console', async () => {
    const warned = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await world({ count_unsent_changes: () => Promise.reject('base verrouillée') });
    activeWorkspace.markReady('ws-r');
    remoteWorkspaceSync.markRevoked('ws-r');
    render(RevokedAccessDialog, {});
    await settle();
    expect(document.querySelector('[role="alertdialog"]')).not.toBeNull();
    expect(document.querySelector('.revoked-warning')).toBeNull();
    expect(warned).toHaveBeenCalledWith('[accès révoqué] modifications non envoyées illisibles', expect.anything());
  });

  it('another workspace\'s news asks nothing again of the one shown, and keeps its count', async () => {
    const { sent } = await world({ count_unsent_changes: () => 2 });
    activeWorkspace.markReady('ws-r');
    remoteWorkspaceSync.markRevoked('ws-r');
    render(RevokedAccessDialog, {});
    await settle();
    remoteWorkspaceSync.markRevoked('ws-l');
    await settle();
    expect(sent('count_unsent_changes')).toHaveLength(1);
    expect(query('.revoked-warning').textContent).toContain('2 modifications');
  });
});

describe('the deletion of a revoked copy', () => {
  beforeAll(async () => void (await confirmDialog.load()));

  async function revokedAndShown(table: Record<string, CommandHandler>, id = 'ws-r') {
    const env = await world({ count_unsent_changes: () => 0, ...table });
    localStorage.setItem(`ombrel.wb.view.${id}.b1`, '{}');
    localStorage.setItem('ombrel.wb.view.ws-l.b1', '{}');
    localStorage.setItem(`ombrel.tabs.${id}`, '[]');
    activeWorkspace.markReady(id);
    remoteWorkspaceSync.markRevoked(id);
    render(RevokedAccessDialog, {});
    await settle();
    return env;
  }
  const finished = async () => {
    for (let i = 0; i < 40 && document.querySelector('[role="alertdialog"]'); i++) await new Promise((resolve) => setTimeout(resolve, 20));
    await settle();
  };

  it('"Compris et supprimer ce workspace" closes the open copy, has the program forget it, and forgets its traces on this device', async () => {
    const { sent } = await revokedAndShown({ forget_workspace: () => null });
    const listed = sent('app_list_workspaces').length;
    await click(buttonByText('Compris et supprimer ce workspace'));
    // The open workspace is closed before the program removes its files.
    expect(activeWorkspace.id).toBe('');
    expect(workspaceRegistry.repoPath).toBe('');
    await finished();
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
    expect(sent('forget_workspace')).toEqual([{ command: 'forget_workspace', payload: { id: 'ws-r' } }]);
    expect(sent('app_list_workspaces').length).toBe(listed + 1);
    expect(remoteWorkspaceSync.isRevoked('ws-r')).toBe(false);
    expect([localStorage.getItem('ombrel.wb.view.ws-r.b1'), localStorage.getItem('ombrel.tabs.ws-r')]).toEqual([null, null]);
    expect(localStorage.getItem('ombrel.wb.view.ws-l.b1')).toBe('{}');
    expect(toastStore.toasts).toEqual([]);
  });

  it('a double click deletes once', async () => {
    const { sent } = await revokedAndShown({ forget_workspace: () => null });
    const button = buttonByText('Compris et supprimer ce workspace');
    button.click();
    button.click();
    await finished();
    expect(sent('forget_workspace')).toHaveLength(1);
  });

  it('a deletion the program refuses is told in French with its reason, and the copy and its traces stay', async () => {
    await revokedAndShown({ forget_workspace: () => Promise.reject('fichier verrouillé') }, 'ws-x');
    // A workspace the list does not name: the notice names none.
    expect(texts('.revoked-body p')[0]?.startsWith("L'hôte a retiré votre accès. Rien")).toBe(true);
    await click(buttonByText('Compris et supprimer ce workspace'));
    await finished();
    expect(toastStore.toasts).toMatchObject([{ type: 'error', message: 'Suppression impossible : fichier verrouillé' }]);
    expect(remoteWorkspaceSync.isRevoked('ws-x')).toBe(true);
    expect(localStorage.getItem('ombrel.wb.view.ws-x.b1')).toBe('{}');
    remoteWorkspaceSync.forget('ws-x');
  });
});

describe('changes that wait', () => {
  const round = (over: Record<string, unknown>) => () => ({
    synced: false, changed: false, role: null, applied_entity_count: 0, blocked: null, required: null, ...over
  });
  const menu = () => render(WorkspaceMenu, { currentId: 'ws-r', choose: () => {}, openSettings: () => {}, startAdding: () => {} });

  it('a push the server refused: the dot says how many wait, and a round that sends them clears it', async () => {
    let answer = round({ unsent: 3, waiting: 'server' });
    await world({ sync_workspace_metadata: () => answer() });
    menu();
    await remoteWorkspaceSync.sync('ws-r');
    await settle();
    expect(remoteWorkspaceSync.status('ws-r')).toBe('pending');
    expect(query('.status-dot').className).toContain('pending');
    expect(query('.status-dot').getAttribute('title')).toBe(
      "3 modifications en attente d'envoi : le serveur ne les a pas encore acceptées"
    );
    expect(query('.unsent-count').textContent).toBe('3');

    answer = round({ synced: true, unsent: 0, waiting: null });
    await remoteWorkspaceSync.sync('ws-r');
    await settle();
    expect(query('.status-dot').className).toContain('connected');
    expect(query('.status-dot').getAttribute('title')).toBe('Connecté');
    expect(document.querySelector('.unsent-count')).toBeNull();
  });

  it.each([
    [1, 'server', "1 modification en attente d'envoi : le serveur ne l'a pas encore acceptée"],
    [2, 'server', "2 modifications en attente d'envoi : le serveur ne les a pas encore acceptées"],
    [1, 'viewer', "1 modification en attente d'envoi : votre rôle de lecteur ne permet pas de l'envoyer"],
    [2, 'viewer', "2 modifications en attente d'envoi : votre rôle de lecteur ne permet pas de les envoyer"]
  ])('%i change(s) held back (%s): the dot\'s sentence agrees with their number', async (unsent, waiting, title) => {
    await world({ sync_workspace_metadata: round({ unsent, waiting }) });
    menu();
    await remoteWorkspaceSync.sync('ws-r');
    await settle();
    expect(query('.status-dot').getAttribute('title')).toBe(title);
    expect(query('.unsent-count').textContent).toBe(String(unsent));
  });

  it('a round that reached no server (a gateway\'s or a portal\'s page): the dot says they wait, not that the server held them back', async () => {
    await world({ sync_workspace_metadata: round({ unsent: 2, waiting: 'server', unreached: true }) });
    menu();
    await remoteWorkspaceSync.sync('ws-r');
    await settle();
    expect(query('.status-dot').className).toContain('pending');
    expect(query('.status-dot').getAttribute('title')).toBe("2 modifications en attente d'envoi — Serveur injoignable");
    expect(query('.unsent-count').textContent).toBe('2');
  });

  // Such a round says nothing of the role: taking its empty role for one
  // would make the copy read-only and purge its unsent content.
  it('a round that reached no server keeps the role the copy was told: the admin keeps the sharing controls, nothing is purged', async () => {
    let answer = round({ synced: true, changed: true, role: 'admin' });
    const env = await world({
      sync_workspace_metadata: () => answer(),
      purge_content_cache: () => 0,
      list_workspace_invitations: () => [],
      list_workspace_accesses: () => []
    });
    await remoteWorkspaceSync.sync('ws-r');
    render(SharingSection, { workspaceId: 'ws-r', deps: pageSharingDeps });
    await settle();
    expect(buttonByText("+ Créer un lien d'invitation")).not.toBeNull();
    const purges = env.sent('purge_content_cache').length;

    answer = round({ unsent: 2, waiting: 'server', unreached: true });
    await remoteWorkspaceSync.sync('ws-r');
    await settle();
    expect(remoteWorkspaceSync.status('ws-r')).toBe('pending');
    expect(remoteWorkspaceSync.myRole('ws-r')).toBe('admin');
    expect(remoteWorkspaceSync.isReadOnly('ws-r')).toBe(false);
    expect(env.sent('purge_content_cache')).toHaveLength(purges);
    expect(texts('.sharing .hint')).not.toContain('Seuls le propriétaire et les administrateurs du workspace gèrent les invitations et les accès.');
    expect(buttonByText("+ Créer un lien d'invitation")).not.toBeNull();
  });

  it('a guest lowered to viewer is told how many changes wait and why, once, until the role allows them', async () => {
    let answer = round({ changed: true, role: 'viewer', unsent: 11, waiting: 'viewer' });
    await world({ sync_workspace_metadata: () => answer() });
    activeWorkspace.markReady('ws-r');
    render(UnsentForRoleDialog, {});
    await remoteWorkspaceSync.sync('ws-r');
    await settle();
    const dialog = query('[role="alertdialog"]');
    expect(query(`#${dialog.getAttribute('aria-labelledby')}`).textContent).toBe('Vos modifications attendent');
    expect(query('.unsent-role-body').textContent).toBe(
      'Votre rôle dans « Distant <b>x</b> » est lecteur. 11 modifications faites sur cet appareil n’ont pas encore été envoyées à l’hôte : elles restent ici, et elles partiront dès que l’hôte vous donnera un rôle d’éditeur.'
    );
    expect(remoteWorkspaceSync.isReadOnly('ws-r')).toBe(true);
    await click(buttonByText('Compris'));
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
    // Still waiting: not shown again.
    await remoteWorkspaceSync.sync('ws-r');
    await settle();
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();

    // Editor again, the changes sent: the next lowering tells again.
    answer = round({ synced: true, changed: true, role: 'editor' });
    await remoteWorkspaceSync.sync('ws-r');
    await settle();
    expect(remoteWorkspaceSync.unsent('ws-r')).toBeNull();
    answer = round({ changed: true, role: 'viewer', unsent: 1, waiting: 'viewer' });
    await remoteWorkspaceSync.sync('ws-r');
    await settle();
    expect(query('.unsent-role-body').textContent?.startsWith('Votre rôle dans « Distant <b>x</b> » est lecteur. Une modification')).toBe(true);
  });

  it('a change too large for any server is told in a toast', async () => {
    await world({ sync_workspace_metadata: round({ synced: true, refused: ['Modification trop volumineuse pour le serveur (3 Mo, …)'] }) });
    await remoteWorkspaceSync.sync('ws-r');
    expect(toastStore.toasts.map((toast) => toast.message)).toContain('Modification trop volumineuse pour le serveur (3 Mo, …)');
  });
});

describe('toasts', () => {
  it('stacks in raising order inside one live region, with reachable action and close buttons', async () => {
    vi.useFakeTimers();
    render(ToastList, {});
    const handler = vi.fn();
    showToast('Premier');
    showToast('Second <b>x</b>', 'error', true, { label: 'Réessayer', handler });
    await vi.advanceTimersByTimeAsync(0);
    flushSync();
    const container = query('.toast-container');
    expect(container.getAttribute('aria-live')).toBe('polite');
    expect(texts('.toast .toast-message')).toEqual(['Premier', 'Second <b>x</b>']);
    const second = query('.toast--error');
    expect(second.getAttribute('role')).toBe('alert');
    expect(second.querySelector('b')).toBeNull();
    expect([...second.querySelectorAll('button')].map((button) => button.textContent)).toEqual(['Réessayer', '×']);
    await vi.advanceTimersByTimeAsync(3000);
    flushSync();
    expect(texts('.toast .toast-message')).toEqual(['Second <b>x</b>']);
    query<HTMLButtonElement>('.toast-action').click();
    flushSync();
    expect(handler).toHaveBeenCalledTimes(1);
    expect(document.querySelector('.toast')).toBeNull();
  });

  it('sits higher while a control holds the lift', () => {
    render(ToastList, {});
    const lift = () => query('.toast-container').style.getPropertyValue('--toast-lift');
    expect(lift()).toBe('0px');
    const releaseA = liftToasts();
    const releaseB = liftToasts();
    flushSync();
    expect(lift()).toBe('52px');
    releaseA();
    releaseA();
    flushSync();
    expect(lift()).toBe('52px');
    releaseB();
    flushSync();
    expect(lift()).toBe('0px');
  });
});

describe('protocol banner and update card', () => {
  function updater(found: FoundUpdate | null, install: () => Promise<void> = async () => {}) {
    return createUpdaterStore({ check: async () => found, downloadAndInstall: install, restart: async () => {} });
  }

  it('offers the update to an outdated client and says when none is found, button enabled', async () => {
    await world();
    activeWorkspace.markReady('ws-r');
    remoteWorkspaceSync.markOutdated('ws-r', 'client_outdated');
    render(ProtocolBanner, { updater: updater(null) });
    const banner = query('.protocol-banner');
    expect(banner.getAttribute('role')).toBe('alert');
    await click(query('.update-btn'));
    await settle();
    expect(query('.protocol-banner .not-found').textContent).toBe(
      'Aucune mise à jour trouvée automatiquement — installez la dernière version de Ombrel.'
    );
    expect(query<HTMLButtonElement>('.update-btn').disabled).toBe(false);
    expect(query('.update-btn').textContent).toBe('Mettre à jour');
  });

  it('checks, then installs what it found, with the button following the updater', async () => {
    await world();
    activeWorkspace.markReady('ws-r');
    remoteWorkspaceSync.markOutdated('ws-r', 'client_outdated');
    let finish!: () => void;
    const store = updater({ rid: 1, version: '2.0.0' }, () => new Promise((resolve) => (finish = resolve)));
    render(ProtocolBanner, { updater: store });
    await click(query('.update-btn'));
    await settle();
    expect([query('.update-btn').textContent, query<HTMLButtonElement>('.update-btn').disabled]).toEqual(['Téléchargement…', true]);
    finish();
    await settle();
    expect(query('.update-btn').textContent).toBe('Installation…');
  });

  it('tells about an outdated server without a button, and shows nothing otherwise', async () => {
    await world();
    activeWorkspace.markReady('ws-r');
    render(ProtocolBanner, { updater: updater(null) });
    expect(document.querySelector('.protocol-banner')).toBeNull();
    remoteWorkspaceSync.markOutdated('ws-r', 'server_outdated');
    flushSync();
    expect(query('.protocol-banner').textContent?.trim().startsWith('Le serveur de ce workspace est en retard')).toBe(true);
    expect(document.querySelector('.protocol-banner button')).toBeNull();
  });

  it('walks the card through its states', async () => {
    let onEvent!: (event: Parameters<Parameters<typeof createUpdaterStore>[0]['downloadAndInstall']>[1] extends (e: infer E) => void ? E : never) => void;
    let fail!: (error: unknown) => void;
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = createUpdaterStore({
      check: async () => ({ rid: 1, version: '1.4.0-beta.2' }),
      downloadAndInstall: (_update, follow) =>
        new Promise((_resolve, reject) => {
          onEvent = follow;
          fail = reject;
        }),
      restart: async () => {}
    });
    render(UpdateCard, { updater: store });
    expect(document.querySelector('.update-card')).toBeNull();
    await store.checkForUpdate();
    flushSync();
    expect(texts('.update-card p')).toEqual(['Une nouvelle version de Ombrel est disponible', 'v1.4.0-beta.2']);
    void store.installUpdate();
    flushSync();
    expect([texts('.update-card p'), document.querySelector('.bar.pending') !== null]).toEqual([['Téléchargement…'], true]);
    onEvent({ event: 'Started', data: { contentLength: 200 } });
    onEvent({ event: 'Progress', data: { chunkLength: 75 } });
    flushSync();
    expect([texts('.update-card p'), query<HTMLElement>('.bar').style.width]).toEqual([['Téléchargement…', '38 %'], '38%']);
    onEvent({ event: 'Finished' });
    flushSync();
    expect(texts('.update-card p')).toEqual(['Installation…', 'Ombrel va redémarrer']);
    fail(new Error('signature'));
    await settle();
    expect(texts('.update-card p')).toEqual(['La mise à jour a échoué']);
    expect(buttonByText('Réessayer')).toBeTruthy();
  });
});
