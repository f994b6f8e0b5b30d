// The update checks of the session: 5 s after the root layout mounts, then
// every 6 hours counted from the mount.

export const FIRST_UPDATE_CHECK_MS = 5_000;
export const UPDATE_CHECK_EVERY_MS = 21_600_000;

/** Starts both timers; returns the function that clears them. */
export function startUpdateChecks(check: () => Promise<void> | void): () => void {
  const first = setTimeout(() => void check(), FIRST_UPDATE_CHECK_MS);
  const every = setInterval(() => void check(), UPDATE_CHECK_EVERY_MS);
  return () => {
    clearTimeout(first);
    clearInterval(every);
  };
}
