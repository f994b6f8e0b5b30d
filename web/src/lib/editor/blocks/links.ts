// Web addresses found in plain text and the one check every link address
// passes before the page draws it, copies it or stores it from outside:
// only http, https and mailto, and a host for the first two.

const acceptedSchemes: ReadonlySet<string> = new Set(['http:', 'https:', 'mailto:']);

/** The address in its normalised form when it may be used as a link, else null. */
export function sanitizeLinkAddress(text: string | null | undefined): string | null {
  if (typeof text !== 'string') return null;
  const trimmed = text.trim();
  if (trimmed === '') return null;
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return null;
  }
  if (!acceptedSchemes.has(url.protocol)) return null;
  if (url.protocol !== 'mailto:' && url.host === '') return null;
  return url.href;
}

/**
 * A relative address of a markdown file ("docs/Projet.md"), kept as it
 * stands, or null. It names a page of the workspace: the editor opens that
 * page on a click, and it is never handed to the system's opener. No
 * scheme, no host ("//"), nothing that could leave the page.
 */
export function relativePageAddress(text: string | null | undefined): string | null {
  if (typeof text !== 'string') return null;
  const trimmed = text.trim();
  if (!trimmed.endsWith('.md') || trimmed.startsWith('#') || /^[a-z][a-z0-9+.-]*:/i.test(trimmed) || /^[\\/]{2}/.test(trimmed)) return null;
  if (/[<>"'`\\]|[\u0000-\u001f\u007f]/.test(trimmed)) return null;
  return trimmed;
}

/** The link address a single word stands for, or null. */
export function linkAddressFromWord(word: string): string | null {
  if (/\s/.test(word)) return null;
  if (/^https?:\/\//i.test(word)) return sanitizeLinkAddress(word);
  if (/^www\.[^.]+\./i.test(word)) return sanitizeLinkAddress(`https://${word}`);
  return null;
}

/**
 * The address a whole text stands for: one web address as above, or one
 * mail address (never found in running text or taken from a paste, where
 * only web addresses count).
 */
export function wholeTextAddress(text: string): string | null {
  const word = text.trim();
  if (/^mailto:\S+$/i.test(word)) return sanitizeLinkAddress(word);
  return linkAddressFromWord(word);
}

export type FoundLink = { start: number; end: number; href: string };

const candidateOpeners = new Set(['(', '[', '{', '<', '«', '"', "'"]);
const candidateStop = /[\s<>"]/;
const trailing = new Set(['.', ',', ';', ':', '!', '?', "'", '"', '»', ')', ']', '}']);
const candidateStart = /^(https?:\/\/|www\.)/i;

function count(text: string, char: string): number {
  let n = 0;
  for (const c of text) if (c === char) n++;
  return n;
}

/** Every address of running text, trimmed of the punctuation that follows it. */
export function findLinksInText(text: string): FoundLink[] {
  const found: FoundLink[] = [];
  let i = 0;
  while (i < text.length) {
    const before = i === 0 ? '' : text[i - 1];
    if ((i === 0 || /\s/.test(before) || candidateOpeners.has(before)) && candidateStart.test(text.slice(i, i + 8))) {
      let end = i;
      while (end < text.length && !candidateStop.test(text[end])) end++;
      let candidate = text.slice(i, end);
      while (candidate.length > 0 && trailing.has(candidate[candidate.length - 1])) {
        const last = candidate[candidate.length - 1];
        if (last === ')' && count(candidate, '(') >= count(candidate, ')')) break;
        candidate = candidate.slice(0, -1);
      }
      const href = linkAddressFromWord(candidate);
      if (href !== null) found.push({ start: i, end: i + candidate.length, href });
      i = Math.max(end, i + 1);
      continue;
    }
    i++;
  }
  return found;
}
