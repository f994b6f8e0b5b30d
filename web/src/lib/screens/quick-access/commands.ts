// The commands the palette lists beside objects: two searches and four
// creations. Each says when it is offered; creating needs a chosen
// workspace whose structure is not locked (a revoked access, or a role
// below editor on a server).

import { NEW_WHITEBOARD_NAME, objectCreation } from '$lib/stores/creation';
import { pmState } from '$lib/stores/pm-state.svelte';
import { quickAccessStore, quickTaskDialog, type QuickAccessMode } from '$lib/stores/quick-access.svelte';
import { remoteWorkspaceSync } from '$lib/stores/sync-state.svelte';
import { workspaceRegistry } from '$lib/stores/workspaces.svelte';
import type { QuickAccessCommand } from './results';

export const CREATION_KEYWORDS = ['créer', 'nouveau', 'nouvelle', 'ajouter'] as const;
export const NEW_PAGE_NAME = 'Nouvelle page';

export type CommandDeps = {
  workspaceChosen(): boolean;
  structureLocked(): boolean;
  projectModuleOn(): boolean;
  setMode(mode: QuickAccessMode): void;
  hidePalette(): void;
  ensureContentSpace(): void;
  createPage(name: string): void;
  createWhiteboard(name: string): void;
  createObjectType(): void;
  showQuickTask(): void;
};

export function quickAccessCommandsWith(deps: CommandDeps): QuickAccessCommand[] {
  const canCreate = () => deps.workspaceChosen() && !deps.structureLocked();
  const create = (make: () => void) => () => {
    deps.hidePalette();
    deps.ensureContentSpace();
    make();
  };
  return [
    {
      id: 'search-titles',
      label: 'Rechercher un objet',
      keywords: ['titre', 'nom', 'chercher', 'trouver'],
      icon: 'research',
      available: () => true,
      run: () => deps.setMode('titles')
    },
    {
      id: 'create-page',
      label: 'Créer une nouvelle page',
      keywords: [...CREATION_KEYWORDS, 'document'],
      icon: 'file',
      available: canCreate,
      run: create(() => deps.createPage(NEW_PAGE_NAME))
    },
    {
      id: 'create-task',
      label: 'Créer une nouvelle tâche',
      keywords: [...CREATION_KEYWORDS, 'todo', 'projet'],
      icon: 'task',
      available: () => canCreate() && deps.projectModuleOn(),
      run: () => {
        deps.hidePalette();
        deps.showQuickTask();
      }
    },
    {
      id: 'create-whiteboard',
      label: 'Créer un nouveau whiteboard',
      keywords: [...CREATION_KEYWORDS, 'tableau', 'canvas'],
      icon: 'whiteboard',
      available: canCreate,
      run: create(() => deps.createWhiteboard(NEW_WHITEBOARD_NAME))
    },
    {
      id: 'search-content',
      label: "Rechercher dans le contenu d'un objet",
      keywords: ['texte', 'chercher', 'trouver', 'propriété'],
      icon: 'research',
      available: () => true,
      run: () => deps.setMode('content')
    },
    {
      id: 'create-object-type',
      label: "Créer un nouveau type d'objet",
      keywords: [...CREATION_KEYWORDS, 'type', 'base', 'schéma'],
      icon: 'database',
      available: canCreate,
      run: create(() => deps.createObjectType())
    }
  ];
}

/** A workspace is chosen and its structure is not locked. */
export function canCreateInWorkspace(): boolean {
  return workspaceRegistry.repoPath !== '' && !remoteWorkspaceSync.activeStructureLocked;
}

export const quickAccessCommands: readonly QuickAccessCommand[] = quickAccessCommandsWith({
  workspaceChosen: () => workspaceRegistry.repoPath !== '',
  structureLocked: () => remoteWorkspaceSync.activeStructureLocked,
  projectModuleOn: () => pmState.enabled,
  setMode: (mode) => quickAccessStore.setMode(mode),
  hidePalette: () => quickAccessStore.hide(),
  ensureContentSpace: () => {
    if (pmState.space !== 'content') pmState.setSpace('content');
  },
  createPage: (name) => void objectCreation.createPageInTree(null, name),
  createWhiteboard: (name) => void objectCreation.createUnplacedWhiteboard(name),
  createObjectType: () => void objectCreation.createObjectType(),
  showQuickTask: () => quickTaskDialog.show()
});
