// Reading the markdown dialect of templates: directive lines (":::object",
// ":::callout" …) and inline forms ("@[obj:…]", mentions, placeholders)
// become the HTML the editor's nodes parse; marked reads the rest and the
// allow-list sanitiser has the last word. Templates are written by users and
// peers: every value is escaped where it enters HTML, and each pass is one
// left-to-right scan, so a hostile 1 MB template reads in linear time.

import { Marked } from 'marked';
import { sanitizeLinkAddress } from '../blocks/links';
import { sanitizeTemplateHtml } from '../schema/html-sanitiser';
import { COLLECTION_VIEW_ATTRIBUTES } from '../nodes/collection-view.svelte';
import { attributesInOrder, decodeText, escapeHtml, escapeText, percentDecoded, readAttributeList, type DirectiveAttribute } from './directives';

const hiddenSpan = (content: string) => `<span style="display:none" aria-hidden="true">${escapeHtml(content)}</span>`;
const attr = (name: string, value: string) => ` ${name}="${escapeHtml(value)}"`;
const optionalAttr = (name: string, value: string | undefined) => (value !== undefined && value !== '' ? attr(name, value) : '');

// ---- code ---------------------------------------------------------------------

// Code is shown as written: no pass reads a directive, a task, a reference,
// a mention or a placeholder inside a fenced block or a code span.

const fenceOpening = /^ {0,3}(`{3,}|~{3,})/;

/** For each line, whether it belongs to a fenced code block (its fences included). */
function fencedLines(lines: readonly string[]): boolean[] {
  const inside: boolean[] = [];
  let fence = '';
  for (const line of lines) {
    if (fence === '') {
      const open = fenceOpening.exec(line);
      if (open && !(open[1][0] === '`' && line.slice(open[0].length).includes('`'))) fence = open[1];
      inside.push(fence !== '');
      continue;
    }
    inside.push(true);
    const close = /^ {0,3}(`{3,}|~{3,})[ \t]*$/.exec(line);
    if (close && close[1][0] === fence[0] && close[1].length >= fence.length) fence = '';
  }
  return inside;
}

/** The runs of backticks of a text, an escaped first backtick left out of its run. */
function backtickRuns(text: string): { at: number; length: number }[] {
  const runs: { at: number; length: number }[] = [];
  for (let i = text.indexOf('`'); i >= 0; ) {
    let end = i;
    while (end < text.length && text[end] === '`') end++;
    let slashes = 0;
    while (i - slashes - 1 >= 0 && text[i - slashes - 1] === '\\') slashes++;
    const start = slashes % 2 === 1 ? i + 1 : i;
    if (end > start) runs.push({ at: start, length: end - start });
    i = text.indexOf('`', end);
  }
  return runs;
}

/** `transform` over the text between code spans; a span is a run of backticks closed by the next run of the same length. */
function outsideCodeSpans(text: string, transform: (part: string) => string): string {
  const runs = backtickRuns(text);
  const byLength = new Map<number, number[]>();
  runs.forEach((run, i) => byLength.set(run.length, [...(byLength.get(run.length) ?? []), i]));
  const next = new Map<number, number>();
  let out = '';
  let last = 0;
  for (let i = 0; i < runs.length; i++) {
    const run = runs[i];
    if (run.at < last) continue;
    const same = byLength.get(run.length)!;
    let k = next.get(run.length) ?? 0;
    while (k < same.length && same[k] <= i) k++;
    next.set(run.length, k);
    if (k >= same.length) continue;
    const close = runs[same[k]];
    out += transform(text.slice(last, run.at)) + text.slice(run.at, close.at + close.length);
    last = close.at + close.length;
    i = same[k];
  }
  return out + transform(text.slice(last));
}

/** `transform` over the parts of `text` that are not code. */
export function outsideCode(text: string, transform: (part: string) => string): string {
  const lines = text.split('\n');
  const fenced = fencedLines(lines);
  const out: string[] = [];
  let plain: string[] = [];
  const flush = () => {
    if (plain.length > 0) out.push(outsideCodeSpans(plain.join('\n'), transform));
    plain = [];
  };
  lines.forEach((line, i) => {
    if (!fenced[i]) return void plain.push(line);
    flush();
    out.push(line);
  });
  flush();
  return out.join('\n');
}

// ---- atom directives ----------------------------------------------------------

/** The eight view settings of a current ":::view", with their HTML attributes. */
export const viewSettings = COLLECTION_VIEW_ATTRIBUTES.slice(4);
const currentViewNames = ['objectTypeId', 'type', 'groupByPropertyId', 'filters', ...viewSettings.map(([name]) => name)];

type AtomReader = (attributes: readonly DirectiveAttribute[]) => string | null;

function currentObject(attributes: readonly DirectiveAttribute[]): string | null {
  const v = attributesInOrder(attributes, ['id', 'template', 'displayMode']);
  if (!v?.has('id')) return null;
  const id = v.get('id')!;
  return `<div${attr('data-objectcardview', id)}${optionalAttr('data-template', v.get('template'))}${attr('data-displaymode', v.get('displayMode') || 'card')}>${hiddenSpan(id)}</div>`;
}

function currentView(attributes: readonly DirectiveAttribute[]): string | null {
  const v = attributesInOrder(attributes, currentViewNames, true);
  if (!v || !(v.has('objectTypeId') || v.has('source'))) return null;
  const typeId = v.get('objectTypeId') ?? '';
  let html = `<div${attr('data-collectionview', typeId)}${attr('data-viewtype', v.get('type') || 'table')}`;
  html += optionalAttr('data-groupbyproperty', v.get('groupByPropertyId'));
  const filters = v.get('filters');
  html += optionalAttr('data-filters', filters === undefined ? undefined : percentDecoded(filters));
  for (const [name, htmlName] of viewSettings) {
    const value = v.get(name);
    html += optionalAttr(htmlName, value === undefined || value === '' ? undefined : percentDecoded(value));
  }
  return `${html}>${hiddenSpan(typeId === '' ? 'view' : typeId)}</div>`;
}

function oldObject(attributes: readonly DirectiveAttribute[]): string | null {
  const v = attributesInOrder(attributes, ['db', 'slug', 'view']);
  if (!v?.has('db') || !v.has('slug')) return null;
  const db = v.get('db')!;
  const slug = v.get('slug')!;
  return `<div${attr('data-objview', db)}${attr('data-objview-slug', slug)}${optionalAttr('data-objview-view', v.get('view'))}>${hiddenSpan(`${db}::${slug}`)}</div>`;
}

function frame(attributes: readonly DirectiveAttribute[]): string | null {
  const v = attributesInOrder(attributes, ['whiteboard', 'frameId', 'frame']);
  if (!v || !v.get('whiteboard') || !v.has('frame')) return null;
  const board = v.get('whiteboard')!;
  const name = v.get('frame')!;
  return `<div${attr('data-frame-whiteboard', board)}${optionalAttr('data-frame-id', v.get('frameId'))}${attr('data-frame-name', name)}>${hiddenSpan(`${name}@${board}`)}</div>`;
}

// The old view form takes its three attributes by name: a ":::view" holding
// both `db` and `objectTypeId` was written by the old form and reads as it.
function oldView(attributes: readonly DirectiveAttribute[]): string | null {
  const v = new Map(attributes.map(({ name, value }) => [name, value] as const));
  if (!v.has('db')) return null;
  const db = v.get('db')!;
  return `<div${attr('data-dbview', db)}${attr('data-viewtype', v.get('type') || 'table')}${optionalAttr('data-groupby', v.get('groupBy'))}>${hiddenSpan(db)}</div>`;
}

const toc: AtomReader = (attributes) => (attributes.length === 0 ? `<div data-toc="">${hiddenSpan('sommaire')}</div>` : null);

function video(attributes: readonly DirectiveAttribute[]): string | null {
  const v = attributesInOrder(attributes, ['src', 'width']);
  if (!v?.has('src')) return null;
  const width = v.get('width');
  if (width !== undefined && !/^\d+$/.test(width)) return null;
  return `<video${attr('data-src', v.get('src')!)}${width !== undefined ? attr('width', width) : ''}></video>`;
}

function embed(attributes: readonly DirectiveAttribute[]): string | null {
  const v = attributesInOrder(attributes, ['src', 'asset', 'name', 'height'], true);
  if (!v) return null;
  const parts = [
    optionalAttr('data-embed-src', v.get('src')),
    optionalAttr('data-embed-asset', v.get('asset')),
    optionalAttr('data-embed-name', v.get('name')),
    optionalAttr('data-embed-height', v.get('height'))
  ];
  return `<div data-embed=""${parts.join('')}></div>`;
}

/** Atom directives by name, each form in the order the passes try them. */
const atomReaders: ReadonlyMap<string, readonly AtomReader[]> = new Map<string, readonly AtomReader[]>([
  ['object', [currentObject, oldObject]],
  ['view', [currentView, oldView]],
  ['frame', [frame]],
  ['toc', [toc]],
  ['video', [video]],
  ['embed', [embed]]
]);

type DirectiveLine = { name: string; attributes: DirectiveAttribute[]; rest: string };

/** A line ":::name" or ":::name{…}", with what follows the directive; null for any other line. */
function readDirectiveLine(line: string): DirectiveLine | null {
  if (!line.startsWith(':::')) return null;
  let i = 3;
  while (i < line.length && /[A-Za-z]/.test(line[i])) i++;
  if (i === 3) return null;
  const name = line.slice(3, i);
  if (line[i] !== '{') return { name, attributes: [], rest: line.slice(i) };
  const list = readAttributeList(line, i);
  return list ? { name, attributes: list.attributes, rest: line.slice(list.end) } : null;
}

/** Passes 1 to 8: an atom's opening line, blank lines, then a line beginning with ":::" (whose rest stays). */
function expandAtoms(lines: string[]): string[] {
  const out: string[] = [];
  const fenced = fencedLines(lines);
  for (let i = 0; i < lines.length; i++) {
    const directive = fenced[i] ? null : readDirectiveLine(lines[i]);
    const readers = directive && directive.rest.trim() === '' ? atomReaders.get(directive.name) : undefined;
    if (readers) {
      let close = i + 1;
      while (close < lines.length && lines[close].trim() === '') close++;
      const html = close < lines.length && lines[close].startsWith(':::') ? firstOf(readers, directive!.attributes) : null;
      if (html !== null) {
        out.push(html);
        const rest = lines[close].slice(3);
        if (rest.trim() !== '') out.push(rest);
        i = close;
        continue;
      }
    }
    out.push(lines[i]);
  }
  return out;
}

function firstOf(readers: readonly AtomReader[], attributes: readonly DirectiveAttribute[]): string | null {
  for (const read of readers) {
    const html = read(attributes);
    if (html !== null) return html;
  }
  return null;
}

// ---- task items ----------------------------------------------------------------

const taskLine = /^([ \t]*)- \[([ x])\] (.*)$/;

const indentWidth = (indent: string) => indent.replace(/\t/g, '    ').length;

/**
 * Pass 9: task item lines as list items, each run of them in one task list
 * followed by a blank line. A deeper indentation opens a list inside the
 * item above. Each text stands alone between blank lines, so that marked
 * reads it as markdown (marks, escapes) inside the list's HTML.
 */
function expandTaskItems(lines: string[]): string[] {
  const out: string[] = [];
  const fenced = fencedLines(lines);
  const open: number[] = [];
  const closeTo = (depth: number) => {
    while (open.length > depth) {
      open.pop();
      out.push('</li>', '</ul>');
    }
  };
  lines.forEach((line, i) => {
    const match = fenced[i] ? null : taskLine.exec(line);
    if (!match) {
      if (open.length > 0) {
        closeTo(0);
        out.push('');
      }
      out.push(line);
      return;
    }
    const width = indentWidth(match[1]);
    if (open.length === 0 || width > open[open.length - 1]) {
      out.push('<ul data-type="taskList">');
      open.push(width);
    } else {
      while (open.length > 1 && width < open[open.length - 1]) closeTo(open.length - 1);
      out.push('</li>');
    }
    out.push(`<li data-type="taskItem" data-checked="${match[2] === 'x'}">`, '');
    const text = match[3].trim();
    if (text !== '') out.push(text, '');
  });
  if (open.length > 0) {
    closeTo(0);
    out.push('');
  }
  return out;
}

// ---- containers ----------------------------------------------------------------

type Container = { opening: string; html: (content: string[]) => string; lines: string[] };

const around = (open: string, content: string[]) => `${open}\n\n${content.join('\n').trim()}\n\n</div>`;

/** The container an opening line starts, or null. Opening lines hold nothing before or after the directive. */
function openContainer(line: string): Container | null {
  if (/^:::columns[ \t]*$/.test(line)) return { opening: line, html: (c) => around('<div data-column-list="">', c), lines: [] };
  const directive = readDirectiveLine(line);
  if (!directive || directive.rest !== '') return null;
  const { name, attributes } = directive;
  const make = (html: (content: string[]) => string): Container => ({ opening: line, html, lines: [] });
  if (name === 'toggle') {
    const v = attributesInOrder(attributes, ['title', 'open']);
    if (!v?.has('title')) return null;
    return make((c) => `###### ${escapeText(v.get('title')!)}\n\n${c.join('\n').trim()}`);
  }
  if (name === 'callout') {
    const colour = attributesInOrder(attributes, ['color', 'icon', 'iconColor']);
    if (colour?.has('color')) {
      const open = `<div${attr('data-callout-color', colour.get('color')!)}${attr('data-callout-icon', colour.get('icon') ?? '')}${colour.has('iconColor') ? attr('data-callout-icon-color', colour.get('iconColor')!) : ''}>`;
      return make((c) => around(open, c));
    }
    const typed = attributesInOrder(attributes, ['type']);
    if (!typed?.has('type')) return null;
    return make((c) => around(`<div${attr('data-callout-type', typed.get('type') || 'info')}>`, c));
  }
  if (name === 'table') {
    const v = attributesInOrder(attributes, ['colwidths']);
    if (!v?.has('colwidths')) return null;
    const widths = v.get('colwidths')!.split(',').map((w) => w.trim()).filter((w) => w !== '');
    return make((c) => tableHtml(c, widths));
  }
  if (name === 'column') {
    const v = attributesInOrder(attributes, ['width']);
    if (!v) return null;
    return make((c) => around(`<div data-column=""${v.has('width') ? attr('data-width', v.get('width')!) : ''}>`, c));
  }
  return null;
}

/** Pass 10: containers with a stack; those left open lose their opening line and keep their lines. */
function expandContainers(lines: string[]): string[] {
  const out: string[] = [];
  const stack: Container[] = [];
  const target = () => (stack.length > 0 ? stack[stack.length - 1].lines : out);
  const fenced = fencedLines(lines);
  for (const [i, line] of lines.entries()) {
    if (fenced[i]) {
      target().push(line);
      continue;
    }
    const opened = openContainer(line);
    if (opened) {
      stack.push(opened);
      continue;
    }
    if (stack.length > 0 && /^:::[ \t]*$/.test(line)) {
      const closed = stack.pop()!;
      target().push(closed.html(closed.lines));
      continue;
    }
    target().push(line);
  }
  while (stack.length > 0) out.push(...stack.pop()!.lines);
  return out;
}

// ---- table container -------------------------------------------------------------

const isSeparatorRow = (line: string) => {
  const t = line.trim();
  return t.length >= 2 && t.startsWith('|') && t.endsWith('|') && /^[|\-:\s]+$/.test(t);
};
/**
 * The cells of a row: split at every "|" that no backslash escapes (one
 * after an even run of backslashes is a border), "\|" read as the cell's
 * own "|", as a table of the markdown parser reads them.
 */
function cellsOf(row: string): string[] {
  const cells: string[] = [];
  let start = 0;
  let backslashes = 0;
  for (let i = 0; i < row.length; i++) {
    const c = row[i];
    if (c === '|' && backslashes % 2 === 0) {
      cells.push(row.slice(start, i));
      start = i + 1;
    }
    backslashes = c === '\\' ? backslashes + 1 : 0;
  }
  cells.push(row.slice(start));
  return cells.slice(1, -1).map((cell) => cell.replace(/\\\|/g, '|').trim());
}

const SHIELD = '\u0000';
/** A backslash before an ASCII punctuation mark, or a code span (whose text keeps its backslashes). */
const ESCAPE_OR_CODE = /(`[^`\n]+`)|\\([!-/:-@[-`{-~])/g;

/**
 * A cell's text as HTML: escaped first, then bold, italic, code and links,
 * in this order. A character the writer escaped ("\*", "\_", "\\", …)
 * is the character itself, never a mark.
 */
export function cellHtml(text: string): string {
  const escaped: string[] = [];
  const shielded = text
    .replaceAll(SHIELD, '\ufffd')
    .replace(ESCAPE_OR_CODE, (whole, code: string | undefined, character: string) =>
      code !== undefined ? whole : `${SHIELD}${escaped.push(character) - 1}${SHIELD}`
    );
  return escapeText(shielded)
    .replace(/\*\*(.+?)\*\*|__(.+?)__/g, (_, a?: string, b?: string) => `<strong>${a ?? b}</strong>`)
    .replace(/\*(.+?)\*|_(.+?)_/g, (_, a?: string, b?: string) => `<em>${a ?? b}</em>`)
    .replace(/`(.+?)`/g, '<code>$1</code>')
    .replace(/\[([^\]\n]*)\]\(([^()\s]*)\)/g, (_, label: string, address: string) => {
      const href = sanitizeLinkAddress(decodeText(address));
      return href === null ? label : `<a${attr('href', href)}>${label}</a>`;
    })
    .replace(/\u0000(\d+)\u0000/g, (_, index: string) => escapeText(escaped[Number(index)]));
}

function tableHtml(content: string[], widths: readonly string[]): string {
  const rows = content.filter((line) => line.trim() !== '');
  const separator = rows.findIndex(isSeparatorRow);
  if (rows.length < 2 || separator <= 0) return content.join('\n');
  // The width attribute is what the editor's table cells read their widths from.
  const pixels = widths.map((w) => (/^\d+(\.\d+)?$/.test(w) ? Math.round(Number(w)) : 0));
  const cell = (tag: string, text: string) => `<${tag}>${cellHtml(text)}</${tag}>`;
  const row = (tag: string, line: string) => `<tr>${cellsOf(line).map((text) => cell(tag, text)).join('')}</tr>`;
  let html = '<table>';
  if (pixels.length > 0) html += `<colgroup>${pixels.map((px) => (px > 0 ? `<col width="${px}" style="width: ${px}px">` : '<col>')).join('')}</colgroup>`;
  html += `<thead>${row('th', rows[separator - 1])}</thead>`;
  const body = rows.slice(separator + 1);
  if (body.length > 0) html += `<tbody>${body.map((line) => row('td', line)).join('')}</tbody>`;
  return `${html}</table>`;
}

// ---- inline forms ------------------------------------------------------------------

/**
 * Every `open…close` of `text` whose inside is at most `limit` characters
 * (and holds no line break unless `crossLines`), replaced by `replace` (null
 * leaves it). The next `close` and line break are remembered, so the scan
 * stays linear however many openings share one closing.
 */
export function replaceDelimited(
  text: string,
  open: string,
  close: string,
  replace: (inside: string) => string | null,
  limit = 512,
  crossLines = false
): string {
  let out = '';
  let last = 0;
  let from = 0;
  let closeAt = -1;
  let breakAt = -1;
  for (;;) {
    const start = text.indexOf(open, from);
    if (start < 0) break;
    const inside = start + open.length;
    if (closeAt < inside) closeAt = text.indexOf(close, inside);
    if (closeAt < 0) break;
    if (breakAt < inside) {
      const found = text.indexOf('\n', inside);
      breakAt = found < 0 ? text.length : found;
    }
    const fits = (crossLines || closeAt < breakAt) && closeAt - inside <= limit;
    const replaced = fits ? replace(text.slice(inside, closeAt)) : null;
    if (replaced === null) {
      from = start + 1;
      continue;
    }
    out += text.slice(last, start) + replaced;
    last = from = closeAt + close.length;
  }
  return out + text.slice(last);
}

/** Pass 11: an image followed by "{width=N}". */
function expandSizedImages(text: string): string {
  return replaceDelimited(text, '![', '}', (inside) => {
    const match = /^([^\]]*)\]\(([^()\s]*)\)\{width=(\d+)$/.exec(inside);
    return match ? `<img${attr('src', match[2])}${attr('alt', match[1])}${attr('width', match[3])}>` : null;
  });
}

const references: readonly (readonly [string, string])[] = [
  ['ws:', 'data-workstreamref'],
  ['obj:', 'data-reference'],
  ['type:', 'data-typereference']
];

/** Pass 12: workstream, object, type and old object references. */
function expandReferences(text: string): string {
  let result = text;
  for (const [prefix, attribute] of references) {
    result = replaceDelimited(result, `@[${prefix}`, ']', (id) => `<span${attr(attribute, id)}>${escapeHtml(`@[${prefix}${id}]`)}</span>`);
  }
  return replaceDelimited(result, '@[', ']', (inside) => {
    const split = inside.indexOf('::');
    if (split <= 0 || inside.slice(0, split).includes(':')) return null;
    const db = inside.slice(0, split);
    const slug = inside.slice(split + 2);
    return `<span${attr('data-objectref', db)}${attr('data-objectslug', slug)}>${escapeHtml(`@[${inside}]`)}</span>`;
  });
}

const isWordChar = (c: string | undefined) => c !== undefined && /\w/.test(c);
const refusedBeside = (c: string | undefined) => c === '[' || c === '`' || isWordChar(c);

/** Pass 13: "@name" where no "[", word character or backtick touches it; the name gives back dots and hyphens as needed. */
function expandMentions(text: string): string {
  let out = '';
  let last = 0;
  let at = text.indexOf('@');
  while (at >= 0) {
    let end = at + 1;
    if (!refusedBeside(text[at - 1]) && isWordChar(text[end])) {
      while (end < text.length && (isWordChar(text[end]) || text[end] === '.' || text[end] === '-')) end++;
      let name = text.slice(at + 1, end);
      if (refusedBeside(text[end])) {
        const back = Math.max(name.lastIndexOf('.'), name.lastIndexOf('-'));
        name = back >= 1 ? name.slice(0, back) : '';
      }
      if (name !== '') {
        out += `${text.slice(last, at)}<span${attr('data-mention', name)}${attr('data-mention-name', name)}>${escapeHtml(`@${name}`)}</span>`;
        last = end = at + 1 + name.length;
      }
    }
    at = text.indexOf('@', end);
  }
  return out + text.slice(last);
}

/** Pass 14: "[[text]]" stays as text, its inside escaped. */
const expandWikiLinks = (text: string) => replaceDelimited(text, '[[', ']]', (inside) => `[[${escapeText(inside)}]]`);

// ---- entries ----------------------------------------------------------------------------

/** The dialect's directives and inline forms as HTML, in a text that marked reads next. */
export function expandMarkdownDirectives(markdown: string): string {
  const lines = expandContainers(expandTaskItems(expandAtoms(markdown.replace(/\r\n?/g, '\n').split('\n'))));
  return outsideCode(lines.join('\n'), (text) => expandWikiLinks(expandMentions(expandReferences(expandSizedImages(text)))));
}

/** Pass of the placeholders: "{field}" or "{field editable=true}", a leading "prop:" dropped. */
export function expandPlaceholders(text: string): string {
  return outsideCode(text, placeholdersIn);
}

// A brace written with a backslash is a brace of the text, not a placeholder's.
const escapedBrace = /(\\*)([{}])/g;
const heldBraces: Record<string, string> = { '{': '\uE000', '}': '\uE001' };

function placeholdersIn(text: string): string {
  const held = text.replace(escapedBrace, (all, slashes: string, brace: string) => (slashes.length % 2 === 1 ? `${slashes.slice(1)}\\${heldBraces[brace]}` : all));
  return fieldsIn(held).replace(/\uE000/g, '{').replace(/\uE001/g, '}');
}

function fieldsIn(text: string): string {
  return replaceDelimited(
    text,
    '{',
    '}',
    (inside) => {
      const editable = /\seditable=true$/.test(inside);
      let field = (editable ? inside.slice(0, -'editable=true'.length) : inside).trim();
      if (field.startsWith('prop:')) field = field.slice(5).trim();
      return `<span${attr('data-property', field)}${editable ? ' data-editable="true"' : ''}></span>`;
    },
    Infinity,
    true
  );
}

// Struck text is drawn as <s>, the tag the sanitiser keeps.
const parser = new Marked({
  renderer: {
    del({ tokens }) {
      return `<s>${this.parser.parseInline(tokens)}</s>`;
    }
  }
});

/**
 * A template's final HTML, the one entry for every caller (the template
 * editor, object cards): the dialect, the placeholders, marked, then the
 * allow-list sanitiser. Needs a DOM.
 */
export function templateMarkdownToHtml(markdown: string): string {
  const html = parser.parse(expandPlaceholders(expandMarkdownDirectives(markdown)), { async: false });
  return sanitizeTemplateHtml(html);
}
