// The editor laid over a note, shape or text while its text is edited: a
// rich-text editor bound straight to the element's shared text, placed and
// styled so the edited text sits where the canvas drew it. Typing reaches the
// shared document as it happens; the binding's undo manager joins the
// board's history. It closes itself on Escape or when the focus leaves it for
// something that is not one of its tool bars.

import { Editor } from '@tiptap/core';
import { Collaboration } from '@tiptap/extension-collaboration';
import { prosemirrorJSONToYXmlFragment } from '@tiptap/y-tiptap';
import * as Y from 'yjs';
import { blocksFromFragment, type RichTextBlock } from '$lib/editor/blocks/model';
import { safeCssColor } from '$lib/editor/marks/css';
import type { TextStyle } from '../render/appearance';
import { taskBoxCssVars } from '../render/rich-text';
import { TASK_BOX_SCALE } from '../render/text-layout';
import { applyOverlayTextStyle, createOverlayElement, placeOverlayBox, type OverlayBox, type OverlayInner } from './dom';
import { overlayTextExtensions } from './extensions';
import { collaborationUndoManager, handleUndoKeys, OverlayEditor } from './overlay-editor';

export type RichTextOverlayOptions = {
  layer: HTMLElement;
  fragment: Y.XmlFragment;
  centered?: boolean;
  onExit(): void;
  onKeyDown?(event: KeyboardEvent): boolean;
  onStateChange?(): void;
};

export type MarksState = { bold: boolean; italic: boolean; strike: boolean; link: string | null; hasSelection: boolean };
export type OverlayMark = 'bold' | 'italic' | 'strike';

export class RichTextOverlay extends OverlayEditor {
  readonly element: HTMLDivElement;
  readonly content: HTMLDivElement;
  readonly editor: Editor;
  private readonly options: RichTextOverlayOptions;

  constructor(options: RichTextOverlayOptions) {
    super(options.onExit, false);
    this.options = options;
    this.element = createOverlayElement('div', options.centered ? 'wb-rich-edit wb-rich-edit-centered' : 'wb-rich-edit');
    if (options.centered) {
      this.content = document.createElement('div');
      this.content.className = 'wb-rich-edit-content';
      this.element.append(this.content);
    } else this.content = this.element;
    options.layer.append(this.element);
    this.editor = new Editor({
      element: this.content,
      injectCSS: false,
      extensions: [...overlayTextExtensions(), Collaboration.configure({ fragment: options.fragment })],
      editorProps: {
        attributes: { spellcheck: 'false' },
        handleKeyDown: (_view, event) => this.handleKeyDown(event),
        handleScrollToSelection: () => this.handleScrollToSelection()
      }
    });
    this.listen();
    this.editor.on('transaction', this.onTransaction);
  }

  get undoManager(): Y.UndoManager {
    return collaborationUndoManager(this.editor, 'RichTextOverlay');
  }

  get scrollFrame(): HTMLElement {
    return this.content;
  }

  place(box: OverlayBox, inner: OverlayInner, style: TextStyle, linkColor: string | null | undefined): void {
    if (this.destroyed) return;
    const element = this.element;
    placeOverlayBox(element, box, inner);
    applyOverlayTextStyle(element, style);
    element.style.setProperty('--wb-link-color', safeCssColor(linkColor) ?? '');
    element.dataset.align = style.align;
    for (const [name, value] of Object.entries(taskBoxCssVars(style.fontSize * TASK_BOX_SCALE))) element.style.setProperty(name, value);
  }

  focus(point: { x: number; y: number } | null = null): void {
    if (this.destroyed) return;
    let pos: number | null = null;
    if (point) {
      try {
        pos = this.editor.view.posAtCoords({ left: point.x, top: point.y })?.pos ?? null;
      } catch {
        pos = null;
      }
    }
    this.editor.commands.focus(pos ?? 'end', { scrollIntoView: false });
    // The command itself focuses only on the next frame: keys typed as soon as
    // the editor shows would go to the board meanwhile.
    this.editor.view.focus();
  }

  /** The text as blocks, read through the binding's own conversion on a throw-away document. */
  blocks(): RichTextBlock[] {
    const scratch = new Y.Doc();
    try {
      const fragment = scratch.getXmlFragment('text');
      prosemirrorJSONToYXmlFragment(this.editor.schema, this.editor.getJSON(), fragment);
      return blocksFromFragment(fragment);
    } finally {
      scratch.destroy();
    }
  }

  marksState(): MarksState {
    const editor = this.editor;
    const href = editor.getAttributes('link').href;
    return {
      bold: editor.isActive('bold'),
      italic: editor.isActive('italic'),
      strike: editor.isActive('strike'),
      link: typeof href === 'string' && href !== '' ? href : null,
      hasSelection: !editor.state.selection.empty
    };
  }

  toggleMark(mark: OverlayMark | string): void {
    if (this.destroyed) return;
    const chain = this.editor.chain().focus(null, { scrollIntoView: false });
    if (mark === 'bold') chain.toggleBold().run();
    else if (mark === 'italic') chain.toggleItalic().run();
    else chain.toggleStrike().run();
  }

  setLink(href: string | null): void {
    if (this.destroyed) return;
    const chain = this.editor.chain().focus(null, { scrollIntoView: false }).extendMarkRange('link');
    if (href) chain.setLink({ href }).run();
    else chain.unsetLink().run();
  }

  destroy(): void {
    this.editor.off('transaction', this.onTransaction);
    super.destroy();
  }

  private readonly onTransaction = (): void => {
    if (!this.destroyed) this.options.onStateChange?.();
  };

  /** The list item kind around the selection start: the first bullet or task item met going up. */
  private listKind(): 'bullet' | 'task' | null {
    const $from = this.editor.state.selection.$from;
    for (let depth = $from.depth; depth >= 0; depth--) {
      const name = $from.node(depth).type.name;
      if (name === 'bulletItem') return 'bullet';
      if (name === 'taskItem') return 'task';
    }
    return null;
  }

  handleKeyDown(event: KeyboardEvent): boolean {
    if (this.destroyed) return false;
    if (event.key === 'Escape') {
      event.preventDefault();
      this.exit();
      return true;
    }
    if (handleUndoKeys(this.editor, event)) return true;
    if (event.key === 'Tab' && !event.ctrlKey && !event.metaKey && !event.altKey) {
      const kind = this.listKind();
      if (kind === 'bullet') return false;
      if (kind === 'task') {
        event.preventDefault();
        return true;
      }
    }
    return this.options.onKeyDown?.(event) ?? false;
  }

  private handleScrollToSelection(): boolean {
    const frame = this.content;
    if (frame.scrollHeight <= frame.clientHeight) return true;
    try {
      const rect = frame.getBoundingClientRect();
      const ratio = frame.offsetHeight > 0 ? rect.height / frame.offsetHeight : 1;
      const caret = this.editor.view.coordsAtPos(this.editor.state.selection.head);
      if (caret.top < rect.top) frame.scrollTop -= (rect.top - caret.top) / (ratio || 1);
      else if (caret.bottom > rect.bottom) frame.scrollTop += (caret.bottom - rect.bottom) / (ratio || 1);
    } catch {
      // A caret that cannot be measured leaves the frame where it is.
    }
    return true;
  }
}
