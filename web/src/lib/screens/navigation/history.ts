// The places visited in the open workspace, moved through like a browser's
// history. Entries that no longer exist are skipped and dropped on the way.

export type NavigationLocation =
  | { kind: 'home' }
  | { kind: 'project' }
  | { kind: 'trash' }
  | { kind: 'object'; id: string }
  | { kind: 'whiteboard'; id: string }
  | { kind: 'objectType'; id: string };

export const MAX_HISTORY_ENTRIES = 100;

export function sameLocation(a: NavigationLocation | null, b: NavigationLocation | null): boolean {
  if (!a || !b || a.kind !== b.kind) return false;
  return !('id' in a) || a.id === (b as { id: string }).id;
}

export class NavigationHistory {
  entries: NavigationLocation[] = [];
  index = -1;

  get current(): NavigationLocation | null {
    return this.entries[this.index] ?? null;
  }

  /** False when the place is the current one (nothing recorded). */
  visit(location: NavigationLocation): boolean {
    if (sameLocation(this.current, location)) return false;
    const kept = this.entries.slice(0, this.index + 1);
    kept.push(location);
    this.entries = kept.length > MAX_HISTORY_ENTRIES ? kept.slice(kept.length - MAX_HISTORY_ENTRIES) : kept;
    this.index = this.entries.length - 1;
    return true;
  }

  /** The nearest valid entry in the step's direction, made current; invalid ones passed are removed. */
  move(step: -1 | 1, isValid: (location: NavigationLocation) => boolean): NavigationLocation | null {
    let at = this.index + step;
    while (at >= 0 && at < this.entries.length) {
      const entry = this.entries[at];
      if (isValid(entry)) {
        this.index = at;
        return entry;
      }
      this.entries.splice(at, 1);
      // An entry removed before the current one shifts it down by one.
      if (at < this.index) this.index -= 1;
      if (step === -1) at -= 1;
    }
    return null;
  }

  canMove(step: -1 | 1, isValid: (location: NavigationLocation) => boolean): boolean {
    for (let at = this.index + step; at >= 0 && at < this.entries.length; at += step) {
      if (isValid(this.entries[at])) return true;
    }
    return false;
  }
}

/**
 * The history the arrows drive: a place reached by back or forward is
 * pending, and recording it only clears the mark instead of visiting it
 * again (which would drop the forward entries).
 */
export class NavigationTrail {
  history = new NavigationHistory();
  pending: NavigationLocation | null = null;

  record(location: NavigationLocation | null): void {
    if (!location) return;
    if (this.pending && sameLocation(this.pending, location)) {
      this.pending = null;
      return;
    }
    this.pending = null;
    this.history.visit(location);
  }

  /** The entry to open, or null; it becomes pending. */
  step(step: -1 | 1, isValid: (location: NavigationLocation) => boolean): NavigationLocation | null {
    const found = this.history.move(step, isValid);
    if (found) this.pending = found;
    return found;
  }

  reset(): void {
    this.history = new NavigationHistory();
    this.pending = null;
  }
}
