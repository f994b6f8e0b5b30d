// The link panel's rules: reading an address from what is typed, the
// targets that match a name, the selection's current link and the rows
// shown. Every address passes the page's one link check before it is
// offered, whatever the typed form.

import { sanitizeLinkAddress } from '$lib/editor/blocks/links';
import { foldAccents } from '$lib/ui/fold';
import type { LinkTarget } from '$lib/whiteboard/cards/card-info';

export const TARGET_LIMIT = 50;

export type ParsedAddress = { url: string; bare: boolean };

const SCHEME = /^[a-z][a-z0-9+.-]*:/i;
const EMAIL = /^[^@/\s]+@[^@/\s]+\.[a-z]{2,}$/i;
const BARE_DOMAIN = /^[^/@]+\.[a-z]{2,}(?:$|[/:?#])/i;

/** The address the typed text stands for, or null; a bare domain is marked so its row goes after the targets. */
export function parseLinkInput(text: string): ParsedAddress | null {
  const typed = text.trim();
  if (typed === '' || /\s/.test(typed)) return null;
  let candidate: string;
  let bare = false;
  if (SCHEME.test(typed)) {
    const url = sanitizeLinkAddress(typed);
    if (url) return { url, bare };
    // "name.tld:port" reads like a scheme too; anything else with a refused scheme gives no address.
    if (!BARE_DOMAIN.test(typed)) return null;
  }
  if (/^www\./i.test(typed)) candidate = `https://${typed}`;
  else if (EMAIL.test(typed)) candidate = `mailto:${typed}`;
  else if (BARE_DOMAIN.test(typed)) {
    candidate = `https://${typed}`;
    bare = true;
  } else return null;
  const url = sanitizeLinkAddress(candidate);
  return url === null ? null : { url, bare };
}

/** Titles starting with the query first, then those holding it elsewhere, each in target order, at most 50. */
export function filterLinkTargets(targets: readonly LinkTarget[], query: string, limit = TARGET_LIMIT): LinkTarget[] {
  const folded = foldAccents(query.trim());
  if (folded === '') return targets.slice(0, limit);
  const starting: LinkTarget[] = [];
  const containing: LinkTarget[] = [];
  for (const target of targets) {
    const title = foldAccents(target.title);
    if (title.startsWith(folded)) starting.push(target);
    else if (title.includes(folded)) containing.push(target);
    if (starting.length >= limit) break;
  }
  return [...starting, ...containing].slice(0, limit);
}

export type LinkValue = { kind: 'object'; id: string } | { kind: 'url'; url: string };
export type CurrentLink = LinkValue | 'mixed' | null;

type Linkable = { linkObjectId?: unknown; linkUrl?: unknown; [field: string]: unknown };

/** An element's own link: an object first, else an address that passes the check. */
export function elementLink(element: Linkable): LinkValue | null {
  if (typeof element.linkObjectId === 'string' && element.linkObjectId !== '') return { kind: 'object', id: element.linkObjectId };
  const url = typeof element.linkUrl === 'string' ? sanitizeLinkAddress(element.linkUrl) : null;
  return url ? { kind: 'url', url } : null;
}

export const linkKey = (link: LinkValue | null): string => (link === null ? '' : link.kind === 'object' ? `o:${link.id}` : `u:${link.url}`);

/** The selection's link: the one they all share, none when none has one, else "mixed". */
export function currentLink(selection: readonly Linkable[]): CurrentLink {
  if (selection.length === 0) return null;
  const links = selection.map(elementLink);
  const first = linkKey(links[0]);
  if (links.some((link) => linkKey(link) !== first)) return 'mixed';
  return links[0];
}

export type LinkRow = { kind: 'address'; url: string; text: string } | { kind: 'target'; target: LinkTarget };

/** The rows for the typed text: the address first, except a bare domain, which comes after the targets. */
export function linkRows(text: string, targets: readonly LinkTarget[], withTargets: boolean): LinkRow[] {
  const address = parseLinkInput(text);
  const found: LinkRow[] = withTargets ? filterLinkTargets(targets, text).map((target) => ({ kind: 'target', target })) : [];
  if (!address) return found;
  const row: LinkRow = { kind: 'address', url: address.url, text: text.trim() };
  return address.bare ? [...found, row] : [row, ...found];
}
