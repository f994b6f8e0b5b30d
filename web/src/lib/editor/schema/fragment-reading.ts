// A stored fragment read into the document a schema builds of it, with what
// the schema cannot build. It holds no schema of its own, so the small
// schemas read their fragments without the rich-text editor's node views.

import { Fragment, type Mark, type Node as PmNode, type Schema } from '@tiptap/pm/model';
import * as Y from 'yjs';
import { markNameOf } from '$lib/content/model';

export type UnbuildableElement = { path: number[]; name: string; reason: string };

type Built = { node: PmNode | null; problems: UnbuildableElement[] };

function textNodes(text: Y.XmlText, schema: Schema, path: number[], problems: UnbuildableElement[]): PmNode[] {
  const nodes: PmNode[] = [];
  for (const entry of text.toDelta() as { insert: unknown; attributes?: Record<string, Record<string, unknown>> }[]) {
    if (typeof entry.insert !== 'string') {
      problems.push({ path, name: '#text', reason: 'contenu incorporé dans un texte' });
      continue;
    }
    const marks: Mark[] = [];
    let ok = true;
    for (const [key, attrs] of Object.entries(entry.attributes ?? {})) {
      const type = schema.marks[markNameOf(key)];
      if (!type) {
        problems.push({ path, name: markNameOf(key), reason: 'marque inconnue' });
        ok = false;
        continue;
      }
      marks.push(type.create(attrs ?? null));
    }
    if (ok && entry.insert !== '') nodes.push(schema.text(entry.insert, marks));
  }
  return nodes;
}

function childrenOf(parent: Y.XmlFragment | Y.XmlElement, schema: Schema, path: number[], problems: UnbuildableElement[]): PmNode[] {
  const children: PmNode[] = [];
  parent.toArray().forEach((child, index) => {
    const at = [...path, index];
    if (child instanceof Y.XmlElement) {
      const built = buildElement(child, schema, at);
      problems.push(...built.problems);
      if (built.node) children.push(built.node);
    } else if (child instanceof Y.XmlText) {
      children.push(...textNodes(child, schema, at, problems));
    } else {
      problems.push({ path: at, name: child?.constructor?.name ?? typeof child, reason: 'nœud non pris en charge' });
    }
  });
  return children;
}

function buildElement(element: Y.XmlElement, schema: Schema, path: number[]): Built {
  const type = schema.nodes[element.nodeName];
  if (!type || type === schema.topNodeType || type.isText) {
    return { node: null, problems: [{ path, name: element.nodeName, reason: 'élément inconnu' }] };
  }
  const problems: UnbuildableElement[] = [];
  const children = childrenOf(element, schema, path, problems);
  try {
    const node = type.create(element.getAttributes(), children);
    node.check();
    return { node, problems };
  } catch (error) {
    problems.push({ path, name: element.nodeName, reason: error instanceof Error ? error.message : String(error) });
    return { node: null, problems };
  }
}

/** The document a fragment stands for, leaving out what the schema cannot build; never writes. */
export function buildFragment(fragment: Y.XmlFragment, target: Schema): { doc: PmNode; problems: UnbuildableElement[] } {
  const problems: UnbuildableElement[] = [];
  const children = childrenOf(fragment, target, [], problems);
  const top = target.topNodeType;
  if (children.length > 0 && !top.validContent(Fragment.from(children))) {
    problems.push({ path: [], name: top.name, reason: 'contenu du document hors schéma' });
  }
  const doc = top.validContent(Fragment.from(children)) ? top.create(null, children) : top.createAndFill()!;
  return { doc, problems };
}
