// A stored version's text as HTML for the history screens and for putting
// back into the editor. The state was written by peers, so whatever the
// renderer makes passes an allow-list before anyone sees it: only the tags
// and attributes the editor's schema writes, link addresses through the
// link check, image sources from our asset scheme, the web or data images.

import type { AnyExtension } from '@tiptap/core';
import * as Y from 'yjs';
import { sanitizeLinkAddress } from '../blocks/links';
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

const allowedTags: ReadonlySet<string> = new Set([
  'p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'strong', 'b', 'em', 'i', 's', 'u', 'code', 'pre', 'blockquote', 'ul', 'ol', 'li', 'hr', 'br',
  'a', 'span', 'div', 'table', 'thead', 'tbody', 'tr', 'td', 'th', 'colgroup', 'col', 'label', 'input', 'img', 'mark',
  // A video element of the templates' dialect: it keeps only data attributes and
  // its width (no source, poster or autoplay), so nothing loads from it.
  'video'
]);
/** Removed with everything inside: what runs, loads or submits. */
const droppedTags: ReadonlySet<string> = new Set([
  'script', 'style', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'form', 'textarea', 'select', 'button', 'link', 'meta',
  'base', 'svg', 'math', 'template', 'noscript', 'audio', 'source', 'track', 'portal'
]);
const plainAttributes: ReadonlySet<string> = new Set([
  'class', 'title', 'colspan', 'rowspan', 'start', 'type', 'checked', 'disabled', 'target', 'rel', 'alt', 'width', 'height', 'align', 'dir'
]);
/** Attributes that carry an image address, for the image node and an `img`. */
const imageAddressAttributes: ReadonlySet<string> = new Set(['src', 'data-src', 'data-data-src']);

// Inline styles are only our own colours, widths and custom properties: no
// address, no expression, no escape that could hide one.
const safeStyle = (value: string) => !/url\s*\(|expression|@import|\\|javascript:|behavior|-moz-binding/i.test(value);

function cleanAttributes(element: Element): void {
  const tag = element.tagName.toLowerCase();
  for (const attribute of [...element.attributes]) {
    const name = attribute.name.toLowerCase();
    const value = attribute.value;
    let keep: string | null = null;
    if (name === 'href' && tag === 'a') keep = sanitizeLinkAddress(value);
    else if (imageAddressAttributes.has(name)) keep = name === 'src' && tag !== 'img' ? null : safeImageSource(value);
    else if (name === 'style') keep = safeStyle(value) ? value : null;
    else if (name.startsWith('on')) keep = null;
    else if (name.startsWith('data-') && /^data-[a-z0-9-]+$/.test(name)) keep = /^\s*javascript:/i.test(value) ? null : value;
    else if (plainAttributes.has(name)) keep = value;
    if (tag === 'input' && name === 'type' && value.toLowerCase() !== 'checkbox') keep = null;
    if (keep === null) element.removeAttribute(attribute.name);
    else if (keep !== value) element.setAttribute(attribute.name, keep);
  }
  if (tag === 'a' && element.getAttribute('target') === '_blank') element.setAttribute('rel', 'noopener noreferrer nofollow');
}

function cleanChildren(parent: Node): void {
  for (const child of [...parent.childNodes]) {
    if (child.nodeType === 8) {
      child.remove();
      continue;
    }
    if (child.nodeType !== 1) continue;
    const element = child as Element;
    const tag = element.tagName.toLowerCase();
    if (droppedTags.has(tag) || (tag === 'input' && (element.getAttribute('type') ?? '').toLowerCase() !== 'checkbox')) {
      element.remove();
      continue;
    }
    cleanChildren(element);
    if (!allowedTags.has(tag)) {
      element.replaceWith(...element.childNodes);
      continue;
    }
    cleanAttributes(element);
  }
}

/** `html` with only what the editor's schema writes; needs a DOM (the page's, or the test's). */
export function sanitizeVersionHtml(html: string): string {
  const template = document.createElement('template');
  template.innerHTML = html;
  cleanChildren(template.content);
  return template.innerHTML;
}

/** What the history screens and a restoration receive for a stored version. */
export const safeVersionHtml = (state: Uint8Array): string => sanitizeVersionHtml(versionStateToHtml(state));
