// The screens that are not the first one: each arrives on first use, and
// all of them are preloaded once the first screen is drawn.
import { lazyPart } from '$lib/ui/lazy/lazy.svelte';
import { objectPreview } from '$lib/views/previews/lazy-preview';
import { iconPicker } from '$lib/ui/icon-picker/LazyIconPicker.svelte';
import { collectionViewBlock } from '$lib/views/layouts/LazyCollectionViewBlock.svelte';
import { frameEmbed } from './editor/lazy-blocks';
import { loadExports } from './toolbar/share';

export const whiteboardScreen = lazyPart(() => import('./whiteboard/WhiteboardScreen.svelte'));
export const projectSpace = lazyPart(() => import('./pm/ProjectSpace.svelte'));
export const createTaskDialog = lazyPart(() => import('./project/CreateTaskDialog.svelte'));
export const objectTypeScreen = lazyPart(() => import('./object-type/ObjectTypeScreen.svelte'));
export const quickAccessPalette = lazyPart(() => import('./quick-access/QuickAccessPalette.svelte'));

// The home draws collection views (their layouts, their previews of boards).
export const homeScreenPart = lazyPart(() => import('./home/HomeScreen.svelte'));
export const rightPanel = lazyPart(() => import('./panel/RightPanel.svelte'));
export const settingsDialog = lazyPart(() => import('./settings/SettingsDialog.svelte'));

export const labelsDialog = lazyPart(() => import('./project/LabelsDialog.svelte'));
export const workstreamPulse = lazyPart(() => import('./pm/WorkstreamPulse.svelte'));

export const laterScreens = [
  { load: loadExports },
  objectPreview,
  iconPicker,
  collectionViewBlock,
  frameEmbed,
  workstreamPulse,
  homeScreenPart,
  rightPanel,
  settingsDialog,
  labelsDialog,
  whiteboardScreen,
  projectSpace,
  createTaskDialog,
  objectTypeScreen,
  quickAccessPalette
];
