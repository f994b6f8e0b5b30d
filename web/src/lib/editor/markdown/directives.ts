// The pieces both halves of the markdown dialect share: the attribute list
// of a directive line ({name="value" …}) and the escaping of what a
// directive puts into HTML. Templates come from users and peers, so every
// value that reaches HTML is escaped, braces, "@" and square brackets too:
// the later text passes (placeholders, mentions, wiki links) then never find
// a form inside an attribute or a hidden label.

const htmlEscapes: Readonly<Record<string, string>> = {
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  '{': '&#123;',
  '}': '&#125;',
  '@': '&#64;',
  '[': '&#91;',
  ']': '&#93;'
};

/** `value` safe inside an HTML attribute or text, with no form the later passes would read. */
export const escapeHtml = (value: string): string => value.replace(/[&<>"{}@[\]]/g, (c) => htmlEscapes[c]);

const textEscapes: Readonly<Record<string, string>> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

/** Visible text escaped for HTML, its inline forms left for the later passes. */
export const escapeText = (value: string): string => value.replace(/[&<>"]/g, (c) => textEscapes[c]);

/** The inverse of `escapeText`. */
export const decodeText = (value: string): string =>
  value.replace(/&(amp|lt|gt|quot);/g, (_, name: string) => ({ amp: '&', lt: '<', gt: '>', quot: '"' })[name as 'amp']);

const valueEntities: Readonly<Record<string, string>> = { amp: '&', quot: '"', lt: '<', gt: '>', '#123': '{', '#125': '}' };

/** A directive value as written: the writer puts entities where a raw character would end the value. */
export const decodeDirectiveValue = (value: string): string => value.replace(/&(amp|quot|lt|gt|#123|#125);/g, (_, name: string) => valueEntities[name]);

/** A directive value written so that it reads back as itself; ordinary values keep their form. */
export function encodeDirectiveValue(value: string): string {
  if (!/["}{]|&(amp|quot|lt|gt|#123|#125);/.test(value)) return value;
  return value.replace(/[&"<>{}]/g, (c) => (c === '<' ? '&lt;' : c === '>' ? '&gt;' : htmlEscapes[c]));
}

/** Percent-decoded, or the raw value when it does not decode. */
export function percentDecoded(value: string): string {
  try {
    return decodeURIComponent(value);
  } catch {
    return value;
  }
}

export type DirectiveAttribute = { name: string; value: string };

/**
 * The attributes of `{name="value" …}` starting at `start` (the brace), and
 * the index after the closing brace; null when the list is not well formed.
 * Values are decoded from the writer's entities. One pass, no backtracking.
 */
export function readAttributeList(line: string, start: number): { attributes: DirectiveAttribute[]; end: number } | null {
  if (line[start] !== '{') return null;
  const attributes: DirectiveAttribute[] = [];
  let i = start + 1;
  for (;;) {
    const afterSpace = skipSpaces(line, i);
    if (line[afterSpace] === '}') return { attributes, end: afterSpace + 1 };
    if (attributes.length > 0 && afterSpace === i) return null;
    i = afterSpace;
    const nameStart = i;
    while (i < line.length && /[A-Za-z]/.test(line[i])) i++;
    if (i === nameStart || line[i] !== '=' || line[i + 1] !== '"') return null;
    const name = line.slice(nameStart, i);
    const close = line.indexOf('"', i + 2);
    if (close < 0) return null;
    attributes.push({ name, value: decodeDirectiveValue(line.slice(i + 2, close)) });
    i = close + 1;
  }
}

function skipSpaces(line: string, i: number): number {
  while (i < line.length && (line[i] === ' ' || line[i] === '\t')) i++;
  return i;
}

/**
 * The values of `attributes` when their names are among `order`, each at most
 * once and in that order (or in any order when `anyOrder`); null otherwise.
 */
export function attributesInOrder(attributes: readonly DirectiveAttribute[], order: readonly string[], anyOrder = false): Map<string, string> | null {
  const values = new Map<string, string>();
  let last = -1;
  for (const { name, value } of attributes) {
    const at = order.indexOf(name);
    if (at < 0 || values.has(name) || (!anyOrder && at < last)) return null;
    last = at;
    values.set(name, value);
  }
  return values;
}

/** `name="value"` pairs of a directive line, the values encoded so they read back. */
export const writeAttributes = (pairs: readonly (readonly [string, string])[]): string =>
  pairs.map(([name, value]) => `${name}="${encodeDirectiveValue(value)}"`).join(' ');
