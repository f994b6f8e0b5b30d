// Whether the program's own server failed to start, and on which port. While
// it is down no page of a local workspace reaches its room: what would be
// typed there could never be saved, so those pages are shown read-only.

let down = $state(false);
let port = $state<number | null>(null);

export const localServerDown = (): boolean => down;
/** The port the server could not take, when the program said which. */
export const localServerDownPort = (): number | null => port;

const downListeners = new Set<() => void>();

/** Calls `listener` each time the server is found down; the function returned stops it. */
export function onLocalServerDown(listener: () => void): () => void {
  downListeners.add(listener);
  return () => void downListeners.delete(listener);
}

export function setLocalServerDown(value: boolean, at: number | null = null): void {
  const found = value && !down;
  down = value;
  port = value ? at : null;
  if (found) for (const listener of [...downListeners]) listener();
}

/** The port of a server address such as "ws://localhost:3001/", or null. */
export function portOfAddress(address: string): number | null {
  try {
    const parsed = new URL(address);
    const value = Number(parsed.port);
    return parsed.port !== '' && Number.isInteger(value) && value > 0 ? value : null;
  } catch {
    return null;
  }
}

const portWords = (at: number | null): string => (at === null ? 'son port' : `le port ${at}`);

/** Said once per run, as a toast. */
export const localServerDownMessage = (at: number | null): string =>
  `Le serveur local d'Ombrel n'a pas démarré : ${portWords(at)} est sans doute occupé par un autre programme. Les pages de ce workspace restent en lecture seule, car rien de ce qui y serait écrit ne pourrait être enregistré. Ferme cet autre programme, ou donne un autre port à Ombrel avec la variable d'environnement OMBREL_SERVER_PORT, puis relance Ombrel.`;

/** Said above each local page while it lasts. */
export const localServerDownNotice = (at: number | null): string =>
  `Lecture seule — le serveur local d'Ombrel n'a pas démarré (${portWords(at)} est sans doute occupé) : ce texte ne pourrait pas être enregistré. Libère ce port ou choisis-en un autre avec la variable d'environnement OMBREL_SERVER_PORT, puis relance Ombrel.`;
