// The texts of the confirmations that precede a change of kind or
// cardinality and a removal. A count that could not be read is unknown, never
// zero: reading it as zero would say that no object is concerned and hide
// the warning of a change that converts values.

export type Count = number | null | 'counting';

export function countText(count: Count): string {
  if (count === 'counting') return "calcul du nombre d'objets concernés…";
  if (count === null) return "nombre d'objets concernés inconnu.";
  if (count === 0) return 'aucun objet concerné.';
  return `${count} objet(s) ont une valeur pour cette propriété.`;
}

import type { ConformTally } from '../../../api/commands/properties';

export type { ConformTally };

/** The hint under a held change, once both counts are known (or known to be unknown). */
export function changeHint(usage: number | null, tally: ConformTally | null): string | null {
  if (tally === null) return null;
  const { converted, removed } = tally;
  if (converted > 0 || removed > 0) {
    const said: string[] = [];
    if (converted > 0) said.push(`${converted} valeur(s) seront converties à la nouvelle forme — une liste garde son premier élément.`);
    if (removed > 0) said.push(removed === 1 ? '1 valeur sera supprimée.' : `${removed} valeurs seront supprimées.`);
    return `${said.join(' ')} L'ancienne valeur reste dans l'Historique de chaque objet.`;
  }
  if (usage !== null && usage > 0) return "Les valeurs sont conservées telles quelles ; aucune n'est effacée.";
  return null;
}

/** A count asked of a caller or a store: a failure, or an answer that is no count, is unknown. */
export async function readCount(ask: (() => Promise<number | null> | number | null) | undefined, fallback: number | null = 0): Promise<number | null> {
  if (!ask) return fallback;
  try {
    const answer = await ask();
    return typeof answer === 'number' && Number.isFinite(answer) ? answer : null;
  } catch {
    return null;
  }
}

export const displayName = (name: string) => (name.trim() === '' ? 'Sans nom' : name);
