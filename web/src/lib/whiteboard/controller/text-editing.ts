// Text editing on the board: the rich-text overlay opened over a note, shape
// or text, kept placed while the board changes, and closed with the whole edit
// as one undo step (a new text left empty leaves nothing behind, an existing
// text emptied is deleted undoably). New texts from the text tool or a
// double-click, the mark and link operations of the screen's text tool bar,
// task boxes of drawn text and the strike toggle of the style pill.

import type Konva from 'konva';
import type * as Y from 'yjs';
import { allRunsHaveMark, blocksFromFragment, plainTextFromBlocks, setMarkOnAllRuns, setTaskChecked, type RichTextBlock } from '$lib/editor/blocks/model';
import { sanitizeLinkAddress } from '$lib/editor/blocks/links';
import { deleteElement, elementTextFragment, hasRichText, insertElement, setElementText, whiteboardMigrationOrigin, type ElementInput } from '../model/document';
import { pickTextStyle, type ToolDefaults } from '../tools/defaults';
import { elementTextStyle, lineHeightOf, type TextStyle } from '../render/appearance';
import { NODE_NAMES } from '../render/element-base';
import { textBoxOf, textElementHeight, type RenderContext } from '../render/element-nodes';
import { linkColorOf } from '../render/rich-text';
import { findShortcut, whiteboardShortcuts } from '../tools/shortcuts';
import type { Point } from '../geometry/shapes';
import { RichTextOverlay, type MarksState } from '../overlays/rich-text-overlay';
import { inputOf } from './input';
import type { BoardOperations } from './operations';
import type { ControllerCore } from './core';

export const NEW_TEXT_WIDTH = 220;
export const NEW_TEXT_FONT_SIZE = 18;
export const LINK_REFUSED = 'Lien non pris en charge';
export const TASK_CHECKED = 'Tâche cochée';
export const TASK_UNCHECKED = 'Tâche décochée';
export const TEXT_EDITOR_FAILED = '[whiteboard] éditeur de texte non ouvert :';

export type RichEditor = {
  id: string;
  type: 'note' | 'shape' | 'text';
  overlay: RichTextOverlay;
  undoManager: Y.UndoManager;
  fragment: Y.XmlFragment;
  created: boolean;
  mindmap: boolean;
  offWheel: () => void;
};
export type RichEditorState = MarksState & { id: string };
export type OpenRichOptions = { created?: boolean; deferFocus?: boolean; caretPoint?: Point | null };

const editableKinds: ReadonlySet<string> = new Set(['note', 'shape', 'text']);
const isMindmapNode = (map: Y.Map<unknown>): boolean => {
  const root = map.get('mindmapRoot');
  return typeof root === 'string' && root !== '';
};

/** No visible character and nothing but paragraphs. */
export const isEmptyText = (blocks: readonly RichTextBlock[]): boolean =>
  blocks.every((block) => block.kind === 'paragraph') && plainTextFromBlocks(blocks).trim() === '';

/** What placing and redrawing an edited element needs of the board view. */
export type EditedHost = Pick<ControllerCore, 'elements' | 'elementsLayer' | 'invalidateBounds' | 'nodes' | 'recomputeConnectors' | 'transformer'> & {
  restack(): void;
  readonly binding: { rebuildNode(id: string, draw?: boolean): void };
  readonly selection: { refresh(): void };
};

/** Where an edited element stands: its drawn node's place and turn, else the stored ones. */
export function editedPlacement(c: EditedHost, id: string, element: Record<string, unknown>): { x: number; y: number; rotation: number } {
  c.elementsLayer.placeCarried(id);
  const node = c.nodes.get(id);
  return node
    ? { x: node.x(), y: node.y(), rotation: node.rotation() }
    : { x: Number(element.x) || 0, y: Number(element.y) || 0, rotation: Number(element.rotation) || 0 };
}

/** After an editor closed: the element drawn again with its bounds, connectors, stacking and frame. */
export function redrawEdited(c: EditedHost, id: string): void {
  if (!c.elements.has(id)) return;
  c.binding.rebuildNode(id, false);
  c.invalidateBounds([id]);
  c.recomputeConnectors([id]);
  c.restack();
  c.selection.refresh();
  c.transformer.forceUpdate();
}

/** What the text editor needs of the board view; the controller passes itself. */
export interface TextEditingHost
  extends Pick<
    ControllerCore,
    'announce' | 'destroyed' | 'doc' | 'drawElements' | 'drawOverlay' | 'editingTextId' | 'elementMap' | 'elements' | 'elementsLayer' | 'history' | 'hooks' |
    'invalidateBounds' | 'localOrigin' | 'nodes' | 'notify' | 'options' | 'readonly' | 'recomputeConnectors' | 'selectedIds' | 'snapshot' |
    'transact' | 'transformer'
  > {
  closeEditors(): void;
  readonly editorLayerEl: HTMLElement | null;
  placeOpenEditors(): void;
  restack(): void;
  returnFocusToCanvas(): void;
  spawnNoteBeside(id: string, side: 'top' | 'right' | 'bottom' | 'left'): boolean;
  readonly binding: {
    rebuildNode(id: string, draw?: boolean): void;
    renderContext(): RenderContext;
  };
  readonly mindmaps: {
    addMindmapNode(id: string, kind: 'child' | 'sibling'): boolean;
    refitMindmapNodes(ids: readonly string[]): void;
  };
  readonly searchHighlight: {
    elementRebuilt(id: string): void;
  };
  readonly selection: {
    refresh(): void;
  };
  readonly shapePlaceholders: {
    refreshShapePlaceholders(): void;
  };
  readonly tools: {
    backToSelect(id?: string): void;
    readonly defaults: ToolDefaults;
  };
}

export class TextEditing {
  richEditor: RichEditor | null = null;
  private relayoutFrame = 0;

  constructor(private readonly c: TextEditingHost) {
    c.hooks.nodesChanged.add((ids) => this.afterNodesChanged(ids));
    c.hooks.destroying.add(() => this.destroy());
  }

  private get ops(): BoardOperations | null {
    return inputOf(this.c)?.ops ?? null;
  }

  operations(): Partial<BoardOperations> {
    return {
      openNewText: (point, how) => {
        this.openNewText(point, how.deferFocus);
      },
      openTextEditor: (id, client) => {
        this.openRichEditor(id, { caretPoint: client });
      },
      toggleTask: (id, block) => {
        this.toggleTask(id, block);
      },
      placeEditors: () => this.c.placeOpenEditors()
    };
  }

  // New texts

  newTextDraft(point: Point): ElementInput {
    const style = this.c.tools.defaults.text as Record<string, unknown>;
    const fontSize = typeof style.fontSize === 'number' && style.fontSize > 0 ? style.fontSize : NEW_TEXT_FONT_SIZE;
    // The first line is centred on the press, where the caret shows.
    const draft: ElementInput = { type: 'text', x: point.x, y: point.y - lineHeightOf(fontSize) / 2, text: '', width: NEW_TEXT_WIDTH, ...pickTextStyle(style), fontSize };
    if (style.fill !== undefined) draft.fill = style.fill;
    return draft;
  }

  openNewText(point: Point, deferFocus: boolean): string | null {
    const c = this.c;
    if (c.readonly || c.destroyed || !c.editorLayerEl) return null;
    c.closeEditors();
    this.ops?.finishNudge();
    c.history.begin();
    const id = insertElement(c.doc, this.newTextDraft(point), c.localOrigin);
    c.tools.backToSelect(id);
    this.openRichEditor(id, { created: true, deferFocus });
    return this.richEditor?.id === id ? id : null;
  }

  // Opening, placing, closing

  openRichEditor(id: string, options: OpenRichOptions = {}): boolean {
    const c = this.c;
    const created = options.created === true;
    const giveUp = (): boolean => {
      if (created) c.history.cancel();
      return false;
    };
    const layer = c.editorLayerEl;
    if (c.destroyed || c.readonly || !layer) return giveUp();
    const open = this.richEditor;
    if (open && open.id === id) {
      if (!open.overlay.focused) open.overlay.focus(options.caretPoint ?? null);
      return true;
    }
    if (!created) c.closeEditors();
    const map = c.elementMap(id);
    const type = map?.get('type');
    if (!map || typeof type !== 'string' || !editableKinds.has(type) || !c.nodes.get(id)) return giveUp();
    let fragment = elementTextFragment(map);
    if (!fragment) {
      // A text kept as a plain string from before rich text: its fragment, outside undo.
      const legacy = map.get('text');
      setElementText(map, typeof legacy === 'string' ? legacy : '', whiteboardMigrationOrigin);
      fragment = elementTextFragment(map);
    }
    if (!fragment) return giveUp();
    if (!created) c.history.begin();
    let overlay: RichTextOverlay | null = null;
    let undoManager: Y.UndoManager | null = null;
    try {
      const made: RichTextOverlay = new RichTextOverlay({
        layer,
        fragment,
        centered: type === 'shape',
        onExit: () => {
          if (this.richEditor?.overlay === made) this.closeRichEditor();
        },
        onKeyDown: (event) => this.richEditorKeyDown(id, event),
        onStateChange: () => {
          if (this.richEditor?.overlay === made) this.emitRichEditorState();
        }
      });
      overlay = made;
      undoManager = made.undoManager;
      const wheel = (event: WheelEvent) => inputOf(c)?.page.onEditorWheel(event, made.scrollFrame);
      made.element.addEventListener('wheel', wheel, { passive: false });
      const offWheel = () => made.element.removeEventListener('wheel', wheel);
      c.history.trackOrigin(undoManager);
      this.richEditor = { id, type: type as RichEditor['type'], overlay: made, undoManager, fragment, created, mindmap: isMindmapNode(map), offWheel };
      c.editingTextId = id;
      made.editor.on('update', () => {
        if (this.richEditor?.overlay === made) this.scheduleEditedRelayout();
      });
      this.hideEditedText(id, c.nodes.get(id));
      this.placeRichEditor(this.richEditor);
      c.drawElements();
    } catch (error) {
      console.warn(TEXT_EDITOR_FAILED, error);
      if (this.richEditor?.id === id) this.closeRichEditor();
      else {
        overlay?.destroy();
        if (undoManager) c.history.untrackOrigin(undoManager);
        if (created) c.history.cancel();
        else c.history.end();
      }
      return false;
    }
    this.emitRichEditorState();
    const focusNow = () => {
      if (this.richEditor?.overlay === overlay) overlay.focus(options.caretPoint ?? null);
    };
    // Focused during the press that made it, the editor would lose the focus to the press's own.
    if (options.deferFocus) {
      inputOf(c)?.keys.openEditorSoon(() => {
        if (!c.destroyed) focusNow();
      });
    } else focusNow();
    return true;
  }

  hideEditedText(_id: string, node: Konva.Group | undefined): void {
    node?.findOne(`.${NODE_NAMES.elementText}`)?.opacity(0);
    node?.findOne(`.${NODE_NAMES.shapePlaceholder}`)?.visible(false);
  }

  /** The text box as the canvas drew it: its node's place, else the element's own style. */
  private textPlacement(editor: RichEditor): { style: TextStyle; inner: { x: number; y: number; width: number; height?: number } } | null {
    const c = this.c;
    const element = c.snapshot(editor.id);
    if (!element) return null;
    const style = element.type === 'text' ? textBoxOf(element, c.binding.renderContext()) : elementTextStyle(element);
    if (!style) return null;
    const drawn = c.nodes.get(editor.id)?.findOne(`.${NODE_NAMES.elementText}`);
    const inner = drawn ? { x: drawn.x(), y: drawn.y(), width: drawn.width() } : { x: style.box.x, y: style.box.y, width: style.box.width };
    const height = element.type === 'text' ? undefined : drawn ? drawn.height() : style.box.height;
    return { style, inner: height === undefined ? inner : { ...inner, height } };
  }

  placeRichEditor(editor: RichEditor | null = this.richEditor): void {
    const c = this.c;
    if (!editor || c.destroyed) return;
    const element = c.snapshot(editor.id);
    const placement = this.textPlacement(editor);
    if (!element || !placement) return;
    editor.overlay.place(editedPlacement(c, editor.id, element), placement.inner, placement.style, linkColorOf(element, placement.style));
  }

  closeRichEditor(): void {
    const c = this.c;
    const editor = this.richEditor;
    if (!editor) return;
    this.richEditor = null;
    c.editingTextId = null;
    if (this.relayoutFrame) cancelAnimationFrame(this.relayoutFrame);
    this.relayoutFrame = 0;
    editor.offWheel();
    editor.overlay.destroy();
    c.history.untrackOrigin(editor.undoManager);
    c.options.onRichEditorChange?.(null);
    const map = c.elementMap(editor.id);
    const fragment = map ? elementTextFragment(map) : null;
    if (map && editor.type === 'text' && isEmptyText(fragment ? blocksFromFragment(fragment) : [])) {
      if (editor.created) c.history.cancel();
      else {
        deleteElement(c.doc, editor.id, c.localOrigin);
        c.history.end();
      }
    } else {
      if (map && editor.mindmap) c.mindmaps.refitMindmapNodes([editor.id]);
      c.history.end();
    }
    if (c.destroyed) return;
    c.returnFocusToCanvas();
    redrawEdited(c, editor.id);
    c.shapePlaceholders.refreshShapePlaceholders();
    c.searchHighlight.elementRebuilt(editor.id);
    c.drawElements();
    c.drawOverlay();
  }

  /** The edited element's fragment was replaced from elsewhere: the typed text goes into the new one, then the editor closes. */
  recoverReplacedText(editor: RichEditor): void {
    const map = this.c.elementMap(editor.id);
    const blocks = editor.overlay.blocks();
    const current = map ? elementTextFragment(map) : null;
    const stored = current ? blocksFromFragment(current) : [];
    const bothEmpty = isEmptyText(blocks) && isEmptyText(stored);
    if (map && !bothEmpty && JSON.stringify(blocks) !== JSON.stringify(stored)) setElementText(map, blocks, this.c.localOrigin);
    this.closeRichEditor();
  }

  private afterNodesChanged(ids: ReadonlySet<string>): void {
    const editor = this.richEditor;
    if (!editor || !ids.has(editor.id)) return;
    const map = this.c.elementMap(editor.id);
    if (!map) {
      this.closeRichEditor();
      return;
    }
    if (elementTextFragment(map) !== editor.fragment) {
      this.recoverReplacedText(editor);
      return;
    }
    this.hideEditedText(editor.id, this.c.nodes.get(editor.id));
    this.placeRichEditor(editor);
  }

  /** A free text grows while it is typed: its frame, bounds and connectors follow once per frame. */
  scheduleEditedRelayout(): void {
    if (this.relayoutFrame || this.c.destroyed) return;
    this.relayoutFrame = requestAnimationFrame(() => {
      this.relayoutFrame = 0;
      const c = this.c;
      const editor = this.richEditor;
      if (c.destroyed || !editor) return;
      if (editor.mindmap) {
        c.mindmaps.refitMindmapNodes([editor.id]);
        this.placeRichEditor(editor);
        return;
      }
      if (editor.type !== 'text') return;
      const element = c.snapshot(editor.id);
      const node = c.nodes.get(editor.id);
      const drawn = node?.findOne(`.${NODE_NAMES.elementText}`);
      if (!element || !node) return;
      const height = textElementHeight(element, c.binding.renderContext());
      if (drawn && Math.abs(drawn.height() - height) < 0.01) return;
      c.binding.rebuildNode(editor.id, false);
      this.hideEditedText(editor.id, c.nodes.get(editor.id));
      c.invalidateBounds([editor.id]);
      c.recomputeConnectors([editor.id]);
      c.restack();
      c.transformer.forceUpdate();
      this.placeRichEditor(editor);
      c.drawElements();
      c.drawOverlay();
    });
  }

  // Keys

  richEditorKeyDown(id: string, event: KeyboardEvent): boolean {
    const editor = this.richEditor;
    if (!editor || editor.id !== id || (editor.type !== 'note' && !editor.mindmap)) return false;
    // Only Tab and Enter can be chaining keys: the catalogue is not searched for every letter typed.
    if (event.key !== 'Tab' && event.key !== 'Enter') return false;
    const shortcut = findShortcut(whiteboardShortcuts(), event);
    if (shortcut?.id !== 'note-next-right' && shortcut?.id !== 'note-next-below') return false;
    event.preventDefault();
    if (editor.mindmap && event.repeat) return true;
    const right = shortcut.id === 'note-next-right';
    queueMicrotask(() => {
      if (this.richEditor?.id !== id || this.c.destroyed) return;
      if (editor.mindmap) this.c.mindmaps.addMindmapNode(id, right ? 'child' : 'sibling');
      else this.c.spawnNoteBeside(id, right ? 'right' : 'bottom');
    });
    return true;
  }

  // The screen's text tool bar

  richEditorState(): RichEditorState | null {
    const editor = this.richEditor;
    return editor ? { id: editor.id, ...editor.overlay.marksState() } : null;
  }

  emitRichEditorState(): void {
    if (!this.c.destroyed) this.c.options.onRichEditorChange?.(this.richEditorState());
  }

  toggleRichEditorMark(mark: string): boolean {
    const editor = this.richEditor;
    if (!editor) return false;
    editor.overlay.toggleMark(mark);
    return true;
  }

  setRichEditorLink(url: string | null): boolean {
    const editor = this.richEditor;
    if (!editor) return false;
    if (url === null || url.trim() === '') {
      editor.overlay.setLink(null);
      return true;
    }
    const href = sanitizeLinkAddress(url);
    if (href === null) {
      this.c.notify(LINK_REFUSED, 'error');
      return false;
    }
    editor.overlay.setLink(href);
    return true;
  }

  focusRichEditor(): void {
    const overlay = this.richEditor?.overlay;
    if (overlay && !overlay.focused) overlay.editor.commands.focus(null, { scrollIntoView: false });
  }

  // Drawn text

  toggleTask(id: string, block: number): boolean {
    const c = this.c;
    if (c.readonly || c.destroyed) return false;
    const map = c.elementMap(id);
    const fragment = map && hasRichText(map.get('type')) ? elementTextFragment(map) : null;
    const target = fragment ? blocksFromFragment(fragment)[block] : undefined;
    if (!fragment || target?.kind !== 'task') return false;
    this.ops?.finishNudge();
    const checked = target.checked === true;
    let done = false;
    c.history.atomic(() => {
      done = setTaskChecked(fragment, block, !checked, c.localOrigin);
    });
    if (done) c.announce(checked ? TASK_UNCHECKED : TASK_CHECKED);
    return done;
  }

  toggleStrikeOnSelection(): boolean {
    const c = this.c;
    if (c.readonly || c.destroyed) return false;
    const edits: { map: Y.Map<unknown>; blocks: RichTextBlock[] }[] = [];
    for (const id of c.selectedIds()) {
      const map = c.elementMap(id);
      const fragment = map && hasRichText(map.get('type')) ? elementTextFragment(map) : null;
      const blocks = fragment ? blocksFromFragment(fragment) : [];
      if (map && plainTextFromBlocks(blocks).trim() !== '') edits.push({ map, blocks });
    }
    if (edits.length === 0) return false;
    this.ops?.finishNudge();
    const struck = edits.every((edit) => allRunsHaveMark(edit.blocks, 'strike'));
    c.history.atomic(() =>
      c.transact(() => {
        for (const edit of edits) setElementText(edit.map, setMarkOnAllRuns(edit.blocks, 'strike', !struck), c.localOrigin);
      })
    );
    return true;
  }

  destroy(): void {
    if (this.richEditor) this.closeRichEditor();
  }
}
