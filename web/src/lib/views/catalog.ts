// What the filter menu and the settings panel read of the open workspace:
// types, their properties, tags and objects. The screens give the stores;
// the component harness gives a fixed set.

import type { ObjectRecord, ObjectTypeRecord, TagRecord } from '../api/records';
import type { PropertyDefinition } from '../api/values';

export type ViewCatalog = {
  types(): readonly ObjectTypeRecord[];
  definitionsOf(typeId: string): readonly PropertyDefinition[];
  tags(): readonly TagRecord[];
  objects(): readonly ObjectRecord[];
  objectName(id: string): string | undefined;
  isWhiteboard(object: ObjectRecord): boolean;
  projectModuleOn(): boolean;
  /** Asked when the filter menu is shown: the tags, and every object for the relation chooser. */
  loadForFilters(): void;
};

/** Type names as the views show them; an unknown type has a placeholder. */
export const typeNamesOf = (catalog: Pick<ViewCatalog, 'types'>, typeIds: readonly string[]): string[] =>
  typeIds.map((id) => catalog.types().find((type) => type.id === id)?.name ?? '(Type introuvable)');
