// The sheets kept alive for the objects open in tabs.

/** The ids of the objects whose sheets stay alive (the object tabs). */
export function setKeptObjectIds(ids: ReadonlySet<string>): void {
  void ids;
}
