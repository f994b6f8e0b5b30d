// The history of one object as one timeline: text versions and the event log
// merged, newest first, with a nature and author filter. Pure functions of
// the lists the versions store holds.

export type VersionMeta = {
  id: string;
  target_id: string;
  kind: 'auto' | 'milestone' | 'restore' | string;
  label: string | null;
  title: string;
  contributors: (string | null)[];
  created_at: number;
  created_by: string | null;
};
export type FullVersion = VersionMeta & { data: number[] | Uint8Array; properties_snapshot: unknown };

export type HistoryEvent = {
  id: string;
  object_id: string;
  event_kind: string;
  property_definition_id: string | null;
  property_name: string | null;
  element_id: string | null;
  previous_value: unknown;
  next_value: unknown;
  changed_at_ms: number;
  ordinal: number;
  changed_by: string | null;
  is_baseline: boolean;
  caused_by: string | null;
};

export type HistoryNature = 'text' | 'property' | 'relation' | 'tag' | 'name' | 'type';
export const historyNatures: readonly HistoryNature[] = ['text', 'property', 'relation', 'tag', 'name', 'type'];

export type HistoryFilter = { authors: ReadonlySet<string>; natures: ReadonlySet<HistoryNature> };
export const emptyHistoryFilter = (): HistoryFilter => ({ authors: new Set(), natures: new Set() });

export type TimelineEntry =
  | { kind: 'change'; key: string; atMs: number; event: HistoryEvent }
  | { kind: 'group'; key: string; atMs: number; events: HistoryEvent[]; author: string | null }
  | { kind: 'version'; key: string; atMs: number; version: VersionMeta }
  | { kind: 'type_change' | 'restoration'; key: string; atMs: number; event: HistoryEvent; caused: HistoryEvent[] };

export type HistoryPoint = { atMs: number; entryKey: string; versionId?: string };
export type TextSource = { kind: 'version'; version: VersionMeta } | { kind: 'no_text' } | { kind: 'not_viewable' };

/** Plain edits by one author within this span of the first are shown as one group. */
export const HISTORY_GROUP_SPAN_MS = 300_000;
/** The label of the version that keeps the text a restoration replaces. */
export const SAFETY_VERSION_LABEL = 'Avant restauration';

export function natureOf(event: HistoryEvent): HistoryNature | null {
  switch (event.event_kind) {
    case 'property':
    case 'relation':
    case 'tag':
    case 'name':
      return event.event_kind;
    case 'type_change':
    case 'rekey':
      return 'type';
    case 'erasure':
      if (event.element_id === null || event.element_id === undefined) return 'property';
      return event.property_definition_id === null || event.property_definition_id === undefined ? 'tag' : 'relation';
    default:
      return null;
  }
}

export function compareEvents(a: HistoryEvent, b: HistoryEvent): number {
  return a.changed_at_ms - b.changed_at_ms || a.ordinal - b.ordinal || a.id.localeCompare(b.id);
}

const isStructural = (event: HistoryEvent) => event.event_kind === 'type_change' || event.event_kind === 'restoration';

export function buildHistoryTimeline(
  versions: readonly VersionMeta[],
  events: readonly HistoryEvent[],
  filter: HistoryFilter = emptyHistoryFilter()
): TimelineEntry[] {
  const passesNature = (nature: HistoryNature | null) => filter.natures.size === 0 || (nature !== null && filter.natures.has(nature));
  const passesAuthor = (id: string | null) => filter.authors.size === 0 || (id !== null && filter.authors.has(id));

  const sorted = [...events].sort(compareEvents);
  const structural = new Map<string, HistoryEvent[]>();
  for (const event of sorted) if (isStructural(event)) structural.set(event.id, []);
  if (structural.size > 0) {
    for (const event of sorted) if (event.caused_by !== null && structural.has(event.caused_by)) structural.get(event.caused_by)!.push(event);
  }

  const versionEntries: TimelineEntry[] = [];
  if (passesNature('text')) {
    for (const version of versions) {
      if (filter.authors.size === 0 || version.contributors.some(passesAuthor)) {
        versionEntries.push({ kind: 'version', key: `v:${version.id}`, atMs: version.created_at * 1000, version });
      }
    }
    // Stable: versions of one time keep the given order.
    versionEntries.sort((a, b) => a.atMs - b.atMs);
  }

  // One pass in time order: events are sorted, versions merged in (after
  // the events of their millisecond), plain events gathered into runs.
  const out: TimelineEntry[] = [];
  let run: HistoryEvent[] = [];
  const closeRun = () => {
    if (run.length === 1) {
      out.push({ kind: 'change', key: 'e:' + run[0].id, atMs: run[0].changed_at_ms, event: run[0] });
      run.length = 0;
    } else if (run.length > 1) {
      out.push({ kind: 'group', key: 'g:' + run[0].id, atMs: run[run.length - 1].changed_at_ms, events: run, author: run[0].changed_by });
      run = [];
    }
  };
  let v = 0;
  const versionsBefore = (atMs: number) => {
    while (v < versionEntries.length && versionEntries[v].atMs < atMs) {
      closeRun();
      out.push(versionEntries[v++]);
    }
  };
  for (const event of sorted) {
    if (event.event_kind === 'rekey' || (event.caused_by !== null && structural.has(event.caused_by))) continue;
    if (!passesAuthor(event.changed_by)) continue;
    if (isStructural(event)) {
      const caused = structural.get(event.id)!;
      const shown = passesNature(natureOf(event)) || (event.event_kind === 'restoration' && caused.some((c) => passesNature(natureOf(c))));
      if (!shown) continue;
      if (v < versionEntries.length) versionsBefore(event.changed_at_ms);
      closeRun();
      const kind = event.event_kind as 'type_change' | 'restoration';
      out.push({ kind, key: `${kind === 'type_change' ? 't' : 'r'}:${event.id}`, atMs: event.changed_at_ms, event, caused });
      continue;
    }
    if (filter.natures.size > 0 && !passesNature(natureOf(event))) continue;
    if (v < versionEntries.length) versionsBefore(event.changed_at_ms);
    const first = run[0];
    const joins =
      first !== undefined && (first.changed_by ?? null) === (event.changed_by ?? null) && event.changed_at_ms - first.changed_at_ms <= HISTORY_GROUP_SPAN_MS;
    if (!joins) closeRun();
    run.push(event);
  }
  versionsBefore(Infinity);
  closeRun();
  return out.reverse();
}

export function historyAuthors(versions: readonly VersionMeta[], events: readonly HistoryEvent[]): string[] {
  const seen = new Set<string>();
  for (const version of versions) for (const id of version.contributors) if (id) seen.add(id);
  for (const event of events) if (event.changed_by) seen.add(event.changed_by);
  return [...seen];
}

export function chooseTextSource(versions: readonly VersionMeta[], point: HistoryPoint, hasCurrentText: boolean): TextSource {
  const covers = (version: VersionMeta) => version.created_at * 1000 <= point.atMs;
  if (point.versionId !== undefined) {
    const named = versions.find((version) => version.id === point.versionId);
    if (named && covers(named)) return { kind: 'version', version: named };
  }
  let best: VersionMeta | null = null;
  for (const version of versions) if (covers(version) && (best === null || version.created_at > best.created_at)) best = version;
  if (best) return { kind: 'version', version: best };
  return versions.length === 0 && !hasCurrentText ? { kind: 'no_text' } : { kind: 'not_viewable' };
}

const versionDateFormat = new Intl.DateTimeFormat('fr-FR', { day: '2-digit', month: '2-digit', year: 'numeric', hour: '2-digit', minute: '2-digit' });

export function formatVersionDate(seconds: number | null | undefined): string {
  if (!seconds) return '';
  return versionDateFormat.format(new Date(seconds * 1000));
}
