// The words of a type suggestion.
import type { TypeSuggestion } from '$lib/api/records';

export function suggestionText(suggestion: Pick<TypeSuggestion, 'objectIds' | 'commonPropertyNames'>): string {
  const names = suggestion.commonPropertyNames.map((name) => `« ${name} »`).join(', ');
  return `${suggestion.objectIds.length} pages partagent ${names}.`;
}

/** The accept button: the existing type when the suggestion names one the page knows. */
export function suggestionAcceptLabel(existingTypeName: string | undefined): string {
  return existingTypeName !== undefined ? `Rattacher à « ${existingTypeName} »` : 'En faire un Type';
}
