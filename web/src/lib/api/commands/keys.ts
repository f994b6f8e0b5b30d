// The argument keys each native command takes, one table per command group.
// A wrapper sends exactly its row's keys; the catalogue test holds every
// wrapper to its row, and the same rows can be compared with the native
// command table. `raw` marks a command whose body is bytes with headers.

export type CommandKeys = Readonly<Record<string, readonly string[] | { raw: readonly string[] }>>;
