// Copy, cut and paste on a board. A copy puts the board payload in clipboard
// HTML beside the copied texts as plain text; a paste reads the payload back
// only through the strict reader (whatever is on the clipboard comes from
// outside), else takes files, then text, then a clipboard image. Pastes go
// through the one cloning routine, land at the pointer with a cascade (or in
// place after Ctrl+Shift+V), are one undo step, and are brought into view.

import {
  adaptPastedCards,
  buildClipboardPayload,
  clipboardHtml,
  clipboardPlainText,
  classifyPastedText,
  gridPlacements,
  importPastedMedia,
  lastCopy,
  nextPasteCascade,
  pasteOffset,
  readClipboardHtml,
  rememberCopy,
  sameClipboardText,
  type ClipboardPayload,
  type PasteCascade,
  type PastedText,
  type MediaImporter
} from '../clipboard/format';
import { insertElement, newElementId, type ElementInput, type WhiteboardElement } from '../model/document';
import { schemaVersionOf } from '../model/migrations';
import { panToReveal, rectsTouch, unionRect, visibleWorldRect, type Viewport } from '../geometry/viewport';
import { elementRect, isFiniteBox, type Box } from '../render/appearance';
import { pickTextStyle, type ToolDefaults } from '../tools/defaults';
import type { Point } from '../geometry/shapes';
import { readClipboardText, writeClipboardHtml } from '$lib/api/clipboard';
import { failureText, lineWithReason } from '$lib/api/command';
import { mediaKindOf } from '../media/types';
import { boardOps, gestureBusy, mindmapBranchIds , type BranchHost } from './command-kit';
import type { BoardOperations } from './operations';
import type { ControllerCore } from './core';

export const PASTE_IN_PLACE_MS = 1000;
export const REVEAL_PADDING = 64;
export const PASTED_NOTE_SIZE = { width: 180, height: 140 } as const;
export const PASTED_TEXT_WIDTH = 220;

export type ClipboardCopy = { payload: ClipboardPayload; html: string; plainText: string };
export type PasteMode = 'cursor' | 'inPlace';

/** The shell's clipboard as the menu commands use it (the browser's own outside the desktop window). */
export type ClipboardService = {
  writeHtml(html: string, altText: string): Promise<void>;
  readText(): Promise<string>;
};

const shellClipboard: ClipboardService = { writeHtml: writeClipboardHtml, readText: readClipboardText };

export const pastedCountNotice = (count: number): string => (count === 1 ? '1 élément collé' : `${count} éléments collés`);
export const mediaFailureNotice = (count: number): string =>
  count === 1 ? '1 média n’a pas pu être copié' : `${count} médias n’ont pas pu être copiés`;

/** By the file's type, else (a file pasted without one) by its name's extension. */
const isMedia = (file: File): boolean => mediaKindOf({ type: file.type, name: file.name }) !== null;

/** What copying and pasting need of the board view; the controller passes itself. */
export interface ClipboardHost
  extends BranchHost, Pick<
    ControllerCore,
    'clientToScene' | 'connectorPoints' | 'destroyed' | 'doc' | 'elementMap' | 'elements' | 'gesture' | 'history' | 'lastPointerClient' |
    'localOrigin' | 'notify' | 'options' | 'pointerInCanvas' | 'readonly' | 'rectOf' | 'snapshot' | 'stage' | 'tool' | 'transact' |
    'viewSize'
  > {
  readonly boardId: string | null;
  deleteSelection(): void;
  /** Media insertion and clipboard images belong to the media commands. */
  insertMediaFilesAt(files: Iterable<Blob>, point: Point): Promise<void>;
  pasteImageFromClipboard(point?: Point | null): Promise<boolean>;
  switchTool(tool: string): void;
  viewCenterScene(): Point;
  readonly commands: {
    cloneFromSnapshots(records: readonly WhiteboardElement[], dx: number, dy: number): string[];
    copiesOf(ids: Iterable<string>): WhiteboardElement[];
    selectionCopies(): WhiteboardElement[];
  };
  readonly selection: {
    exitGroupFocus(): void;
    readonly ids: ReadonlySet<string>;
    selectIds(ids: Iterable<string>): void;
  };
  readonly tools: {
    readonly defaults: ToolDefaults;
  };
  readonly view: {
    animateViewport(target: Viewport): void;
    referenceViewport(): Viewport;
  };
}

export class BoardClipboard {
  pasteCascade: PasteCascade | null = null;
  private pasteInPlaceTimer: ReturnType<typeof setTimeout> | null = null;
  private menuClipboardCommand = false;
  private clipboardEventHandled = false;

  constructor(
    private readonly c: ClipboardHost,
    private readonly service: ClipboardService = shellClipboard
  ) {}

  // Copy

  /** A copy or cut event the dispatch found to be the board's (or the menu's own). */
  handleCopyEvent(event: ClipboardEvent, cut: boolean): void {
    const c = this.c;
    if (c.destroyed || (cut && c.readonly) || c.selection.ids.size === 0 || !event.clipboardData) return;
    boardOps(c).finishNudge();
    if (gestureBusy(c)) return;
    const copy = this.buildClipboardCopy(cut);
    if (!copy) return;
    event.clipboardData.setData('text/html', copy.html);
    event.clipboardData.setData('text/plain', copy.plainText);
    event.preventDefault();
    this.clipboardEventHandled = true;
    this.afterCopy(copy, cut);
  }

  /** What a cut takes: a selected mind-map node its unlocked branch with the links inside it, as the deletion that follows removes them. */
  cutSnapshots(): WhiteboardElement[] {
    const c = this.c;
    const branch = mindmapBranchIds(c, c.selection.ids);
    if (branch.length === 0) return c.commands.selectionCopies();
    const kept = new Set([...c.selection.ids, ...branch]);
    for (const [id, map] of c.elements.entries()) {
      if (map.get('type') === 'connector' && map.get('mindmap') === true && kept.has(map.get('from') as string) && kept.has(map.get('to') as string)) kept.add(id);
    }
    return c.commands.copiesOf(kept);
  }

  buildClipboardCopy(cut = false): ClipboardCopy | null {
    const c = this.c;
    const records = cut ? this.cutSnapshots() : c.commands.selectionCopies();
    if (records.length === 0) return null;
    const resolve = c.options.resolveObjectCard;
    const withTitles = records.map((record) => {
      if (record.type !== 'card' || typeof record.objectId !== 'string' || !resolve) return record;
      const info = resolve(record.objectId);
      return info && info.status === 'ok' && info.title ? { ...record, title: info.title } : record;
    });
    const payload = buildClipboardPayload(withTitles, {
      workspaceId: c.options.images?.workspaceId ?? null,
      boardId: c.boardId,
      schemaVersion: schemaVersionOf(c.doc),
      bounds: unionRect(records.map((record) => c.rectOf(record.id))),
      connectorEnds: (id) => {
        const snapshot = c.snapshot(id);
        const points = snapshot ? c.connectorPoints(snapshot) : [];
        if (points.length < 4) return null;
        return { x1: points[0], y1: points[1], x2: points[points.length - 2], y2: points[points.length - 1] };
      }
    });
    return { payload, html: clipboardHtml(payload), plainText: clipboardPlainText(payload.elements) };
  }

  afterCopy(copy: ClipboardCopy, cut: boolean): void {
    const c = this.c;
    rememberCopy({ payload: copy.payload, plainText: copy.plainText });
    this.pasteCascade = null;
    if (!cut) {
      c.notify('Copié');
      return;
    }
    const anyUnlocked = [...c.selection.ids].some((id) => c.elementMap(id) && c.elementMap(id)!.get('locked') !== true);
    c.deleteSelection();
    if (anyUnlocked) c.notify('Coupé');
  }

  /** The menu's copy or cut: the page's own command first (its event is taken whatever has the focus), else the shell's clipboard. */
  async copySelectionFromMenu(cut = false): Promise<void> {
    const c = this.c;
    if (c.destroyed || c.selection.ids.size === 0 || (cut && c.readonly)) return;
    this.menuClipboardCommand = true;
    this.clipboardEventHandled = false;
    const type = cut ? 'cut' : 'copy';
    const take = (event: Event) => {
      if (this.menuClipboardCommand && !event.defaultPrevented) this.handleCopyEvent(event as ClipboardEvent, cut);
    };
    document.addEventListener(type, take, true);
    try {
      document.execCommand?.(type);
    } catch {
      // A page that refuses the command leaves the copy to the shell's clipboard.
    } finally {
      document.removeEventListener(type, take, true);
      this.menuClipboardCommand = false;
    }
    if (!this.clipboardEventHandled) await this.copyWithPlugin(cut);
  }

  async copyWithPlugin(cut: boolean): Promise<void> {
    const c = this.c;
    boardOps(c).finishNudge();
    const copy = this.buildClipboardCopy(cut);
    if (!copy) return;
    const ids = [...c.selection.ids];
    try {
      await this.service.writeHtml(copy.html, copy.plainText);
    } catch (error) {
      console.warn('[whiteboard] copie impossible :', error);
      c.notify(lineWithReason('La copie a échoué', error), 'error');
      return;
    }
    if (c.destroyed) return;
    if (cut) c.selection.selectIds(ids.filter((id) => c.elements.has(id)));
    this.afterCopy(copy, cut);
  }

  // Paste in place

  armPasteInPlace(): false {
    this.disarmPasteInPlace();
    this.pasteInPlaceTimer = setTimeout(() => {
      this.pasteInPlaceTimer = null;
    }, PASTE_IN_PLACE_MS);
    return false;
  }

  disarmPasteInPlace(): void {
    if (this.pasteInPlaceTimer !== null) clearTimeout(this.pasteInPlaceTimer);
    this.pasteInPlaceTimer = null;
  }

  consumePasteInPlace(): boolean {
    const armed = this.pasteInPlaceTimer !== null;
    this.disarmPasteInPlace();
    return armed;
  }

  // Paste

  /** The pointer when it is over the board, else the view's centre. */
  pasteTarget(): Point {
    const c = this.c;
    const pointer = c.pointerInCanvas && c.lastPointerClient ? c.clientToScene(c.lastPointerClient.x, c.lastPointerClient.y) : null;
    return pointer ?? c.viewCenterScene();
  }

  /** A keyboard paste (the dispatch has checked that it is the board's and that nothing is running). */
  handlePasteEvent(event: ClipboardEvent, inPlace: boolean): void {
    const c = this.c;
    if (c.readonly || c.destroyed) return;
    const target = this.pasteTarget();
    const data = event.clipboardData;
    const plain = data?.getData('text/plain') ?? '';
    // Paste in place is the browser's plain-text paste, which brings no HTML:
    // the page's last board copy stands for it when the clipboard's text is that copy's
    // (an empty text says nothing of where it came from).
    const remembered = inPlace ? lastCopy() : null;
    const own = remembered && plain.trim() !== '' && sameClipboardText(plain, remembered.plainText) ? remembered.payload : null;
    const payload = readClipboardHtml(data?.getData('text/html') ?? '') ?? own;
    if (payload) {
      event.preventDefault();
      void this.pastePayload(payload, target, inPlace ? 'inPlace' : 'cursor');
      return;
    }
    const files = [...(data?.files ?? [])].filter(isMedia);
    if (files.length > 0) {
      event.preventDefault();
      void c.insertMediaFilesAt(files, target);
      return;
    }
    const text = classifyPastedText(plain);
    if (text) {
      event.preventDefault();
      this.pasteText(text, target);
      return;
    }
    // A paste that brings nothing: the system clipboard's image; failing that,
    // in place, the last board copy, the only board data the page knows of.
    const fallback = remembered && plain.trim() === '' && (data?.files.length ?? 0) === 0 ? remembered.payload : null;
    if (fallback) event.preventDefault();
    void this.pasteClipboardImageOr(target, fallback);
  }

  private async pasteClipboardImageOr(target: Point, fallback: ClipboardPayload | null): Promise<void> {
    const c = this.c;
    if (await c.pasteImageFromClipboard(target)) return;
    if (fallback && !c.destroyed && !c.readonly) await this.pastePayload(fallback, target, 'inPlace');
  }

  async pasteFromMenu(clientX: number, clientY: number): Promise<void> {
    const c = this.c;
    if (c.readonly || c.destroyed) return;
    const target = c.clientToScene(clientX, clientY);
    let text = '';
    try {
      text = await this.service.readText();
    } catch {
      text = '';
    }
    if (c.destroyed || c.readonly) return;
    if (text.trim() === '') {
      if (await c.pasteImageFromClipboard(target)) return;
      if (c.destroyed || c.readonly) return;
    }
    const remembered = lastCopy();
    if (remembered && sameClipboardText(text, remembered.plainText)) {
      await this.pastePayload(remembered.payload, target, 'cursor');
      return;
    }
    const classified = classifyPastedText(text);
    if (classified) this.pasteText(classified, target);
    else c.notify('Rien à coller');
  }

  async pastePayload(payload: ClipboardPayload, point: Point, mode: PasteMode): Promise<void> {
    const c = this.c;
    if (c.readonly || c.destroyed) return;
    const store = c.options.images ?? null;
    const same = payload.workspaceId === null || !store || payload.workspaceId === store.workspaceId;
    let elements = adaptPastedCards(payload.elements, same);
    if (!same && store && payload.workspaceId !== null) {
      elements = await this.importPayloadImages(elements, payload.workspaceId, store);
      if (c.destroyed || c.readonly) return;
    }
    let { dx, dy } = pasteOffset(payload.bounds, point, mode);
    if (mode === 'cursor') {
      const { state, offset } = nextPasteCascade(this.pasteCascade, point);
      this.pasteCascade = state;
      dx += offset;
      dy += offset;
    }
    this.commitPaste(() => c.commands.cloneFromSnapshots(elements, dx, dy));
  }

  async importPayloadImages(elements: WhiteboardElement[], fromWorkspaceId: string, store: MediaImporter): Promise<WhiteboardElement[]> {
    const { elements: imported, failed, error } = await importPastedMedia(elements, fromWorkspaceId, store);
    if (failed > 0) this.c.notify(failureText(error, mediaFailureNotice(failed)), 'error');
    return imported;
  }

  pasteText(text: PastedText, point: Point): void {
    const c = this.c;
    if (c.readonly || c.destroyed) return;
    const defaults = c.tools.defaults;
    const records: ElementInput[] = [];
    if (text.kind === 'lines') {
      const note = defaults.note;
      for (const [i, place] of gridPlacements(text.lines.length, PASTED_NOTE_SIZE, point).entries()) {
        records.push({ type: 'note', ...place, ...PASTED_NOTE_SIZE, color: note.color, ...pickTextStyle(note), text: text.lines[i] });
      }
    } else {
      const style = defaults.text;
      const fontSize = typeof style.fontSize === 'number' && style.fontSize > 0 ? style.fontSize : 18;
      records.push({
        type: 'text',
        x: point.x - PASTED_TEXT_WIDTH / 2,
        y: point.y - (fontSize * 1.3) / 2,
        width: PASTED_TEXT_WIDTH,
        fontSize,
        ...(style.fill !== undefined ? { fill: style.fill } : {}),
        ...pickTextStyle(style),
        text: text.text
      });
    }
    this.commitPaste(() => records.map((record) => insertElement(c.doc, { ...record, id: newElementId() }, c.localOrigin)));
  }

  /** The common end of every paste: one undo step, the new elements selected and brought into view, the count told. */
  commitPaste(build: () => string[]): void {
    const c = this.c;
    const ops = boardOps(c);
    ops.finishNudge();
    ops.cancelImageCrop();
    const idle = !gestureBusy(c);
    if (idle) {
      if (c.tool !== 'select') c.switchTool('select');
      c.selection.exitGroupFocus();
    }
    let ids: string[] = [];
    c.history.atomic(() => {
      c.transact(() => {
        ids = build();
      });
      if (idle) c.selection.selectIds(ids);
    });
    if (ids.length === 0) return;
    this.revealInView(unionRect(ids.map((id) => c.rectOf(id) ?? storedRect(c, id))));
    c.notify(pastedCountNotice(ids.length));
  }

  /** Pans (animated, scale kept) so that the rectangle shows with a margin, unless it already touches the view. */
  revealInView(rect: Box | null): void {
    const c = this.c;
    if (!rect || !isFiniteBox(rect) || c.destroyed) return;
    const viewport = c.view.referenceViewport();
    const size = c.viewSize();
    if (!(size.width > 0) || !(size.height > 0)) return;
    if (rectsTouch(rect, visibleWorldRect(viewport, size))) return;
    const target = panToReveal(viewport, size, rect, REVEAL_PADDING);
    if (target) c.view.animateViewport(target);
  }

  destroy(): void {
    this.disarmPasteInPlace();
  }
}

function storedRect(c: ClipboardHost, id: string): Box | null {
  const snapshot = c.snapshot(id);
  if (!snapshot) return null;
  const rect = elementRect(snapshot);
  return isFiniteBox(rect) ? rect : null;
}

/** The document clipboard events and the paste-in-place arming. */
export const clipboardOperations = (clipboard: BoardClipboard): Partial<BoardOperations> => ({
  copy: (event) => clipboard.handleCopyEvent(event, false),
  cut: (event) => clipboard.handleCopyEvent(event, true),
  paste: (event, inPlace) => clipboard.handlePasteEvent(event, inPlace),
  armPasteInPlace: () => {
    clipboard.armPasteInPlace();
  },
  consumePasteInPlace: () => clipboard.consumePasteInPlace(),
  disarmPasteInPlace: () => clipboard.disarmPasteInPlace()
});
