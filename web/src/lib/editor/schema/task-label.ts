// What a screen reader says of a task's box, wherever the page draws one
// (the editor kit's own words are English).

export function taskLabel(text: string): string {
  const trimmed = text.trim();
  return trimmed === '' ? 'Tâche sans texte' : `Tâche : ${trimmed}`;
}
