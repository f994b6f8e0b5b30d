// A fake transport between documents: every update of one document reaches
// the others after a turn of the event loop, as over a socket, in order.
import * as Y from 'yjs';

export const remoteOrigin = Symbol('remote');

export type Link = { flush(): Promise<void>; close(): void };

export function linkDocuments(docs: Y.Doc[]): Link {
  const queue: { from: Y.Doc; update: Uint8Array }[] = [];
  let timer: ReturnType<typeof setTimeout> | null = null;
  const deliver = () => {
    timer = null;
    for (const { from, update } of queue.splice(0)) for (const doc of docs) if (doc !== from) Y.applyUpdate(doc, update, remoteOrigin);
  };
  const handlers = docs.map((doc) => {
    const onUpdate = (update: Uint8Array, origin: unknown) => {
      if (origin === remoteOrigin) return;
      queue.push({ from: doc, update });
      timer ??= setTimeout(deliver, 5);
    };
    doc.on('update', onUpdate);
    return () => doc.off('update', onUpdate);
  });
  // Documents that already hold content start from each other's state.
  for (const a of docs) for (const b of docs) if (a !== b) Y.applyUpdate(b, Y.encodeStateAsUpdate(a), remoteOrigin);
  return {
    async flush() {
      // Asked again every 10 ms until every queued update is delivered.
      while (queue.length > 0 || timer !== null) await new Promise((r) => setTimeout(r, 10));
    },
    close: () => handlers.forEach((off) => off())
  };
}
