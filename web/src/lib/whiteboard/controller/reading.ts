// The board without a pointer: a reading cursor walks the elements in
// reading order (Tab, Shift+Tab, Alt+arrows), the selection and some
// actions are described in French through the host's polite live region
// (debounced, so only the last of quick changes is spoken), and notes carry
// one vote per user.

import { elementSnapshot, hasVoted, voteCount, voteToggle, type WhiteboardElement } from '../model/document';
import { describeSelection } from '../model/descriptions';
import { readingOrderExcept, stepInList } from '../model/reading-order';
import { inputOf } from './input';
import type { BoardOperations } from './operations';
import type { ControllerCore } from './core';
import type { AnimateOption } from './viewport-commands';
import type { Box } from '../render/appearance';
import type { SelectionHooks } from './selection';

export const ANNOUNCE_DELAY_MS = 150;
export const EMPTY_BOARD = 'Tableau vide';
export const END_OF_BOARD = 'Fin du tableau';
export const START_OF_BOARD = 'Début du tableau';

/** "Vote ajouté, 2 votes", "Vote retiré, 0 vote". */
export const voteText = (added: boolean, count: number): string => `${added ? 'Vote ajouté, ' : 'Vote retiré, '}${count}${count > 1 ? ' votes' : ' vote'}`;

/** What reading the board without a pointer needs of the board view; the controller passes itself. */
export interface ReadingHost
  extends Pick<
    ControllerCore,
    'announce' | 'destroyed' | 'elements' | 'history' | 'hooks' | 'localOrigin' | 'mindmapHidden' | 'options' | 'readonly' | 'snapshot' |
    'userKey'
  > {
  focusElement(id: string, options?: AnimateOption): boolean;
  isGestureActive(): boolean;
  liveReadingRect(element: Record<string, unknown>): Box | null;
  switchTool(tool: string): void;
  readonly selection: {
    clear(): void;
    exitGroupFocus(): void;
    readonly hooks: SelectionHooks;
    readonly ids: ReadonlySet<string>;
    selectIds(ids: Iterable<string>): void;
  };
}

export class ReadingTools {
  readingCursorId: string | null = null;
  announcedSelectionKey = '';
  pendingAnnouncement: (() => string) | null = null;
  announceTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly offs: (() => void)[] = [];

  constructor(private readonly c: ReadingHost) {
    const refreshed = () => this.announceSelection();
    c.selection.hooks.refreshed.add(refreshed);
    const destroying = () => this.destroy();
    c.hooks.destroying.add(destroying);
    this.offs.push(
      () => c.selection.hooks.refreshed.delete(refreshed),
      () => c.hooks.destroying.delete(destroying)
    );
  }

  operations(): Partial<BoardOperations> {
    return {
      toggleVote: (id) => {
        this.toggleVote(id);
      },
      // False past either end, so Tab lets the focus leave the board.
      readingStep: (step) => this.moveReadingCursor(step)
    };
  }

  // Announcements

  announce(producer: () => string): void {
    if (!this.c.options.onAnnounce || this.c.destroyed) return;
    this.pendingAnnouncement = producer;
    if (this.announceTimer !== null) clearTimeout(this.announceTimer);
    this.announceTimer = setTimeout(() => {
      this.announceTimer = null;
      const pending = this.pendingAnnouncement;
      this.pendingAnnouncement = null;
      if (!pending || this.c.destroyed) return;
      this.c.announce(pending());
    }, ANNOUNCE_DELAY_MS);
  }

  announceSelection(): void {
    if (this.c.readonly) return;
    const ids = [...this.c.selection.ids].sort();
    const key = ids.join('|');
    if (key === this.announcedSelectionKey) return;
    this.announcedSelectionKey = key;
    if (ids.length === 1) this.readingCursorId = ids[0];
    this.announce(() => this.describeElements([...this.c.selection.ids]));
  }

  allElementSnapshots(): WhiteboardElement[] {
    const out: WhiteboardElement[] = [];
    for (const [id, map] of this.c.elements) {
      const snapshot = elementSnapshot(map);
      snapshot.id = id;
      out.push(snapshot);
    }
    return out;
  }

  private rectOf = (element: WhiteboardElement) => this.c.liveReadingRect(element);

  describeElements(ids: readonly string[]): string {
    const c = this.c;
    const all = this.allElementSnapshots();
    const wanted = new Set(ids);
    const selected = all.filter((e) => wanted.has(e.id));
    return describeSelection(selected, all, {
      hidden: c.mindmapHidden,
      rectOf: this.rectOf,
      cardTitle: (objectId) => {
        const info = c.options.resolveObjectCard?.(objectId);
        return info && info.status === 'ok' ? info.title : null;
      },
      userKey: c.userKey
    });
  }

  // Reading cursor

  readingCurrentId(): string | null {
    const c = this.c;
    if (!c.readonly && c.selection.ids.size > 0) return c.selection.ids.size === 1 ? [...c.selection.ids][0] : null;
    const id = this.readingCursorId;
    return id !== null && c.elements.has(id) && !c.mindmapHidden.has(id) ? id : null;
  }

  moveReadingCursor(direction: 1 | -1): boolean {
    const c = this.c;
    if (c.destroyed) return false;
    const order = readingOrderExcept(this.allElementSnapshots(), c.mindmapHidden, this.rectOf);
    const next = stepInList(order, this.readingCurrentId(), direction);
    if (next === null) {
      this.readingCursorId = null;
      if (!c.readonly) c.selection.clear();
      const text = order.length === 0 ? EMPTY_BOARD : direction > 0 ? END_OF_BOARD : START_OF_BOARD;
      this.announce(() => text);
      return false;
    }
    this.selectElement(next);
    if (c.readonly) this.announce(() => this.describeElements([next]));
    return true;
  }

  selectElement(id: string): boolean {
    const c = this.c;
    if (c.destroyed || !c.elements.has(id) || c.mindmapHidden.has(id)) return false;
    this.readingCursorId = id;
    if (!c.readonly) {
      const input = inputOf(c);
      input?.ops.finishNudge();
      if (!c.isGestureActive()) {
        input?.ops.cancelImageCrop();
        c.switchTool('select');
        c.selection.exitGroupFocus();
        c.selection.selectIds([id]);
      }
    }
    c.focusElement(id);
    return true;
  }

  // Votes

  toggleVote(id: string): boolean {
    const c = this.c;
    const map = c.elements.get(id);
    if (c.readonly || c.destroyed || !c.userKey || !map || map.get('type') !== 'note') return false;
    let toggled = false;
    c.history.atomic(() => {
      toggled = voteToggle(map, c.userKey, Date.now(), c.localOrigin);
    });
    if (!toggled) return false;
    const snapshot = c.snapshot(id);
    const count = snapshot ? voteCount(snapshot) : 0;
    const added = snapshot !== null && hasVoted(snapshot, c.userKey);
    this.announce(() => voteText(added, count));
    return true;
  }

  toggleVoteOnSelection(): boolean {
    const ids = this.c.selection.ids;
    return ids.size === 1 && this.toggleVote([...ids][0]);
  }

  destroy(): void {
    if (this.announceTimer !== null) clearTimeout(this.announceTimer);
    this.announceTimer = null;
    this.pendingAnnouncement = null;
    for (const off of this.offs.splice(0)) off();
  }
}
