import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport, type CommandHandler } from '$lib/api/bridge';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { remoteWorkspaceSync } from '$lib/stores/sync-state.svelte';
import { workspaceRegistry } from '$lib/stores/workspaces.svelte';
import { buttonByText, cleanup, click, press, query, render, settle } from '$lib/ui/testing/dom';
import WorkspaceSelector from './WorkspaceSelector.svelte';
import { lazyPart } from '$lib/ui/lazy/lazy.svelte';
import { addWorkspaceFlow, sharingSection, workspaceMenu, workspaceSettingsDialog } from './lazy-dialogs';

// The dropdown and the dialogs arrive as after the page's preload (the
// dropdown's first press is below; the dialogs' first fetch has tests of its own).
beforeAll(async () => {
  await Promise.all([workspaceMenu, addWorkspaceFlow, workspaceSettingsDialog, sharingSection].map((part) => part.load()));
});

afterEach(() => {
  cleanup();
  activeWorkspace.markClosed();
  workspaceRegistry.repoPath = '';
  vi.restoreAllMocks();
});

const entry = (id: string, name: string, serverUrl: string | null = null) => ({
  id, name, db_path: '', server_url: serverUrl, auth_token: serverUrl ? 'tok-secret' : null, last_opened: 1, position: 0
});

const defaultList = [
  entry('ws-1', 'Mon espace'),
  entry('ws-r', 'Distant', 'ws://10.0.0.2:3001'),
  entry('ws-c', 'Connecté', 'wss://serveur.exemple.fr'),
  entry('ws-x', '<b>x</b>')
];

async function mountSelector(list = defaultList, table: Record<string, CommandHandler> = {}, props: Record<string, unknown> = {}) {
  const fake = tableTransport({ app_list_workspaces: () => list, get_profile: () => ({ id: 'p-1' }), ...table });
  setTransport(fake);
  await workspaceRegistry.loadWorkspaces();
  workspaceRegistry.repoPath = 'ws-1';
  render(WorkspaceSelector, props);
  await settle();
  return { fake, sent: (command: string) => fake.calls.filter((call) => call.command === command) };
}

const trigger = () => query<HTMLButtonElement>('.selector .trigger');
const rows = () =>
  [...document.querySelectorAll('.dropdown .item')].map((row) => {
    const dot = row.querySelector('.status-dot');
    return [
      row.querySelector('.check')?.textContent || ' ',
      row.querySelector('.item-name')?.textContent,
      dot ? `${[...dot.classList].filter((name) => name !== 'status-dot' && !name.startsWith('svelte-')).join(' ')} «${dot.getAttribute('title')}»` : 'no dot'
    ].join(' ');
  });
const rowButton = (name: string) =>
  [...document.querySelectorAll<HTMLElement>('.dropdown .item')].find((row) => row.querySelector('.item-name')?.textContent === name)!;

describe('the workspace selector', () => {
  it('a press before its dropdown has arrived opens the dropdown once it has', async () => {
    const menu = lazyPart(() => import('./WorkspaceMenu.svelte'));
    await mountSelector(defaultList, {}, { menu });
    expect(menu.component).toBeNull();
    await click(trigger());
    await menu.load();
    await settle();
    expect([...document.querySelectorAll('.dropdown .item-name')].map((name) => name.textContent)).toEqual(['Mon espace', 'Distant', 'Connecté', '<b>x</b>']);
    expect(query('.dropdown .action').textContent?.trim()).toBe('+ Ajouter un workspace');
    expect(trigger().getAttribute('aria-expanded')).toBe('true');
  });

  it('shows the current workspace, its initial and a title; names stay text', async () => {
    await mountSelector();
    expect(query('.workspace-name').textContent).toBe('Mon espace');
    expect(query('.workspace-initial').textContent).toBe('M');
    expect(query('.workspace-initial').getAttribute('aria-hidden')).toBe('true');
    expect(trigger().title).toBe('Workspace : Mon espace · Cliquer pour changer');
    workspaceRegistry.repoPath = 'ws-x';
    await settle();
    expect(query('.workspace-name').textContent).toBe('<b>x</b>');
    await click(trigger());
    expect(document.querySelector('.selector b, .dropdown b')).toBeNull();
  });

  it('lists every workspace with a dot for those on a server only', async () => {
    await mountSelector();
    remoteWorkspaceSync.setRemoteStatus('ws-c', 'connected');
    await click(trigger());
    expect(query('.chevron').classList.contains('open')).toBe(true);
    expect(rows()).toEqual([
      '✓ Mon espace no dot',
      '  Distant offline «Serveur injoignable»',
      '  Connecté connected «Connecté»',
      '  <b>x</b> no dot'
    ]);
    expect(rowButton('Mon espace').classList.contains('active')).toBe(true);
    expect(query('.dropdown .divider')).toBeTruthy();
    expect(document.querySelector('.dropdown')?.textContent).not.toContain('tok-secret');
  });

  it('with an empty list shows only "Ajouter un workspace", without a divider', async () => {
    await mountSelector([]);
    await click(trigger());
    expect(document.querySelectorAll('.dropdown .item')).toHaveLength(0);
    expect(document.querySelector('.dropdown .divider')).toBeNull();
    // A plain "+": the full-width sign has no glyph in the fonts a Linux desktop usually has.
    expect(query('.dropdown .action').textContent?.replace(/\s+/g, ' ').trim()).toBe('+ Ajouter un workspace');
    expect(query('.workspace-name').textContent).toBe('Aucun workspace');
    expect(query('.workspace-initial').textContent).toBe('?');
  });

  it('choosing the selected workspace only closes; another one is switched to', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { sent } = await mountSelector(defaultList, { open_workspace: () => Promise.reject('fermé') });
    await click(trigger());
    await click(rowButton('Mon espace').querySelector('.item-main')!);
    expect(document.querySelector('.dropdown')).toBeNull();
    expect(sent('open_workspace')).toHaveLength(0);
    await click(trigger());
    await click(rowButton('Distant').querySelector('.item-main')!);
    await settle();
    expect(document.querySelector('.dropdown')).toBeNull();
    expect(workspaceRegistry.repoPath).toBe('ws-r');
    expect(sent('open_workspace')).toHaveLength(1);
  });

  it('Escape and the backdrop close the dropdown; Escape gives the focus back to the trigger', async () => {
    await mountSelector();
    await click(trigger());
    query<HTMLButtonElement>('.dropdown .action').focus();
    await press(window as unknown as Element, 'Escape');
    expect(document.querySelector('.dropdown')).toBeNull();
    expect(document.activeElement).toBe(trigger());
    await click(trigger());
    await click(query('.selector-backdrop'));
    expect(document.querySelector('.dropdown')).toBeNull();
  });

  it('names each settings button with "de", elided before a vowel', async () => {
    await mountSelector([entry('ws-1', 'Mon espace'), entry('ws-e', 'Équipe serveur'), entry('ws-a', 'atelier')]);
    await click(trigger());
    expect([...document.querySelectorAll('.settings-btn')].map((button) => button.getAttribute('aria-label'))).toEqual([
      'Paramètres de Mon espace',
      "Paramètres d'Équipe serveur",
      "Paramètres d'atelier"
    ]);
  });

  it('a settings button opens that workspace’s dialog without switching; closing it refocuses the trigger', async () => {
    await mountSelector(defaultList, { get_members: () => Promise.reject('pas ouvert') });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await click(trigger());
    const settings = rowButton('Distant').querySelector<HTMLButtonElement>('.settings-btn')!;
    expect([settings.title, settings.getAttribute('aria-label')]).toEqual(['Paramètres du workspace', 'Paramètres de Distant']);
    await click(settings);
    const dialog = query('[role="dialog"]');
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(document.getElementById(dialog.getAttribute('aria-labelledby')!)?.textContent).toBe('Paramètres de Distant');
    expect(dialog.contains(document.activeElement)).toBe(true);
    expect(workspaceRegistry.repoPath).toBe('ws-1');
    expect(document.querySelector('.dropdown')).toBeNull();
    await click(query('button[aria-label="Fermer"]'));
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(document.activeElement).toBe(trigger());
  });

  it('"Ajouter un workspace" shows the add-workspace flow', async () => {
    await mountSelector();
    await click(trigger());
    await click(query('.dropdown .action'));
    expect(query('.add-workspace h1').textContent).toBe('Ajouter un workspace');
    await click(buttonByText('Annuler'));
    expect(document.querySelector('.add-workspace')).toBeNull();
    expect(document.activeElement).toBe(trigger());
  });
});
