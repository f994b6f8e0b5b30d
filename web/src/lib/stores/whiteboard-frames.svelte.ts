// The bridge between the open board's screen, which owns the canvas and its
// frames, and the side panel's frames tab: the screen publishes its frames
// and selection here and attaches its actions; the tab reads and calls them.
// With nothing attached the tab's actions do nothing.

export type WhiteboardFrame = { id: string; name: string };
export type WhiteboardFrameActions = {
  focusFrame(id: string): void;
  renameFrame(id: string, name: string): void;
  present(id: string | null): void;
};
export type WhiteboardFramesState = { frames: readonly WhiteboardFrame[]; selectedFrameId: string | null; readonly: boolean };

export function createWhiteboardFramesStore() {
  let frames = $state.raw<readonly WhiteboardFrame[]>([]);
  let selectedFrameId = $state<string | null>(null);
  let readonly = $state(false);
  let actions = $state.raw<WhiteboardFrameActions | null>(null);

  return {
    get frames(): readonly WhiteboardFrame[] {
      return frames;
    },
    get selectedFrameId(): string | null {
      return selectedFrameId;
    },
    get readonly(): boolean {
      return readonly;
    },
    get actions(): WhiteboardFrameActions | null {
      return actions;
    },
    attach(next: WhiteboardFrameActions): void {
      actions = next;
    },
    update(state: WhiteboardFramesState): void {
      frames = state.frames;
      selectedFrameId = state.selectedFrameId;
      readonly = state.readonly;
    },
    /** Given the actions it attached, a screen lets go only of its own: another may have taken the panel since. */
    detach(owner?: WhiteboardFrameActions): void {
      if (owner && actions !== owner) return;
      actions = null;
      frames = [];
      selectedFrameId = null;
      readonly = false;
    },
    focusFrame(id: string): void {
      actions?.focusFrame(id);
    },
    renameFrame(id: string, name: string): void {
      actions?.renameFrame(id, name);
    },
    present(id: string | null = null): void {
      actions?.present(id);
    }
  };
}

export type WhiteboardFramesStore = ReturnType<typeof createWhiteboardFramesStore>;

export const whiteboardFramesStore: WhiteboardFramesStore = createWhiteboardFramesStore();
