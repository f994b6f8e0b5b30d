// Web addresses typed or pasted into board text become links once the user has
// left the word: the ranges that local edits touched are remembered, and an
// address in them is linked as soon as the caret is no longer in its word.
// Changes that arrive through the shared document (peers, undo) are never
// linked here: the peer who typed them decides for their own text.

import { Extension, getChangedRanges } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import { ySyncPluginKey } from '@tiptap/y-tiptap';
import { findLinksInText } from '$lib/editor/blocks/links';

export type PendingRange = { from: number; to: number };
export type UrlWordsState = { ranges: PendingRange[] };

export const syncedChangesWithoutAutolinkKey = new PluginKey('whiteboardSyncedChangesWithoutAutolink');
export const urlWordsLinkedKey = new PluginKey<UrlWordsState>('whiteboardUrlWordsLinked');

const fromSharedDocument = (tr: Transaction): boolean => !!tr.getMeta(ySyncPluginKey);

export const WhiteboardSyncedChangesWithoutAutolink = Extension.create({
  name: 'whiteboardSyncedChangesWithoutAutolink',
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: syncedChangesWithoutAutolinkKey,
        filterTransaction(tr) {
          if (fromSharedDocument(tr)) tr.setMeta('preventAutolink', true);
          return true;
        }
      })
    ];
  }
});

function nextState(tr: Transaction, value: UrlWordsState): UrlWordsState {
  const replaced = tr.getMeta(urlWordsLinkedKey) as UrlWordsState | undefined;
  if (replaced) return replaced;
  const ranges: PendingRange[] = [];
  for (const range of value.ranges) {
    const from = tr.mapping.map(range.from, -1);
    const to = tr.mapping.map(range.to, 1);
    if (from <= to) ranges.push({ from, to });
  }
  if (tr.docChanged && !fromSharedDocument(tr) && tr.getMeta('preventAutolink') !== true) {
    for (const change of getChangedRanges(tr)) ranges.push({ from: change.newRange.from, to: change.newRange.to });
  }
  return ranges.length === 0 && value.ranges.length === 0 ? value : { ranges };
}

/** A block's plain text with one character per document position (hard breaks as line breaks). */
const blockText = (block: PmNode): string =>
  block.textBetween(0, block.content.size, undefined, (leaf) => (leaf.type.name === 'hardBreak' ? '\n' : '\ufffc'));

const isSpace = (char: string): boolean => /\s/.test(char);

function linkAddresses(state: EditorState): Transaction | null {
  const pending = urlWordsLinkedKey.getState(state)?.ranges ?? [];
  const linkType = state.schema.marks.link;
  if (pending.length === 0 || !linkType) return null;
  const tr = state.tr;
  const size = state.doc.content.size;
  const head = state.selection.head;
  const kept: PendingRange[] = [];
  let added = false;
  for (const range of pending) {
    let keep = false;
    const from = Math.max(0, Math.min(range.from, size));
    const to = Math.max(from, Math.min(range.to, size));
    state.doc.nodesBetween(from, to, (node, pos) => {
      if (!node.isTextblock) return true;
      const text = blockText(node);
      const start = pos + 1;
      for (const found of findLinksInText(text)) {
        const addressFrom = start + found.start;
        const addressTo = start + found.end;
        // Only addresses the local edit overlaps: typing next to a peer's address leaves it alone.
        if (addressTo <= from || addressFrom >= to) continue;
        let wordStart = found.start;
        let wordEnd = found.end;
        while (wordStart > 0 && !isSpace(text[wordStart - 1])) wordStart--;
        while (wordEnd < text.length && !isSpace(text[wordEnd])) wordEnd++;
        if (head >= start + wordStart && head <= start + wordEnd) {
          keep = true;
          continue;
        }
        if (tr.doc.rangeHasMark(addressFrom, addressTo, linkType)) continue;
        tr.addMark(addressFrom, addressTo, linkType.create({ href: found.href }));
        added = true;
      }
      return false;
    });
    if (keep) kept.push(range);
  }
  if (!added && kept.length === pending.length) return null;
  return tr.setMeta(urlWordsLinkedKey, { ranges: kept }).setMeta('addToHistory', true);
}

export const WhiteboardUrlWordsLinked = Extension.create({
  name: 'whiteboardUrlWordsLinked',
  addProseMirrorPlugins() {
    return [
      new Plugin<UrlWordsState>({
        key: urlWordsLinkedKey,
        state: {
          init: () => ({ ranges: [] }),
          apply: (tr, value) => nextState(tr, value)
        },
        appendTransaction: (_transactions, _old, state) => linkAddresses(state)
      })
    ];
  }
});
