// How a property field splits a stored value into entries, and the whole
// value it commits back when one entry changes, is added or is removed.

import { asList, emptyValueFor, isEmptyValue, optionList, type ContainerKind, type ValueKind } from '../../api/values';

/**
 * Hands a field's new value to whoever saves it, and answers whether it was
 * saved: on a refusal the field goes back to editing with what was typed, so
 * a caller that answers nothing would lose it.
 */
export type ValueCommit = (value: unknown) => boolean | Promise<boolean>;

/** What the add button of a row says: a value, or for a relation a link. */
export function addLabelOf(kind: ValueKind): string {
  return kind === 'relation' ? 'Lier un objet' : 'Ajouter une valeur';
}

type Shape = { valueKind: ValueKind; containerKind: ContainerKind };

export function fieldEntries(definition: Shape, value: unknown): unknown[] {
  if (definition.containerKind === 'list') return asList(value);
  if (definition.valueKind === 'multi_select') {
    const options = optionList(value);
    return options.length > 0 ? options : [null];
  }
  return [value ?? null];
}

/** The whole value once entry `index` became `next`: in a list an empty entry goes away. */
export function valueWithEntry(definition: Shape, value: unknown, index: number, next: unknown): unknown {
  if (definition.containerKind !== 'list') return next;
  const list = [...asList(value)];
  if (isEmptyValue(next)) list.splice(index, 1);
  else list[index] = next;
  return list;
}

export function valueWithoutEntry(definition: Shape, value: unknown, index: number): unknown {
  if (definition.containerKind !== 'list') return null;
  const list = [...asList(value)];
  list.splice(index, 1);
  return list;
}

export function valueWithBlankEntry(definition: Shape, value: unknown): unknown[] {
  return [...asList(value), emptyValueFor(definition.valueKind)];
}
