// The release note of a new version, shown once after the update.

export type ReleaseNote = { version: string; html: string };

// <meta name="ombrel-note-layout" content="fullscreen"> in either attribute
// order, any letter case, single or double quotes.
const META = /<meta\b[^>]*>/gi;
const NAME = /\bname\s*=\s*(["'])\s*ombrel-note-layout\s*\1/i;
const CONTENT = /\bcontent\s*=\s*(["'])\s*fullscreen\s*\1/i;

export function isFullscreenNote(html: string): boolean {
  for (const [tag] of html.matchAll(META)) {
    if (NAME.test(tag) && CONTENT.test(tag)) return true;
  }
  return false;
}
