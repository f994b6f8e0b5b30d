// Which late answer a store may still apply. The native side takes its calls
// in the order sent, so what an answer tells is as of when its call was sent:
// each read or change takes a number from one counter when sent, and a key
// (a kind of state and an id) remembers the newest number that touched it.
// An answer sent before that tells less than the store holds and is not
// applied. A key is touched when a read of it is sent (`ask`: an older read
// under way is overtaken) or when an answer for it is taken (`take`: a read
// or change sent before it knows less). A whole read of a kind (`takeWhole`)
// touches every key of it, and a reset makes every answer sent before it stale.

export function answerOrder<Kind extends string>() {
  let sent = 0;
  let resetAt = 0;
  const marks = new Map<Kind, Map<string, number>>();
  const wholeAt = new Map<Kind, number>();
  const marksOf = (kind: Kind) => marks.get(kind) ?? marks.set(kind, new Map()).get(kind)!;
  const freshAsOf = (kind: Kind, at: number) => at > resetAt && (wholeAt.get(kind) ?? 0) <= at;

  const order = {
    /** The number of a read or change sent now. */
    send(): number {
      return ++sent;
    },
    /** Sends a read of these keys of `kind` (the kind as a whole without ids): older reads of them are overtaken. */
    ask(kind: Kind, ...ids: string[]): number {
      const at = ++sent;
      const held = marksOf(kind);
      for (const id of ids.length > 0 ? ids : ['']) held.set(id, at);
      return at;
    },
    /** Whether an answer sent at `at` tells more of the key than the store took. */
    tellsMore(kind: Kind, at: number, id = ''): boolean {
      return freshAsOf(kind, at) && (marks.get(kind)?.get(id) ?? 0) <= at;
    },
    /** Whether nothing of `kind` was taken after `at`: an answer sent then may be taken as it stands. */
    nothingNewerThan(kind: Kind, at: number): boolean {
      if (!freshAsOf(kind, at)) return false;
      for (const mark of marks.get(kind)?.values() ?? []) if (mark > at) return false;
      return true;
    },
    /** Takes for the key the answer sent at `at`, unless it tells less than the store took. */
    take(kind: Kind, id: string, at: number): boolean {
      if (!order.tellsMore(kind, at, id)) return false;
      marksOf(kind).set(id, at);
      return true;
    },
    /** A read of every key of `kind` sent at `at` was taken; what only marks older news is forgotten. */
    takeWhole(kind: Kind, at: number): void {
      wholeAt.set(kind, at);
      const held = marks.get(kind);
      if (held) for (const [id, mark] of held) if (mark <= at) held.delete(id);
    },
    /** The keys of `kind` taken after `at`, the newest news the store holds of them. */
    takenAfter(kind: Kind, at: number): string[] {
      const found: string[] = [];
      for (const [id, mark] of marks.get(kind) ?? []) if (mark > at) found.push(id);
      return found;
    },
    reset(): void {
      resetAt = sent;
      marks.clear();
      wholeAt.clear();
    }
  };
  return order;
}

export type AnswerOrder<Kind extends string> = ReturnType<typeof answerOrder<Kind>>;
