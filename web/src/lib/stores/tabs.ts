// Memory of a workspace's open tabs in the web view's local storage, written
// at most once per 300 ms, and the two helpers of tab drag and drop. Storage
// failures (quota, privacy mode) only cost the memory: they are logged.

export type TabKind = 'object' | 'whiteboard';
export type SavedTab = { id: string; kind: TabKind };
export type SavedTabs = { tabs: SavedTab[]; activeId: string | null };
export type Surface = { kind: string; id?: string | null };

const KEY_PREFIX = 'ombrel.tabs.';
const SAVE_DELAY_MS = 300;

function isTabKind(kind: unknown): kind is TabKind {
  return kind === 'object' || kind === 'whiteboard';
}

export function snapshotTabs(tabs: readonly { id: string; kind: TabKind }[], active: Surface | null): SavedTabs {
  const saved = tabs.map(({ id, kind }) => ({ id, kind }));
  const activeId =
    active && isTabKind(active.kind) && active.id && saved.some((tab) => tab.id === active.id) ? active.id : null;
  return { tabs: saved, activeId };
}

export function keepLiveTabs(saved: SavedTabs, exists: (id: string) => boolean): SavedTabs {
  const tabs = saved.tabs.filter((tab) => exists(tab.id));
  const activeId = saved.activeId !== null && tabs.some((tab) => tab.id === saved.activeId) ? saved.activeId : null;
  return { tabs, activeId };
}

export function parseSavedTabs(text: string): SavedTabs | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const record = value as { tabs?: unknown; activeId?: unknown };
  if (!Array.isArray(record.tabs)) return null;
  const tabs: SavedTab[] = [];
  const seen = new Set<string>();
  for (const entry of record.tabs) {
    if (typeof entry !== 'object' || entry === null || Array.isArray(entry)) continue;
    const { id, kind } = entry as { id?: unknown; kind?: unknown };
    if (typeof id !== 'string' || id === '' || seen.has(id) || !isTabKind(kind)) continue;
    seen.add(id);
    tabs.push({ id, kind });
  }
  const activeId = typeof record.activeId === 'string' && seen.has(record.activeId) ? record.activeId : null;
  return { tabs, activeId };
}

export function readSavedTabs(workspaceId: string): SavedTabs | null {
  let text: string | null;
  try {
    text = localStorage.getItem(KEY_PREFIX + workspaceId);
  } catch (error) {
    console.error('[onglets] liste mémorisée illisible', workspaceId, error);
    return null;
  }
  if (!text) return null;
  return parseSavedTabs(text);
}

let pending: { workspaceId: string; saved: SavedTabs } | null = null;
let timer: ReturnType<typeof setTimeout> | null = null;

/** A burst of changes is written once, 300 ms after its first change, with the last state. */
export function scheduleTabsSave(workspaceId: string, saved: SavedTabs): void {
  pending = { workspaceId, saved };
  if (timer === null) timer = setTimeout(flushTabsSave, SAVE_DELAY_MS);
}

export function flushTabsSave(): void {
  if (timer !== null) {
    clearTimeout(timer);
    timer = null;
  }
  const save = pending;
  pending = null;
  if (!save) return;
  try {
    localStorage.setItem(KEY_PREFIX + save.workspaceId, JSON.stringify(save.saved));
  } catch (error) {
    console.error('[onglets] liste non mémorisée', save.workspaceId, error);
  }
}

export function clearSavedTabs(workspaceId: string): void {
  if (pending?.workspaceId === workspaceId) pending = null;
  try {
    localStorage.removeItem(KEY_PREFIX + workspaceId);
  } catch (error) {
    console.error('[onglets] liste non effacée', workspaceId, error);
  }
}

export function tabDropIndex(index: number, pointerX: number, rect: { left: number; width: number }): number {
  return pointerX < rect.left + rect.width / 2 ? index : index + 1;
}

/** The list with the item moved before `target`, or the very same list when nothing moves. */
export function moveItemById<T extends { id: string }>(list: readonly T[], id: string, target: number): readonly T[] {
  const from = list.findIndex((item) => item.id === id);
  if (from < 0) return list;
  const to = Math.min(Math.max(target, 0), list.length);
  if (to === from || to === from + 1) return list;
  const next = [...list];
  const [item] = next.splice(from, 1);
  next.splice(to > from ? to - 1 : to, 0, item);
  return next;
}
