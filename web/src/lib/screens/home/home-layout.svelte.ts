// The home's layout for the open workspace: rows of one to four sections,
// each section a collection view's twelve attribute texts and a title. The
// layout is per workspace and per machine (app.db), read when the page
// opens a workspace and written 300 ms after the last change, one write at
// a time, in order. It lives beside the home screen rather than in stores/
// because its sections are read through the collection view's own codecs.

import { failureText } from '../../api/command';
import { getHomeLayout, saveHomeLayout } from '../../api/commands/favorites';
import { preferencesStore } from '../../stores/preferences.svelte';
import { pmStore } from '../../stores/pm.svelte';
import { MAX_COLUMNS, type Placement } from '../../ui/row-drag';
import { showToast } from '../../ui/toasts.svelte';
import {
  AUTOMATIC_LISTS,
  parseViewFilters,
  serializeViewFilters,
  viewStateCodecs,
  type AutomaticKind,
  type ViewAttributes
} from '../../views/state';

export const HOME_WRITE_DELAY_MS = 300;

/** The attribute keys in the order the stored text lists them. */
export const SECTION_ATTRIBUTE_KEYS = [
  'viewType',
  'source',
  'items',
  'order',
  'sort',
  'autoSource',
  'limit',
  'height',
  'cards',
  'filters',
  'objectTypeId',
  'groupByPropertyId'
] as const satisfies readonly (keyof ViewAttributes)[];

export type HomeSection = { id: string; title: string } & ViewAttributes;
export type HomeRow = { id: string; cells: HomeSection[]; widths: number[] | null };
export type HomePlacement = Placement;
export type RemovedSection = { cell: HomeSection; rowId: string; rowIndex: number; index: number; workspaceId: string };

const VIEW_TYPES = ['table', 'kanban', 'gallery', 'carousel', 'list'];
const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

function blankSection(id: string, title: string): HomeSection {
  const section = { id, title } as HomeSection;
  for (const key of SECTION_ATTRIBUTE_KEYS) section[key] = '';
  return section;
}

export function needsProjectModule(section: HomeSection): boolean {
  return section.source === 'auto' && (AUTOMATIC_LISTS.find((list) => list.kind === section.autoSource)?.needsProjectModule ?? false);
}

export const isStragglersSection = (section: HomeSection): boolean =>
  section.source === 'auto' && section.autoSource === 'stragglers';

function autoSection(id: string, title: string, kind: AutomaticKind, viewType: string): HomeSection {
  const section = blankSection(id, title);
  section.viewType = viewType;
  section.source = 'auto';
  section.autoSource = kind;
  const limit = AUTOMATIC_LISTS.find((list) => list.kind === kind)?.defaultLimit ?? null;
  section.limit = viewStateCodecs.limit.write(limit);
  return section;
}

const singleRow = (section: HomeSection): HomeRow => ({ id: `row-${section.id}`, cells: [section], widths: null });

/** The layout shown while none is stored, built from the current settings. */
export function defaultHomeLayout(projectModuleOn: boolean, pinStragglers: boolean): HomeRow[] {
  const rows: HomeRow[] = [];
  if (projectModuleOn) {
    const toDo = autoSection('default-tasks-to-do', 'À faire', 'tasksToDo', 'list');
    const overdue = autoSection('default-tasks-overdue', 'En retard', 'tasksOverdue', 'list');
    rows.push({ id: `row-${toDo.id}`, cells: [toDo, overdue], widths: null });
    if (pinStragglers) rows.push(singleRow(autoSection('default-stragglers', 'Ce qui traîne', 'stragglers', 'list')));
  }
  rows.push(singleRow(autoSection('default-favorites', 'Favoris', 'favorites', 'carousel')));
  rows.push(singleRow(autoSection('default-recent', 'Récents', 'recent', 'carousel')));
  return rows;
}

/** Shares of the total rounded to four decimals, or null unless n ≥ 2 finite numbers above 0. */
export function normalizeWidths(widths: unknown, cellCount: number): number[] | null {
  if (cellCount < 2 || !Array.isArray(widths) || widths.length !== cellCount) return null;
  if (!widths.every((w) => typeof w === 'number' && Number.isFinite(w) && w > 0)) return null;
  const total = (widths as number[]).reduce((sum, w) => sum + w, 0);
  return (widths as number[]).map((w) => Math.round((w / total) * 10000) / 10000);
}

// ---- reading and writing the stored text ---------------------------------------------

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** Each attribute in its canonical text, as the collection view would write it back. */
function canonicalAttributes(raw: Record<string, unknown>): ViewAttributes {
  const c = viewStateCodecs;
  const source = text(raw.source);
  const objectTypeId = text(raw.objectTypeId);
  const filters = text(raw.filters);
  return {
    viewType: VIEW_TYPES.includes(text(raw.viewType)) ? text(raw.viewType) : 'gallery',
    source: c.source.write(c.source.read(source), source === 'type'),
    items: c.items.write(c.items.read(text(raw.items))),
    order: c.order.write(c.order.read(text(raw.order))),
    sort: c.sort.write(c.sort.read(text(raw.sort))),
    autoSource: c.autoSource.write(c.autoSource.read(text(raw.autoSource))),
    limit: c.limit.write(c.limit.read(text(raw.limit))),
    height: c.height.write(c.height.read(text(raw.height))),
    cards: c.cards.write(c.cards.read(text(raw.cards))),
    filters: filters === '' ? '' : serializeViewFilters(parseViewFilters(filters, objectTypeId)),
    objectTypeId,
    groupByPropertyId: text(raw.groupByPropertyId)
  };
}

function readSections(entries: unknown, usedIds: Set<string>): HomeSection[] {
  if (!Array.isArray(entries)) return [];
  const sections: HomeSection[] = [];
  for (const entry of entries) {
    if (!isRecord(entry)) continue;
    const id = text(entry.id).trim();
    if (id === '' || usedIds.has(id)) continue;
    usedIds.add(id);
    sections.push({ id, title: text(entry.title), ...canonicalAttributes(entry) });
  }
  return sections;
}

/** The rows of a stored text; null means the default layout. */
export function readHomeLayout(stored: string | null): HomeRow[] | null {
  if (stored === null) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    console.warn('[homeLayout] unreadable layout, default used');
    return null;
  }
  const usedSections = new Set<string>();
  if (isRecord(parsed) && parsed.version === 1 && Array.isArray(parsed.sections)) {
    return readSections(parsed.sections, usedSections).map(singleRow);
  }
  if (!isRecord(parsed) || parsed.version !== 2 || !Array.isArray(parsed.rows)) {
    console.warn('[homeLayout] unknown layout shape, default used');
    return null;
  }
  const rows: HomeRow[] = [];
  const usedRows = new Set<string>();
  const rowId = (wanted: string, first: HomeSection) => {
    const id = wanted !== '' && !usedRows.has(wanted) ? wanted : `row-${first.id}`;
    usedRows.add(id);
    return id;
  };
  for (const entry of parsed.rows) {
    if (!isRecord(entry)) continue;
    const sections = readSections(entry.sections, usedSections);
    if (sections.length === 0) continue;
    const id = rowId(text(entry.id).trim(), sections[0]);
    if (sections.length > MAX_COLUMNS) {
      rows.push({ id, cells: sections.slice(0, MAX_COLUMNS), widths: null });
      for (const extra of sections.slice(MAX_COLUMNS)) rows.push({ ...singleRow(extra), id: rowId('', extra) });
    } else {
      rows.push({ id, cells: sections, widths: normalizeWidths(entry.widths, sections.length) });
    }
  }
  return rows;
}

export function writeHomeLayout(rows: readonly HomeRow[]): string {
  return JSON.stringify({
    version: 2,
    rows: rows.map((row) => {
      const sections = row.cells.map((cell) => {
        const out: Record<string, string> = { id: cell.id, title: cell.title };
        for (const key of SECTION_ATTRIBUTE_KEYS) if (cell[key] !== '') out[key] = cell[key];
        return out;
      });
      return row.widths ? { id: row.id, sections, widths: row.widths } : { id: row.id, sections };
    })
  });
}

// ---- pure layout edits ------------------------------------------------------------

const copyRows = (rows: readonly HomeRow[]): HomeRow[] =>
  rows.map((row) => ({ id: row.id, cells: row.cells.map((cell) => ({ ...cell })), widths: row.widths ? [...row.widths] : null }));

function locate(rows: readonly HomeRow[], sectionId: string): { rowIndex: number; index: number } | null {
  for (let rowIndex = 0; rowIndex < rows.length; rowIndex++) {
    const index = rows[rowIndex].cells.findIndex((cell) => cell.id === sectionId);
    if (index >= 0) return { rowIndex, index };
  }
  return null;
}

/** Rows left empty go; rows that lost or gained a section lose their widths (done by the caller). */
const dropEmpty = (rows: HomeRow[]): HomeRow[] => rows.filter((row) => row.cells.length > 0);

/** The rows after moving a section, or null when nothing changes. */
export function placeSectionIn(rows: readonly HomeRow[], sectionId: string, placement: HomePlacement, newRowId: () => string): HomeRow[] | null {
  const from = locate(rows, sectionId);
  if (!from) return null;
  const own = rows[from.rowIndex];
  const alone = own.cells.length === 1;
  if (placement.kind === 'inRow') {
    const targetIndex = rows.findIndex((row) => row.id === placement.rowId);
    if (targetIndex < 0) return null;
    if (targetIndex === from.rowIndex && (alone || placement.index === from.index || placement.index === from.index + 1)) return null;
    if (targetIndex !== from.rowIndex && rows[targetIndex].cells.length >= MAX_COLUMNS) return null;
  } else {
    const beforeIndex = placement.beforeRowId === null ? rows.length : rows.findIndex((row) => row.id === placement.beforeRowId);
    if (beforeIndex < 0) return null;
    if (alone && (beforeIndex === from.rowIndex || beforeIndex === from.rowIndex + 1)) return null;
  }
  const next = copyRows(rows);
  const [cell] = next[from.rowIndex].cells.splice(from.index, 1);
  next[from.rowIndex].widths = null;
  if (placement.kind === 'inRow') {
    const target = next.find((row) => row.id === placement.rowId)!;
    const sameRowRight = target === next[from.rowIndex] && placement.index > from.index;
    target.cells.splice(Math.min(sameRowRight ? placement.index - 1 : placement.index, target.cells.length), 0, cell);
    target.widths = null;
  } else {
    const row: HomeRow = { id: newRowId(), cells: [cell], widths: null };
    const beforeIndex = placement.beforeRowId === null ? -1 : next.findIndex((r) => r.id === placement.beforeRowId);
    if (beforeIndex < 0) next.push(row);
    else next.splice(beforeIndex, 0, row);
  }
  return dropEmpty(next);
}

export function removeSectionFrom(rows: readonly HomeRow[], sectionId: string): { rows: HomeRow[]; removed: Omit<RemovedSection, 'workspaceId'> } | null {
  const at = locate(rows, sectionId);
  if (!at) return null;
  const next = copyRows(rows);
  const row = next[at.rowIndex];
  const [cell] = row.cells.splice(at.index, 1);
  row.widths = null;
  return { rows: dropEmpty(next), removed: { cell, rowId: row.id, rowIndex: at.rowIndex, index: at.index } };
}

export function restoreSectionInto(rows: readonly HomeRow[], removed: Omit<RemovedSection, 'workspaceId'>, newRowId: () => string): HomeRow[] | null {
  if (locate(rows, removed.cell.id)) return null;
  const next = copyRows(rows);
  const old = next.find((row) => row.id === removed.rowId);
  if (old && old.cells.length < MAX_COLUMNS) {
    old.cells.splice(Math.min(removed.index, old.cells.length), 0, { ...removed.cell });
    old.widths = null;
    return next;
  }
  const row: HomeRow = { id: old ? newRowId() : removed.rowId, cells: [{ ...removed.cell }], widths: null };
  next.splice(Math.min(removed.rowIndex, next.length), 0, row);
  return next;
}

/** The rows shown on the home: sections that need the project module are left out while it is off. */
export function shownHomeRows(rows: readonly HomeRow[], showAll: boolean): readonly HomeRow[] {
  if (showAll) return rows;
  const shown: HomeRow[] = [];
  for (const row of rows) {
    const cells = row.cells.filter((cell) => !needsProjectModule(cell));
    if (cells.length === 0) continue;
    shown.push(cells.length === row.cells.length ? row : { id: row.id, cells, widths: null });
  }
  return shown;
}

// ---- the store ---------------------------------------------------------------------

export type HomeLayoutDeps = {
  read(workspaceId: string): Promise<string | null>;
  write(workspaceId: string, layout: string | null): Promise<unknown>;
  projectModuleOn(): boolean;
  pinStragglersHome(): boolean;
  savePinStragglersHome(on: boolean): void;
  toast(message: string): void;
  randomId(): string;
};

type PendingWrite = { workspaceId: string; layout: string | null };

export function createHomeLayoutStore(deps: HomeLayoutDeps) {
  let workspaceId = $state('');
  let readWorkspaceId = $state('');
  let layout = $state.raw<HomeRow[] | null>(null);
  let changes = 0;
  let pending: PendingWrite | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let chain: Promise<void> = Promise.resolve();
  // Workspaces whose stored layout could not be read in this run: the user
  // is told once, and what they edit afterwards is written over it (left
  // alone, it stays as stored).
  const unreadable = new Set<string>();
  // The workspace whose read has answered; writes wait for it.
  let readOk = '';

  const rows = $derived(layout ?? defaultHomeLayout(deps.projectModuleOn(), deps.pinStragglersHome()));

  function writeNow(): void {
    if (timer) clearTimeout(timer);
    timer = null;
    const write = pending;
    if (!write) return;
    // Still being read: the write waits for the read's answer.
    if (write.workspaceId !== readOk) return;
    pending = null;
    chain = chain.then(() =>
      deps.write(write.workspaceId, write.layout).then(
        () => undefined,
        (error: unknown) => deps.toast(failureText(error, "Impossible d'enregistrer l'accueil."))
      )
    );
  }

  function change(next: HomeRow[] | null): void {
    changes++;
    layout = next;
    pending = { workspaceId, layout: next === null ? null : writeHomeLayout(next) };
    if (timer) clearTimeout(timer);
    timer = setTimeout(writeNow, HOME_WRITE_DELAY_MS);
  }

  /** Runs an edit of the rows unless no workspace is set; null from the edit means nothing changed. */
  function edit(apply: (current: HomeRow[]) => HomeRow[] | null): boolean {
    if (workspaceId === '') return false;
    const next = apply(copyRows(rows));
    if (next === null) return false;
    change(next);
    return true;
  }

  function findSection(id: string): HomeSection | null {
    for (const row of rows) for (const cell of row.cells) if (cell.id === id) return cell;
    return null;
  }

  return {
    get ready() {
      return workspaceId !== '' && readWorkspaceId === workspaceId;
    },
    get workspaceId() {
      return workspaceId;
    },
    get rows(): readonly HomeRow[] {
      return rows;
    },
    get isCustomized() {
      return layout !== null;
    },
    get stragglersPinned() {
      return rows.some((row) => row.cells.some(isStragglersSection));
    },
    sectionById: findSection,

    async load(id: string): Promise<void> {
      if (id === workspaceId) return;
      if (pending) {
        // A write still waiting for a read that never came is dropped.
        if (pending.workspaceId !== readOk) pending = null;
        writeNow();
      }
      workspaceId = id;
      readWorkspaceId = '';
      readOk = '';
      layout = null;
      if (id === '') return;
      const before = changes;
      let read: { ok: true; text: string | null } | { ok: false };
      try {
        read = { ok: true, text: await deps.read(id) };
      } catch {
        read = { ok: false };
      }
      if (workspaceId !== id) return;
      readOk = id;
      if (read.ok) {
        unreadable.delete(id);
        if (changes === before) layout = readHomeLayout(read.text);
      } else {
        const told = unreadable.has(id);
        unreadable.add(id);
        if (changes === before && !told) deps.toast("Impossible de lire l'accueil personnalisé.");
      }
      // An edit made during the read wins, and is written once its delay is over.
      if (changes !== before && pending?.workspaceId === id && !timer) writeNow();
      readWorkspaceId = id;
    },

    /** Writes a pending change at once (before the page goes away). */
    flush: writeNow,

    patchSection(id: string, patch: Partial<Record<string, unknown>>): void {
      edit((current) => {
        const cell = current.flatMap((row) => row.cells).find((c) => c.id === id);
        if (!cell) return null;
        for (const key of SECTION_ATTRIBUTE_KEYS) {
          const value = patch[key];
          if (typeof value === 'string') cell[key] = value;
        }
        return current;
      });
    },

    renameSection(id: string, title: string): void {
      const wanted = title.trim() === '' ? 'Sans titre' : title.trim();
      const section = findSection(id);
      if (!section || section.title === wanted) return;
      edit((current) => {
        current.flatMap((row) => row.cells).find((c) => c.id === id)!.title = wanted;
        return current;
      });
    },

    placeSection(id: string, placement: HomePlacement): void {
      edit((current) => placeSectionIn(current, id, placement, deps.randomId));
    },

    setRowWidths(rowId: string, widths: readonly number[]): void {
      edit((current) => {
        const row = current.find((r) => r.id === rowId);
        const normalized = row ? normalizeWidths(widths, row.cells.length) : null;
        if (!row || !normalized) return null;
        row.widths = normalized;
        return current;
      });
    },

    removeSection(id: string): RemovedSection | null {
      const owner = workspaceId;
      let removed: RemovedSection | null = null;
      edit((current) => {
        const result = removeSectionFrom(current, id);
        if (!result) return null;
        removed = { ...result.removed, workspaceId: owner };
        return result.rows;
      });
      return removed;
    },

    restoreSection(removed: RemovedSection): void {
      if (removed.workspaceId !== workspaceId) return;
      edit((current) => restoreSectionInto(current, removed, deps.randomId));
    },

    addFreeSection(): string | null {
      const section = blankSection(deps.randomId(), 'Nouvelle section');
      section.viewType = 'gallery';
      section.source = 'manual';
      const added = edit((current) => [...current, { id: deps.randomId(), cells: [section], widths: null }]);
      return added ? section.id : null;
    },

    restoreDefault(): void {
      if (workspaceId === '') return;
      change(null);
    },

    setStragglersPinned(on: boolean): void {
      if (on && !rows.some((row) => row.cells.some(isStragglersSection))) {
        edit((current) => {
          const taken = new Set(current.flatMap((row) => row.cells.map((cell) => cell.id)));
          const section = autoSection(taken.has('default-stragglers') ? deps.randomId() : 'default-stragglers', 'Ce qui traîne', 'stragglers', 'list');
          let rowId = `row-${section.id}`;
          if (current.some((row) => row.id === rowId)) rowId = `${rowId}-${current.length}`;
          let at = 0;
          while (at < current.length && current[at].cells.every(needsProjectModule)) at++;
          current.splice(at, 0, { id: rowId, cells: [section], widths: null });
          return current;
        });
      } else if (!on) {
        edit((current) => {
          if (!current.some((row) => row.cells.some(isStragglersSection))) return null;
          for (const row of current) {
            const kept = row.cells.filter((cell) => !isStragglersSection(cell));
            if (kept.length !== row.cells.length) row.widths = null;
            row.cells = kept;
          }
          return dropEmpty(current);
        });
      }
      if (deps.pinStragglersHome() !== on) deps.savePinStragglersHome(on);
    }
  };
}

export type HomeLayoutStore = ReturnType<typeof createHomeLayoutStore>;

export const homeLayoutStore: HomeLayoutStore = createHomeLayoutStore({
  read: getHomeLayout,
  write: saveHomeLayout,
  projectModuleOn: () => pmStore.enabled,
  pinStragglersHome: () => preferencesStore.pinStragglersHome,
  savePinStragglersHome: (on) => void preferencesStore.savePinStragglersHome(on),
  toast: (message) => showToast(message, 'info'),
  randomId: () => crypto.randomUUID()
});
