// The address a url value links to. The stored text is never used as it is:
// it is read as its label reads it (https in front of a text without a
// scheme, so "exemple.fr/page" does not become a path of the page itself),
// and linked only when the address is a web or mail address.

import { sanitizeLinkAddress } from '../../editor/blocks/links';
import { withWebScheme } from '../../ui/values/format';

export function urlValueAddress(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  return sanitizeLinkAddress(withWebScheme(value));
}
