// What the board's overlay editors share: one editor in one page element,
// closed once, exiting in a microtask (the caller finishes its event first),
// kept open while the focus is in a tool bar of theirs or another window,
// Ctrl/Cmd+Z and Y through the binding's own undo.

import type { Editor } from '@tiptap/core';
import { yUndoPluginKey } from '@tiptap/y-tiptap';
import type * as Y from 'yjs';
import { CompanionWatch, isEditorCompanion, pageHasFocus, preventLinkNavigation } from './dom';

/** The undo manager of an editor's collaboration binding, or the error the caller reports. */
export function collaborationUndoManager(editor: Editor, owner: string): Y.UndoManager {
  const state = yUndoPluginKey.getState(editor.state) as { undoManager?: Y.UndoManager } | undefined;
  if (!state?.undoManager) throw new Error(`${owner} : historique de Collaboration absent`);
  return state.undoManager;
}

/** Ctrl or Cmd with Z or Y (not with Alt): undo or redo through the binding; true when it was such a key. */
export function handleUndoKeys(editor: Editor, event: KeyboardEvent): boolean {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return false;
  const key = event.key.toLowerCase();
  if (key !== 'z' && key !== 'y') return false;
  event.preventDefault();
  if (key === 'y' || event.shiftKey) editor.commands.redo();
  else editor.commands.undo();
  return true;
}

export abstract class OverlayEditor {
  abstract readonly element: HTMLDivElement;
  abstract readonly editor: Editor;
  destroyed = false;
  private readonly watch = new CompanionWatch();

  /** `watchWhenNowhere`: a focus that goes to no element waits for the next press instead of exiting. */
  constructor(
    private readonly onExit: () => void,
    private readonly watchWhenNowhere: boolean
  ) {}

  get focused(): boolean {
    return !this.destroyed && this.editor.isFocused;
  }

  /** Called by the subclass once its editor exists. */
  protected listen(): void {
    this.element.addEventListener('click', preventLinkNavigation);
    this.editor.on('blur', this.onBlur);
    this.editor.on('focus', this.onFocus);
  }

  protected exit(): void {
    queueMicrotask(() => {
      if (!this.destroyed) this.onExit();
    });
  }

  private readonly onBlur = ({ event }: { event: FocusEvent }): void => {
    if (this.destroyed) return;
    const next = event?.relatedTarget ?? null;
    if (next instanceof Node && this.element.contains(next)) return;
    if (isEditorCompanion(next) || (this.watchWhenNowhere && next === null)) {
      this.watch.start(this.element, () => this.exit());
      return;
    }
    if (pageHasFocus()) this.exit();
  };

  private readonly onFocus = (): void => this.watch.stop();

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.watch.stop();
    this.editor.off('blur', this.onBlur);
    this.editor.off('focus', this.onFocus);
    this.element.removeEventListener('click', preventLinkNavigation);
    this.editor.destroy();
    this.element.remove();
  }
}
