// Rich text out as markdown: turndown with the tables plugin and one rule per
// node that plain markdown cannot say, each writing the dialect the reader
// reads back. The page export also writes heading numbers as text, puts the
// stored images and videos in as data addresses and tightens the lists.

import TurndownService from 'turndown';
import { tables } from 'turndown-plugin-gfm';
import { relativePageAddress, sanitizeLinkAddress } from '../blocks/links';
import { headingNumberLabels } from '../nodes/heading-outline';
import { viewSettings } from './reader';
import { writeAttributes } from './directives';

type Rule = TurndownService.Rule;
type Pairs = [string, string][];

const attribute = (node: Node, name: string): string => (node as Element).getAttribute?.(name) ?? '';
const has = (node: Node, name: string): boolean => (node as Element).hasAttribute?.(name) ?? false;
const isDiv = (node: Node) => node.nodeName === 'DIV';
const block = (text: string) => `\n${text}\n`;
/** A directive block: its opening line, the body when it has one, the closing colons. */
const directive = (name: string, pairs: Pairs | null, body = '') =>
  block(`:::${name}${pairs === null ? '' : `{${writeAttributes(pairs)}}`}\n${body.trim() !== '' ? `${body.trim()}\n` : ''}:::`);
const when = (name: string, value: string): Pairs => (value !== '' ? [[name, value]] : []);

// Images and videos are also written in the schema's generic atom form (a
// span or div with "data-node" and data attributes) until their own nodes
// draw the img and video elements; both forms export alike.
const isStoredMedia = (node: Node, name: string) => attribute(node, 'data-node') === name;
const mediaAttribute = (node: Node, name: string) => (has(node, 'data-node') ? attribute(node, `data-${name}`) : attribute(node, name));
const storedMediaSelector = 'img[data-asset-id], video[data-asset-id], [data-node="image"][data-asset-id], [data-node="video"][data-asset-id]';

// ---- tables ---------------------------------------------------------------------------

/** The widths of a column group whose columns carry a style width, 0 for the others; null when none does. */
export function columnWidths(table: Element): number[] | null {
  const columns = [...table.querySelectorAll(':scope > colgroup > col')];
  const widths = columns.map((col) => {
    const match = /(?:^|;)\s*width\s*:\s*([\d.]+)px/i.exec(col.getAttribute('style') ?? '');
    return match ? Math.round(Number(match[1])) : null;
  });
  return widths.some((w) => w !== null) ? widths.map((w) => w ?? 0) : null;
}

/**
 * Every row, nested tables' rows too; each cell on one line, its own "|"
 * written "\|" so that it ends no cell. Rows are not padded to the header's length.
 */
function pipeTable(service: TurndownService, table: Element): string {
  const rows = [...table.querySelectorAll('tr')].map((row) =>
    [...row.children]
      .filter((cell) => cell.nodeName === 'TD' || cell.nodeName === 'TH')
      .map((cell) => service.turndown(cell as HTMLElement).replace(/ *\n+/g, ' ').trim().replace(/\|/g, '\\|') || ' ')
  );
  if (rows.length === 0) return '';
  const line = (cells: string[]) => `| ${cells.join(' | ')} |`;
  return [line(rows[0]), line(rows[0].map(() => '---')), ...rows.slice(1).map(line)].join('\n');
}

// ---- rules ------------------------------------------------------------------------------

const level = (node: Node) => Math.max(0, Math.trunc(Number(attribute(node, 'data-level')) || 0));

const isListItem = (node: Element) => isDiv(node) && (node.hasAttribute('data-bullet-item') || node.hasAttribute('data-numbered-item'));

/** The marker an item is written with: "- " or its number and ". ". */
const markerOf = (node: Element) => (node.hasAttribute('data-numbered-item') ? `${itemNumber(node)}. ` : '- ');

/**
 * The indentation of an item: for each level above its own, the width of
 * the marker of the nearest item of that level before it (two spaces where
 * there is none), so that a markdown reader puts it inside that item.
 */
function indentOf(node: Node): string {
  let width = 0;
  let wanted = level(node) - 1;
  for (let sibling = (node as Element).previousElementSibling; sibling && wanted >= 0 && isListItem(sibling); sibling = sibling.previousElementSibling) {
    const at = level(sibling);
    if (at > wanted) continue;
    width += (wanted - at) * 2 + markerOf(sibling).length;
    wanted = at - 1;
  }
  return ' '.repeat(width + Math.max(0, wanted + 1) * 2);
}

/** 1 plus the numbered items of the same level right before it; the count stops at the first other sibling. */
function itemNumber(node: Node): number {
  let number = 1;
  for (let sibling = (node as Element).previousElementSibling; sibling; sibling = sibling.previousElementSibling) {
    if (!(isDiv(sibling) && sibling.hasAttribute('data-numbered-item') && level(sibling) === level(node))) break;
    number++;
  }
  return number;
}

/**
 * A blank line between a list and whatever block touches it: a markdown
 * reader takes a table or a directive's HTML on the next line into the last
 * item, and an HTML block swallows the list lines right under it.
 */
function listLine(node: Node, text: string): string {
  const element = node as Element;
  const apart = (sibling: Element | null) => (sibling !== null && !isListItem(sibling) ? '\n\n' : '\n');
  return `${apart(element.previousElementSibling)}${indentOf(node)}${text}${apart(element.nextElementSibling)}`;
}

/** A table stands between blank lines: glued to a list or another table, it would be read into them. */
const standAlone = (text: string) => `\n\n${text}\n\n`;

function pageRules(service: TurndownService): [string, Rule][] {
  return [
    ['tableFallback', { filter: 'table', replacement: (_, node) => {
      const table = pipeTable(service, node as Element);
      return table === '' ? '' : standAlone(table);
    } }],
    ['tableWithColwidths', {
      filter: (node) => node.nodeName === 'TABLE' && columnWidths(node) !== null,
      replacement: (_, node) => directive('table', [['colwidths', columnWidths(node as Element)!.join(',')]], pipeTable(service, node as Element))
    }],
    ['bulletItem', { filter: (node) => isDiv(node) && has(node, 'data-bullet-item'), replacement: (body, node) => listLine(node, `- ${body.trim()}`) }],
    ['numberedItem', {
      filter: (node) => isDiv(node) && has(node, 'data-numbered-item'),
      replacement: (body, node) => listLine(node, `${itemNumber(node)}. ${body.trim()}`)
    }],
    ['strike', { filter: (node) => node.nodeName === 'S' || node.nodeName === 'DEL' || node.nodeName === 'STRIKE', replacement: (body) => (body.trim() === '' ? body : `~~${body}~~`) }],
    // Markdown has no underline: the dialect keeps it as inline HTML.
    ['underline', { filter: ['u'], replacement: (body) => (body.trim() === '' ? body : `<u>${body}</u>`) }],
    ['collectionView', {
      filter: (node) => has(node, 'data-collectionview'),
      replacement: (_, node) => {
        const pairs: Pairs = [['objectTypeId', attribute(node, 'data-collectionview')], ['type', attribute(node, 'data-viewtype') || 'table']];
        pairs.push(...when('groupByPropertyId', attribute(node, 'data-groupbyproperty')));
        pairs.push(...when('filters', encodeURIComponent(attribute(node, 'data-filters'))));
        for (const [name, html] of viewSettings) pairs.push(...when(name, encodeURIComponent(attribute(node, html))));
        return directive('view', pairs, '');
      }
    }],
    ['databaseView', {
      filter: (node) => has(node, 'data-dbview'),
      replacement: (_, node) =>
        directive('view', [['db', attribute(node, 'data-dbview')], ['type', attribute(node, 'data-viewtype') || 'table'], ...when('groupBy', attribute(node, 'data-groupby'))])
    }],
    ['columnList', { filter: (node) => isDiv(node) && has(node, 'data-column-list'), replacement: (body) => directive('columns', null, body) }],
    ['column', {
      filter: (node) => isDiv(node) && has(node, 'data-column'),
      replacement: (body, node) => directive('column', has(node, 'data-width') ? [['width', attribute(node, 'data-width')]] : null, body)
    }],
    ['toggle', {
      filter: (node) => isDiv(node) && has(node, 'data-toggle-title'),
      replacement: (body, node) =>
        directive('toggle', [['title', attribute(node, 'data-toggle-title')], ...(attribute(node, 'data-toggle-open') === 'false' ? ([['open', 'false']] as Pairs) : [])], body)
    }],
    ['callout', {
      filter: (node) => isDiv(node) && (has(node, 'data-callout-color') || has(node, 'data-callout-type')),
      replacement: (body, node) => {
        const pairs: Pairs = has(node, 'data-callout-color')
          ? [['color', attribute(node, 'data-callout-color') || '#9e9e9e'], ...when('icon', attribute(node, 'data-callout-icon')), ...when('iconColor', attribute(node, 'data-callout-icon-color'))]
          : [['type', attribute(node, 'data-callout-type') || 'info']];
        return directive('callout', pairs, body);
      }
    }],
    ['toc', { filter: (node) => isDiv(node) && has(node, 'data-toc'), replacement: () => directive('toc', null, '') }],
    ['ombrel-image', {
      filter: (node) => node.nodeName === 'IMG' || isStoredMedia(node, 'image'),
      replacement: (_, node) => {
        const src = attribute(node, 'data-src');
        if (src === '') return '';
        const width = mediaAttribute(node, 'width');
        return `![${mediaAttribute(node, 'alt')}](${src})${width !== '' ? `{width=${width}}` : ''}`;
      }
    }],
    ['ombrel-video', {
      filter: (node) => node.nodeName === 'VIDEO' || isStoredMedia(node, 'video'),
      replacement: (_, node) => {
        const src = attribute(node, 'data-src');
        const width = mediaAttribute(node, 'width');
        return src === '' ? '' : directive('video', [['src', src], ...(width !== '' ? ([['width', width]] as Pairs) : [])]);
      }
    }],
    ['ombrel-embed', {
      filter: (node) => has(node, 'data-embed'),
      replacement: (_, node) => {
        const pairs: Pairs = [
          ...when('src', attribute(node, 'data-embed-src')),
          ...when('asset', attribute(node, 'data-embed-asset')),
          ...when('name', attribute(node, 'data-embed-name')),
          ...when('height', attribute(node, 'data-embed-height'))
        ];
        return pairs.some(([name]) => name === 'src' || name === 'asset') ? directive('embed', pairs, '') : '';
      }
    }],
    ['taskItem', {
      filter: (node) => node.nodeName === 'LI' && attribute(node, 'data-type') === 'taskItem',
      // The text on the item's line; what follows (sub-tasks) indented below it, without blank lines.
      replacement: (body, node) => {
        const [first = '', ...rest] = body.trim().split('\n');
        const below = rest.filter((line) => line.trim() !== '').map((line) => `  ${line}`);
        return `${[`- [${attribute(node, 'data-checked') === 'true' ? 'x' : ' '}] ${first}`, ...below].join('\n')}\n`;
      }
    }],
    ['taskList', { filter: (node) => (node.nodeName === 'UL' || node.nodeName === 'OL') && attribute(node, 'data-type') === 'taskList', replacement: (body) => body }],
    ['reference', { filter: (node) => has(node, 'data-reference'), replacement: (_, node) => `@[obj:${attribute(node, 'data-reference')}]` }],
    ['typeReference', { filter: (node) => has(node, 'data-typereference'), replacement: (_, node) => `@[type:${attribute(node, 'data-typereference')}]` }],
    ['objectRef', {
      filter: (node) => has(node, 'data-objectref'),
      replacement: (_, node) => `@[${attribute(node, 'data-objectref')}::${attribute(node, 'data-objectslug')}]`
    }],
    ['workstreamRef', { filter: (node) => has(node, 'data-workstreamref'), replacement: (_, node) => `@[ws:${attribute(node, 'data-workstreamref')}]` }],
    ['mention', { filter: (node) => has(node, 'data-mention'), replacement: (_, node) => `@${attribute(node, 'data-mention')}` }],
    ['frameEmbed', {
      filter: (node) => has(node, 'data-frame-whiteboard'),
      replacement: (_, node) =>
        directive('frame', [['whiteboard', attribute(node, 'data-frame-whiteboard')], ...when('frameId', attribute(node, 'data-frame-id')), ['frame', attribute(node, 'data-frame-name')]])
    }],
    ['objectCardView', {
      filter: (node) => has(node, 'data-objectcardview'),
      replacement: (_, node) =>
        directive('object', [['id', attribute(node, 'data-objectcardview')], ...when('template', attribute(node, 'data-template')), ['displayMode', attribute(node, 'data-displaymode') || 'card']])
    }],
    ['objectInlineView', {
      filter: (node) => has(node, 'data-objview'),
      replacement: (_, node) =>
        directive('object', [['db', attribute(node, 'data-objview')], ['slug', attribute(node, 'data-objview-slug')], ...when('view', attribute(node, 'data-objview-view'))])
    }],
    // A link whose address the link check refuses leaves as its text.
    ['safeLink', {
      filter: (node) => node.nodeName === 'A' && has(node, 'href') && sanitizeLinkAddress(attribute(node, 'href')) === null && relativePageAddress(attribute(node, 'href')) === null,
      replacement: (body) => body
    }],
    ['notExported', { filter: (node) => has(node, 'data-no-print'), replacement: () => '' }]
  ];
}

// Turndown hands an element without text to its blank replacement before any
// rule; atoms (views, embeds, cards) have no text, so the dialect's rules
// are asked there too, the later one first as turndown does.
const dialectRules = new WeakMap<TurndownService, Rule[]>();

function matches(rule: Rule, node: HTMLElement, options: TurndownService.Options): boolean {
  const filter = rule.filter;
  if (typeof filter === 'string') return node.nodeName.toLowerCase() === filter;
  if (Array.isArray(filter)) return filter.includes(node.nodeName.toLowerCase() as never);
  return filter.call(rule, node, options);
}

function addDialectRule(service: TurndownService, name: string, rule: Rule): void {
  service.addRule(name, rule);
  dialectRules.get(service)?.unshift(rule);
}

/** A service with the dialect's options, the tables plugin and every rule after it (a later rule wins). */
export function createMarkdownService(): TurndownService {
  const service: TurndownService = new TurndownService({
    headingStyle: 'atx',
    bulletListMarker: '-',
    // Fenced, the block keeps its language.
    codeBlockStyle: 'fenced',
    blankReplacement: (content, node, options) => {
      const rule = dialectRules.get(service)?.find((candidate) => matches(candidate, node as HTMLElement, options));
      if (rule) return String(rule.replacement?.(content, node, options) ?? '');
      // A block holding only atoms (a paragraph with an image) keeps what they wrote.
      return (node as { isBlock?: boolean }).isBlock ? `\n\n${content}\n\n` : content;
    }
  });
  // A tilde would strike, and a tag-like "<" would open HTML, when read back.
  const escapeText = service.escape.bind(service);
  service.escape = (text: string) =>
    escapeText(text.replace(/~/g, '\uE002'))
      .replace(/\uE002/g, '\\~')
      .replace(/<(?=[A-Za-z/!?])/g, '\\<');
  dialectRules.set(service, []);
  service.use(tables);
  for (const [name, rule] of pageRules(service)) addDialectRule(service, name, rule);
  return service;
}

/**
 * The view templates' rule: a property field as its placeholder. No other
 * rule reads "data-property", so where it stands in the list changes nothing.
 */
export function addTemplateExportRules(service: TurndownService): TurndownService {
  // A brace of the text is written with a backslash: bare, it would be read as a placeholder.
  const escapeText = service.escape.bind(service);
  service.escape = (text: string) => escapeText(text).replace(/[{}]/g, '\\$&');
  addDialectRule(service, 'propertyField', {
    filter: (node) => has(node, 'data-property'),
    replacement: (_, node) => {
      const id = attribute(node, 'data-property');
      return `{${id === 'body' ? 'body' : `prop:${id}`}${attribute(node, 'data-editable') === 'true' ? ' editable=true' : ''}}`;
    }
  });
  return service;
}

let pageService: TurndownService | null = null;
/** The page export's service, made on first use and kept. */
export const pageMarkdownService = (): TurndownService => (pageService ??= createMarkdownService());

// ---- page to markdown -----------------------------------------------------------------------

export type AssetReader = { workspaceId: string | null; readDataUrl(workspaceId: string, assetId: string): Promise<string | null> };

/** Empty lines between two list lines go; the first and last lines always stay. */
export function tightenLists(markdown: string): string {
  const lines = markdown.split('\n');
  const listLine = /^[ \t]*([-*+]|\d+\.) /;
  return lines.filter((line, i) => !(line === '' && i > 0 && i < lines.length - 1 && listLine.test(lines[i - 1]) && listLine.test(lines[i + 1]))).join('\n');
}

function numberHeadings(root: ParentNode): void {
  const headings = [...root.querySelectorAll('h1, h2, h3, h4, h5, h6')];
  const labels = headingNumberLabels(headings.map((h) => ({ level: Number(h.tagName.slice(1)), numbered: h.hasAttribute('data-numbered') })));
  headings.forEach((heading, i) => {
    if (labels[i] !== null) heading.insertBefore(heading.ownerDocument.createTextNode(`${labels[i]} `), heading.firstChild);
  });
}

async function inlineStoredMedia(root: ParentNode, assets: AssetReader): Promise<void> {
  const media = [...root.querySelectorAll(storedMediaSelector)];
  const addresses = new Map<string, string | null>();
  for (const element of media) {
    const id = element.getAttribute('data-asset-id')!;
    if (addresses.has(id)) continue;
    let address: string | null = null;
    if (assets.workspaceId !== null) {
      try {
        address = (await assets.readDataUrl(assets.workspaceId, id)) || null;
      } catch (error) {
        console.warn('[export] asset illisible :', id, error);
      }
    }
    addresses.set(id, address);
  }
  for (const element of media) {
    const address = addresses.get(element.getAttribute('data-asset-id')!);
    if (address) element.setAttribute('data-src', address);
    else element.remove();
  }
}

/** A page's HTML as the markdown of its export. Needs a DOM. */
export async function htmlToMarkdown(html: string, assets: AssetReader): Promise<string> {
  const parsed = new DOMParser().parseFromString(html, 'text/html');
  numberHeadings(parsed.body);
  await inlineStoredMedia(parsed.body, assets);
  return `${tightenLists(pageMarkdownService().turndown(parsed.body)).trim()}\n`;
}

/** A view template's HTML as its markdown. */
export function templateHtmlToMarkdown(html: string, service: TurndownService): string {
  return service.turndown(html).trim();
}
