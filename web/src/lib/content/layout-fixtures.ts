// Documents in the stored rich-text layout, built with the CRDT library, for
// tests, the benchmark and the native cross-check. A node is written as
// [name, attrs, ...children]; a text child as a string or as
// { text, marks } (marks: the formatting attributes).

import * as Y from 'yjs';
import { RICH_TEXT_ROOT } from './model';

export type FixtureText = string | { text: string; marks?: Record<string, unknown> } | { delta: { insert: unknown; attributes?: Record<string, unknown> }[] };
export type FixtureNode = [string, Record<string, unknown>, ...(FixtureNode | FixtureText)[]];

type Delta = { insert: unknown; attributes?: Record<string, unknown> }[];

function deltaOf(child: FixtureText): Delta {
  if (typeof child === 'string') return [{ insert: child }];
  if ('delta' in child) return child.delta;
  return [child.marks ? { insert: child.text, attributes: child.marks } : { insert: child.text }];
}

/** Consecutive text children make one XML text, as the layout stores them. */
function buildChildren(children: readonly (FixtureNode | FixtureText)[]): (Y.XmlElement | Y.XmlText)[] {
  const out: (Y.XmlElement | Y.XmlText)[] = [];
  let run: Delta | null = null;
  const close = () => {
    if (run === null) return;
    const text = new Y.XmlText();
    text.applyDelta(run, { sanitize: false });
    out.push(text);
    run = null;
  };
  for (const child of children) {
    if (Array.isArray(child)) {
      close();
      out.push(buildElement(child));
    } else (run ??= []).push(...deltaOf(child));
  }
  close();
  return out;
}

function buildElement([name, attrs, ...children]: FixtureNode): Y.XmlElement {
  const element = new Y.XmlElement(name);
  for (const [key, value] of Object.entries(attrs)) element.setAttribute(key, value as string);
  if (children.length > 0) element.insert(0, buildChildren(children));
  return element;
}

/** Fills the fragment of a document with the given blocks. */
export function fillDocument(doc: Y.Doc, blocks: readonly FixtureNode[]): void {
  doc.transact(() => doc.getXmlFragment(RICH_TEXT_ROOT).insert(0, blocks.map(buildElement)));
}

/** The whole state of a new document holding the given blocks. */
export function documentState(blocks: readonly FixtureNode[], clientId = 1): Uint8Array {
  const doc = new Y.Doc();
  doc.clientID = clientId;
  fillDocument(doc, blocks);
  const state = Y.encodeStateAsUpdate(doc);
  doc.destroy();
  return state;
}

export type TreeView = { element: string; attrs: Record<string, unknown>; children: TreeView[] } | { text: unknown[] };

/** The fragment as a plain tree, in the shape the native dump prints. */
export function treeOf(state: Uint8Array): TreeView[] {
  const doc = new Y.Doc();
  try {
    Y.applyUpdate(doc, state);
    const walk = (node: unknown): TreeView => {
      if (node instanceof Y.XmlText) return { text: node.toDelta() };
      const element = node as Y.XmlElement;
      return { element: element.nodeName, attrs: element.getAttributes() as Record<string, unknown>, children: element.toArray().map(walk) };
    };
    return doc.getXmlFragment(RICH_TEXT_ROOT).toArray().map(walk);
  } finally {
    doc.destroy();
  }
}

/** About `blocks` blocks of mixed content with a few legacy nodes, seeded for repeatable runs. */
export function sampleDocument(seed: number, blocks = 50): FixtureNode[] {
  let x = seed >>> 0 || 1;
  const next = () => ((x = Math.imul(x ^ (x >>> 15), 2246822519) ^ Math.imul(x ^ (x >>> 13), 3266489917)) >>> 0) / 2 ** 32;
  const out: FixtureNode[] = [];
  for (let i = 0; i < blocks; i++) {
    const r = next();
    if (r < 0.04) out.push(['toc', {}]);
    else if (r < 0.08) out.push(['paragraph', {}, 'voir ', ['objectRef', { dbName: 'Notes', objectSlug: `note-${i % 7}` }], ' plus bas']);
    else if (r < 0.1) out.push(['databaseView', { dbName: 'Tâches', viewType: 'board', groupBy: 'statut' }]);
    else if (r < 0.3) out.push(['heading', { level: 1 + (i % 3), numbered: false }, `Titre ${i}`]);
    else if (r < 0.5) out.push(['bulletItem', { level: i % 3 }, { text: `point ${i} `, marks: { bold: {} } }, 'et la suite']);
    else out.push(['paragraph', {}, `Un paragraphe ${i} avec du texte ordinaire, `, { text: 'un lien', marks: { link: { href: 'https://exemple.fr' } } }, '.']);
  }
  return out;
}

/** The CRDT library these fixtures were built with, so outside runners use the same instance. */
export { Y as yjs };
