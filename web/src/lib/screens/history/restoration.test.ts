import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FullVersion } from '$lib/stores/history';
import { tagStore } from '$lib/stores/tags.svelte';
import type { HistoryPreview } from '$lib/stores/versions.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { formatDateTime } from '$lib/ui/values/format';
import { applyRestorationResult, bannerState, pointKeyOf, restoreTextMessage, samePoint } from './restoration';

const at = new Date(2026, 2, 5, 14, 7).getTime();
const meta = (label: string | null): FullVersion => ({
  id: 'v1', target_id: 'o1', kind: 'auto', label, title: 'Ancien', contributors: [], created_at: at / 1000 - 60, created_by: null, data: [], properties_snapshot: null
});
const preview = (text: HistoryPreview['text'], sheet: unknown = {}): HistoryPreview => ({ targetId: 'o1', atMs: at, entryKey: 'e:1', text, sheet, anchor: null });
const version = { kind: 'version', meta: meta(null), rawHtml: '<p>x</p>' } as const;
const point = formatDateTime(at);
const versionDate = formatDateTime(at - 60_000);

describe('bannerState', () => {
  it.each([
    ['an editor with a version and a sheet', preview(version), false, true, true, `Texte au ${versionDate}, propriétés au ${point}.`],
    ['a viewer sees neither restoration', preview(version), true, false, false, `Texte au ${versionDate}, propriétés au ${point}.`],
    ['a past state without a rebuilt sheet', preview(version, null), false, true, false, `Texte au ${versionDate}, propriétés au ${point}.`],
    ['a text not viewable', preview({ kind: 'not_viewable' }), false, false, true, `Propriétés au ${point} ; texte non consultable à cette date.`],
    ['no text at all', preview({ kind: 'no_text' }), false, false, true, `Propriétés au ${point}.`]
  ])('%s', (_, shown, viewer, canRestoreText, canRestoreAll, detail) => {
    const state = bannerState(shown, viewer);
    expect([state.canRestoreText, state.canRestoreAll, state.detail]).toEqual([canRestoreText, canRestoreAll, detail]);
  });

  it('gives the text its version date', () => {
    expect(bannerState(preview(version), false).textInfo).toEqual({ kind: 'version', dateLabel: versionDate });
    expect(bannerState(preview({ kind: 'no_text' }), false).textInfo).toEqual({ kind: 'no_text' });
  });
});

describe('points', () => {
  it.each([
    [{ targetId: 'o1', atMs: 1, entryKey: 'a' }, { targetId: 'o1', atMs: 1, entryKey: 'a' }, true],
    [{ targetId: 'o1', atMs: 1, entryKey: 'a' }, { targetId: 'o1', atMs: 1, entryKey: 'b' }, false],
    [{ targetId: 'o1', atMs: 1, entryKey: 'a' }, { targetId: 'o1', atMs: 2, entryKey: 'a' }, false],
    [{ targetId: 'o1', atMs: 1, entryKey: 'a' }, { targetId: 'o2', atMs: 1, entryKey: 'a' }, false],
    [{ targetId: 'o1', atMs: 1, entryKey: 'a' }, null, false]
  ])('samePoint %#', (a, b, expected) => expect(samePoint(a, b)).toBe(expected));
  it('keys a preview by target, time and entry', () => expect(pointKeyOf(preview(version))).toEqual({ targetId: 'o1', atMs: at, entryKey: 'e:1' }));
});

describe('the text restoration question', () => {
  it.each([
    [meta('Relu'), 'du jalon « Relu »'],
    [meta(null), `de la version du ${versionDate}`]
  ])('names %#', (version, ofName) => {
    expect(restoreTextMessage(version)).toBe(
      `Restaurer le texte ${ofName} comme version actuelle ?\n\nSeul le texte est restauré : les propriétés ne changent pas. L'état actuel sera d'abord enregistré dans l'historique : cette action peut donc être annulée en le restaurant à son tour.`
    );
  });
});

describe('applyRestorationResult', () => {
  afterEach(() => vi.restoreAllMocks());
  it.each([
    ['a rename and values', { restoration_event_id: 'r', renamed_to: 'B', values_changed: true, tags_changed: false }, [{ renamedTo: 'B', valuesChanged: true }], 0],
    ['tags only', { restoration_event_id: 'r', renamed_to: null, values_changed: false, tags_changed: true }, [{ renamedTo: null, valuesChanged: false }], 1],
    ['no restoration event', { restoration_event_id: null, tags_changed: true }, [], 1],
    ['nothing readable', 'oops', [], 0],
    ['no answer', undefined, [], 0]
  ])('%s', async (_, result, applied, tagLoads) => {
    const apply = vi.spyOn(workspaceStore, 'applyRestoration').mockResolvedValue();
    const load = vi.spyOn(tagStore, 'load').mockResolvedValue();
    await applyRestorationResult('o1', result);
    expect(apply.mock.calls.map((call) => call[1])).toEqual(applied);
    expect(load).toHaveBeenCalledTimes(tagLoads);
  });
});
