// A text editor's commits, and the typing a refused save brings back to be
// mended. The save's answer may come late: by then the user may have edited
// the value again (typing in the field, or a newer text already sent), and
// bringing the refused typing back would overwrite that edit, then save it
// in the newer one's place on the next leaving. The refusal is told all the
// same (the store's toast); only the newest commit, with the field left
// since, gets its typing back.

export type Commits = {
  /** Sends one commit; `resume` brings its typing back when its save answers false and nothing was edited since. */
  send(save: () => unknown, editing: () => boolean, resume: () => void): Promise<void>;
};

export function commits(): Commits {
  let newest = 0;
  return {
    async send(save, editing, resume) {
      const mine = ++newest;
      const saved = await save();
      if (saved === false && mine === newest && !editing()) resume();
    }
  };
}
