// The texts of the type deletion dialog and the keeping of its preview.
// A count that could not be read is null and is said so: reading it as 0
// would hide the choice and convert the objects without asking.

import type { DeletionPreviewEntry, TypeDeletionPreview } from '../../api/records';

export type DeletionAction = 'convert' | 'trash';

export const deletionTitle = (name: string) => `Supprimer le Type « ${name} » ?`;

/** The choice box is shown unless the type is known to have no object. */
export const showsChoice = (objectCount: number | null): boolean => objectCount === null || objectCount > 0;

export function objectCountSentence(count: number | null): string {
  if (count === null) return "Nombre d'objets concernés inconnu — choisis quoi en faire.";
  if (count === 0) return "Aucun objet n'est de ce Type.";
  return count === 1 ? '1 objet est concerné — choisis quoi en faire.' : `${count} objets sont concernés — choisis quoi en faire.`;
}

/** The second line of the paragraph, or null when no object refers to the type's objects. */
export function referenceSentence(count: number | null): string | null {
  if (count === null) return 'Nombre de références vers ses objets inconnu.';
  if (count === 0) return null;
  return count === 1
    ? '1 objet contient une référence vers un objet de ce Type — ces références deviendront des liens morts.'
    : `${count} objets contiennent une référence vers un objet de ce Type — ces références deviendront des liens morts.`;
}

export function deletionParagraph(objectCount: number | null, referenceCount: number | null): string[] {
  const lines = [`Ses propriétés et ses vues seront supprimées. ${objectCountSentence(objectCount)}`];
  const references = referenceSentence(referenceCount);
  if (references) lines.push(references);
  return lines;
}

const names = (entries: readonly DeletionPreviewEntry[]) => entries.map((entry) => entry.name).join(', ');

export function previewLines(preview: TypeDeletionPreview): string[] {
  const lines: string[] = [];
  if (preview.carried.length > 0) lines.push(`Reprises telles quelles : ${names(preview.carried)}.`);
  if (preview.localized.length > 0) lines.push(`Deviennent des propriétés de chaque objet concerné, avec leur valeur : ${names(preview.localized)}.`);
  if (preview.absorbed.length > 0) lines.push(`Propriétés propres aux objets fusionnées avec celles du Type cible, valeur gardée : ${names(preview.absorbed)}.`);
  if (lines.length === 0) lines.push("Aucune valeur à reprendre : ce Type n'a que des propriétés vides.");
  return lines;
}

export const TRASH_HINT =
  "Tous les objets de ce Type partent à la corbeille et peuvent en être restaurés, qu'ils soient rangés dans Organiser ou non. Ceux qui n'y étaient pas en reviendront sans emplacement, comme ils étaient.";

export function deletionWarning(action: DeletionAction, objectCount: number | null): string {
  const first =
    action === 'convert' && showsChoice(objectCount)
      ? 'Le Type et ses propriétés disparaîtront ; les valeurs de ses objets, elles, sont conservées.'
      : 'Le Type et ses propriétés disparaîtront.';
  return `${first} Un bouton « Annuler » restera quelques secondes après la suppression.`;
}

export const deletedToast = (name: string, action: DeletionAction) =>
  action === 'trash' ? `Type « ${name} » supprimé, ses objets sont à la corbeille.` : `Type « ${name} » supprimé.`;

/**
 * The preview shown for the current target. Answers can land in any order:
 * one is kept only when it answers the latest request, so a slow preview
 * for an earlier target never describes another conversion.
 */
export function createPreviewKeeper(
  read: (typeId: string, targetTypeId: string) => Promise<TypeDeletionPreview | null>,
  show: (preview: TypeDeletionPreview | null) => void
) {
  let latest = 0;
  return {
    async load(typeId: string, targetTypeId: string): Promise<void> {
      const request = ++latest;
      show(null);
      const preview = await read(typeId, targetTypeId);
      if (request === latest) show(preview);
    },
    /** Later answers are dropped (the dialog closed). */
    forget(): void {
      latest++;
    }
  };
}
