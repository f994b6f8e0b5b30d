// A stored version's text as HTML for the history screens and for putting
// back into the editor. The state was written by peers, so whatever the
// renderer makes passes the schema's sanitiser before anyone sees it.

import type { AnyExtension } from '@tiptap/core';
import * as Y from 'yjs';
import { sanitizeDocumentHtml } from '../schema/html-sanitiser';
import { openRichTextEditor } from '../schema/rich-text';
import { safeImageSource } from './image-source';

export { safeImageSource };

/** The HTML of a stored rich-text state, made by a headless editor bound to a throw-away document. */
export function versionStateToHtml(state: Uint8Array, extensions: AnyExtension[] = []): string {
  const document = new Y.Doc();
  try {
    if (state.length > 0) Y.applyUpdate(document, state);
    const host = openRichTextEditor({ document, editable: false, extensions });
    try {
      return host.editor.getHTML();
    } finally {
      host.editor.destroy();
    }
  } finally {
    document.destroy();
  }
}

/**
 * The update of a new document holding `html` as the schema reads it: what
 * the schema's parser does not know (scripts, event attributes, script
 * addresses) never reaches the document. Needs a DOM to parse.
 */
export function htmlToContentUpdate(html: string, extensions: AnyExtension[] = []): Uint8Array {
  const document = new Y.Doc();
  try {
    const host = openRichTextEditor({ document, editable: false, extensions });
    try {
      host.editor.commands.setContent(html);
      return Y.encodeStateAsUpdate(document);
    } finally {
      host.editor.destroy();
    }
  } finally {
    document.destroy();
  }
}

/** What the history screens and a restoration receive for a stored version. */
export const safeVersionHtml = (state: Uint8Array): string => sanitizeDocumentHtml(versionStateToHtml(state));
