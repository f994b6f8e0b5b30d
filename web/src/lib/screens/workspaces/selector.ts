// What the workspace selector shows of each workspace: its initial and, for
// one held on a server, the title of its connection dot.

import type { RemoteStatus, UnsentChanges } from '$lib/stores/sync-state.svelte';

const STATUS_TITLES: Partial<Record<RemoteStatus, string>> = {
  connected: 'Connecté',
  syncing: 'Synchronisation…',
  unauthorized: 'Token invalide ou révoqué',
  revoked: 'Accès révoqué — copie locale en lecture seule',
  outdated_client: 'Version de Ombrel en retard sur le serveur',
  outdated_server: 'Serveur en retard sur cette version de Ombrel',
  unknown_workspace:
    "Ce serveur ne connaît pas ce workspace pour l'instant : il est peut-être en cours de déplacement ou momentanément absent. Les modifications restent sur cette copie."
};
const OFFLINE_TITLE = 'Serveur injoignable';

/** A workspace with no status yet counts as offline. */
export const shownStatus = (status: RemoteStatus | undefined): RemoteStatus => status ?? 'offline';

/** "1 modification en attente d'envoi", "3 modifications en attente d'envoi". */
export function unsentText(count: number): string {
  return count === 1 ? "1 modification en attente d'envoi" : `${count} modifications en attente d'envoi`;
}

/**
 * The dot's title; changes that wait are told first, whatever the connection.
 * `failure`, the copy's own sentence for a round it refused, says why in place
 * of a server out of reach: none was.
 */
export function statusTitle(status: RemoteStatus | undefined, unsent: UnsentChanges | null = null, failure: string | null = null): string {
  const offline = failure ?? OFFLINE_TITLE;
  const connection = STATUS_TITLES[shownStatus(status)] ?? offline;
  if (unsent === null || unsent.count <= 0) return connection;
  const one = unsent.count === 1;
  if (unsent.reason === 'viewer')
    return `${unsentText(unsent.count)} : votre rôle de lecteur ne permet pas de ${one ? "l'envoyer" : 'les envoyer'}`;
  // A round that never reached the server says so: it did not hold them back.
  if (status === 'pending' && unsent.unreached !== true)
    return `${unsentText(unsent.count)} : le serveur ne ${one ? "l'a pas encore acceptée" : 'les a pas encore acceptées'}`;
  return `${unsentText(unsent.count)} — ${status === 'pending' ? offline : connection}`;
}

/** The first character of the trimmed name, in upper case; "?" for a blank name. */
export function workspaceInitial(name: string): string {
  const first = [...name.trim()][0];
  return first === undefined ? '?' : first.toUpperCase();
}

/** "de " before a name, elided to "d'" before a vowel: "Paramètres d'Équipe serveur". */
export function ofPrefix(name: string): string {
  return /^[aeiouyàâäéèêëîïôöùûüÿœæ]/iu.test(name.trim()) ? "d'" : 'de ';
}

export const ofWorkspace = (name: string): string => `${ofPrefix(name)}${name}`;
