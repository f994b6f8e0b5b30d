// What a chip says about its target: its current name, or that it is gone.
// "…" while the workspace's objects are still loading, since an object not
// yet listed is not yet known to be missing.

export type ChipState = { label: string; missing: boolean; title: string | null };

export function referenceChipState(object: { name: string } | undefined, allLoaded: boolean): ChipState {
  if (object) return { label: object.name, missing: false, title: null };
  return { label: allLoaded ? 'objet introuvable' : '…', missing: allLoaded, title: 'Objet introuvable' };
}

export function typeReferenceChipState(type: { name: string } | undefined): ChipState {
  if (type) return { label: type.name, missing: false, title: null };
  return { label: 'type introuvable', missing: true, title: 'Type introuvable' };
}

export function workstreamChipState(workstream: { name: string; archived_at: number | null } | undefined): ChipState & { archived: boolean } {
  if (!workstream) return { label: '@chantier inconnu', missing: true, title: 'Chantier introuvable', archived: false };
  return { label: `@${workstream.name}`, missing: false, title: 'Ouvrir le board du chantier', archived: workstream.archived_at !== null };
}

export function mentionText(attrs: { username?: unknown; displayName?: unknown }): string {
  const display = typeof attrs.displayName === 'string' ? attrs.displayName : '';
  const username = typeof attrs.username === 'string' ? attrs.username : '';
  return `@${display !== '' ? display : username}`;
}
