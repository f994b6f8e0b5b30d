// The pickers' rules of combination: a checkbox or a multiple choice is
// never a list, and a list is never one of those kinds.

import { valueKindLabels, type ContainerKind, type PropertyDefinition, type ValueKind } from '../../../api/values';

export const containerKindLabels: Readonly<Record<ContainerKind, string>> = { single: 'Valeur unique', list: 'Liste' };

const neverListed: readonly ValueKind[] = ['checkbox', 'multi_select'];

export function disabledKinds(definition: Pick<PropertyDefinition, 'containerKind'>): ValueKind[] {
  return definition.containerKind === 'list' ? [...neverListed] : [];
}

export function disabledContainers(definition: Pick<PropertyDefinition, 'valueKind'>): ContainerKind[] {
  return neverListed.includes(definition.valueKind) ? ['list'] : [];
}

export const kindOptions = (disabled: readonly string[]) =>
  [...valueKindLabels].map(([value, label]) => ({ value, label, disabled: disabled.includes(value) }));

export const isLocalDefinition = (definition: Pick<PropertyDefinition, 'ownerObjectId' | 'objectTypeId'>) =>
  definition.ownerObjectId !== null || !definition.objectTypeId;
