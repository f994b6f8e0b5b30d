// Names shown in the title bar: outside text, always drawn as text nodes.

export const UNTITLED = 'Sans titre';

/** The name with surrounding blanks removed, or "Sans titre" when that leaves nothing. */
export function shownName(name: string | null | undefined): string {
  const trimmed = (name ?? '').trim();
  return trimmed === '' ? UNTITLED : trimmed;
}

export const closeTabLabel = (label: string): string => `Fermer l'onglet ${label}`;
