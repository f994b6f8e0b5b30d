// Clicks in a document that mean "open this object": the references older
// documents wrote (a type name and an object id), and relative links to a
// markdown file, which name a page of the workspace.

import type { ObjectCandidate } from './suggestion-items';

export type LinkClickDeps = {
  userTypeNames(): readonly string[];
  ensureAllLoaded(): Promise<void>;
  objects(): readonly ObjectCandidate[];
  pages(): readonly { id: string; name: string }[];
  open(object: ObjectCandidate): void;
};

/** The page a link names: the last path segment less its first ".md"; null for web and anchor links or anything not ending in ".md". */
export function markdownLinkPageName(href: string | null | undefined): string | null {
  if (!href || href.startsWith('http') || href.startsWith('#') || !href.endsWith('.md')) return null;
  const segment = href.slice(href.lastIndexOf('/') + 1).replace('.md', '');
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

const displayName = (name: string) => name.replace(/\.md$/i, '').trim().toLowerCase();

/** Handles the click when it is one of those; true when its default was prevented. */
export function handleEditorLinkClick(event: MouseEvent, deps: LinkClickDeps): boolean {
  if (!(event.target instanceof Element)) return false;
  const legacy = event.target.closest('[data-objectref][data-objectslug]');
  if (legacy) {
    event.preventDefault();
    const typeName = legacy.getAttribute('data-objectref') ?? '';
    const objectId = legacy.getAttribute('data-objectslug') ?? '';
    if (!deps.userTypeNames().includes(typeName)) return true;
    void deps.ensureAllLoaded().then(() => {
      const object = deps.objects().find((candidate) => candidate.id === objectId);
      if (object) deps.open(object);
    });
    return true;
  }
  const link = event.target.closest('a[href]');
  const name = markdownLinkPageName(link?.getAttribute('href'));
  if (name === null) return false;
  event.preventDefault();
  const wanted = name.trim().toLowerCase();
  const page = deps.pages().find((candidate) => displayName(candidate.name) === wanted);
  if (page) deps.open({ id: page.id, name: page.name, objectTypeId: 'page' });
  return true;
}
