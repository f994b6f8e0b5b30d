// The rewrites of the content migrations (see migrations.ts): each works on
// the XML fragment directly, with no editor: it copies the document into a
// fresh one whose client id is derived from the item, proves with two
// digests that only its own nodes changed, and hands the new state back.
// Fetched only when a pass finds documents to rewrite.

import * as Y from 'yjs';
import type { ModelResolution, WikilinkResolution } from '../api/commands/content';
import { legacyNodeSuccessors, RICH_TEXT_ROOT } from './model';

/** Writes of a migration: never undone by an undo manager. */
export const migrationOrigin = Symbol('migration de contenu');

/** FNV-1a over the key's UTF-16 units, folded into 1..2147483647. */
export function migrationClientId(key: string): number {
  let hash = 2166136261;
  for (let i = 0; i < key.length; i++) hash = Math.imul(hash ^ key.charCodeAt(i), 16777619) >>> 0;
  return (hash % 2147483647) + 1;
}

export type ModelSite = { path: number[]; node: string; degraded: boolean };
export type WikilinkSite = { page: string; degraded: boolean };
export type RewriteOutcome<Extra> = { state: Uint8Array | null; changed: boolean; failure: string | null } & Partial<Extra>;

/** A rewrite error whose message is the item's failure as it stands. */
class RewriteRefusal extends Error {}

type XmlChild = Y.XmlElement | Y.XmlText | Y.XmlHook | unknown;
type Delta = { insert: unknown; attributes?: Record<string, unknown> }[];

function unsupported(child: unknown): never {
  const name = (child as { constructor?: { name?: string } })?.constructor?.name ?? typeof child;
  throw new RewriteRefusal(`nœud non pris en charge dans le document : ${name}`);
}

function childrenOf(container: Y.XmlFragment | Y.XmlElement): XmlChild[] {
  return container.toArray();
}

/** XmlElement and XmlText only; an XmlHook (a map) is not part of the layout. */
const isElement = (child: unknown): child is Y.XmlElement => child instanceof Y.XmlElement;
const isText = (child: unknown): child is Y.XmlText => child instanceof Y.XmlText;

function someElement(container: Y.XmlFragment | Y.XmlElement, test: (element: Y.XmlElement) => boolean): boolean {
  for (const child of childrenOf(container)) {
    if (isElement(child) && (test(child) || someElement(child, test))) return true;
  }
  return false;
}

function someText(container: Y.XmlFragment | Y.XmlElement, test: (text: Y.XmlText) => boolean): boolean {
  for (const child of childrenOf(container)) {
    if (isText(child) && test(child)) return true;
    if (isElement(child) && someText(child, test)) return true;
  }
  return false;
}

function copyText(text: Y.XmlText): Y.XmlText {
  const copy = new Y.XmlText();
  copy.applyDelta(text.toDelta(), { sanitize: false });
  return copy;
}

function textOf(value: string, attributes?: Record<string, unknown>): Y.XmlText {
  const text = new Y.XmlText();
  text.applyDelta([attributes ? { insert: value, attributes } : { insert: value }], { sanitize: false });
  return text;
}

function element(name: string, attrs: Record<string, unknown>, children: (Y.XmlElement | Y.XmlText)[]): Y.XmlElement {
  const made = new Y.XmlElement(name);
  for (const [key, value] of Object.entries(attrs)) made.setAttribute(key, value as string);
  if (children.length > 0) made.insert(0, children);
  return made;
}

function attributesOf(source: Y.XmlElement): Record<string, unknown> {
  return source.getAttributes() as Record<string, unknown>;
}

function typeName(value: unknown): string {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'array';
  return typeof value;
}

function describedAttrs(attrs: Record<string, unknown>): Record<string, [string, unknown]> {
  const described: Record<string, [string, unknown]> = {};
  for (const name of Object.keys(attrs).sort()) described[name] = [typeName(attrs[name]), attrs[name]];
  return described;
}

/** JSON with object keys sorted at every depth, so equal values give equal texts. */
function sortedJson(value: unknown): string {
  return JSON.stringify(value, (_key, inner) =>
    inner !== null && typeof inner === 'object' && !Array.isArray(inner) && !(inner instanceof Uint8Array)
      ? Object.fromEntries(Object.keys(inner).sort().map((key) => [key, (inner as Record<string, unknown>)[key]]))
      : inner
  );
}

/** "attendu «…old…» / obtenu «…new…»" around the first difference, 60 characters each side. */
export function digestExcerpt(before: string, after: string): string {
  let at = 0;
  while (at < before.length && at < after.length && before[at] === after[at]) at++;
  const from = Math.max(0, at - 60);
  return `attendu «…${before.slice(from, at + 60)}…» / obtenu «…${after.slice(from, at + 60)}…»`;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/**
 * The frame shared by the three passes: load, test, rebuild into a document
 * with the item's client id, compare digests, encode. Both documents are
 * destroyed whatever happens.
 */
function rewriteFrame<Extra extends object>(
  state: Uint8Array,
  key: string,
  pass: {
    applies(fragment: Y.XmlFragment): boolean;
    rebuild(fragment: Y.XmlFragment): { nodes: (Y.XmlElement | Y.XmlText)[]; extra: Extra };
    digests(before: Y.XmlFragment, after: Y.XmlFragment, extra: Extra): [string, string];
  }
): RewriteOutcome<Extra> {
  const bare = (failure: string | null) => ({ state: null, changed: false, failure }) as RewriteOutcome<Extra>;
  const source = new Y.Doc();
  const target = new Y.Doc();
  try {
    try {
      Y.applyUpdate(source, state);
    } catch (error) {
      return bare(`état illisible : ${errorText(error)}`);
    }
    const fragment = source.getXmlFragment(RICH_TEXT_ROOT);
    if (fragment.length === 0 || !pass.applies(fragment)) return bare(null);
    target.clientID = migrationClientId(key);
    let extra: Extra;
    try {
      const rebuilt = pass.rebuild(fragment);
      extra = rebuilt.extra;
      target.transact(() => {
        if (rebuilt.nodes.length > 0) target.getXmlFragment(RICH_TEXT_ROOT).insert(0, rebuilt.nodes);
      }, migrationOrigin);
    } catch (error) {
      if (error instanceof RewriteRefusal) return bare(error.message);
      return bare(`réécriture impossible : ${errorText(error)}`);
    }
    const [before, after] = pass.digests(fragment, target.getXmlFragment(RICH_TEXT_ROOT), extra);
    if (before !== after) return { state: null, changed: false, failure: `digest divergent : ${digestExcerpt(before, after)}`, ...extra };
    return { state: Y.encodeStateAsUpdate(target), changed: true, failure: null, ...extra };
  } finally {
    source.destroy();
    target.destroy();
  }
}

// ---- model pass ---------------------------------------------------------------

const KEY_SEPARATOR = '\u0001';
const resolutionKey = (node: string, dbName: string, slug: string, viewName: string, groupBy: string) =>
  [node, dbName, slug, viewName, groupBy].join(KEY_SEPARATOR);

function indexResolutions(resolutions: readonly ModelResolution[]): Map<string, ModelResolution> {
  const index = new Map<string, ModelResolution>();
  for (const r of resolutions) index.set(resolutionKey(r.node ?? '', r.dbName ?? '', r.slug ?? '', r.viewName ?? '', r.groupBy ?? ''), r);
  return index;
}

const textAttr = (attrs: Record<string, unknown>, name: string): string => {
  const value = attrs[name];
  return value === undefined || value === null ? '' : typeof value === 'string' ? value : String(value);
};

function describeModel(node: XmlChild, path: number[], sites: ReadonlySet<string>): unknown {
  if (sites.has(path.join('/'))) return '#site';
  if (isText(node)) return { t: '#text', delta: node.toDelta() };
  if (isElement(node)) {
    return {
      t: node.nodeName,
      attrs: describedAttrs(attributesOf(node)),
      kids: childrenOf(node).map((child, i) => describeModel(child, [...path, i], sites))
    };
  }
  return { t: '#unknown', attrs: {}, kids: [] };
}

function modelDigest(fragment: Y.XmlFragment, sites: ReadonlySet<string>): string {
  return JSON.stringify({ t: '#fragment', kids: childrenOf(fragment).map((child, i) => describeModel(child, [i], sites)) });
}

export function rewriteModelState(state: Uint8Array, key: string, resolutions: readonly ModelResolution[]): RewriteOutcome<{ sites: ModelSite[] }> {
  const index = indexResolutions(resolutions);
  return rewriteFrame(state, key, {
    applies: (fragment) => someElement(fragment, (el) => legacyNodeSuccessors.has(el.nodeName)),
    rebuild(fragment) {
      const sites: ModelSite[] = [];
      const rewrite = (node: XmlChild, path: number[]): Y.XmlElement | Y.XmlText => {
        if (isText(node)) return copyText(node);
        if (!isElement(node)) unsupported(node);
        const name = node.nodeName;
        const attrs = attributesOf(node);
        const kids = () => childrenOf(node).map((child, i) => rewrite(child, [...path, i]));
        if (!legacyNodeSuccessors.has(name)) return element(name, attrs, kids());
        if (name === 'propertyBlock') throw new RewriteRefusal('propertyBlock inattendu dans un Y.Doc : ce nœud ne vit que dans les modèles de vue');
        const successor = legacyNodeSuccessors.get(name)!;
        const db = textAttr(attrs, 'dbName');
        let computed: Record<string, unknown> | null;
        let degraded: () => Y.XmlElement | Y.XmlText = () => {
          throw new Error(`pas de repli pour ${name}`);
        };
        switch (name) {
          case 'toc':
            computed = {};
            break;
          case 'workstreamRef':
            computed = { ...attrs };
            break;
          case 'objectRef': {
            const slug = textAttr(attrs, 'objectSlug');
            const found = index.get(resolutionKey(name, db, slug, '', ''));
            computed = found?.objectId ? { objectId: found.objectId } : null;
            degraded = () => textOf(`@[${db}::${slug}]`);
            break;
          }
          case 'objectInlineView': {
            const slug = textAttr(attrs, 'slug');
            const view = textAttr(attrs, 'viewName');
            const found = index.get(resolutionKey(name, db, slug, view, ''));
            computed = found?.objectId ? { objectId: found.objectId, templateId: found.templateId ?? '' } : null;
            degraded = () => element('paragraph', {}, [textOf(`:::object{db="${db}" slug="${slug}"${view ? ` view="${view}"` : ''}}`)]);
            break;
          }
          default: {
            // databaseView
            const groupBy = textAttr(attrs, 'groupBy');
            const viewType = textAttr(attrs, 'viewType');
            const found = index.get(resolutionKey(name, db, '', '', groupBy));
            computed = found?.objectTypeId
              ? { objectTypeId: found.objectTypeId, viewType: viewType || 'table', groupByPropertyId: found.groupByPropertyId ?? '' }
              : null;
            degraded = () => element('paragraph', {}, [textOf(`:::view{db="${db}" type="${viewType}"${groupBy ? ` groupBy="${groupBy}"` : ''}}`)]);
          }
        }
        if (computed === null) {
          sites.push({ path, node: name, degraded: true });
          return degraded();
        }
        sites.push({ path, node: name, degraded: false });
        return element(successor, computed, kids());
      };
      return { nodes: childrenOf(fragment).map((child, i) => rewrite(child, [i])), extra: { sites } };
    },
    digests(before, after, { sites }) {
      const paths = new Set(sites.map((site) => site.path.join('/')));
      return [modelDigest(before, paths), modelDigest(after, paths)];
    }
  });
}

// ---- wikilink pass ------------------------------------------------------------

function wikilinkPage(attributes: Record<string, unknown> | undefined): string | null {
  if (!attributes || !('wikilink' in attributes)) return null;
  const link = attributes.wikilink;
  if (typeof link === 'string') return link;
  if (link !== null && typeof link === 'object' && typeof (link as { page?: unknown }).page === 'string') return (link as { page: string }).page;
  return '';
}

function withoutWikilink(attributes: Record<string, unknown>): Record<string, unknown> | undefined {
  const { wikilink: _dropped, ...rest } = attributes;
  return Object.keys(rest).length > 0 ? rest : undefined;
}

type DigestEntry = { kind: 'run'; text: string; attrs: string } | { kind: 'embed'; value: unknown; attrs: string } | { kind: 'node'; tag: string; attrs: unknown; kids: DigestEntry[] };

function pushRun(list: DigestEntry[], text: string, attrs: string): void {
  const last = list.at(-1);
  if (last && last.kind === 'run' && last.attrs === attrs) last.text += text;
  else list.push({ kind: 'run', text, attrs });
}

const attrsText = (attributes: Record<string, unknown> | undefined): string =>
  attributes && Object.keys(attributes).length > 0 ? sortedJson(attributes) : '';

function wikilinkDigest(container: Y.XmlFragment | Y.XmlElement, resolve: ((page: string) => string | undefined) | null): DigestEntry[] {
  const list: DigestEntry[] = [];
  for (const child of childrenOf(container)) {
    if (isText(child)) {
      for (const entry of child.toDelta() as Delta) {
        const page = resolve ? wikilinkPage(entry.attributes) : null;
        if (page !== null && typeof entry.insert === 'string') {
          const id = resolve!(page);
          if (id !== undefined) list.push({ kind: 'node', tag: 'reference', attrs: { objectId: ['string', id] }, kids: [] });
          else pushRun(list, `[[${page}]]`, attrsText(withoutWikilink(entry.attributes!)));
        } else if (typeof entry.insert === 'string') pushRun(list, entry.insert, attrsText(entry.attributes));
        else list.push({ kind: 'embed', value: entry.insert, attrs: attrsText(entry.attributes) });
      }
    } else if (isElement(child)) {
      list.push({ kind: 'node', tag: child.nodeName, attrs: describedAttrs(attributesOf(child)), kids: wikilinkDigest(child, resolve) });
    } else {
      list.push({ kind: 'embed', value: String(child), attrs: '' });
    }
  }
  return list;
}

export function rewriteWikilinkState(
  state: Uint8Array,
  key: string,
  resolutions: readonly WikilinkResolution[]
): RewriteOutcome<{ sites: WikilinkSite[] }> {
  const pages = new Map<string, string>();
  // A page no object bears stays text.
  for (const r of resolutions) if (r.objectId !== null) pages.set(r.page.trim().toLowerCase(), r.objectId);
  const resolve = (page: string) => pages.get(page.trim().toLowerCase());
  const hasWikilink = (text: Y.XmlText) => (text.toDelta() as Delta).some((entry) => wikilinkPage(entry.attributes) !== null);
  return rewriteFrame(state, key, {
    applies: (fragment) => someText(fragment, hasWikilink),
    rebuild(fragment) {
      const sites: WikilinkSite[] = [];
      const rewriteText = (text: Y.XmlText): (Y.XmlElement | Y.XmlText)[] => {
        if (!hasWikilink(text)) return [copyText(text)];
        const out: (Y.XmlElement | Y.XmlText)[] = [];
        let gathered: Delta = [];
        const flush = () => {
          if (gathered.length === 0) return;
          const made = new Y.XmlText();
          made.applyDelta(gathered, { sanitize: false });
          out.push(made);
          gathered = [];
        };
        for (const entry of text.toDelta() as Delta) {
          const page = wikilinkPage(entry.attributes);
          if (page === null || typeof entry.insert !== 'string') {
            gathered.push(entry);
            continue;
          }
          const id = resolve(page);
          if (id !== undefined) {
            flush();
            out.push(element('reference', { objectId: id }, []));
            sites.push({ page, degraded: false });
          } else {
            const rest = withoutWikilink(entry.attributes!);
            gathered.push(rest ? { insert: `[[${page}]]`, attributes: rest } : { insert: `[[${page}]]` });
            sites.push({ page, degraded: true });
          }
        }
        flush();
        return out;
      };
      const rewrite = (node: XmlChild): (Y.XmlElement | Y.XmlText)[] => {
        if (isText(node)) return rewriteText(node);
        if (!isElement(node)) unsupported(node);
        return [element(node.nodeName, attributesOf(node), childrenOf(node).flatMap(rewrite))];
      };
      return { nodes: childrenOf(fragment).flatMap(rewrite), extra: { sites } };
    },
    digests: (before, after) => [JSON.stringify(wikilinkDigest(before, resolve)), JSON.stringify(wikilinkDigest(after, null))]
  });
}

// ---- toggle pass ---------------------------------------------------------------

const TOGGLE_HEADING = { level: 6, numbered: false } as const;

function toggleTitle(attrs: Record<string, unknown>): string {
  const title = attrs.title;
  if (title === undefined || title === null) return '';
  return typeof title === 'string' ? title : typeof title === 'object' ? JSON.stringify(title) : String(title);
}

function toggleDigest(container: Y.XmlFragment | Y.XmlElement, old: boolean): unknown[] {
  const list: unknown[] = [];
  for (const child of childrenOf(container)) {
    if (isText(child)) list.push({ t: '#text', delta: child.toDelta() });
    else if (isElement(child)) {
      if (old && child.nodeName === 'toggle') {
        const title = toggleTitle(attributesOf(child));
        list.push({ t: 'heading', attrs: describedAttrs(TOGGLE_HEADING), kids: title ? [{ t: '#text', delta: [{ insert: title }] }] : [] });
        list.push(...toggleDigest(child, old));
      } else {
        list.push({ t: child.nodeName, attrs: describedAttrs(attributesOf(child)), kids: toggleDigest(child, old) });
      }
    } else list.push({ t: '#unknown', attrs: {}, kids: [] });
  }
  return list;
}

export function rewriteToggleState(state: Uint8Array, key: string): RewriteOutcome<{ converted: number }> {
  const isToggle = (el: Y.XmlElement) => el.nodeName === 'toggle';
  return rewriteFrame(state, key, {
    applies: (fragment) => someElement(fragment, isToggle),
    rebuild(fragment) {
      let converted = 0;
      const rewrite = (node: XmlChild): (Y.XmlElement | Y.XmlText)[] => {
        if (isText(node)) return [copyText(node)];
        if (!isElement(node)) unsupported(node);
        const kids = childrenOf(node).flatMap(rewrite);
        if (!isToggle(node)) return [element(node.nodeName, attributesOf(node), kids)];
        converted += 1;
        const title = toggleTitle(attributesOf(node));
        return [element('heading', { ...TOGGLE_HEADING }, title ? [textOf(title)] : []), ...kids];
      };
      const nodes = childrenOf(fragment).flatMap(rewrite);
      return { nodes, extra: { converted } };
    },
    digests(before, after) {
      const expected = JSON.stringify(toggleDigest(before, true));
      const got = JSON.stringify(toggleDigest(after, false));
      // A toggle left in the new document is a failed rewrite even if the digests agree.
      if (someElement(after, isToggle)) return [expected, got + '\u0000toggle'];
      return [expected, got];
    }
  });
}
