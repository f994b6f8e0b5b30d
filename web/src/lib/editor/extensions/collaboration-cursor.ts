// The other users' carets. Their name and colour come from a peer's
// awareness state, that is from anyone in the room: the colour reaches the
// style only through the colour check (else the default), through the style
// object rather than a text, and the name is a text node.

import type { AnyExtension } from '@tiptap/core';
import { CollaborationCaret } from '@tiptap/extension-collaboration-caret';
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

export function collaborationCursor(provider: unknown, user: CollaborationUser): AnyExtension {
  return CollaborationCaret.configure({ provider, user: { ...user }, render: caretElement });
}
