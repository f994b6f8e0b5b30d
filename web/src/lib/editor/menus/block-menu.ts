// The block menu's model: which rows a block gets, what it reads of the
// block, and the edits it makes. Each edit is one transaction.
import type { Editor } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import type { EditorState, Transaction } from '@tiptap/pm/state';
import { TextSelection } from '@tiptap/pm/state';
import { safeCssColor } from '$lib/editor/marks/css';
import { widenRangeToContainers } from '$lib/editor/nodes/columns';

export const COLORABLE_BLOCKS: ReadonlySet<string> = new Set(['paragraph', 'heading', 'blockquote', 'bulletItem', 'numberedItem', 'callout']);
export const SUBMENU_CLOSE_DELAY_MS = 150;

export type BlockInfo = { type: string; level: number; color: string | null };
export type BlockRead = { textColor: string | null; highlight: string | null; hasImages: boolean; imageBackground: string | null };
export type MenuRow = 'transform' | 'textColor' | 'highlight' | 'calloutColor' | 'calloutIcon' | 'imageBackground' | 'divider' | 'duplicate' | 'delete';

/** The rows of a block's menu, in order. */
export function menuRows(type: string, hasImages: boolean): MenuRow[] {
  const task = type === 'taskItem';
  return [
    ...(task ? [] : (['transform'] as const)),
    ...(COLORABLE_BLOCKS.has(type) ? (['textColor', 'highlight'] as const) : []),
    ...(type === 'callout' ? (['calloutColor', 'calloutIcon'] as const) : []),
    ...(hasImages ? (['imageBackground'] as const) : []),
    ...(task ? [] : (['divider'] as const)),
    'duplicate',
    'delete'
  ];
}

export type TransformKind = { id: string; glyph: string; label: string; type: string; level?: number };

export const TRANSFORMS: readonly TransformKind[] = [
  { id: 'paragraph', glyph: '¶', label: 'Paragraphe', type: 'paragraph' },
  ...[1, 2, 3, 4, 5, 6].map((level) => ({ id: `h${level}`, glyph: `H${level}`, label: `Titre ${level}`, type: 'heading', level })),
  { id: 'blockquote', glyph: '❝', label: 'Citation', type: 'blockquote' },
  { id: 'codeBlock', glyph: '</>', label: 'Code', type: 'codeBlock' },
  { id: 'bullet', glyph: '•', label: 'Liste à puces', type: 'bulletItem' },
  { id: 'numbered', glyph: '1.', label: 'Liste ordonnée', type: 'numberedItem' }
];

export const isCurrentTransform = (kind: TransformKind, info: BlockInfo): boolean =>
  kind.type === info.type && (kind.level === undefined || kind.level === info.level);

/** The first text colour, highlight and image background inside the block. */
export function readBlock(node: PmNode): BlockRead {
  let textColor: string | null = null;
  let highlight: string | null = null;
  let hasImages = false;
  let imageBackground: string | null = null;
  node.descendants((child) => {
    for (const mark of child.marks) {
      if (textColor === null && mark.type.name === 'textColor') textColor = safeCssColor(mark.attrs.color);
      if (highlight === null && mark.type.name === 'highlight') highlight = safeCssColor(mark.attrs.color);
    }
    if (child.type.name === 'image') {
      if (!hasImages) imageBackground = safeCssColor(child.attrs.backgroundColor);
      hasImages = true;
    }
    return true;
  });
  return { textColor, highlight, hasImages, imageBackground };
}

/** Positions of the images inside the block at `pos`. */
export function imagePositions(doc: PmNode, pos: number): number[] {
  const node = doc.nodeAt(pos);
  const found: number[] = [];
  node?.descendants((child, offset) => {
    if (child.type.name === 'image') found.push(pos + 1 + offset);
    return true;
  });
  return found;
}

export function setImagesBackground(state: EditorState, pos: number, color: string | null): Transaction | null {
  const images = imagePositions(state.doc, pos);
  if (images.length === 0) return null;
  const tr = state.tr;
  for (const at of images) tr.setNodeMarkup(at, undefined, { ...tr.doc.nodeAt(at)!.attrs, backgroundColor: color });
  return tr;
}

export function duplicateBlock(state: EditorState, pos: number): Transaction | null {
  const node = state.doc.nodeAt(pos);
  return node ? state.tr.insert(pos + node.nodeSize, node.copy(node.content)) : null;
}

/** Deletes the block, or its task list or column when the block is all of it. */
export function deleteBlock(state: EditorState, pos: number): Transaction | null {
  const node = state.doc.nodeAt(pos);
  if (!node) return null;
  const { from, to } = widenRangeToContainers(state.doc, pos, pos + node.nodeSize);
  return state.tr.delete(from, to);
}

/** The block's content range, for marks over its whole text. */
export function contentRange(doc: PmNode, pos: number): { from: number; to: number } | null {
  const node = doc.nodeAt(pos);
  return node && node.content.size > 0 ? { from: pos + 1, to: pos + node.nodeSize - 1 } : null;
}

/** Puts the cursor in the block and turns it into the kind. */
export function transformBlock(editor: Editor, pos: number, kind: TransformKind): boolean {
  const node = editor.state.doc.nodeAt(pos);
  if (!node) return false;
  const inside = Math.min(pos + 1, editor.state.doc.content.size);
  const chain = editor.chain().focus().setTextSelection(TextSelection.near(editor.state.doc.resolve(inside)).from);
  switch (kind.type) {
    case 'paragraph':
      return chain.setParagraph().run();
    case 'heading':
      return chain.toggleHeading({ level: kind.level as 1 | 2 | 3 | 4 | 5 | 6 }).run();
    case 'blockquote':
      return chain.toggleBlockquote().run();
    case 'codeBlock':
      return chain.toggleCodeBlock().run();
    default:
      return chain.setNode(kind.type, { level: 0 }).run();
  }
}
