import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport, type CommandHandler } from '$lib/api/bridge';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { memberStore } from '$lib/stores/members.svelte';
import { preferencesStore } from '$lib/stores/preferences.svelte';
import { remoteWorkspaceSync } from '$lib/stores/sync-state.svelte';
import { workspaceRegistry } from '$lib/stores/workspaces.svelte';
import { buttonByText, cleanup, click, press, query, render, settle, type } from '$lib/ui/testing/dom';
import { toastStore } from '$lib/ui/toasts.svelte';
import WorkspaceSettingsDialog from './WorkspaceSettingsDialog.svelte';

afterEach(() => {
  cleanup();
  activeWorkspace.markClosed();
  workspaceRegistry.repoPath = '';
  for (const id of ['ws-1', 'ws-2', 'ws-r', 'ws-e']) memberStore.invalidate(id);
  vi.restoreAllMocks();
});

const entry = (id: string, name: string, serverUrl: string | null = null) => ({
  id, name, db_path: '', server_url: serverUrl, auth_token: null, last_opened: 1, position: 0
});

type Member = { username: string; display_name: string; email: string; role: string; profile_id: string | null };
const member = (username: string, display_name: string, email: string, role: string): Member => ({
  username, display_name, email, role, profile_id: null
});
const team = {
  owner: 'olga',
  members: [
    member('olga', 'Olga Petrova', 'o@x.fr', 'owner'),
    member('ana', 'Ana Bell', 'a@x.fr', 'owner'),
    member('bob', '<i>Bob</i>', 'b@x.fr', 'member')
  ]
};

async function mountDialog(
  options: { id?: string; openId?: string; email?: string; table?: Record<string, CommandHandler>; members?: unknown } = {}
) {
  const { id = 'ws-1', openId = 'ws-1', email = 'a@x.fr', table = {}, members = team } = options;
  let names: Record<string, string> = { 'ws-1': 'Mon espace', 'ws-2': 'Autre', 'ws-r': 'Distant', 'ws-e': 'Équipe serveur' };
  const fake = tableTransport({
    app_list_workspaces: () => [
      entry('ws-1', names['ws-1']), entry('ws-2', names['ws-2']), entry('ws-r', names['ws-r'], 'ws://h:3001'), entry('ws-e', names['ws-e'], 'ws://h:3001')
    ],
    get_preferences: () => ({ profile: { name: 'Ana Bell', username: 'ana', email } }),
    get_profile: () => ({ id: 'p-1', name: 'Ana Bell', email, avatar: null, color: '' }),
    save_profile: () => null,
    save_preferences: () => null,
    get_members: () => members,
    get_workspace_setting: () => null,
    set_workspace_setting: () => null,
    app_rename_workspace: (payload) => {
      const { id: renamed, name } = payload as { id: string; name: string };
      names = { ...names, [renamed]: name };
      return null;
    },
    app_remove_workspace: () => null,
    ...table
  });
  setTransport(fake);
  await preferencesStore.load();
  await workspaceRegistry.loadWorkspaces();
  workspaceRegistry.repoPath = openId;
  activeWorkspace.markReady(openId);
  const onclose = vi.fn();
  render(WorkspaceSettingsDialog, { workspaceId: id, onclose });
  await settle();
  return { fake, onclose, sent: (command: string) => fake.calls.filter((call) => call.command === command) };
}

const nameInput = () => query<HTMLInputElement>('#ws-name-input');
const depthInput = () => query<HTMLInputElement>('#history-depth-input');
const toasts = () => toastStore.toasts.map((toast) => `${toast.type}: ${toast.message}`);
const lastToast = () => toasts().at(-1);
const escapeOn = (element: Element) => press(element, 'Escape');

async function rename(text: string) {
  nameInput().focus();
  await type(nameInput(), text);
  nameInput().blur();
  await settle();
}

describe('the workspace settings dialog', () => {
  it('is a modal named by its title, with the focus inside', async () => {
    await mountDialog();
    const dialog = query('[role="dialog"]');
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(document.getElementById(dialog.getAttribute('aria-labelledby')!)?.textContent).toBe('Paramètres de Mon espace');
    expect(dialog.contains(document.activeElement)).toBe(true);
    expect(query('button[aria-label="Fermer"]').title).toBe('Fermer (Échap)');
  });

  it.each([
    ['ws-1', 'Paramètres de Mon espace'],
    ['ws-2', "Paramètres d'Autre"],
    ['ws-e', "Paramètres d'Équipe serveur"]
  ])('elides its title before a vowel: %s', async (id, title) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await mountDialog({ id });
    const dialog = query('[role="dialog"]');
    expect(document.getElementById(dialog.getAttribute('aria-labelledby')!)?.textContent).toBe(title);
  });

  it('renames on blur with the trimmed name; a blank or unchanged name sends nothing', async () => {
    const { sent } = await mountDialog();
    await rename('   ');
    expect(nameInput().value).toBe('Mon espace');
    await rename(' Mon espace ');
    expect(nameInput().value).toBe('Mon espace');
    expect(sent('app_rename_workspace')).toHaveLength(0);
    await rename('  Projet B ');
    expect(sent('app_rename_workspace').map((call) => call.payload)).toEqual([{ id: 'ws-1', name: 'Projet B' }]);
    expect(nameInput().value).toBe('Projet B');
    expect(query('h2 .workspace-name').textContent).toBe('Projet B');
  });

  it('a refused rename shows the native text; the stored name stays, so the typed one is tried again', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { sent } = await mountDialog({ table: { app_rename_workspace: () => Promise.reject('Ce nom est déjà pris.') } });
    await rename('Projet B');
    expect(lastToast()).toBe('error: Ce nom est déjà pris.');
    expect(nameInput().value).toBe('Projet B');
    expect(workspaceRegistry.workspaces.find((workspace) => workspace.id === 'ws-1')?.name).toBe('Mon espace');
    nameInput().focus();
    nameInput().blur();
    await settle();
    expect(sent('app_rename_workspace')).toHaveLength(2);
    await escapeOn(nameInput());
    expect(nameInput().value).toBe('Mon espace');
  });

  it('Enter saves; Escape in the field restores the saved name without closing', async () => {
    const { onclose, sent } = await mountDialog();
    nameInput().focus();
    await type(nameInput(), 'Brouillon');
    await escapeOn(nameInput());
    expect(nameInput().value).toBe('Mon espace');
    expect(onclose).not.toHaveBeenCalled();
    expect(sent('app_rename_workspace')).toHaveLength(0);
    nameInput().focus();
    await type(nameInput(), 'Projet C');
    await press(nameInput(), 'Enter');
    expect(sent('app_rename_workspace')).toHaveLength(1);
  });

  it('Escape during the removal confirmation cancels it; then Escape closes', async () => {
    const { onclose } = await mountDialog();
    await click(buttonByText('Supprimer le workspace'));
    expect(query('.danger-zone').textContent).toContain('Retirer « Mon espace » de ta liste ? Le fichier du workspace reste sur le disque.');
    await escapeOn(query('.danger-zone button'));
    expect(buttonByText('Supprimer le workspace')).toBeTruthy();
    expect(onclose).not.toHaveBeenCalled();
    await escapeOn(document.body);
    expect(onclose).toHaveBeenCalledTimes(1);
  });

  it('a click on the backdrop closes, a click inside does not', async () => {
    const { onclose } = await mountDialog();
    await click(query('[role="dialog"]'));
    expect(onclose).not.toHaveBeenCalled();
    await click(query('.ws-settings-backdrop'));
    expect(onclose).toHaveBeenCalledTimes(1);
  });

  it('removes after confirmation and closes', async () => {
    const { onclose, sent } = await mountDialog({ id: 'ws-2' });
    await click(buttonByText('Supprimer le workspace'));
    await click(buttonByText('Supprimer'));
    await settle();
    expect(sent('app_remove_workspace').map((call) => call.payload)).toEqual([{ id: 'ws-2' }]);
    expect(onclose).toHaveBeenCalledTimes(1);
  });

  it('a refused removal shows its toast and leaves the dialog open', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { onclose } = await mountDialog({ id: 'ws-2', table: { app_remove_workspace: () => Promise.reject('Workspace verrouillé.') } });
    await click(buttonByText('Supprimer le workspace'));
    await click(buttonByText('Supprimer'));
    await settle();
    expect(lastToast()).toBe('error: Workspace verrouillé.');
    expect(onclose).not.toHaveBeenCalled();
    expect(buttonByText('Supprimer').disabled).toBe(false);
  });

  it('another workspace: no history depth, the invitations hint, the members failure hint', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await mountDialog({ id: 'ws-2', table: { get_members: () => Promise.reject("Le workspace ws-2 n'est pas le workspace ouvert") } });
    expect(document.querySelector('#history-depth-input')).toBeNull();
    expect(query('[role="dialog"]').textContent).toContain(
      "Ouvre ce workspace pour gérer ses liens d'invitation et sa profondeur d'historique."
    );
    expect(query('.members').textContent).toContain('Impossible de lire les membres de ce workspace.');
  });

  it('another workspace read once before: the failure hint, not the earlier list and its buttons', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await mountDialog({ id: 'ws-2' });
    expect(document.querySelectorAll('.members .member-row')).toHaveLength(3);
    cleanup();
    await mountDialog({ id: 'ws-2', table: { get_members: () => Promise.reject("Le workspace ws-2 n'est pas le workspace ouvert") } });
    await settle();
    expect(document.querySelector('.members .member-list')).toBeNull();
    expect(query('.members').textContent).toContain('Impossible de lire les membres de ce workspace.');
  });
});

describe('history depth', () => {
  it('reads the stored value, and the default 90 when there is none', async () => {
    await mountDialog({ table: { get_workspace_setting: () => '45' } });
    expect(depthInput().value).toBe('45');
    cleanup();
    await mountDialog();
    expect(depthInput().value).toBe('90');
  });

  it.each([
    ['30.5', '30'],
    ['1e3', '1000'],
    ['0', null],
    ['', null],
    ['1234567890123456789012345', null]
  ])('typing "%s" stores %s', async (typed, stored) => {
    const { sent } = await mountDialog({ table: { get_workspace_setting: () => '14' } });
    await type(depthInput(), typed);
    await click(buttonByText('Enregistrer'));
    await settle();
    if (stored === null) {
      expect(sent('set_workspace_setting')).toHaveLength(0);
      expect(lastToast()).toBe('error: Indique un nombre de jours valide (au moins 1).');
      expect(depthInput().value).toBe('14');
    } else {
      expect(sent('set_workspace_setting').map((call) => call.payload)).toEqual([{ key: 'history_depth_days', value: stored }]);
      expect(lastToast()).toBe("success: Profondeur d'historique mise à jour.");
      expect(depthInput().value).toBe(stored);
    }
    expect(document.querySelector('.retention-row button')).toBeNull();
  });

  it('a refused save shows the reason and restores the saved value', async () => {
    await mountDialog({ table: { set_workspace_setting: () => Promise.reject('base en lecture seule') } });
    await type(depthInput(), '30');
    await click(buttonByText('Enregistrer'));
    await settle();
    expect(lastToast()).toBe('error: Enregistrement impossible : base en lecture seule');
    expect(depthInput().value).toBe('90');
  });

  it('the save button shows only for an administrator and a changed value', async () => {
    await mountDialog();
    expect(document.querySelector('.retention-row button')).toBeNull();
    await type(depthInput(), '90');
    expect(document.querySelector('.retention-row button')).toBeNull();
    await type(depthInput(), '60');
    expect(buttonByText('Enregistrer')).toBeTruthy();
    cleanup();
    remoteWorkspaceSync.setMyRole('ws-r', 'editor');
    await mountDialog({ id: 'ws-r', openId: 'ws-r' });
    expect(depthInput().disabled).toBe(true);
    await type(depthInput(), '60');
    expect(document.querySelector('.retention-row button')).toBeNull();
    expect(query('[role="dialog"]').textContent).toContain('Seuls les administrateurs du workspace peuvent modifier ce réglage.');
  });
});

const memberRows = () =>
  [...document.querySelectorAll('.member-row')].map((row) =>
    [
      row.querySelector('.member-avatar')?.textContent,
      row.querySelector('.member-name')?.textContent,
      row.querySelector('.member-username')?.textContent,
      row.querySelector('.role-badge')?.textContent,
      ...[...row.querySelectorAll('button')].map((button) => `[${button.textContent?.trim()}${button.disabled ? ' off' : ''}]`)
    ].join(' ')
  );
const rowOf = (username: string) =>
  [...document.querySelectorAll<HTMLElement>('.member-row')].find((row) => row.querySelector('.member-username')?.textContent === `@${username}`)!;

describe('the members section', () => {
  it('an owner manages every row but the workspace owner’s; names stay text', async () => {
    await mountDialog();
    expect(memberRows()).toEqual([
      'OP Olga Petrova @olga Propriétaire',
      'AB Ana Bell @ana Propriétaire [↓] [✕]',
      '< <i>Bob</i> @bob Membre [↑] [✕]'
    ]);
    expect(document.querySelector('.member-list i')).toBeNull();
    expect(rowOf('ana').querySelector('.btn-ghost')?.getAttribute('title')).toBe('Rétrograder en Membre');
    expect(rowOf('bob').querySelector('.btn-ghost')?.getAttribute('title')).toBe('Promouvoir en Propriétaire');
  });

  it.each([
    ['an e-mail that matches no member', 'z@x.fr', team],
    ['an e-mail of spaces, beside an owner whose e-mail is spaces', '  ', { owner: 'olga', members: [member('olga', 'Olga', '  ', 'owner'), member('bob', 'Bob', 'b@x.fr', 'owner')] }],
    ['no e-mail, beside an owner without one', '', { owner: 'olga', members: [member('olga', 'Olga', '', 'owner'), member('bob', 'Bob', 'b@x.fr', 'owner')] }]
  ])('%s shows the list without buttons', async (_case, email, members) => {
    await mountDialog({ email, members });
    expect(document.querySelectorAll('.member-row').length).toBeGreaterThan(0);
    expect(document.querySelector('.member-row button')).toBeNull();
  });

  it('one busy row at a time: only the changing member’s button waits', async () => {
    let finish!: (reply: unknown) => void;
    const { sent } = await mountDialog({ table: { update_member_role: () => new Promise((resolve) => (finish = resolve)) } });
    await click(rowOf('bob').querySelector('.btn-ghost')!);
    expect(sent('update_member_role').map((call) => call.payload)).toEqual([{ workspaceId: 'ws-1', username: 'bob', role: 'owner' }]);
    expect(memberRows().slice(1)).toEqual(['AB Ana Bell @ana Propriétaire [↓] [✕]', '< <i>Bob</i> @bob Membre [… off] [✕]']);
    finish({ ...team, members: team.members.map((m) => (m.username === 'bob' ? { ...m, role: 'owner' } : m)) });
    await settle();
    expect(memberRows()[2]).toBe('< <i>Bob</i> @bob Propriétaire [↓] [✕]');
  });

  it('a failure stays shown until the next removal starts; a role change does not clear it', async () => {
    let refuseRole = true;
    let refuseRemoval!: (reason: string) => void;
    await mountDialog({
      table: {
        update_member_role: () => (refuseRole ? Promise.reject('Rôle inconnu.') : team),
        remove_member: () => new Promise((_resolve, reject) => (refuseRemoval = reject))
      }
    });
    await click(rowOf('bob').querySelector('.btn-ghost')!);
    await settle();
    expect(query('.members .error').textContent).toBe('Rôle inconnu.');
    refuseRole = false;
    await click(rowOf('ana').querySelector('.btn-ghost')!);
    await settle();
    expect(query('.members .error').textContent).toBe('Rôle inconnu.');
    await click(rowOf('bob').querySelector('.btn-danger')!);
    expect(document.querySelector('.members .error')).toBeNull();
    expect(memberRows()[2]).toBe('< <i>Bob</i> @bob Membre [↑] [… off]');
    refuseRemoval("Impossible de retirer l'owner du workspace.");
    await settle();
    expect(query('.members .error').textContent).toBe("Impossible de retirer l'owner du workspace.");
    expect(memberRows()[2]).toBe('< <i>Bob</i> @bob Membre [↑] [✕]');
  });
});
