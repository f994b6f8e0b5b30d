// The link mark: every address passes `sanitizeLinkAddress` before it is drawn
// or set; a relative address of a markdown file is kept too, as the name of a
// page that the editor's click rule opens. A refused address keeps its stored
// attribute (the document is the peer's) but is drawn as an anchor without an
// address, so nothing opens it.

import { mergeAttributes } from '@tiptap/core';
import { Link } from '@tiptap/extension-link';
import { relativePageAddress, sanitizeLinkAddress } from '../blocks/links';

/** The address a link of the editor is drawn with, or null when refused. */
export const editorLinkAddress = (url: string | null | undefined): string | null => sanitizeLinkAddress(url) ?? relativePageAddress(url);

export const isAllowedLinkAddress = (url: string | null | undefined) => editorLinkAddress(url) !== null;

export const SafeLink = Link.extend({
  renderHTML({ HTMLAttributes }) {
    const href = editorLinkAddress(HTMLAttributes.href);
    const { href: _refused, ...rest } = HTMLAttributes;
    return href === null
      ? ['a', mergeAttributes(this.options.HTMLAttributes, { ...rest, 'data-refused-link': '' }), 0]
      : ['a', mergeAttributes(this.options.HTMLAttributes, { ...rest, href }), 0];
  }
}).configure({
  openOnClick: false,
  autolink: true,
  protocols: [],
  isAllowedUri: (url) => isAllowedLinkAddress(url)
});
