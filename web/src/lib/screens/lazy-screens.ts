// The screens that are not the first one: each arrives on first use, and
// all of them are preloaded once the first screen is drawn.
import { lazyPart } from '$lib/ui/lazy/lazy.svelte';
import { objectPreview } from '$lib/views/previews/lazy-preview';
import { iconPicker } from '$lib/ui/icon-picker/LazyIconPicker.svelte';
import { collectionViewBlock } from '$lib/views/layouts/LazyCollectionViewBlock.svelte';
import { embedBlockView } from '$lib/editor/nodes/LazyEmbedBlockView.svelte';
import { frameEmbed, objectCard, textMenus } from './editor/lazy-blocks';
import { historyPreviewBanner, loadViewTemplates, propertiesTable, typeSuggestionBanner, workstreamPulse } from './sheet/lazy-sheet';
import { createTaskDialog } from './project/lazy-dialogs';
import { homeLayout } from './home/lazy-home-layout.svelte';
import { changeTypeDialog, confirmDialog } from './dialogs/lazy-dialogs';

export { createTaskDialog };
import { loadExports } from './toolbar/share';
import { objectActionsMenu } from './toolbar/lazy-actions';
import { revokedAccessDialog, updateCard } from './sharing/lazy-sharing';
import { workspaceMenu } from './workspaces/lazy-dialogs';
import { loadTableEditing } from '$lib/editor/nodes/table';
import { loadLinkEditing } from '$lib/editor/marks/link';
import { loadDragHandle } from '$lib/editor/menus/lazy-drag-handle';
import { loadMentionAutocomplete } from '$lib/editor/extensions/mention-autocomplete';
import { loadPmStore } from '$lib/stores/pm-later';

export const keptBoard = lazyPart(() => import('./whiteboard/KeptBoard.svelte'));
const warmBoard = { load: () => import('$lib/whiteboard/controller/warm-up').then((module) => module.warmBoardCodeWhenIdle()) };
// The home and the project's space read the home's layout: it comes with them.
const withHomeLayout = <M>(screen: Promise<M>): Promise<M> => Promise.all([screen, homeLayout.load()]).then(([module]) => module);
export const projectSpace = lazyPart(() => withHomeLayout(import('./pm/ProjectSpace.svelte')));
export const objectTypeScreen = lazyPart(() => import('./object-type/ObjectTypeScreen.svelte'));
export const quickAccessPalette = lazyPart(() => import('./quick-access/QuickAccessPalette.svelte'));
export const trashScreen = lazyPart(() => import('./trash/TrashScreen.svelte'));
export const objectContextMenuPart = lazyPart(() => import('./toolbar/ObjectContextMenu.svelte'));

// The home draws collection views (their layouts, their previews of boards).
export const homeScreenPart = lazyPart(() => withHomeLayout(import('./home/HomeScreen.svelte')));
export const rightPanel = lazyPart(() => import('./panel/RightPanel.svelte'));
export const settingsDialog = lazyPart(() => import('./settings/SettingsDialog.svelte'));

export const labelsDialog = lazyPart(() => import('./project/LabelsDialog.svelte'));
export const modulesDialog = lazyPart(() => import('./project/ModulesDialog.svelte'));
export const typeDeletionDialog = lazyPart(() => import('./sidebar/TypeDeletionDialog.svelte'));
// The sidebar's project tab: the module's own lists, shown once it is chosen.
export const projectSidebar = lazyPart(() => import('./project/ProjectSidebar.svelte'));

export const laterScreens = [
  { load: loadLinkEditing },
  { load: loadTableEditing },
  { load: loadDragHandle },
  { load: loadMentionAutocomplete },
  ...textMenus,
  objectActionsMenu,
  { load: loadExports },
  propertiesTable,
  { load: loadViewTemplates },
  changeTypeDialog,
  confirmDialog,
  historyPreviewBanner,
  typeSuggestionBanner,
  objectPreview,
  iconPicker,
  collectionViewBlock,
  frameEmbed,
  objectCard,
  embedBlockView,
  { load: loadPmStore },
  workstreamPulse,
  homeScreenPart,
  rightPanel,
  settingsDialog,
  labelsDialog,
  modulesDialog,
  typeDeletionDialog,
  projectSidebar,
  keptBoard,
  warmBoard,
  projectSpace,
  createTaskDialog,
  objectTypeScreen,
  quickAccessPalette,
  trashScreen,
  objectContextMenuPart,
  updateCard,
  revokedAccessDialog,
  workspaceMenu
];
