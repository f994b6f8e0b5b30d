// The board's keys: the held modifiers, pan key and chain key, and the
// shortcut table's actions with the rules that decide whether one runs
// (read-only, a focused control, auto-repeat, an open crop, a running
// gesture). The gestures call `shortcut` from their key entry.

import {
  cropKeepingShortcuts,
  findShortcut,
  focusKind,
  isZoomChord,
  shortcutKeyMatches,
  whiteboardShortcuts,
  zoomCommandOf,
  type Shortcut
} from '../../tools/shortcuts';
import { deleteSelection } from '../deletion';
import type { BoardOperations } from '../operations';
import type { BoardGesture, HeldKeys, InputHost, InputSelection } from './gesture';

type ShortcutHandler = (event: KeyboardEvent) => boolean;

/** The page shows a modal dialog: the board's keys and clipboard stay out. */
export const isModalOpen = (): boolean => typeof document !== 'undefined' && document.querySelector('[aria-modal="true"]') !== null;

/** The focus is in a text field, a text area, a select or editable content. */
export const focusInText = (): boolean => typeof document !== 'undefined' && focusKind(document.activeElement as HTMLElement | null) === 'text';

/** What the keys drive beyond the operations: the current gesture, the Escape ladder and the history. */
export type KeysHost = {
  readonly core: InputHost;
  readonly selection: InputSelection;
  readonly ops: BoardOperations;
  readonly current: BoardGesture;
  escapeOneLevel(): boolean;
  /** True when the view now pans under the drawing. */
  panUnderGesture(): boolean;
  undo(): void;
  redo(): void;
};

/** A key that types a character (or begins one, as a dead key does), not a chord of Ctrl, Cmd or Alt. */
function typesCharacter(event: KeyboardEvent): boolean {
  const altGraph = event.getModifierState('AltGraph');
  if ((event.ctrlKey || event.metaKey || event.altKey) && !altGraph) return false;
  return event.key === 'Dead' || [...event.key].length === 1;
}

const TOOL_KEYS: Readonly<Record<string, string>> = {
  'tool-select': 'select',
  'tool-pan': 'pan',
  'tool-pen': 'pen',
  'tool-eraser': 'eraser',
  'tool-note': 'note',
  'tool-rect': 'rect',
  'tool-ellipse': 'ellipse',
  'tool-text': 'text',
  'tool-frame': 'frame',
  'tool-connector': 'connector'
};

export class BoardKeys implements HeldKeys {
  ctrl = false;
  shift = false;
  alt = false;
  space = false;
  chain: { created: boolean } | null = null;
  /**
   * The time the pan key went up while its drag of the view ran. A loaded
   * engine hands the page that key before the moves made before it (its keys
   * and its pointer wait in queues of their own), so the drag goes on until a
   * pointer event made after that time.
   */
  private spaceUpAt: number | null = null;
  /** The time the pan key went down under a drawing: a move made before it, handed to the page after it, pans nothing. */
  private spaceDownAt: number | null = null;
  /** The time the held pan key went down: a press made before it, handed to the page after it, is no pan press. */
  private spaceHeldFrom: number | null = null;
  private readonly handlers: Record<string, ShortcutHandler>;
  /**
   * The text editor the board opens on the next frame (a note just made, a new
   * text's caret), until then. A key typed before that frame opens it at once:
   * the key then lands in it rather than on the board as a shortcut.
   */
  private dueEditor: { frame: number; open: () => void } | null = null;

  constructor(private readonly host: KeysHost) {
    this.handlers = this.buildHandlers();
  }

  /** Ctrl (or Meta), Shift and Alt as the event has them. */
  refresh(event: { ctrlKey: boolean; metaKey: boolean; shiftKey: boolean; altKey: boolean }): void {
    this.ctrl = event.ctrlKey || event.metaKey;
    this.shift = event.shiftKey;
    this.alt = event.altKey;
  }

  private focusInTextOverlay(): boolean {
    const core = this.host.core;
    const active = typeof document === 'undefined' ? null : document.activeElement;
    const layer = core.options.editorLayerEl;
    return !!active && !!layer && core.editingTextId !== null && layer.contains(active);
  }

  /** Runs `open` (which opens a text editor and gives it the keys) on the next frame, or at the first key typed before then. */
  openEditorSoon(open: () => void): void {
    this.dropDueEditor();
    const due = {
      frame: 0,
      open: () => {
        if (this.dueEditor === due) this.dueEditor = null;
        open();
      }
    };
    due.frame = requestAnimationFrame(due.open);
    this.dueEditor = due;
  }

  private dropDueEditor(): void {
    if (this.dueEditor) cancelAnimationFrame(this.dueEditor.frame);
    this.dueEditor = null;
  }

  /** Zoom chords before the page: the board zooms, never the page, while the focus is on the board or its text overlay. */
  readonly onKeyDownCapture = (event: KeyboardEvent): void => {
    const { core, ops } = this.host;
    const due = this.dueEditor;
    // Focused now, the editor takes the character this key types.
    if (due && !core.destroyed && !event.defaultPrevented && typesCharacter(event) && !focusInText() && !isModalOpen()) {
      this.dropDueEditor();
      due.open();
    }
    if (core.destroyed || event.defaultPrevented || !isZoomChord(event)) return;
    if (this.focusInTextOverlay() && !isModalOpen()) {
      event.preventDefault();
      const command = zoomCommandOf(event);
      if (command === 'zoom-in') ops.zoomIn();
      else if (command === 'zoom-out') ops.zoomOut();
      else if (command === 'zoom-reset') ops.zoomTo(1);
      ops.placeEditors();
      return;
    }
    if (focusInText()) return;
    event.preventDefault();
    if (isModalOpen()) return;
    this.dispatch(event, this.host.current.busy);
  };

  /** Key down and key up go to the current gesture (the idle board runs the shortcut table). */
  readonly onKeyDown = (event: KeyboardEvent): void => {
    if (this.host.core.destroyed) return;
    this.refresh(event);
    this.host.current.onKey(event);
  };

  readonly onKeyUp = (event: KeyboardEvent): void => {
    if (this.host.core.destroyed) return;
    this.refresh(event);
    this.host.current.onKey(event);
    // A paste in place must come while its keys are still down.
    this.host.ops.disarmPasteInPlace();
    if (event.code === 'Space' && this.space) this.releaseSpace(event.timeStamp);
    if (this.chain && shortcutKeyMatches('chain-hold', event)) this.releaseChain();
  };

  /** A key down for the board: not one already handled, not the chain key's repeats, not typed in a field or under a dialog. */
  shortcut(event: KeyboardEvent, gestureRunning: boolean): void {
    if (event.defaultPrevented) return;
    if (this.chain && event.repeat && shortcutKeyMatches('chain-hold', event)) {
      event.preventDefault();
      return;
    }
    if (focusInText() || isModalOpen()) return;
    this.dispatch(event, gestureRunning);
  }

  /** The shortcut of a key press, run under the read-only, focus, repeat, crop and gesture rules. */
  dispatch(event: KeyboardEvent, gestureRunning: boolean): void {
    const { core, ops } = this.host;
    const shortcut = findShortcut(whiteboardShortcuts(), event);
    if (!shortcut) return;
    if (shortcut.id === 'search' && core.options.onOpenSearch) event.preventDefault();
    if (!this.allowed(shortcut, event)) return;
    if (ops.hasImageCrop() && !cropKeepingShortcuts.has(shortcut.id)) {
      if (shortcut.id === 'undo' || shortcut.id === 'redo') ops.cancelImageCrop();
      else ops.commitImageCrop();
    }
    const nudge = shortcut.id.startsWith('nudge-');
    if (!nudge) ops.finishNudge();
    // An open history step (a nudge run lets its own keys through) counts as a gesture, as does a drag of the view.
    const busy = ((gestureRunning || core.history.isSessionOpen()) && !(nudge && ops.nudging())) || core.stage.isDragging();
    if (busy && !shortcut.duringGesture) return;
    if (this.handlers[shortcut.id]?.(event)) event.preventDefault();
  }

  private allowed(shortcut: Shortcut, event: KeyboardEvent): boolean {
    if (this.host.core.readonly && !shortcut.allowReadonly) return false;
    const focused = typeof document === 'undefined' ? null : (document.activeElement as HTMLElement | null);
    if (shortcut.yieldsToFocusedControl && focusKind(focused) === 'control') return false;
    return !event.repeat || shortcut.repeat;
  }

  /** The held chain key went up: after a creation the tool returns to select. */
  releaseChain(): void {
    const hold = this.chain;
    this.chain = null;
    if (hold?.created && this.host.core.gesture === null) this.host.ops.switchTool('select');
  }

  /**
   * The pan key went up (at `at`, the time its event was made): unless the
   * pan tool is in hand the stage stops being draggable and the tool's cursor
   * comes back; a drag of the view it held waits for a pointer event made
   * after that time.
   */
  releaseSpace(at?: number): void {
    this.space = false;
    this.spaceHeldFrom = null;
    if (this.host.core.tool === 'pan') return;
    if (at !== undefined && this.host.core.stage.isDragging()) this.spaceUpAt = at;
    else this.endSpacePan();
  }

  /**
   * A pointer event, before the canvas library moves the view with it: one
   * made after the pan key's release ends the drag the key held; one made
   * before the key went down leaves the view where it is, the drag going on
   * from there.
   */
  pointerMade(event: PointerEvent): void {
    const time = event.timeStamp;
    if (this.spaceUpAt !== null && time > this.spaceUpAt) this.endSpacePan();
    if (this.spaceDownAt === null) return;
    const stage = this.host.core.stage;
    if (time >= this.spaceDownAt || !stage.isDragging()) {
      // The moves come in the order they were made: none made before the key is left.
      this.spaceDownAt = null;
      return;
    }
    stage.setPointersPositions(event);
    this.host.core.rebaseStageDrag();
  }

  /** The press pans the view: the pan key is held, and the press was not made before it went down. */
  pansWith(press: { timeStamp: number } | null | undefined): boolean {
    return this.space && !this.madeBeforeSpace(press);
  }

  /**
   * A press made before the pan key went down, handed to the page after it,
   * began its own gesture: the key now does what it does under that gesture,
   * from the time it was made.
   */
  pressHandled(press: PointerEvent): void {
    // A time of the key's press is known only while it is held.
    if (this.madeBeforeSpace(press) && this.host.panUnderGesture()) this.spaceDownAt = this.spaceHeldFrom;
  }

  private madeBeforeSpace(event: { timeStamp: number } | null | undefined): boolean {
    return !!event && this.spaceHeldFrom !== null && event.timeStamp < this.spaceHeldFrom;
  }

  /** The pan key's release, waiting for a later pointer event, is done now (a blur, a hidden board). */
  settleSpaceRelease(): void {
    if (this.spaceUpAt !== null) this.endSpacePan();
  }

  private endSpacePan(): void {
    const { core, ops } = this.host;
    this.spaceUpAt = null;
    this.spaceDownAt = null;
    if (core.tool === 'pan') return;
    core.stage.draggable(false);
    core.stageContainer.style.cursor = ops.restingCursor();
  }

  /** Tab and Shift+Tab walk the reading order while the board itself has focus; Tab on a lone note belongs to chaining. */
  private keyboardTraversal(event: KeyboardEvent, step: 1 | -1): boolean {
    const { core, selection, ops } = this.host;
    if (typeof document === 'undefined' || document.activeElement !== core.hostEl) return false;
    if (!event.shiftKey && selection.ids.size === 1) {
      const only = core.snapshot([...selection.ids][0]);
      const mindmapNode = typeof only?.mindmapRoot === 'string' && only.mindmapRoot !== '';
      if (only?.type === 'note' || mindmapNode) return false;
    }
    return ops.readingStep(step, true);
  }

  private buildHandlers(): Record<string, ShortcutHandler> {
    const host = this.host;
    const { core, selection, ops } = host;
    const sel = (action: () => void) => () => {
      if (selection.ids.size === 0) return false;
      action();
      return true;
    };
    const always = (action: () => void) => () => {
      action();
      return true;
    };
    const handlers: Record<string, ShortcutHandler> = {};
    for (const [id, tool] of Object.entries(TOOL_KEYS)) handlers[id] = always(() => ops.switchTool(tool));
    Object.assign(handlers, {
      'pan-hold': (event: KeyboardEvent) => {
        // Its repeats are later than the press they follow.
        if (!this.space) this.spaceHeldFrom = event.timeStamp;
        this.space = true;
        // Pressed again before its release took effect: the drag it holds goes on.
        this.spaceUpAt = null;
        core.stageContainer.style.cursor = 'grab';
        if (host.panUnderGesture()) this.spaceDownAt = event.timeStamp;
        return false;
      },
      'chain-hold': () => {
        this.chain ??= { created: false };
        return true;
      },
      'zoom-in': always(() => ops.zoomIn()),
      'zoom-out': always(() => ops.zoomOut()),
      'zoom-reset': always(() => ops.zoomTo(1)),
      'zoom-fit': always(() => ops.zoomToFit()),
      'zoom-selection': () => selection.ids.size > 0 && (ops.zoomToSelection(), true),
      escape: () => host.escapeOneLevel(),
      undo: always(() => host.undo()),
      redo: always(() => host.redo()),
      'select-all': always(() => {
        ops.switchTool('select');
        selection.selectAll();
      }),
      delete: sel(() => deleteSelection(core, selection)),
      edit: () => ops.edit(),
      'rename-frame': () => ops.renameFrame(),
      'frames-panel': () => !!core.options.onToggleFramesPanel && (core.options.onToggleFramesPanel(), true),
      search: () => !!core.options.onOpenSearch && (core.options.onOpenSearch(), true),
      'frame-around-selection': () => ops.frameAroundSelection(),
      'note-next-right': (event: KeyboardEvent) =>
        ops.spawnNoteBesideSelection('right') || ops.addMindmapChild() || this.keyboardTraversal(event, 1),
      'reading-previous-tab': (event: KeyboardEvent) => this.keyboardTraversal(event, -1),
      'note-next-below': () => ops.spawnNoteBesideSelection('below') || ops.addMindmapSibling(),
      'reading-next': () => (ops.readingStep(1, false), true),
      'reading-previous': () => (ops.readingStep(-1, false), true),
      'mindmap-toggle': () => ops.toggleMindmapBranch(),
      duplicate: always(() => ops.duplicate()),
      copy: () => false,
      cut: () => false,
      paste: () => false,
      'paste-in-place': () => {
        ops.armPasteInPlace();
        return false;
      },
      'copy-png': () => ops.copyPng(),
      'nudge-left': (event: KeyboardEvent) => ops.nudge(event, -1, 0),
      'nudge-right': (event: KeyboardEvent) => ops.nudge(event, 1, 0),
      'nudge-up': (event: KeyboardEvent) => ops.nudge(event, 0, -1),
      'nudge-down': (event: KeyboardEvent) => ops.nudge(event, 0, 1),
      'bring-forward': sel(() => ops.reorder('forward')),
      'send-backward': sel(() => ops.reorder('backward')),
      'bring-to-front': sel(() => ops.reorder('front')),
      'send-to-back': sel(() => ops.reorder('back')),
      group: always(() => ops.group()),
      ungroup: always(() => ops.ungroup()),
      lock: always(() => ops.toggleLock()),
      'flip-horizontal': sel(() => ops.flip('horizontal')),
      'flip-vertical': sel(() => ops.flip('vertical')),
      'align-left': always(() => ops.align('left')),
      'align-right': always(() => ops.align('right')),
      'align-top': always(() => ops.align('top')),
      'align-bottom': always(() => ops.align('bottom')),
      'align-hcenter': always(() => ops.align('hcenter')),
      'align-vmiddle': always(() => ops.align('vmiddle'))
    } satisfies Record<string, ShortcutHandler>);
    return handlers;
  }
}
