// The native search's excerpt read as text. The native side escapes the
// passage and wraps each matched run in <b>…</b>; here the five entities it
// writes are decoded and those two tags become bold pieces. Anything else
// (another tag, an attribute, a stray "<") stays literal text: the excerpt
// is never inserted as markup.

import type { TextSegment } from '$lib/content/authors';

const ENTITIES: Readonly<Record<string, string>> = { '&quot;': '"', '&amp;': '&', '&#39;': "'", '&lt;': '<', '&gt;': '>' };
const ENTITY = /&(?:quot|amp|#39|lt|gt);/g;
const BOLD_TAG = /<\/?b>/g;

export function decodeEntities(text: string): string {
  return text.replace(ENTITY, (entity) => ENTITIES[entity] ?? entity);
}

/** The excerpt's pieces in order; a bold run left open lasts to the end. */
export function readExcerpt(excerpt: string): TextSegment[] {
  const segments: TextSegment[] = [];
  let bold = false;
  let cursor = 0;
  const push = (raw: string) => {
    if (raw === '') return;
    const text = decodeEntities(raw);
    const last = segments[segments.length - 1];
    if (last && last.bold === bold) last.text += text;
    else segments.push({ text, bold });
  };
  for (const tag of excerpt.matchAll(BOLD_TAG)) {
    push(excerpt.slice(cursor, tag.index));
    bold = tag[0] === '<b>';
    cursor = tag.index + tag[0].length;
  }
  push(excerpt.slice(cursor));
  return segments;
}
