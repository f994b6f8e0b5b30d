import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$lib/editor/history/versions', async () => ({ versionsStore: (await import('./testing/versions')).testVersionsStore }));

import { setTransport } from '$lib/api/bridge';
import { commandTableFixture } from '$lib/api/transport-fixtures';
import type { CommandHandler } from '$lib/api/bridge';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { buttonByText, cleanup, click, query, render, settle } from '$lib/ui/testing/dom';
import { dismissToast, toastStore } from '$lib/ui/toasts.svelte';
import BannerHost from './testing/BannerHost.svelte';
import { testVersionsStore as versions } from './testing/versions';

const version = (id: string, createdAt: number, label: string | null = null) => ({
  id, target_id: 'o1', kind: label ? 'milestone' : 'auto', label, title: 'Titre ancien', contributors: [], created_at: createdAt, created_by: null
});
const plan = (fingerprint: string, changes: unknown[] = [{ kind: 'tag', element_name: 'Idée', present: true }]) => ({
  at_ms: 0, changes, skipped: [], untouched_properties: [], past_type_name: null, relation_order_not_restored: false, beyond_history_depth: false, fingerprint
});

const fixture = commandTableFixture();
let table: Record<string, CommandHandler>;
let setContent: ReturnType<typeof vi.fn<(html: string) => unknown>>;

function install(overrides: Record<string, CommandHandler> = {}) {
  table = {
    list_versions: () => [version('v1', 1000, 'Relu')],
    list_object_history_events: () => [],
    list_restorable_object_events: () => [],
    get_version: () => ({ ...version('v1', 1000, 'Relu'), data: [], properties_snapshot: null }),
    reconstruct_object_at: () => ({ name: 'Ancien', tags: [], properties: [] }),
    plan_object_point_restoration: (payload) => plan(`f${(payload as { atMs: number }).atMs}`),
    create_restore_version: () => ({ ...version('safety', 5000), label: 'Avant restauration' }),
    restore_object_to_point: () => ({ restoration_event_id: 'r1', renamed_to: null, values_changed: false, tags_changed: false }),
    get_profile: () => ({ id: 'me', name: 'Moi' }),
    'plugin:dialog|message': () => true,
    ...overrides
  };
  fixture.transport(table);
}

async function openAt(atMs: number, entryKey = `e:${atMs}`) {
  await versions.load('w1', 'o1');
  await versions.openPoint('w1', 'o1', { atMs, entryKey, versionId: 'v1' }, true);
  await settle();
}

const toasts = () => toastStore.toasts.map((toast) => `${toast.type}: ${toast.message}`);
const flush = async () => {
  for (let i = 0; i < 5; i++) await settle();
};

beforeEach(() => {
  setContent = vi.fn<(html: string) => unknown>();
  readable = true;
  install();
  vi.spyOn(workspaceStore, 'applyRestoration').mockResolvedValue();
});
afterEach(() => {
  cleanup();
  versions.closePreview();
  setTransport(null);
  vi.restoreAllMocks();
});

let readable = true;
function mountBanner(editor: 'given' | 'none' = 'given') {
  return render(BannerHost, { editor: editor === 'none' ? null : { commands: { setContent }, can: () => ({ setContent: () => readable }) } });
}

describe('the preview banner', () => {
  it('names the point, the milestone and what is shown, as text', async () => {
    await openAt(2_000_000);
    mountBanner();
    const text = document.querySelector('.banner-text')!;
    expect(text.textContent).toContain('(jalon « Relu »)');
    expect(text.querySelector('strong')?.textContent).toMatch(/\d\d\/\d\d\/\d{4} \d\d:\d\d/);
    expect(document.querySelector('.banner-detail')?.textContent).toMatch(/^Texte au .*, propriétés au .*\.$/);
    expect([...document.querySelectorAll('.banner-actions button')].map((b) => b.textContent?.trim())).toEqual([
      'Tout restaurer',
      'Restaurer ce texte',
      'Retour à la version actuelle'
    ]);
  });

  it('offers no full restoration when the past state was not rebuilt, and goes back to the present', async () => {
    install({ reconstruct_object_at: () => Promise.reject('échec') });
    await openAt(2_000_000);
    mountBanner();
    expect(document.querySelector('.btn-restore')).toBeNull();
    await click(buttonByText('Retour à la version actuelle'));
    expect(versions.preview).toBeNull();
  });

  it('says there is nothing to restore for a plan without change and no text version', async () => {
    install({ list_versions: () => [], plan_object_point_restoration: () => plan('f', []) });
    await versions.load('w1', 'o1');
    await versions.openPoint('w1', 'o1', { atMs: 2_000_000, entryKey: 'e' }, false);
    mountBanner();
    await click(buttonByText('Tout restaurer'));
    await flush();
    expect(document.querySelector('.confirm-block')).toBeNull();
    expect(toasts()).toContain('info: Rien à restaurer : l’objet est déjà dans cet état.');
  });

  it('shows the plan in an alert dialog named by its title, then restores and reports it', async () => {
    await openAt(2_000_000);
    mountBanner();
    await click(buttonByText('Tout restaurer'));
    await flush();
    const block = document.querySelector('.point-confirm .confirm-block')!;
    expect(block.getAttribute('role')).toBe('alertdialog');
    expect(block.getAttribute('aria-label')).toBe(block.querySelector('.confirm-title')?.textContent);
    expect(block.querySelector('.confirm-lines')?.textContent).toContain('Tag remis : Idée');
    await click(block.querySelector('.btn-primary')!);
    await flush();
    const restore = fixture.calls('restore_object_to_point');
    expect(restore).toHaveLength(1);
    expect(restore[0].payload).toMatchObject({ objectId: 'o1', atMs: 2_000_000, fingerprint: 'f2000000', notBeforeMs: 5_001_000 });
    expect(setContent).toHaveBeenCalledWith('<p>Texte ancien</p>');
    expect(workspaceStore.applyRestoration).toHaveBeenCalledWith('o1', { renamedTo: null, valuesChanged: false });
    expect(toasts()).toContain('success: État restauré — la restauration apparaît dans l’historique.');
  });

  it('ends the plan with how to undo the restoration and where the text goes', async () => {
    await openAt(2_000_000);
    mountBanner();
    await click(buttonByText('Tout restaurer'));
    await flush();
    expect([...document.querySelectorAll('.point-confirm .confirm-hint')].at(-1)?.textContent).toBe(
      'La restauration s’inscrit dans l’historique : « Rétablir » sur sa ligne l’annule. Le texte d’avant reste dans la version « Avant restauration ».'
    );
  });

  it('reads "Restauration…" on its button while the full restoration runs', async () => {
    let done: (value: unknown) => void = () => {};
    install({ restore_object_to_point: () => new Promise((resolve) => (done = resolve)) });
    await openAt(2_000_000);
    mountBanner();
    await click(buttonByText('Tout restaurer'));
    await flush();
    await click(query('.point-confirm .btn-primary'));
    await flush();
    expect(query('.point-confirm .btn-primary').textContent?.trim()).toBe('Restauration…');
    done({ restoration_event_id: 'r1', renamed_to: null, values_changed: false, tags_changed: false });
    await flush();
    expect(toasts()).toContain('success: État restauré — la restauration apparaît dans l’historique.');
  });

  it('drops the plan and shows the native refusal when the full restoration fails', async () => {
    install({ restore_object_to_point: () => Promise.reject('L’objet a changé depuis ce plan.') });
    await openAt(2_000_000);
    mountBanner();
    await click(buttonByText('Tout restaurer'));
    await flush();
    await click(document.querySelector('.point-confirm .btn-primary')!);
    await flush();
    expect(toasts()).toContain('error: L’objet a changé depuis ce plan.');
    expect(document.querySelector('.point-confirm')).toBeNull();
    expect(versions.preview).not.toBeNull();
    expect(setContent).not.toHaveBeenCalled();
  });

  it('reports a failed plan with its fallback', async () => {
    install({ plan_object_point_restoration: () => Promise.reject({ code: 500 }) });
    await openAt(2_000_000);
    mountBanner();
    await click(buttonByText('Tout restaurer'));
    await flush();
    expect(toasts()).toContain('error: Impossible de préparer la restauration.');
    expect(buttonByText('Tout restaurer').disabled).toBe(false);
  });

  it('keeps a plan answered for a point the user has left from showing or restoring under the new one', async () => {
    let answer!: (value: unknown) => void;
    install({ plan_object_point_restoration: () => new Promise((resolve) => (answer = resolve)) });
    await openAt(2_000_000, 'e:A');
    mountBanner();
    await click(buttonByText('Tout restaurer'));
    await openAt(3_000_000, 'e:B');
    answer(plan('fA'));
    await flush();
    expect(document.querySelector('.confirm-block')).toBeNull();
    expect(fixture.calls('restore_object_to_point')).toHaveLength(0);
  });

  it('says nothing of an empty plan answered for a point the user has left', async () => {
    let answer!: (value: unknown) => void;
    install({ list_versions: () => [], plan_object_point_restoration: () => new Promise((resolve) => (answer = resolve)) });
    await versions.load('w1', 'o1');
    await versions.openPoint('w1', 'o1', { atMs: 2_000_000, entryKey: 'e:A' }, false);
    mountBanner();
    await click(buttonByText('Tout restaurer'));
    await versions.openPoint('w1', 'o1', { atMs: 3_000_000, entryKey: 'e:B' }, false);
    const before = toasts().length;
    answer(plan('fA', []));
    await flush();
    expect(toasts().slice(before)).toEqual([]);
  });

  it('discards a shown plan when another point is opened', async () => {
    await openAt(2_000_000, 'e:A');
    mountBanner();
    await click(buttonByText('Tout restaurer'));
    await flush();
    expect(document.querySelector('.confirm-block')).not.toBeNull();
    await openAt(3_000_000, 'e:B');
    await openAt(2_000_000, 'e:A');
    expect(document.querySelector('.confirm-block')).toBeNull();
  });

  it.each([
    ['Relu', 'du jalon « Relu »'],
    [null, 'de la version du 31/12/1969 13:16']
  ])('the text restoration question names the version %j as "%s"', async (label, named) => {
    const stored = version('v1', 1000, label);
    install({ list_versions: () => [stored], get_version: () => ({ ...stored, data: [], properties_snapshot: null }), 'plugin:dialog|message': () => false });
    await openAt(2_000_000);
    mountBanner();
    await click(buttonByText('Restaurer ce texte'));
    await flush();
    const asked = fixture.calls('plugin:dialog|message')[0].payload as Record<string, string>;
    expect(asked.message).toMatch(new RegExp(`^Restaurer le texte ${named} comme version actuelle \\?\n\nSeul le texte`));
  });

  it('asks before restoring the text: declined changes nothing, accepted restores it', async () => {
    let accept = false;
    install({ 'plugin:dialog|message': () => accept });
    await openAt(2_000_000);
    mountBanner();
    await click(buttonByText('Restaurer ce texte'));
    await flush();
    const asked = fixture.calls('plugin:dialog|message')[0].payload as Record<string, string>;
    expect(asked).toMatchObject({ title: 'Restaurer ce texte', kind: 'info' });
    expect(asked.message).toMatch(/^Restaurer le texte du jalon « Relu » comme version actuelle \?\n\nSeul le texte/);
    expect(fixture.calls('create_restore_version')).toHaveLength(0);
    accept = true;
    // The version's title comes back with its text.
    const rename = vi.spyOn(workspaceStore, 'renameTreeEntry').mockResolvedValue(true);
    await click(buttonByText('Restaurer ce texte'));
    await flush();
    expect(fixture.calls('create_restore_version')[0].payload).toMatchObject({ targetId: 'o1', label: 'Avant restauration' });
    expect(setContent).toHaveBeenCalledWith('<p>Texte ancien</p>');
    expect(rename.mock.calls).toEqual([['o1', 'Titre ancien']]);
    expect(toasts()).toContain('success: Version restaurée.');
  });

  // The text is back but the native side refuses the title's rename: the
  // store tells the refusal, and the banner what came back and what did not.
  it('tells a text restored without its refused title as such, not as a success', async () => {
    install({ rename_object: () => Promise.reject('Ce nom est déjà pris.') });
    await openAt(2_000_000);
    mountBanner();
    await click(buttonByText('Restaurer ce texte'));
    await flush();
    expect(setContent).toHaveBeenCalledWith('<p>Texte ancien</p>');
    expect(fixture.calls('rename_object')).toHaveLength(1);
    expect(toasts().slice(-2)).toEqual([
      'error: Ce nom est déjà pris.',
      'info: Texte de la version restauré ; son titre « Titre ancien » n’a pas été rétabli.'
    ]);
  });

  it('renames nothing when the object already bears the version\'s title', async () => {
    vi.spyOn(workspaceStore, 'nameOf').mockReturnValue('Titre ancien');
    await openAt(2_000_000);
    mountBanner();
    await click(buttonByText('Restaurer ce texte'));
    await flush();
    expect([fixture.calls('rename_object'), toasts().at(-1)]).toEqual([[], 'success: Version restaurée.']);
  });

  it('reports a failed text restoration and keeps the preview', async () => {
    install({ create_restore_version: () => Promise.reject('disque plein') });
    await openAt(2_000_000);
    mountBanner();
    await click(buttonByText('Restaurer ce texte'));
    await flush();
    expect(toasts()).toContain('error: disque plein');
    expect(setContent).not.toHaveBeenCalled();
    expect(versions.preview).not.toBeNull();
  });

  // A restoration either happens, with its safety version, or is refused in
  // the store's own words: the user learns why, not only that it failed.
  const restorations = {
    'Restaurer ce texte': async () => click(buttonByText('Restaurer ce texte')),
    'Tout restaurer': async () => {
      await click(buttonByText('Tout restaurer'));
      await flush();
      await click(document.querySelector('.point-confirm .btn-primary')!);
    }
  };
  it.each([
    ['Restaurer ce texte', 'no editor is open', 'none', 'Aucun éditeur ouvert pour recevoir le texte.'],
    ['Restaurer ce texte', 'the editor cannot read the text', 'unreadable', "L'éditeur ne peut pas lire le texte de cette version."],
    ['Tout restaurer', 'no editor is open', 'none', 'Aucun éditeur ouvert pour recevoir le texte.'],
    ['Tout restaurer', 'the editor cannot read the text', 'unreadable', "L'éditeur ne peut pas lire le texte de cette version."]
  ] as const)('« %s » when %s says so, changes nothing and makes no safety version', async (button, _case, editor, sentence) => {
    for (const toast of [...toastStore.toasts]) dismissToast(toast.id);
    await openAt(2_000_000);
    readable = editor !== 'unreadable';
    mountBanner(editor === 'none' ? 'none' : 'given');
    await restorations[button]();
    await flush();
    expect(toasts()).toEqual([`error: ${sentence}`]);
    expect(fixture.calls('create_restore_version')).toHaveLength(0);
    expect(fixture.calls('restore_object_to_point')).toHaveLength(0);
    expect(setContent).not.toHaveBeenCalled();
    expect(versions.preview).not.toBeNull();
  });
});

describe('the preview banner while a restoration runs', () => {
  const labels = () => [...document.querySelectorAll<HTMLButtonElement>('.banner-actions button')].map((b) => [b.textContent?.trim(), b.disabled]);
  const back = ['Retour à la version actuelle', false];
  const pending = () => {
    const held = { release: (_: unknown) => {}, refuse: (_: unknown) => {} };
    return { held, answer: () => new Promise((resolve, reject) => Object.assign(held, { release: resolve, refuse: reject })) };
  };
  const starts = {
    plan: async () => click(buttonByText('Tout restaurer')),
    text: async () => click(buttonByText('Restaurer ce texte')),
    full: async () => {
      await click(buttonByText('Tout restaurer'));
      await flush();
      await click(query('.point-confirm .btn-primary'));
    }
  };

  // Each held until it is answered; a refused restoration keeps the preview, whose buttons must come back.
  it.each([
    ['a plan is asked', 'plan_object_point_restoration', 'plan', [['Tout restaurer', true], ['Restaurer ce texte', true], back], plan('f2000000')],
    ['the text comes back', 'create_restore_version', 'text', [['Tout restaurer', true], ['Restauration…', true], back], null],
    ['the full restoration runs', 'restore_object_to_point', 'full', [['Restauration…', true], ['Restaurer ce texte', true], back], null]
  ] as const)('holds both restorations while %s, and gives them back after', async (_case, command, start, running, answered) => {
    const { held, answer } = pending();
    install({ [command]: answer });
    await openAt(2_000_000);
    mountBanner();
    await starts[start]();
    await flush();
    expect(labels()).toEqual(running);
    if (answered) held.release(answered);
    else held.refuse('disque plein');
    await flush();
    expect(labels()).toEqual([['Tout restaurer', false], ['Restaurer ce texte', false], back]);
  });

  // A plan shown, then the text restored: the full restoration waits for it, as the text button waits for a full one.
  it('holds a shown plan\'s confirmation while the text restoration runs', async () => {
    const { held, answer } = pending();
    install({ create_restore_version: answer });
    await openAt(2_000_000);
    mountBanner();
    await click(buttonByText('Tout restaurer'));
    await flush();
    await click(buttonByText('Restaurer ce texte'));
    await flush();
    const confirm = query<HTMLButtonElement>('.point-confirm .btn-primary');
    expect(confirm.disabled).toBe(true);
    await click(confirm);
    await flush();
    expect(fixture.calls('restore_object_to_point')).toHaveLength(0);
    held.refuse('disque plein');
    await flush();
    expect(query<HTMLButtonElement>('.point-confirm .btn-primary').disabled).toBe(false);
  });

  it('drops the plan on « Annuler » and restores nothing', async () => {
    await openAt(2_000_000);
    mountBanner();
    await click(buttonByText('Tout restaurer'));
    await flush();
    expect(query('.point-confirm .btn-primary').textContent?.trim()).toBe('Tout restaurer');
    await click(query('.point-confirm .btn-cancel'));
    expect(document.querySelector('.point-confirm')).toBeNull();
    expect(fixture.calls('restore_object_to_point')).toHaveLength(0);
    expect(buttonByText('Tout restaurer').disabled).toBe(false);
  });

  // An error without words of its own: the banner's fallback, and a line in the log naming the object.
  it.each([
    ['the plan', 'plan_object_point_restoration', 'plan', 'Impossible de préparer la restauration.', '[historique] plan de restauration impossible :'],
    ['the full restoration', 'restore_object_to_point', 'full', 'Impossible de restaurer cet état.', '[historique] restauration impossible :'],
    ['the text restoration', 'create_restore_version', 'text', 'Impossible de restaurer cette version.', '[historique] restauration du texte impossible :']
  ] as const)('tells a failure of %s in its fallback and logs it', async (_case, command, start, sentence, logged) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    install({ [command]: () => Promise.reject({ code: 500 }) });
    await openAt(2_000_000);
    mountBanner();
    await starts[start]();
    await flush();
    expect(toasts().at(-1)).toBe(`error: ${sentence}`);
    expect(warn).toHaveBeenCalledWith(logged, 'o1', expect.anything());
  });
});
