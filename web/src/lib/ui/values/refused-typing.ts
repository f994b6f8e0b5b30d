// A text editor's commits, and the typing a refused save brings back to be
// mended. The save's answer may come late: by then the user may have edited
// the value again (typing in the field, or a newer text already sent), and
// bringing the refused typing back would overwrite that edit, then save it
// in the newer one's place on the next leaving. The refusal is told all the
// same (the store's toast); only the newest commit, with the field left
// since, gets its typing back. A creation (a tag, a view, a workstream made
// from a typed name) is a commit as well: its answer is what it made, null
// when refused.

export type Commits = {
  /** Sends one commit; `resume` brings its typing back when its save answers false and nothing was edited since. */
  send(save: () => unknown, editing: () => boolean, resume: () => void): Promise<void>;
  /** Sends one creation and answers what it made; `resume` as for `send`, when it answers null. */
  make<T>(create: () => Promise<T | null>, editing: () => boolean, resume: () => void): Promise<T | null>;
};

export function commits(): Commits {
  let newest = 0;
  const sent = async <T>(save: () => T | Promise<T>, refused: (answer: T) => boolean, editing: () => boolean, resume: () => void): Promise<T> => {
    const mine = ++newest;
    const answer = await save();
    if (refused(answer) && mine === newest && !editing()) resume();
    return answer;
  };
  return {
    async send(save, editing, resume) {
      await sent(save, (saved) => saved === false, editing, resume);
    },
    make: (create, editing, resume) => sent(create, (made) => made === null, editing, resume)
  };
}
