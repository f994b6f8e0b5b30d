// Edits of a task's list fields (checklist, disciplines) from the detail
// panel. Each change is applied at once to the panel's own copy of the list
// and sent whole; the sends of one task go one after the other, each built on
// the list the store took last. Built on the stored task instead, two quick
// changes would both start from the same list and the second would drop the
// first. A refused change is left out: the ones behind it are built again
// without it, as the user made them, where they would carry it or be lost.

export type ListField = 'checklist' | 'disciplines';
export type ListSend = (taskId: string, field: ListField, text: string) => Promise<boolean>;
type ListChange = (items: unknown[]) => unknown[];

function itemsOf(text: string): unknown[] {
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? parsed : [];
  } catch {
    return [];
  }
}

const built = (base: string, changes: readonly ListChange[]): string =>
  changes.reduce((text, change) => JSON.stringify(change(itemsOf(text))), base);

export function createListEdits(send: ListSend) {
  // While changes are on their way, per task and field: the list the store
  // took last, and the changes not answered yet, in the order made.
  let edits = $state<Record<string, { base: string; changes: readonly ListChange[] }>>({});
  const queues = new Map<string, { tail: Promise<void>; pending: number }>();
  const keyOf = (taskId: string, field: ListField) => `${taskId}\u0000${field}`;

  return {
    /** The list text to show: the panel's copy while changes are pending, else the stored one. */
    shown(taskId: string, field: ListField, stored: string): string {
      const edit = edits[keyOf(taskId, field)];
      return edit ? built(edit.base, edit.changes) : stored;
    },
    /** Applies `change` to the shown list at once and queues its send. */
    apply(taskId: string, field: ListField, stored: string, change: ListChange): Promise<void> {
      const key = keyOf(taskId, field);
      const edit = edits[key] ?? { base: stored, changes: [] };
      edits = { ...edits, [key]: { base: edit.base, changes: [...edit.changes, change] } };
      let queue = queues.get(taskId);
      if (!queue) queues.set(taskId, (queue = { tail: Promise.resolve(), pending: 0 }));
      const current = queue;
      current.pending += 1;
      current.tail = current.tail.then(async () => {
        // This change is the first of its field's still unanswered.
        const text = built(edits[key].base, [change]);
        const saved = await send(taskId, field, text);
        const after = edits[key];
        edits = { ...edits, [key]: { base: saved ? text : after.base, changes: after.changes.slice(1) } };
        current.pending -= 1;
        if (current.pending === 0) {
          queues.delete(taskId);
          const prefix = `${taskId}\u0000`;
          edits = Object.fromEntries(Object.entries(edits).filter(([k]) => !k.startsWith(prefix)));
        }
      });
      return current.tail;
    }
  };
}
