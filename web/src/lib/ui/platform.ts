// The desktop system the page runs on, read from the user agent: the title
// bar draws its window buttons by it, and styles read it from the
// document's data-platform attribute.

export type Platform = 'windows' | 'macos' | 'linux';

export function detectPlatform(userAgent: string): Platform {
  if (/windows/i.test(userAgent)) return 'windows';
  if (/macintosh|mac os x/i.test(userAgent)) return 'macos';
  return 'linux';
}
