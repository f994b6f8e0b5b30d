// Every command group of the page, and the catalogue of their argument keys.

import { assetsKeys } from './assets';
import { authKeys } from './auth';
import { contentKeys } from './content';
import { exportKeys } from './export';
import { favoritesKeys } from './favorites';
import { historyKeys } from './history';
import type { CommandKeys } from './keys';
import { membersKeys } from './members';
import { objectTypesKeys } from './object_types';
import { objectsKeys } from './objects';
import { pmKeys } from './pm';
import { propertiesKeys } from './properties';
import { remoteKeys } from './remote';
import { searchKeys } from './search';
import { settingsKeys } from './settings';
import { syncKeys } from './sync';
import { tagsKeys } from './tags';
import { themesKeys } from './themes';
import { trashKeys } from './trash';
import { treeKeys } from './tree';
import { workspaceSessionKeys } from './workspace_session';
import { workspacesKeys } from './workspaces';

/** Group file name → its commands and their keys. */
export const commandGroups: Readonly<Record<string, CommandKeys>> = {
  assets: assetsKeys,
  auth: authKeys,
  content: contentKeys,
  export: exportKeys,
  favorites: favoritesKeys,
  history: historyKeys,
  members: membersKeys,
  object_types: objectTypesKeys,
  objects: objectsKeys,
  pm: pmKeys,
  properties: propertiesKeys,
  remote: remoteKeys,
  search: searchKeys,
  settings: settingsKeys,
  sync: syncKeys,
  tags: tagsKeys,
  themes: themesKeys,
  trash: trashKeys,
  tree: treeKeys,
  workspace_session: workspaceSessionKeys,
  workspaces: workspacesKeys
};

/** Every wrapped command with its keys, across the groups. */
export function commandCatalogue(): Map<string, CommandKeys[string]> {
  const all = new Map<string, CommandKeys[string]>();
  for (const keys of Object.values(commandGroups)) for (const [name, row] of Object.entries(keys)) all.set(name, row);
  return all;
}
