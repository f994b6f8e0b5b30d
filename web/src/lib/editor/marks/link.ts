// The link mark: every address passes `sanitizeLinkAddress` before it is drawn
// or set. A refused address keeps its stored attribute (the document is the
// peer's) but is drawn as an anchor without an address, so nothing opens it.

import { mergeAttributes } from '@tiptap/core';
import { Link } from '@tiptap/extension-link';
import { sanitizeLinkAddress } from '../blocks/links';

export const isAllowedLinkAddress = (url: string | null | undefined) => sanitizeLinkAddress(url) !== null;

export const SafeLink = Link.extend({
  renderHTML({ HTMLAttributes }) {
    const href = sanitizeLinkAddress(HTMLAttributes.href);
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
