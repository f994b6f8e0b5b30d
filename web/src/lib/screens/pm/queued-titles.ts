// Titles typed one after another in a field whose saves may answer late
// (100–200 ms on a slow disk): each title leaves the field as it is sent, so
// the keys typed while a save is unanswered start the next title instead of
// being wiped by its answer, and an Enter pressed meanwhile queues the next
// title instead of being lost. The saves go one after the other, in the
// order typed. A refused title comes back in front of what was typed since.

export type TitleField = { get(): string; set(text: string): void };

/** Sends a title (trimmed, not empty) through its `save`, which answers whether it was made. */
export function queuedTitles(field: TitleField): (title: string, save: () => Promise<boolean>) => Promise<void> {
  let queue: Promise<void> = Promise.resolve();
  return (title, save) => {
    field.set('');
    queue = queue.then(async () => {
      if (await save()) return;
      const typed = field.get();
      field.set(typed === '' ? title : `${title} ${typed}`);
    });
    return queue;
  };
}
