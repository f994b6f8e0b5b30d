import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { embedBlockView } from '$lib/editor/nodes/LazyEmbedBlockView.svelte';
import { changeTypeDialog, confirmDialog } from './dialogs/lazy-dialogs';
import { blockActionMenu, bubbleMenu, objectCard, tableHandles } from './editor/lazy-blocks';
import { laterScreens, modulesDialog, objectContextMenuPart, projectSidebar, trashScreen, typeDeletionDialog } from './lazy-screens';
import { historyPreviewBanner, propertiesTable, typeSuggestionBanner } from './sheet/lazy-sheet';
import { revokedAccessDialog, updateCard } from './sharing/lazy-sharing';
import { workspaceMenu } from './workspaces/lazy-dialogs';
import { installBoardEnvironment } from '$lib/whiteboard/controller/testing/board';

// The parts the first screen does without: each must arrive as a component
// when first shown, and the preload after the first screen brings it.
const parts = {
  'the text bar': bubbleMenu,
  'the block menu': blockActionMenu,
  'the table handles': tableHandles,
  "an object's card": objectCard,
  "an embed's frame": embedBlockView,
  'the properties table': propertiesTable,
  "a past state's banner": historyPreviewBanner,
  'the suggestion of a type': typeSuggestionBanner,
  'the trash': trashScreen,
  "the project's sidebar": projectSidebar,
  'the modules dialog': modulesDialog,
  "a type's deletion": typeDeletionDialog,
  'the change of type': changeTypeDialog,
  'a confirmation': confirmDialog,
  "an object's menu": objectContextMenuPart,
  'the update card': updateCard,
  'the revoked-access notice': revokedAccessDialog,
  "the workspace selector's list": workspaceMenu
};

describe('the parts fetched on first use', () => {
  // What the modules ask of the program as they load answers nothing.
  beforeAll(() => setTransport(tableTransport({ get_profile: () => null })));
  afterAll(() => setTransport(null));

  it.each(Object.entries(parts))('%s arrives as a component and is preloaded', async (_, part) => {
    expect(laterScreens).toContain(part);
    expect(await part.load()).toBeTypeOf('function');
    expect(part.component).not.toBeNull();
  });

  it('every part of the preload after the first screen loads in turn, the board code warmed among them', async () => {
    installBoardEnvironment();
    const loaded: unknown[] = [];
    // The preload waits on each part before the next: each must answer with a promise.
    for (const part of laterScreens) loaded.push(await part.load());
    expect(loaded).toContainEqual(expect.arrayContaining(['connector', 'frame', 'note', 'text']));
  });
});
