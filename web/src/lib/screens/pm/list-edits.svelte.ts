// Edits of a task's list fields (checklist, disciplines) from the detail
// panel. Each change is applied at once to the panel's own copy of the list
// and sent whole; the sends of one task go one after the other, each built on
// the list the previous change left. Built on the stored task instead, two
// quick changes would both start from the same list and the second would
// drop the first.

export type ListField = 'checklist' | 'disciplines';
export type ListSend = (taskId: string, field: ListField, text: string) => Promise<boolean>;

export function createListEdits(send: ListSend) {
  // The copy shown while changes are on their way, per task and field.
  let copies = $state<Record<string, string>>({});
  const queues = new Map<string, { tail: Promise<void>; pending: number; failed: boolean }>();
  const keyOf = (taskId: string, field: ListField) => `${taskId}\u0000${field}`;

  return {
    /** The list text to show: the panel's copy while changes are pending, else the stored one. */
    shown(taskId: string, field: ListField, stored: string): string {
      return copies[keyOf(taskId, field)] ?? stored;
    },
    /** Applies `change` to the shown list at once and queues its send. */
    apply(taskId: string, field: ListField, stored: string, change: (items: unknown[]) => unknown[]): Promise<void> {
      const key = keyOf(taskId, field);
      const base = copies[key] ?? stored;
      let items: unknown[];
      try {
        const parsed: unknown = JSON.parse(base);
        items = Array.isArray(parsed) ? parsed : [];
      } catch {
        items = [];
      }
      const text = JSON.stringify(change(items));
      copies = { ...copies, [key]: text };
      let queue = queues.get(taskId);
      if (!queue) queues.set(taskId, (queue = { tail: Promise.resolve(), pending: 0, failed: false }));
      const current = queue;
      current.pending += 1;
      current.tail = current.tail.then(async () => {
        // After a refusal the changes queued behind it were built on a list the
        // store never took: they are dropped and the stored list shows again.
        if (!current.failed && !(await send(taskId, field, text))) current.failed = true;
        current.pending -= 1;
        if (current.pending === 0) {
          queues.delete(taskId);
          const prefix = `${taskId}\u0000`;
          copies = Object.fromEntries(Object.entries(copies).filter(([k]) => !k.startsWith(prefix)));
        }
      });
      return current.tail;
    }
  };
}
