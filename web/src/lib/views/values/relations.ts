// What the relation picker offers, and how a property field reads and draws
// the links of one relation property.

import type { ObjectTypeRecord, ResolvedRelation } from '../../api/records';
import { lowerCaseNames, type MenuItem } from '../../ui/menu';
import { safeCssColor } from '../../ui/color';

export const CREATE_PREFIX = '__create__:';

type Summary = { id: string; name: string; objectTypeId: string };

/** Objects that may be linked (never the object itself nor one already linked), then one creation item per type. */
export function relationCandidates(input: {
  summaries: readonly Summary[];
  objectId: string;
  linkedIds: readonly string[];
  allowedTypeIds: readonly string[];
  userTypes: readonly Pick<ObjectTypeRecord, 'id' | 'name'>[];
  typeOf: (id: string) => Pick<ObjectTypeRecord, 'id' | 'name'> | undefined;
  query: string;
}): MenuItem[] {
  const wanted = input.query.trim().toLowerCase();
  const linked = new Set(input.linkedIds);
  const allowed = input.allowedTypeIds.length > 0 ? new Set(input.allowedTypeIds) : null;
  const names = lowerCaseNames(input.summaries);
  const items: MenuItem[] = [];
  let named = false;
  input.summaries.forEach((summary, i) => {
    if (summary.id === input.objectId || linked.has(summary.id) || (allowed && !allowed.has(summary.objectTypeId))) return;
    if (!names[i].includes(wanted)) return;
    items.push({ id: summary.id, label: summary.name });
    if (names[i] === wanted) named = true;
  });
  if (wanted !== '' && !named) {
    const types = allowed
      ? input.allowedTypeIds.map((id) => input.typeOf(id)).filter((type): type is Pick<ObjectTypeRecord, 'id' | 'name'> => !!type)
      : input.userTypes;
    for (const type of types) items.push({ id: `${CREATE_PREFIX}${type.id}`, label: `Créer « ${input.query.trim()} »`, sublabel: type.name });
  }
  return items;
}

export type RelationBadge = {
  targetId: string | null;
  label: string;
  pending: boolean;
  tooltip: string | null;
  trashed: boolean;
  icon: string | null;
  color: string | null;
};

/** How one link is drawn: its label, whether it is pending and why. */
export function relationBadge(
  relation: ResolvedRelation | null,
  allowedTypeIds: readonly string[],
  typeOf: (id: string) => Pick<ObjectTypeRecord, 'icon' | 'color'> | undefined
): RelationBadge {
  if (!relation) return { targetId: null, label: '', pending: false, tooltip: null, trashed: false, icon: null, color: null };
  const target = relation.target;
  if (!target) {
    const label = '(objet supprimé)';
    return { targetId: relation.targetObjectId, label, pending: true, tooltip: label, trashed: false, icon: null, color: null };
  }
  const type = target.objectTypeId ? typeOf(target.objectTypeId) : undefined;
  // The type's colour is a peer's text: only a plain colour reaches a style.
  const look = { icon: target.icon ?? type?.icon ?? null, color: safeCssColor(type?.color) };
  if (target.isTrashed) {
    const label = `${target.name} (supprimé)`;
    return { targetId: relation.targetObjectId, label, pending: true, tooltip: label, trashed: true, ...look };
  }
  const refused = allowedTypeIds.length > 0 && !allowedTypeIds.includes(target.objectTypeId ?? '');
  return {
    targetId: relation.targetObjectId,
    label: target.name,
    pending: refused,
    tooltip: refused ? "Ce Type n'est plus accepté par cette relation" : null,
    trashed: false,
    ...look
  };
}

/** The links of one relation property among an object's relations, in their order. */
export function propertyLinks(relations: readonly ResolvedRelation[], definitionId: string): ResolvedRelation[] {
  return relations.filter((relation) => relation.propertyDefinitionId === definitionId).sort((a, b) => a.position - b.position);
}

/** The targets after linking `id`: unchanged when it is already linked (null), else appended or alone. */
export function targetsAfterPick(current: readonly string[], id: string, container: 'single' | 'list'): string[] | null {
  if (current.includes(id)) return null;
  return container === 'list' ? [...current, id] : [id];
}
