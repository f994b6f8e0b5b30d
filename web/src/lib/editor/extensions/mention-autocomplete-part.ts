// The mention autocomplete's own part, after the page's first load: the
// lookup at the cursor, the ranking of the workspace's names, the menu and
// the ghost text, for each editor view. mention-autocomplete.ts stands in for
// it and makes one for each view once it is there.

import type { Node as PmNode } from '@tiptap/pm/model';
import { TextSelection, type EditorState, type PluginKey, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet, type EditorView } from '@tiptap/pm/view';
import { searchWords } from '$lib/content/words';
import { mountFloating, type Floating } from '$lib/ui/floating';
import { pushPopover } from '$lib/ui/placement';
import { enclosingCellPosition } from '../nodes/table';
import type { AutocompleteState, MentionAutocompleteSettings, MentionLookup, Message } from './mention-autocomplete';
import type { ComponentProps } from 'svelte';
import MentionCandidateMenu from './MentionCandidateMenu.svelte';
import {
  atWordEnd,
  ghostSuffix,
  lastWordOffset,
  rankMentionCandidates,
  trailingWordSpans,
  type MentionCandidate,
  type RankedCandidate
} from './mention-ranking';

export { mentionCandidates, mentionIndexReady, prepareMentionIndex } from './mention-ranking';

/** The suggestion menus whose own typing this one stays out of. */
const EXPLICIT_MENUS = ['slashCommands', 'mentionCommands', 'objectSuggestion'];
const TYPING_MS = 100;
/** How often a pause's lookup looks again whether the index is made. */
const INDEX_WAIT_MS = 16;
/** After this long waiting, the lookup makes what is left of the index itself. */
const INDEX_WAIT_LIMIT_MS = 1500;
const OBJECT_REPLACEMENT = '\ufffc';
/** The shortest word a lookup starts from. */
const MIN_WORD_LENGTH = 3;

function explicitMenuActive(state: EditorState): boolean {
  for (const plugin of state.plugins) {
    const key = (plugin as unknown as { key: string }).key;
    const name = key.slice(0, key.indexOf('$'));
    if (!EXPLICIT_MENUS.includes(name)) continue;
    const pluginState = plugin.getState(state) as { active?: boolean } | undefined;
    if (pluginState?.active) return true;
  }
  return false;
}

/** The text of the cursor's block on either side of it, inline leaves as one character each. */
function textAroundCursor(state: EditorState): { before: string; after: string; blockStart: number } | null {
  const cursor = (state.selection as TextSelection).$cursor;
  if (!cursor) return null;
  const block = cursor.parent;
  const before = block.textBetween(0, cursor.parentOffset, undefined, OBJECT_REPLACEMENT);
  const after = block.textBetween(cursor.parentOffset, block.content.size, undefined, OBJECT_REPLACEMENT);
  return { before, after, blockStart: cursor.start() };
}

/** What the autocomplete offers at the cursor, or null; `candidates` is asked only when there are words to rank. */
export function lookupAtCursor(
  view: EditorView,
  settings: MentionAutocompleteSettings,
  key: PluginKey<AutocompleteState>,
  candidates: () => readonly MentionCandidate[] = () => settings.candidates()
): MentionLookup | null {
  const { state } = view;
  if (!settings.enabled() || !view.editable || view.composing) return null;
  const selection = state.selection;
  if (!(selection instanceof TextSelection) || !selection.$cursor) return null;
  const cursor = selection.$cursor;
  const block = cursor.parent;
  if (!block.isTextblock || block.type.spec.code) return null;
  if ((state.storedMarks ?? cursor.marks()).some((mark) => mark.type.name === 'code')) return null;
  if (explicitMenuActive(state)) return null;
  if (!state.schema.nodes.reference && !state.schema.nodes.typeReference) return null;
  const around = textAroundCursor(state)!;
  const spans = trailingWordSpans(around.before, around.after);
  if (spans.length === 0) return null;
  const wordStart = around.blockStart + spans[spans.length - 1].offset;
  if (key.getState(state)?.dismissed === wordStart) return null;
  const ranked = candidates();
  for (const span of spans) {
    // Words of one or two letters alone ("ça", "en", "de") begin or hold too
    // many names: offered at every pause, they would turn plain text into links.
    if (!searchWords(span.text).some((word) => word.length >= MIN_WORD_LENGTH)) continue;
    const results = rankMentionCandidates(span.text, ranked);
    if (results.length > 0) return { from: around.blockStart + span.offset, to: cursor.pos, typed: span.text, wordStart, results };
  }
  return null;
}

/** The chip a candidate becomes, or null when the schema has no node for it. */
function chipOf(state: EditorState, candidate: MentionCandidate): PmNode | null {
  const { reference, typeReference } = state.schema.nodes;
  if (candidate.kind === 'object') return reference ? reference.create({ objectId: candidate.id }) : null;
  return typeReference ? typeReference.create({ objectTypeId: candidate.id }) : null;
}

/** Whether the cursor ends its block, where Enter starts a new line. */
function atBlockEnd(state: EditorState): boolean {
  const cursor = (state.selection as TextSelection).$cursor;
  return !!cursor && cursor.parentOffset === cursor.parent.content.size;
}

const isChip = (node: PmNode | null | undefined) => node?.type.name === 'reference' || node?.type.name === 'typeReference';
const hasModifier = (event: KeyboardEvent) => event.shiftKey || event.ctrlKey || event.altKey || event.metaKey;

type MenuProps = ComponentProps<typeof MentionCandidateMenu>;

/** The menu, its choice and the timing of one editor view. */
export class AutocompleteView {
  lookup: MentionLookup | null = null;
  choice = 0;
  /** Whether the user moved the choice with the arrows since the menu opened. */
  private moved = false;
  private floating: Floating<MenuProps> | null = null;
  private level: ReturnType<typeof pushPopover> | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private typingUntil = 0;
  private destroyed = false;
  /** Set while this view dispatches its own change, which is neither typing nor a foreign edit. */
  private own = false;
  private redrawQueued = false;
  private preparing = false;
  /**
   * The candidates of the open menu, built when it opens and kept while it
   * follows the typing: building them walks every object of the workspace.
   */
  private built: { settings: MentionAutocompleteSettings; candidates: readonly MentionCandidate[] } | null = null;

  constructor(
    private readonly view: EditorView,
    private readonly settings: () => MentionAutocompleteSettings,
    private readonly key: PluginKey<AutocompleteState>
  ) {}

  noteTyping(): void {
    this.typingUntil = Date.now() + TYPING_MS;
    // The index of the names is made while the typing goes on, not at its first pause.
    this.prepareSoon();
  }

  /**
   * Has the index of the names made ahead, in a task of its own: from the
   * editor's focus, before any key (made from the first key, its slices
   * came between the keys of a fast typist, and over 100,000 names held
   * each key behind them for seconds).
   */
  prepareSoon(): void {
    if (this.preparing) return;
    this.preparing = true;
    setTimeout(() => {
      this.preparing = false;
      const settings = this.settings();
      if (!this.destroyed && settings.enabled()) settings.prepare?.();
    }, 0);
  }

  update(previous: EditorState): void {
    const { state } = this.view;
    if (this.own) return;
    if (this.lookup && !this.settings().enabled()) return this.close();
    if (state.doc === previous.doc) {
      if (!state.selection.eq(previous.selection)) this.close();
      return;
    }
    if (Date.now() >= this.typingUntil) {
      this.cancelTimer();
      this.close();
      return;
    }
    const around = textAroundCursor(state);
    if (!around || !atWordEnd(around.before, around.after)) {
      this.cancelTimer();
      this.close();
      if (this.key.getState(state)?.dismissed != null) {
        queueMicrotask(() => {
          if (!this.destroyed) this.send({ clearDismissed: true });
        });
      }
      return;
    }
    if (this.lookup) {
      this.show(this.lookUp());
      return;
    }
    this.cancelTimer();
    this.awaitPause(Math.max(0, this.settings().delayMs()));
  }

  /**
   * Looks up once the typing has rested `ms`. While the index of the names
   * is still being made in slices, the lookup waits for it instead of making
   * the rest at once (at 100,000 names, a key held for a quarter second).
   */
  private awaitPause(ms: number, waitingUntil = 0): void {
    this.timer = setTimeout(() => {
      this.timer = null;
      if (this.destroyed) return;
      const settings = this.settings();
      // Not for ever: names that keep changing (a long pull) would start the index again and again.
      const until = waitingUntil || Date.now() + INDEX_WAIT_LIMIT_MS;
      if (settings.prepare && settings.ready?.() === false && Date.now() < until) {
        settings.prepare();
        return this.awaitPause(INDEX_WAIT_MS, until);
      }
      this.built = null;
      this.show(this.lookUp());
    }, ms);
  }

  private lookUp(): MentionLookup | null {
    const settings = this.settings();
    return lookupAtCursor(this.view, settings, this.key, () => {
      if (this.built?.settings !== settings) this.built = { settings, candidates: settings.candidates() };
      return this.built.candidates;
    });
  }

  /** Opens, follows or closes the menu for a lookup. */
  show(lookup: MentionLookup | null): void {
    if (!lookup) return this.close();
    // The choice stays on its row while the same name stands there.
    const before = this.lookup?.results[this.choice]?.candidate;
    const after = lookup.results[this.choice]?.candidate;
    if (!before || !after || before.kind !== after.kind || before.id !== after.id) {
      this.choice = 0;
      this.moved = false;
    }
    this.lookup = lookup;
    this.drawMenu();
    this.redraw();
  }

  close(): void {
    this.floating?.close();
    this.floating = null;
    this.level?.release();
    this.level = null;
    this.built = null;
    this.moved = false;
    if (!this.lookup) return;
    this.lookup = null;
    this.choice = 0;
    this.redraw();
  }

  choose(index: number): void {
    if (!this.lookup || index === this.choice) return;
    this.choice = index;
    this.drawMenu();
    this.redraw();
  }

  accept(index = this.choice): boolean {
    const lookup = this.lookup;
    const chosen = lookup?.results[index];
    if (!lookup || !chosen) return false;
    const chip = chipOf(this.view.state, chosen.candidate);
    if (!chip) return false;
    this.cancelTimer();
    this.close();
    const tr = this.view.state.tr.replaceWith(lookup.from, lookup.to, chip);
    tr.setSelection(TextSelection.create(tr.doc, lookup.from + chip.nodeSize));
    tr.setMeta(this.key, { accepted: { pos: lookup.from, typed: lookup.typed } } satisfies Message).scrollIntoView();
    this.dispatchOwn(tr);
    this.view.focus();
    return true;
  }

  /** Backspace right after an accepted chip gives back the typed words. */
  takeBack(): boolean {
    const { state } = this.view;
    const accepted = this.key.getState(state)?.accepted;
    const selection = state.selection;
    if (!accepted || !selection.empty || selection.from !== accepted.pos + 1 || !isChip(state.doc.nodeAt(accepted.pos))) return false;
    const tr = state.tr.insertText(accepted.typed, accepted.pos, accepted.pos + 1);
    const last = lastWordOffset(accepted.typed);
    if (last >= 0) tr.setMeta(this.key, { dismiss: accepted.pos + last } satisfies Message);
    this.dispatchOwn(tr);
    return true;
  }

  handleKey(event: KeyboardEvent): boolean {
    if (event.key === 'Backspace' && !this.lookup && !hasModifier(event)) return this.takeBack();
    if (!this.lookup || hasModifier(event) || event.isComposing || this.view.composing) return false;
    if (!this.settings().enabled()) {
      this.close();
      return false;
    }
    const count = this.lookup.results.length;
    switch (event.key) {
      case 'ArrowDown':
        this.choose((this.choice + 1) % count);
        this.moved = true;
        return true;
      case 'ArrowUp':
        this.choose((this.choice - 1 + count) % count);
        this.moved = true;
        return true;
      case 'Tab':
        // In a table Tab moves to the next cell, whatever is offered.
        if (enclosingCellPosition(this.view.state.selection.$from) !== null) {
          this.cancelTimer();
          this.close();
          return false;
        }
        return this.accept();
      case 'Enter':
        // At the end of a line, Enter is a new line: a menu the pause opened
        // must not eat it; once the user chose in the menu, it accepts.
        if (!this.moved && atBlockEnd(this.view.state)) {
          this.cancelTimer();
          this.close();
          return false;
        }
        return this.accept();
      case 'Escape': {
        const wordStart = this.lookup.wordStart;
        this.cancelTimer();
        this.close();
        this.send({ dismiss: wordStart });
        return true;
      }
      default:
        return false;
    }
  }

  blur(): void {
    this.cancelTimer();
    this.close();
  }

  destroy(): void {
    this.destroyed = true;
    this.cancelTimer();
    this.floating?.close();
    this.floating = null;
    this.level?.release();
    this.level = null;
    this.lookup = null;
    this.built = null;
  }

  /** The ghost text: the rest of the chosen name right after the cursor. */
  ghost(state: EditorState): DecorationSet | null {
    const lookup = this.lookup;
    const chosen = lookup?.results[this.choice];
    if (!lookup || !chosen || !state.selection.empty || state.selection.from !== lookup.to) return null;
    const rest = ghostSuffix(lookup.typed, chosen.candidate.name);
    if (rest === null) return null;
    const widget = Decoration.widget(
      lookup.to,
      () => {
        const span = document.createElement('span');
        span.className = 'mention-ghost';
        span.setAttribute('aria-hidden', 'true');
        span.contentEditable = 'false';
        span.style.userSelect = 'none';
        span.style.pointerEvents = 'none';
        span.textContent = rest;
        return span;
      },
      { side: 1, key: `mention-ghost:${rest}`, ignoreSelection: true }
    );
    return DecorationSet.create(state.doc, [widget]);
  }

  private drawMenu(): void {
    const lookup = this.lookup;
    if (!lookup) return;
    const settings = this.settings();
    const props: MenuProps = {
      rows: lookup.results,
      selectedIndex: this.choice,
      typeNameOf: settings.typeNameOf,
      typeIconOf: settings.typeIconOf,
      onSelect: (index) => void this.accept(index),
      onHover: (index) => this.choose(index)
    };
    if (this.floating) {
      this.floating.update(props);
      this.floating.reposition();
      return;
    }
    this.level = pushPopover();
    this.floating = mountFloating(MentionCandidateMenu, props, { getRect: () => this.caretRect() }, { placement: 'flip' });
  }

  private caretRect() {
    const lookup = this.lookup;
    if (!lookup || this.destroyed) return null;
    try {
      const at = this.view.coordsAtPos(lookup.from);
      return { top: at.top, bottom: at.bottom, left: at.left, right: at.left };
    } catch {
      return null;
    }
  }

  /** Redraws the ghost text once the current update is over (a view must not dispatch inside its own update). */
  private redraw(): void {
    if (this.redrawQueued) return;
    this.redrawQueued = true;
    queueMicrotask(() => {
      this.redrawQueued = false;
      this.send({ refresh: true });
    });
  }

  private send(message: Message): void {
    if (this.destroyed) return;
    this.dispatchOwn(this.view.state.tr.setMeta(this.key, message).setMeta('addToHistory', false));
  }

  private dispatchOwn(tr: Transaction): void {
    this.own = true;
    try {
      this.view.dispatch(tr);
    } finally {
      this.own = false;
    }
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}
