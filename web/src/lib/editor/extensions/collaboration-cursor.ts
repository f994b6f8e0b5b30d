// The other users' carets. Their name and colour come from a peer's
// awareness state, that is from anyone in the room: the colour reaches the
// style only through the colour check (else the default), through the style
// object rather than a text, and the name is a text node.

import type { AnyExtension } from '@tiptap/core';
import { CollaborationCaret } from '@tiptap/extension-collaboration-caret';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import { DecorationSet } from '@tiptap/pm/view';
import { yCursorPluginKey } from '@tiptap/y-tiptap';
import { latestWithin } from '$lib/content/latest-within';
import { safeCssColor } from '../marks/css';

export const DEFAULT_USER_NAME = 'Utilisateur';
export const DEFAULT_USER_COLOR = '#4a90d9';

export type CollaborationUser = { name: string; color: string };

/** The colour a peer's caret is drawn in. */
export function caretColor(value: unknown): string {
  // The library hands "transparent" for a colour it did not accept.
  const safe = safeCssColor(value);
  return safe === null || safe.toLowerCase() === 'transparent' ? DEFAULT_USER_COLOR : safe;
}

export function caretElement(user: Record<string, unknown>): HTMLElement {
  const color = caretColor(user.color);
  const caret = document.createElement('span');
  caret.className = 'collaboration-cursor__caret';
  caret.style.borderColor = color;
  const label = document.createElement('div');
  label.className = 'collaboration-cursor__label';
  label.style.backgroundColor = color;
  label.append(document.createTextNode(typeof user.name === 'string' ? user.name : ''));
  caret.append(label);
  return caret;
}

/** The shortest time between two carets sent to the others while the user types or moves. */
export const CARET_PUBLISH_INTERVAL_MS = 40;

type LocalState = Record<string, unknown>;
/** What the caret extension uses of the provider's awareness. */
export type CaretAwareness = {
  readonly clientID: number;
  readonly states: Map<number, LocalState>;
  getStates(): Map<number, LocalState>;
  getLocalState(): LocalState | null;
  setLocalState(state: LocalState | null): void;
  setLocalStateField(field: string, value: unknown): void;
  on(name: string, handler: (...args: never[]) => void): void;
  off(name: string, handler: (...args: never[]) => void): void;
};

/** The fields the caret extension rewrites as the selection moves. */
const CARET_FIELDS = new Set(['cursor', 'lastSelection']);

/** Whether the next state only moves a caret that is shown: the user, the clearing and any other field go at once. */
function onlyMovesTheCaret(current: LocalState | null, next: LocalState | null): boolean {
  if (current === null || next === null || next.cursor === null || next.cursor === undefined) return false;
  const keys = new Set([...Object.keys(current), ...Object.keys(next)]);
  for (const key of keys) if (!CARET_FIELDS.has(key) && current[key] !== next[key]) return false;
  return true;
}

/**
 * The awareness the caret extension writes to. Each key moves the caret, and
 * each write would go to every peer and come back as a change that redraws
 * the carets; a move made within the interval of the last one sent is held
 * instead, and the last one held is sent when the interval ends, so the
 * others always see where the caret stopped. Until then the extension reads
 * back what it wrote. Everything else passes through at once.
 */
export function throttledCaretAwareness(awareness: CaretAwareness, now: () => number = () => performance.now()): CaretAwareness {
  const caret = latestWithin<LocalState | null>(CARET_PUBLISH_INTERVAL_MS, (state) => awareness.setLocalState(state), now);
  const current = () => caret.held ?? awareness.getLocalState();
  const othersChanges = othersChangesOf(awareness);
  const setLocalState = (state: LocalState | null) => {
    if (onlyMovesTheCaret(current(), state)) caret.offer(state);
    else caret.sendNow(state);
  };
  return {
    get clientID() {
      return awareness.clientID;
    },
    get states() {
      return awareness.states;
    },
    getStates: () => awareness.getStates(),
    getLocalState: current,
    setLocalState,
    setLocalStateField: (field, value) => {
      const state = current();
      if (state !== null) setLocalState({ ...state, [field]: value });
    },
    on: (name, handler) => awareness.on(name, name === 'change' ? othersChanges(handler) : handler),
    off: (name, handler) => awareness.off(name, name === 'change' ? othersChanges(handler) : handler)
  };
}

type Changes = { added: number[]; updated: number[]; removed: number[] };
type Listener = (...args: never[]) => void;

/**
 * Changes of the awareness as the caret extension hears them: without those
 * of this copy's state alone. The extension redraws the others' carets at
 * every change (one more transaction through every plugin of the page, as
 * often as the user's own caret is sent while typing), and a change of this
 * copy's state leaves them as they were: it draws no caret of its own.
 */
function othersChangesOf(awareness: CaretAwareness): (handler: Listener) => Listener {
  const wrapped = new WeakMap<Listener, Listener>();
  return (handler) => {
    let listener = wrapped.get(handler);
    if (listener === undefined) {
      listener = ((changes: Changes, origin: unknown) => {
        const own = awareness.clientID;
        const changed = [...changes.added, ...changes.updated, ...changes.removed];
        if (changed.every((client) => client === own)) return;
        (handler as (changes: Changes, origin: unknown) => void)(changes, origin);
      }) as Listener;
      wrapped.set(handler, listener);
    }
    return listener;
  };
}

/**
 * The others' carets drawn again after an edit of this user's dropped them.
 * The caret extension drops them all at an edit that changes the blocks (a
 * split, a join) and counted on this user's own caret change, heard as a
 * change of the awareness, to draw them again; that change is no longer
 * heard (see othersChangesOf), so this plugin asks for the redraw, once,
 * after the edit.
 */
function caretsDrawnAgain(): Plugin {
  return new Plugin({
    key: new PluginKey('caretsDrawnAgain'),
    view: () => {
      let asked = false;
      return {
        update: (view, previous) => {
          if (asked || view.state.doc === previous.doc) return;
          const before = yCursorPluginKey.getState(previous);
          if (before === undefined || before === DecorationSet.empty || yCursorPluginKey.getState(view.state) !== DecorationSet.empty) return;
          asked = true;
          setTimeout(() => {
            asked = false;
            if (!view.isDestroyed) view.dispatch(view.state.tr.setMeta(yCursorPluginKey, { awarenessUpdated: true }));
          }, 0);
        }
      };
    }
  });
}

const Carets = CollaborationCaret.extend({
  addProseMirrorPlugins() {
    return [...(this.parent?.() ?? []), caretsDrawnAgain()];
  }
});

export function collaborationCursor(provider: { awareness: unknown }, user: CollaborationUser): AnyExtension {
  const awareness = throttledCaretAwareness(provider.awareness as CaretAwareness);
  return Carets.configure({ provider: { awareness }, user: { ...user }, render: caretElement });
}
