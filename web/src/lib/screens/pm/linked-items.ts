// What the linked items of a workstream list and offer.

import type { MenuItem } from '$lib/ui/menu';

export type LinkableSummary = { id: string; name: string; typeName: string };

/** The pages of the tree, then the other objects grouped by type name, leaving out what is linked already. */
export function linkPickerItems(
  pages: readonly { id: string; name: string }[],
  summaries: readonly LinkableSummary[],
  linked: ReadonlySet<string>
): MenuItem[] {
  const pageIds = new Set(pages.map((page) => page.id));
  return [
    ...pages.filter((page) => !linked.has(page.id)).map((page) => ({ id: page.id, label: page.name, group: 'Documents' })),
    ...summaries
      .filter((summary) => !linked.has(summary.id) && !pageIds.has(summary.id))
      .map((summary) => ({ id: summary.id, label: summary.name, group: summary.typeName }))
  ];
}

export type LinkedLabel = { kind: 'Objet' | 'Doc'; text: string; missing: boolean };

export function linkedLabel(targetId: string, summaries: readonly LinkableSummary[], nameOfAny: (id: string) => string): LinkedLabel {
  const summary = summaries.find((candidate) => candidate.id === targetId);
  if (summary) return { kind: 'Objet', text: `${summary.typeName} / ${summary.name}`, missing: false };
  const name = nameOfAny(targetId);
  return name === '' ? { kind: 'Doc', text: '(élément supprimé)', missing: true } : { kind: 'Doc', text: name, missing: false };
}
