import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import * as Y from 'yjs';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { remoteWorkspaceSync } from '$lib/stores/sync-state.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { buttonByText, cleanup, click, query, render, settle } from '$lib/ui/testing/dom';
import { scrollBox } from '$lib/ui/testing/scroll-box';
import { dismissToast, toastStore } from '$lib/ui/toasts.svelte';
import TrashScreen from './TrashScreen.svelte';

/** A stored text with a link and an image whose addresses would run script. */
function hostileText(): number[] {
  const doc = new Y.Doc();
  const paragraph = new Y.XmlElement('paragraph');
  const text = new Y.XmlText();
  const image = new Y.XmlElement('image');
  doc.getXmlFragment('default').insert(0, [paragraph]);
  paragraph.insert(0, [text, image]);
  text.insert(0, 'cliquer', { link: { href: 'javascript:alert(1)' } });
  image.setAttribute('src', 'javascript:alert(2)');
  return [...Y.encodeStateAsUpdate(doc)];
}

const deletedAt = new Date(2026, 2, 5, 14, 7).getTime() / 1000;
const row = (id: string, name: string, content: unknown = null, at: number | null = deletedAt) => ({
  id, original_entry_id: `o-${id}`, name, entry_kind: 'object', content_state: content, deleted_at: at, deleted_by: null
});

let rows: ReturnType<typeof row>[];
let refuse: Set<string>;
let dialogAnswer: boolean;
let transport: ReturnType<typeof tableTransport>;
const sent = (command: string) => transport.calls.filter((call) => call.command === command);
const toasts = () => toastStore.toasts.map((toast) => `${toast.type}: ${toast.message}`);
const names = () => [...document.querySelectorAll('.item .item-name')].map((el) => el.textContent);

/** What a change waits for before it answers. */
let waiting: Promise<void>;
const change = (command: string, apply: (payload: { trashId?: string }) => void) => async (payload: unknown) => {
  await waiting;
  if (refuse.has(command)) throw 'refusé';
  apply(payload as { trashId?: string });
  return null;
};

beforeEach(() => {
  workspaceStore.reset();
  for (const toast of [...toastStore.toasts]) dismissToast(toast.id);
  refuse = new Set();
  waiting = Promise.resolve();
  dialogAnswer = true;
  rows = [row('t1', 'Compte rendu', hostileText()), row('t2', 'Sans date', [], null), row('t3', 'Abîmé', [1, 2, 3])];
  transport = tableTransport({
    get_profile: () => ({ id: 'me' }),
    list_trash_entries: () => rows,
    list_all_objects: () => [],
    list_tree_entries: () => [],
    'plugin:dialog|message': () => dialogAnswer,
    restore_trash_entry: change('restore_trash_entry', ({ trashId }) => (rows = rows.filter((r) => r.id !== trashId))),
    delete_trash_entry: change('delete_trash_entry', ({ trashId }) => (rows = rows.filter((r) => r.id !== trashId))),
    empty_trash: change('empty_trash', () => (rows = []))
  });
  setTransport(transport);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  setTransport(null);
  vi.restoreAllMocks();
});

async function screen() {
  const view = render(TrashScreen, {});
  await settle();
  return view;
}

async function openItem(name: string) {
  await click([...document.querySelectorAll<HTMLElement>('.item')].find((el) => el.querySelector('.item-name')?.textContent === name)!);
  await settle();
}

describe('trash screen', () => {
  it('lists the entries with their deletion time, or none', async () => {
    await screen();
    expect(names()).toEqual(['Compte rendu', 'Sans date', 'Abîmé']);
    expect([...document.querySelectorAll('.item')].map((el) => el.querySelector('.item-date')?.textContent ?? null)).toEqual([
      'Supprimé le 05/03/2026 14:07', null, 'Supprimé le 05/03/2026 14:07'
    ]);
  });

  it('of 10,000 entries draws those in view and a margin, then those scrolled to, whose buttons act on their entry', async () => {
    const ENTRY = 54;
    rows = Array.from({ length: 10_000 }, (_, i) => row(`t${i}`, `Page ${i}`, null));
    const scroller = scrollBox(600, ENTRY);
    try {
      render(TrashScreen, {}, scroller.box);
      await settle();
      scroller.place(query('.items'), 60);
      scroller.scrollTo(0);
      await settle();
      expect(names().length).toBeGreaterThan(600 / ENTRY);
      expect(names().length).toBeLessThan(100);
      expect(names()[0]).toBe('Page 0');
      scroller.scrollTo(60 + 16 + 8000 * ENTRY);
      await settle();
      expect(names()).toContain('Page 8000');
      expect(names()).not.toContain('Page 0');
      expect(names().length).toBeLessThan(100);
      const item = [...document.querySelectorAll<HTMLElement>('.item')].find((el) => el.querySelector('.item-name')?.textContent === 'Page 8002')!;
      await click(item.querySelector<HTMLElement>('[title="Restaurer"]')!);
      await settle();
      expect(sent('restore_trash_entry').map((call) => (call.payload as { trashId: string }).trashId)).toEqual(['t8002']);
      expect(names()).not.toContain('Page 8002');
    } finally {
      scroller.box.remove();
    }
  });

  it('shows the empty state', async () => {
    rows = [];
    await screen();
    expect(query('.empty-state').textContent).toContain('La corbeille est vide.');
    expect(document.querySelector('.btn-empty')).toBeNull();
  });

  it.each<[string, boolean, string | null, boolean, boolean, boolean]>([
    ['a local workspace', false, null, false, true, true],
    ['an owner on a server', true, 'owner', false, true, true],
    ['an admin on a server', true, 'admin', false, true, true],
    ['an editor on a server', true, 'editor', false, true, false],
    // A reader's restore or deletion would be refused by the server and undone by the next snapshot.
    ['a viewer on a server', true, 'viewer', false, false, false],
    ['an admin whose access was revoked', true, 'admin', true, false, false]
  ])('rights of %s', async (_case, remote, role, revoked, restore, admin) => {
    vi.spyOn(remoteWorkspaceSync, 'isRemote').mockReturnValue(remote);
    vi.spyOn(remoteWorkspaceSync, 'myRole').mockReturnValue(role);
    if (revoked) remoteWorkspaceSync.setRemoteStatus('', 'revoked');
    try {
      await screen();
      expect(document.querySelectorAll('.item-actions [title="Restaurer"]')).toHaveLength(restore ? 3 : 0);
      expect(document.querySelectorAll('[title="Supprimer définitivement"]')).toHaveLength(admin ? 3 : 0);
      expect(document.querySelector('.btn-empty') !== null).toBe(admin);
      await openItem('Compte rendu');
      expect(document.querySelector('.item-banner')?.textContent).toBe('Cet élément est dans la corbeille — lecture seule.');
      expect(document.querySelector('.btn-restore') !== null).toBe(restore);
    } finally {
      if (revoked) remoteWorkspaceSync.forget('');
    }
  });

  it('opens an entry in a read-only preview where no hostile address survives, and goes back', async () => {
    await screen();
    await openItem('Compte rendu');
    expect(query('.item-title').textContent).toBe('Compte rendu');
    expect(query('.item-banner').textContent).toBe('Cet élément est dans la corbeille — lecture seule.');
    const content = query('.item-content');
    expect(content.textContent).toContain('cliquer');
    expect(content.innerHTML).not.toMatch(/javascript/i);
    expect(content.querySelector('script, [onclick]')).toBeNull();
    await click(buttonByText('← Corbeille'));
    expect(names()).toHaveLength(3);
  });

  it.each([
    ['Sans date', 'Aucun aperçu disponible.'],
    ['Abîmé', 'Impossible de reconstruire ce document.']
  ])('the preview of %s reads %s in italics', async (name, text) => {
    await screen();
    await openItem(name);
    expect(query('.item-content em').textContent).toBe(text);
  });

  it('says "Chargement…" while the preview is being built', async () => {
    await screen();
    const item = [...document.querySelectorAll<HTMLElement>('.item')].find((el) => el.querySelector('.item-name')?.textContent === 'Compte rendu')!;
    item.click();
    flushSync();
    expect(query('.item-content').textContent?.trim()).toBe('Chargement…');
    await new Promise((resolve) => setTimeout(resolve, 0));
    await settle();
    expect(query('.item-content').textContent).toContain('cliquer');
  });

  it('runs one change at a time: a second press while the first runs sends nothing, a press after it does', async () => {
    let answer!: () => void;
    refuse.add('restore_trash_entry');
    await screen();
    const restoreButtons = () => [...document.querySelectorAll<HTMLButtonElement>('.item [title="Restaurer"]')];
    // The first answer waits; presses meanwhile go nowhere.
    waiting = new Promise<void>((resolve) => (answer = resolve));
    restoreButtons()[0].click();
    restoreButtons()[1].click();
    await settle();
    expect(restoreButtons().every((button) => button.disabled)).toBe(true);
    expect(toasts()).toEqual([]);
    answer();
    await settle();
    expect(sent('restore_trash_entry')).toHaveLength(1);
    // Refused: the buttons are back, and the next press is sent.
    expect(restoreButtons().some((button) => button.disabled)).toBe(false);
    await click(restoreButtons()[1]);
    await settle();
    expect(sent('restore_trash_entry')).toHaveLength(2);
  });

  it.each([
    ['✕', '.item [title="Supprimer définitivement"]'],
    ['"Vider la corbeille"', '.btn-empty']
  ])('a press on %s while a change runs asks for no confirmation', async (_, pressed) => {
    await screen();
    waiting = new Promise<void>(() => {});
    document.querySelector<HTMLButtonElement>('.item [title="Restaurer"]')!.click();
    document.querySelector<HTMLButtonElement>(pressed)!.click();
    await settle();
    expect(sent('plugin:dialog|message')).toEqual([]);
  });

  it('restoring from the item view returns to the list, which no longer holds it', async () => {
    await screen();
    await openItem('Compte rendu');
    await click(query('.btn-restore'));
    await settle();
    expect(document.querySelector('.item-view')).toBeNull();
    expect(names()).toEqual(['Sans date', 'Abîmé']);
    expect(toasts()).toEqual(['success: « Compte rendu » restauré.']);
  });

  it('a failed restore keeps the item on screen with the failure toast only', async () => {
    refuse.add('restore_trash_entry');
    await screen();
    await openItem('Compte rendu');
    await click(query('.btn-restore'));
    await settle();
    expect(query('.item-title').textContent).toBe('Compte rendu');
    expect(toasts()).toEqual(['error: refusé']);
  });

  it.each<[string, (view: HTMLElement) => Element]>([
    ['one entry', () => document.querySelector('[title="Supprimer définitivement"]')!],
    ['the whole trash', () => query('.btn-empty')]
  ])('a dismissed confirmation for %s changes nothing', async (_case, button) => {
    dialogAnswer = false;
    const { target } = await screen();
    await click(button(target));
    await settle();
    expect(sent('plugin:dialog|message')).toHaveLength(1);
    expect(sent('delete_trash_entry')).toHaveLength(0);
    expect(sent('empty_trash')).toHaveLength(0);
    expect(names()).toHaveLength(3);
    expect(toasts()).toEqual([]);
  });

  it('deletes one entry for good after the native confirmation', async () => {
    await screen();
    await click(document.querySelector('[title="Supprimer définitivement"]')!);
    await settle();
    expect(sent('plugin:dialog|message')[0].payload).toEqual({
      title: 'Suppression définitive',
      message: 'Supprimer définitivement « Compte rendu » ? Cette action est irréversible.',
      kind: 'warning',
      okLabel: 'OK',
      cancelLabel: 'Annuler'
    });
    expect(names()).toEqual(['Sans date', 'Abîmé']);
    expect(toasts()).toEqual(['info: « Compte rendu » supprimé définitivement.']);
  });

  it('a refused deletion for good keeps the entry with the refusal only', async () => {
    refuse.add('delete_trash_entry');
    await screen();
    await click(document.querySelector('[title="Supprimer définitivement"]')!);
    await settle();
    expect(sent('delete_trash_entry')).toHaveLength(1);
    expect(names()).toEqual(['Compte rendu', 'Sans date', 'Abîmé']);
    expect(toasts()).toEqual(['error: refusé']);
  });

  it.each([
    [false, [], ['success: Corbeille vidée.']],
    [true, ['Compte rendu', 'Sans date', 'Abîmé'], ['error: refusé']]
  ])('empties the trash (refused: %s)', async (refused, left, said) => {
    if (refused) refuse.add('empty_trash');
    await screen();
    await click(query('.btn-empty'));
    await settle();
    expect(sent('plugin:dialog|message')[0].payload).toMatchObject({
      title: 'Vider la corbeille',
      message: 'Supprimer définitivement tous les éléments de la corbeille ?'
    });
    expect(names()).toEqual(left);
    expect(toasts()).toEqual(said);
  });
});
