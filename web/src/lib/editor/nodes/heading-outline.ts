// The headings of a document as an outline: their number labels, their
// entries in document order and the entries nested by level. Shared by the
// table of contents and the sheet's outline; pure functions of the document.

import type { Node as ProseMirrorNode } from '@tiptap/pm/model';

export type OutlineEntry = { level: number; text: string; numberPrefix: string | null; pos: number };
export type OutlineNode = { entry: OutlineEntry; key: string; children: OutlineNode[] };
export type NumberedHeading = { level: number; numbered: boolean };

/** Outline numbers of numbered headings of levels 1 to 5 ("3.", "3.1", "3.1.2"); null for the others. */
export function headingNumberLabels(headings: readonly NumberedHeading[]): (string | null)[] {
  const stack: { level: number; count: number }[] = [];
  return headings.map(({ level, numbered }) => {
    if (!numbered || level < 1 || level > 5) return null;
    let start = 0;
    while (stack.length > 0 && stack[stack.length - 1].level >= level) {
      const popped = stack.pop()!;
      if (popped.level === level) start = popped.count;
    }
    stack.push({ level, count: start + 1 });
    return stack.length === 1 ? `${stack[0].count}.` : stack.map((entry) => entry.count).join('.');
  });
}

/** Every heading of the document, containers included, in document order. */
export function headingOutline(document: ProseMirrorNode): OutlineEntry[] {
  const found: { level: number; numbered: boolean; text: string; pos: number }[] = [];
  document.descendants((node, pos) => {
    if (node.type.name !== 'heading') return true;
    const level = Number(node.attrs.level) || 1;
    found.push({ level, numbered: node.attrs.numbered === true, text: node.textContent, pos });
    return false;
  });
  const labels = headingNumberLabels(found);
  return found.map((heading, index) => ({ level: heading.level, text: heading.text, numberPrefix: labels[index], pos: heading.pos }));
}

/** Each entry under the closest earlier entry of a smaller level; keys tell siblings of one name apart. */
export function outlineTree(entries: readonly OutlineEntry[]): OutlineNode[] {
  const roots: OutlineNode[] = [];
  const stack: OutlineNode[] = [];
  for (const entry of entries) {
    while (stack.length > 0 && stack[stack.length - 1].entry.level >= entry.level) stack.pop();
    const siblings = stack.length > 0 ? stack[stack.length - 1].children : roots;
    const node: OutlineNode = { entry, key: `${entry.level}|${entry.text}|${siblings.length}`, children: [] };
    siblings.push(node);
    stack.push(node);
  }
  return roots;
}
