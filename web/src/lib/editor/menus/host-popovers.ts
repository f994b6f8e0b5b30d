// The pickers and menus a page's editor opens at its caret, one at a time;
// each inserts its node and closes. Hiding or destroying the host closes
// whichever is open, and one still arriving does not open. The pickers
// themselves are fetched the first time one opens.

import type { Editor } from '@tiptap/core';
import { objectTypeStore } from '$lib/stores/object-types.svelte';
import { pmState } from '$lib/stores/pm-state.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { mountFloating, type Floating } from '$lib/ui/floating';
import type { Anchor } from '$lib/ui/placement';
import { closeObjectPicker, openObjectPicker } from '$lib/views/object-picker';
import { insertFrame, insertObjectCardView, insertReference, insertTypeReference, insertWorkstreamReference } from './insertions';

type Pickers = typeof import('./host-pickers');
const loadPickers = (): Promise<Pickers> => import('./host-pickers');

/** The caret's rectangle in the window. */
export function caretAnchor(editor: Editor): Anchor {
  const coords = editor.view.coordsAtPos(editor.state.selection.from);
  return { top: coords.top, bottom: coords.bottom, left: coords.left, right: coords.right };
}

function focusText(editor: Editor): void {
  if (editor.isDestroyed) return;
  try {
    editor.view.focus();
  } catch {
    // An editor without its view has nothing to focus.
  }
}

export const cardDisplayChoices = [
  { value: 'card', label: 'Carte' },
  { value: 'banner', label: 'Bandeau' },
  { value: 'row', label: 'Ligne' }
] as const;

/** What the pickers read of the workspace. */
export type PopoverDeps = {
  userTypes(): readonly { id: string; name: string }[];
  workstreams(): readonly { id: string; name: string; archived_at: number | null }[];
  whiteboards(): readonly { id: string; name: string }[];
  ensureAllLoaded(): Promise<void>;
  objects(): readonly { id: string; name: string; objectTypeId: string }[];
  loadViews(typeId: string): Promise<void>;
  viewsOf(typeId: string): readonly { id: string; name: string }[];
  openObjectPicker: typeof openObjectPicker;
  closeObjectPicker: typeof closeObjectPicker;
};

export const popoverDeps: PopoverDeps = {
  userTypes: () => objectTypeStore.userDefined,
  workstreams: () => pmState.workstreams,
  whiteboards: () => workspaceStore.whiteboards,
  ensureAllLoaded: () => workspaceStore.ensureAllLoaded(),
  objects: () => workspaceStore.mentionables(),
  loadViews: (typeId) => objectTypeStore.loadViews(typeId),
  viewsOf: (typeId) => objectTypeStore.viewsOf(typeId),
  openObjectPicker,
  closeObjectPicker
};

export function createHostPopovers(getEditor: () => Editor | null, workspaceId: () => string, deps: PopoverDeps = popoverDeps) {
  let open: Floating<never> | null = null;
  let objectPickerOpen = false;
  // Each opening and each closing ends the opening still waiting for its picker.
  let turn = 0;

  const closeAll = () => {
    turn += 1;
    open?.close();
    open = null;
    if (objectPickerOpen) deps.closeObjectPicker();
    objectPickerOpen = false;
  };

  async function show<P extends Record<string, unknown>>(
    pick: (pickers: Pickers) => Parameters<typeof mountFloating<P>>[0],
    props: (close: () => void) => P
  ): Promise<void> {
    if (!getEditor()) return;
    closeAll();
    const mine = turn;
    const component = pick(await loadPickers());
    const editor = getEditor();
    if (mine !== turn || !editor || editor.isDestroyed) return;
    const rect = caretAnchor(editor);
    let floating: Floating<P> | null = null;
    // A picker closed while it held the focus (Escape, a choice) hands it
    // back to the text at once, so that the next keys are typed there.
    const close = () => {
      const focused = floating !== null && floating.el.contains(document.activeElement);
      closeAll();
      if (focused) focusText(editor);
    };
    floating = mountFloating(component, props(close), { getRect: () => rect }, { placement: 'below' });
    open = floating as unknown as Floating<never>;
  }

  const pickObject = (onPick: (objectId: string) => void, excludedIds: readonly string[] = []) => {
    const editor = getEditor();
    if (!editor || !workspaceId()) return;
    closeAll();
    objectPickerOpen = true;
    void deps.openObjectPicker(caretAnchor(editor), { excludedIds, onPick, returnFocus: () => focusText(editor) });
  };

  const showCardChoices = async (objectId: string) => {
    const typeId = deps.objects().find((o) => o.id === objectId)?.objectTypeId ?? '';
    if (typeId) await deps.loadViews(typeId);
    const views = typeId ? deps.viewsOf(typeId) : [];
    const items = [...cardDisplayChoices, ...views.map((view) => ({ value: `view:${view.id}`, label: view.name }))];
    await show((pickers) => pickers.OptionMenu, (close) => ({
      items,
      onClose: close,
      onSelect: (value: string) => {
        close();
        const editor = getEditor();
        if (!editor) return;
        if (value.startsWith('view:')) insertObjectCardView(editor, objectId, value.slice(5), 'card');
        else insertObjectCardView(editor, objectId, '', value as 'card' | 'banner' | 'row');
      }
    }));
  };

  return {
    closeAll,
    openObjectPicker: () => pickObject((id) => withEditor((e) => insertReference(e, id))),
    openTypePicker: () =>
      show((pickers) => pickers.ObjectPicker, (close) => ({
        items: deps.userTypes().map((type) => ({ db_name: 'Types', slug: type.name, id: type.id, db_path: '' })),
        placeholder: 'Rechercher un type...',
        emptyMessage: 'Aucun type trouvé',
        onClose: close,
        onSelect: (item: { id: string }) => {
          close();
          withEditor((e) => insertTypeReference(e, item.id));
        }
      })),
    openWorkstreamPicker: () =>
      show((pickers) => pickers.WorkstreamPicker, (close) => ({
        items: deps.workstreams().filter((w) => w.archived_at === null).map((w) => ({ id: w.id, name: w.name })),
        onClose: close,
        onSelect: (item: { id: string }) => {
          close();
          withEditor((e) => insertWorkstreamReference(e, item.id));
        }
      })),
    openFramePicker: () =>
      show((pickers) => pickers.FramePicker, (close) => ({
        workspaceId: workspaceId(),
        boards: deps.whiteboards().map((board) => ({ id: board.id, name: board.name })),
        onClose: close,
        onSelect: (choice: { whiteboardId: string; frameId: string; frameName: string }) => {
          close();
          withEditor((e) => insertFrame(e, choice));
        }
      })),
    openObjectViewPicker: async () => {
      await deps.ensureAllLoaded();
      const excluded = deps
        .objects()
        .filter((o) => o.objectTypeId === 'task' || o.objectTypeId === 'whiteboard')
        .map((o) => o.id);
      pickObject((id) => {
        objectPickerOpen = false;
        void showCardChoices(id);
      }, excluded);
    }
  };

  function withEditor(action: (editor: Editor) => void): void {
    const editor = getEditor();
    if (editor && !editor.isDestroyed) action(editor);
  }
}

export type HostPopovers = ReturnType<typeof createHostPopovers>;
