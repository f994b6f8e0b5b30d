import { Editor } from '@tiptap/core';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { editorState } from '$lib/editor/session/editor-state.svelte';
import { richTextExtensions } from '$lib/editor/schema/rich-text';
import type { Clock } from '$lib/stores/clock';
import type { HistoryEvent, VersionMeta } from '$lib/stores/history';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { remoteWorkspaceSync } from '$lib/stores/sync-state.svelte';
import { createVersionsStore } from '$lib/stores/versions.svelte';
import { preferencesStore } from '$lib/stores/preferences.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { cleanup, click, query, render, settle } from '$lib/ui/testing/dom';
import { scrollBox } from '$lib/ui/testing/scroll-box';
import { toastStore, dismissToast } from '$lib/ui/toasts.svelte';
import { pageWorld, resetPage } from '../testing/page-world';
import HistoryPanel from './HistoryPanel.svelte';
import { HISTORY_RELOAD_MS } from './HistoryPanelModel';

const MIN = 60_000;
const T0 = Date.UTC(2026, 0, 5, 9, 0);

const event = (id: string, atMs: number, extra: Partial<HistoryEvent> = {}): HistoryEvent => ({
  id,
  object_id: 'a',
  event_kind: 'property',
  property_definition_id: 'd1',
  property_name: 'Statut',
  element_id: null,
  previous_value: JSON.stringify('x'),
  next_value: JSON.stringify(`v-${id}`),
  changed_at_ms: atMs,
  ordinal: 0,
  changed_by: 'u1',
  is_baseline: false,
  caused_by: null,
  ...extra
});
const version = (id: string, seconds: number, extra: Partial<VersionMeta> = {}): VersionMeta => ({
  id,
  target_id: 'a',
  kind: 'auto',
  label: null,
  title: 'Alpha',
  contributors: ['u1'],
  created_at: seconds,
  created_by: 'u1',
  ...extra
});

function manualClock() {
  const intervals = new Map<number, () => void>();
  let next = 0;
  const clock: Clock = {
    now: () => T0,
    setTimeout: () => 0,
    clearTimeout: () => {},
    setInterval: (run) => {
      intervals.set(++next, run);
      return next;
    },
    clearInterval: (handle) => void intervals.delete(handle as number)
  };
  return { clock, tick: () => [...intervals.values()].forEach((run) => run()), count: () => intervals.size };
}

type Refused = { refused: unknown };
const refusedWith = (list: unknown): list is Refused => typeof list === 'object' && list !== null && 'refused' in list;
type Setup = { parent?: HTMLElement; versions?: VersionMeta[] | Error | Refused; events?: HistoryEvent[] | Refused; plans?: unknown[]; confirm?: boolean; profile?: { id: string; name: string }; preferredProfile?: Record<string, string>; members?: { profile_id: string; display_name: string; username: string }[] };

async function panel(setup: Setup = {}) {
  const world = await pageWorld(undefined, {
    list_versions: () => {
      if (setup.versions instanceof Error) throw setup.versions;
      if (refusedWith(setup.versions)) return Promise.reject(setup.versions.refused);
      return setup.versions ?? [];
    },
    list_object_history_events: () => (refusedWith(setup.events) ? Promise.reject(setup.events.refused) : (setup.events ?? [])),
    list_restorable_object_events: () => setup.plans ?? [],
    list_members: () => [],
    delete_version: () => null,
    restore_object_event: () => ({ restoration_event_id: null }),
    create_milestone_version: () => null,
    get_preferences: () => ({ profile: setup.preferredProfile ?? { name: 'Camille', username: 'camille', email: '' } }),
    save_profile: () => null
  });
  activeWorkspace.markReady('ws-1');
  workspaceStore.openObject('a');
  const profile = setup.profile ?? null;
  const history = createVersionsStore({ renderVersionHtml: () => '', objectTypeOf: () => 'page', membersOf: () => setup.members ?? [], readLocalProfile: async () => profile });
  const timer = manualClock();
  const confirm = vi.fn(async () => setup.confirm ?? true);
  render(HistoryPanel, { history, clock: timer.clock, confirm }, setup.parent);
  await settle();
  await settle();
  return { ...world, history, timer, confirm };
}

const topKeys = () => [...document.querySelectorAll<HTMLElement>('ul.timeline > li.entry')].map((li) => li.dataset.key);
const text = (selector: string) => query(selector).textContent?.trim();

afterEach(() => {
  cleanup();
  resetPage();
  vi.restoreAllMocks();
  for (const toast of toastStore.toasts) dismissToast(toast.id);
});

describe('HistoryPanel', () => {
  it('5,000 events: the entries in view and a margin, those scrolled to, and a reload bringing the same events changes no node', async () => {
    const ROW = 44;
    const many = Array.from({ length: 5_000 }, (_, i) => event(`e${i}`, T0 + i * 10 * MIN, { changed_by: i % 2 === 0 ? 'u1' : 'u2' }));
    const scroller = scrollBox(600, ROW);
    try {
      const { timer, sent, history } = await panel({ events: many, parent: scroller.box });
      expect(topKeys()[0]).toBe('e:e4999');
      expect(topKeys().length).toBeGreaterThanOrEqual(600 / ROW);
      expect(topKeys().length).toBeLessThan(60);
      scroller.place(query('ul.timeline'), 120);
      scroller.scrollTo(120 + 3_000 * ROW);
      await settle();
      expect(topKeys()).toContain('e:e1999');
      expect(topKeys()).not.toContain('e:e4999');
      expect(topKeys().length).toBeLessThan(60);

      const changed: MutationRecord[] = [];
      const observer = new MutationObserver((records) => changed.push(...records));
      observer.observe(query('.panel-body'), { subtree: true, childList: true, attributes: true, characterData: true });
      const before = sent('list_object_history_events').length;
      const held = history.events;
      timer.tick();
      await settle();
      await settle();
      expect(sent('list_object_history_events').length).toBe(before + 1);
      expect(history.events).toBe(held);
      changed.push(...observer.takeRecords());
      observer.disconnect();
      expect(changed).toEqual([]);
    } finally {
      scroller.box.remove();
    }
  });

  it('groups the changes at 0 and 4 minutes and leaves the one at 6 alone', async () => {
    await panel({ events: [event('e1', T0), event('e2', T0 + 4 * MIN), event('e3', T0 + 6 * MIN)] });
    expect(topKeys()).toEqual(['e:e3', 'g:e1']);
    const group = query('li.entry[data-key="g:e1"]');
    expect(group.querySelector('ul.inner-lines')).toBeNull();
    await click(query('button.chevron', group));
    const nested = [...group.querySelectorAll('ul.inner-lines .line-text')].map((el) => el.textContent);
    expect(nested).toEqual(['Statut : x → v-e2', 'Statut : x → v-e1']);
    const metas = [...group.querySelectorAll('ul.inner-lines .line-meta')].map((el) => el.textContent);
    expect(metas.every((meta) => !meta?.includes('·'))).toBe(true);
    expect(query('button.chevron', group).getAttribute('title')).toBe('Replier');
  });

  it('marks the one line opened: a change alone, a group, a change inside the group', async () => {
    await panel({ events: [event('e1', T0), event('e2', T0 + 4 * MIN), event('e3', T0 + 6 * MIN)] });
    const group = query('li.entry[data-key="g:e1"]');
    await click(query('button.chevron', group));
    const opened = () => [...document.querySelectorAll('.line-btn.previewing .line-text')].map((el) => el.textContent);
    const lines: [Element, string][] = [
      [query('li.entry[data-key="e:e3"] .line-btn'), 'Statut : x → v-e3'],
      [query('.group-row .line-btn', group), query('.group-row .line-text', group).textContent ?? ''],
      [group.querySelectorAll('ul.inner-lines .line-btn')[0], 'Statut : x → v-e2']
    ];
    for (const [line, text] of lines) {
      await click(line);
      await settle();
      expect(opened()).toEqual([text]);
    }
  });

  it('names the local user by the name they gave, not the profile\'s placeholder', async () => {
    await panel({ events: [event('e1', T0, { changed_by: 'me' })], versions: [version('v1', T0 / 1000 - 3600, { created_by: 'me', contributors: ['me'] })], profile: { id: 'me', name: 'Utilisateur' } });
    await preferencesStore.load();
    await settle();
    const metas = [...document.querySelectorAll('ul.timeline > li.entry .line-meta, ul.timeline > li.entry .meta')].map((el) => el.textContent ?? '');
    expect(metas).toHaveLength(2);
    expect(metas.join(' | ')).toContain('Camille');
    expect(metas.join(' | ')).not.toContain('Utilisateur');
  });

  it.each([
    ['none read yet', null],
    ['blanks only', { name: '   ', username: 'camille' }],
    ['a stored profile without one', { username: 'camille' }]
  ])('without a name in the preferences (%s), the member list\'s name beats the profile\'s placeholder', async (_name, preferred) => {
    await panel({
      events: [event('e1', T0, { changed_by: 'me' })],
      profile: { id: 'me', name: 'Utilisateur' },
      preferredProfile: preferred ?? undefined,
      members: [{ profile_id: 'me', display_name: 'Camille', username: 'camille' }]
    });
    if (preferred) await preferencesStore.load();
    await settle();
    const metas = [...document.querySelectorAll('ul.timeline > li.entry .line-meta')].map((el) => el.textContent ?? '');
    expect(metas).toHaveLength(1);
    expect(metas[0]).toContain('Camille');
  });

  it('nests the two changes a restoration caused under one "Contexte" line', async () => {
    const restoration = event('r1', T0 + MIN, { event_kind: 'restoration', next_value: JSON.stringify({ scope: 'event', event_id: 'e0' }) });
    await panel({
      events: [restoration, event('c1', T0 + MIN, { caused_by: 'r1' }), event('c2', T0 + MIN, { caused_by: 'r1' })]
    });
    expect(topKeys()).toEqual(['r:r1']);
    const entry = query('li.entry');
    expect(text('.kind-badge')).toBe('Contexte');
    expect(entry.querySelectorAll('ul.inner-lines.caused > li')).toHaveLength(2);
  });

  it('names each nature of the filter, in its order', async () => {
    await panel({ events: [event('e1', T0)] });
    await click(query('button[data-filter="natures"]'));
    expect([...document.querySelectorAll('.choices label')].map((label) => label.textContent?.trim())).toEqual([
      'Texte', 'Propriétés', 'Relations', 'Tags', 'Nom', 'Type'
    ]);
  });

  it('filters on "Texte", on an author with no change, and shows everything again', async () => {
    await panel({
      versions: [version('v1', T0 / 1000 - 60)],
      events: [event('e1', T0, { changed_by: 'u2' })],
      members: [{ profile_id: 'u1', display_name: 'Zoé', username: 'zoe' }, { profile_id: 'u2', display_name: 'Ana', username: 'ana' }]
    });
    expect(topKeys()).toEqual(['e:e1', 'v:v1']);
    await click(query('button[data-filter="natures"]'));
    const natures = [...document.querySelectorAll<HTMLLabelElement>('.choices label')];
    natures.find((label) => label.textContent?.trim() === 'Texte')!.querySelector('input')!.click();
    await settle();
    expect(topKeys()).toEqual(['v:v1']);
    expect(text('button[data-filter="natures"]')).toBe('1 choisi');
    await click(query('button.filter-reset'));
    await click(query('button[data-filter="authors"]'));
    const authors = [...document.querySelectorAll<HTMLInputElement>('.choices input')];
    // By their names, in French order.
    expect([...document.querySelectorAll('.choices label')].map((label) => label.textContent?.trim())).toEqual(['Ana', 'Zoé']);
    // u1 made only the text version, u2 only the change: filtering on u1 and nature "Propriétés" matches nothing.
    authors[1].click();
    await settle();
    await click(query('button[data-filter="natures"]'));
    [...document.querySelectorAll<HTMLLabelElement>('.choices label')].find((l) => l.textContent?.trim() === 'Propriétés')!.querySelector('input')!.click();
    await settle();
    expect(topKeys()).toEqual([]);
    expect(text('p.empty')).toBe('Rien ne correspond à ces filtres.');
    await click(query('button.filter-reset'));
    expect(topKeys()).toEqual(['e:e1', 'v:v1']);
  });

  it.each([
    ['an editor and administrator', false, true, true, true, true],
    ['a viewer', true, false, false, false, false],
    ['a non-administrator', false, false, true, true, false]
  ])('%s', async (_label, viewer, admin, mark, revert, deletion) => {
    vi.spyOn(remoteWorkspaceSync, 'activeIsViewer', 'get').mockReturnValue(viewer);
    vi.spyOn(remoteWorkspaceSync, 'activeCanAdminister', 'get').mockReturnValue(admin);
    await panel({
      versions: [version('v1', T0 / 1000 - 600)],
      events: [event('e1', T0)],
      plans: [{ event_id: 'e1', changes: [{ kind: 'property', property_name: 'Statut', current_value: '"b"', restored_value: '"a"' }], needs_confirmation: false, fingerprint: 'f' }]
    });
    expect(document.querySelector('button.btn-mark') !== null).toBe(mark);
    expect(document.querySelector('button.restore-btn') !== null).toBe(revert);
    expect(document.querySelector('.delete-btn') !== null).toBe(deletion);
  });

  // A refusal carries the native side's own sentence (a router's status in
  // French words, the server's rule), which the notice reads whole; the
  // panel's own line is for a call that got no answer.
  it.each<{ road: string; versions?: unknown; events?: unknown; notice: string }>([
    { road: 'versions refused behind a proxy', versions: 'Serveur injoignable : HTTP 502, passerelle en erreur', notice: 'Serveur injoignable : HTTP 502, passerelle en erreur' },
    { road: "versions refused by the server's rule", versions: '403 : rôle lecteur — action réservée aux éditeurs', notice: '403 : rôle lecteur — action réservée aux éditeurs' },
    { road: 'versions with no answer', versions: new TypeError('Failed to fetch'), notice: 'Versions de texte indisponibles (serveur injoignable ?).' },
    { road: 'the journal refused', events: 'Base verrouillée par un autre programme.', notice: 'Base verrouillée par un autre programme.' },
    { road: 'the journal with no answer', events: new TypeError('Failed to fetch'), notice: 'Journal des propriétés illisible.' }
  ])('$road: the notice reads « $notice »', async ({ versions, events, notice }) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await panel({ versions: versions === undefined ? [] : { refused: versions }, events: events === undefined ? [] : { refused: events } });
    expect([...document.querySelectorAll('p.section-notice')].map((p) => p.textContent?.trim())).toEqual([notice]);
  });

  it('shows the property history under the notice when the versions are unreachable', async () => {
    await panel({ versions: new Error('injoignable'), events: [event('e1', T0)] });
    expect(text('p.section-notice')).toBe('Versions de texte indisponibles (serveur injoignable ?).');
    expect(topKeys()).toEqual(['e:e1']);
  });

  it.each([
    ['an unlabelled version', null, /^Supprimer définitivement la version du .+ \?\n\nCette action est irréversible/],
    ['a milestone', 'Relecture', /^Supprimer définitivement le jalon « Relecture » \?\n\nCette action/]
  ])('deletes %s after the native confirmation', async (_label, label, message) => {
    const { confirm, sent } = await panel({ versions: [version('v1', T0 / 1000, { label, kind: label ? 'milestone' : 'auto' })] });
    query('.delete-btn').click();
    await settle();
    await settle();
    expect(confirm).toHaveBeenCalledWith({ title: 'Suppression définitive', message: expect.stringMatching(message), kind: 'warning' });
    expect(sent('delete_version')).toHaveLength(1);
    expect(toastStore.toasts.at(-1)?.message).toBe('Version supprimée définitivement.');
  });

  it('an object with no change yet says so, not that the filters match nothing', async () => {
    await panel();
    expect(topKeys()).toEqual([]);
    expect(text('p.empty')).toBe("Aucun changement pour l'instant. Les jalons que tu marques et les modifications de propriétés apparaîtront ici.");
  });

  it('reloads silently every 10 s while an object is shown', async () => {
    const { timer, sent } = await panel({ events: [event('e1', T0)] });
    const before = sent('list_versions').length;
    expect(timer.count()).toBe(1);
    timer.tick();
    await settle();
    expect(sent('list_versions').length).toBe(before + 1);
    expect(document.querySelector('p.empty')).toBeNull();
    workspaceStore.openTrash();
    await settle();
    expect(timer.count()).toBe(0);
    expect(text('p.empty')).toBe('Ouvre un document pour voir son historique.');
    expect(HISTORY_RELOAD_MS).toBe(10_000);
  });

  it('creates a milestone with the trimmed name, and Escape closes the field empty', async () => {
    const { sent } = await panel();
    await click(query('button.btn-mark'));
    const input = query<HTMLInputElement>('input.name-input');
    expect(query<HTMLButtonElement>('button.btn-create').disabled).toBe(true);
    input.value = '  Relu ';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    await settle();
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await settle();
    await settle();
    expect(sent('create_milestone_version').map((call) => (call.payload as { label: string }).label)).toEqual(['Relu']);
    expect(toastStore.toasts.at(-1)?.message).toBe('Jalon « Relu » créé.');
    expect(document.querySelector('input.name-input')).toBeNull();
    await click(query('button.btn-mark'));
    query<HTMLInputElement>('input.name-input').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await settle();
    expect(document.querySelector('input.name-input')).toBeNull();
  });

  it('asks before a revert that needs a confirmation, then reverts', async () => {
    const { sent } = await panel({
      events: [event('e1', T0)],
      plans: [{ event_id: 'e1', changes: [{ kind: 'property', property_name: 'Statut', current_value: '"b"', restored_value: '"a"' }], needs_confirmation: true, fingerprint: 'f' }]
    });
    await click(query('button.restore-btn'));
    expect(query('button.restore-btn').classList.contains('pending')).toBe(true);
    expect(sent('restore_object_event')).toHaveLength(0);
    await click([...query('.line-confirm').querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Rétablir')!);
    await settle();
    expect(sent('restore_object_event')).toHaveLength(1);
    expect(document.querySelector('.line-confirm')).toBeNull();
    expect(toastStore.toasts.at(-1)?.message).toBe('Rétabli — la restauration apparaît dans l’historique.');
  });

  // No version to show: the past text is "not viewable" where the sheet holds text now, absent where it holds none.
  it.each([
    ['text', '<p>du texte</p>', 'not_viewable'],
    ['nothing', '', 'no_text']
  ])('opens a point with no version by what the open sheet holds: %s', async (_label, content, kind) => {
    const editor = new Editor({ extensions: richTextExtensions(), content });
    editorState.setEditor(editor);
    try {
      const { history } = await panel({ events: [event('e1', T0)] });
      await click(query('li.entry[data-key="e:e1"] button:not(.restore-btn)'));
      await settle();
      expect(history.preview?.text.kind).toBe(kind);
    } finally {
      editorState.setEditor(null);
      editor.destroy();
    }
  });

  it('closes a past state left open once a line is reverted, so the present shows', async () => {
    const { history, sent } = await panel({
      events: [event('e1', T0)],
      plans: [{ event_id: 'e1', changes: [], needs_confirmation: false, fingerprint: 'f' }]
    });
    await click(query('li.entry[data-key="e:e1"] button:not(.restore-btn)'));
    await settle();
    expect(history.preview?.entryKey).toBe('e:e1');
    await click(query('button.restore-btn'));
    await settle();
    await settle();
    expect(sent('restore_object_event')).toHaveLength(1);
    expect(history.preview).toBeNull();
  });
});
