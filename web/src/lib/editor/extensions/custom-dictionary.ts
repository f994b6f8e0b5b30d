// The user's own words, kept out of the web view's spell checker: every
// occurrence of a dictionary word carries spellcheck="false". Only the
// textblocks a transaction touched are searched again; a change of the
// dictionary itself rebuilds everything.

import { Extension } from '@tiptap/core';
import type { Node as PmNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import { dictionaryWordCount, findWordRanges, isDictionaryWord, onDictionaryChange } from '$lib/api/dictionary';

export const customDictionaryKey = new PluginKey<DecorationSet>('customDictionary');

/** Stands for every inline leaf, so offsets in the text are offsets in the block. */
const OBJECT_REPLACEMENT = '\ufffc';
const WORD_ATTRS = { class: 'dictionary-word', spellcheck: 'false' };

/** The decorations of one textblock whose content starts at `start`. */
function blockDecorations(block: PmNode, start: number, into: Decoration[]): void {
  const text = block.textBetween(0, block.content.size, undefined, OBJECT_REPLACEMENT);
  for (const range of findWordRanges(text)) {
    if (isDictionaryWord(text.slice(range.start, range.end))) into.push(Decoration.inline(start + range.start, start + range.end, WORD_ATTRS));
  }
}

/** Every dictionary word of the document, decorated. */
export function dictionaryDecorations(doc: PmNode): DecorationSet {
  if (dictionaryWordCount() === 0) return DecorationSet.empty;
  const found: Decoration[] = [];
  doc.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    blockDecorations(node, pos + 1, found);
    return false;
  });
  return DecorationSet.create(doc, found);
}

/** The ranges of the new document that the transaction's steps wrote, merged and sorted. */
function touchedRanges(tr: Transaction): [number, number][] {
  const ranges: [number, number][] = [];
  const maps = tr.mapping.maps;
  for (let i = 0; i < maps.length; i += 1) {
    maps[i].forEach((_oldStart, _oldEnd, newStart, newEnd) => {
      let from = newStart;
      let to = newEnd;
      for (let j = i + 1; j < maps.length; j += 1) {
        from = maps[j].map(from, -1);
        to = maps[j].map(to, 1);
      }
      ranges.push([from, to]);
    });
  }
  ranges.sort((a, b) => a[0] - b[0]);
  const merged: [number, number][] = [];
  for (const range of ranges) {
    const last = merged[merged.length - 1];
    if (last && range[0] <= last[1]) last[1] = Math.max(last[1], range[1]);
    else merged.push(range);
  }
  return merged;
}

/**
 * The set after a document change: mapped, then the textblocks around each
 * written range searched again. Equals `dictionaryDecorations(tr.doc)`.
 */
export function updateDictionaryDecorations(set: DecorationSet, tr: Transaction): DecorationSet {
  const doc = tr.doc;
  if (dictionaryWordCount() === 0) return DecorationSet.empty;
  let next = set.map(tr.mapping, doc);
  const size = doc.content.size;
  const seen = new Set<number>();
  const stale: Decoration[] = [];
  const fresh: Decoration[] = [];
  for (const [from, to] of touchedRanges(tr)) {
    // One position either side: a deletion leaves an empty range between two
    // blocks' contents, and a join or split changes the blocks on both sides.
    doc.nodesBetween(Math.max(0, from - 1), Math.min(size, to + 1), (node, pos) => {
      if (!node.isTextblock) return true;
      if (seen.has(pos)) return false;
      seen.add(pos);
      stale.push(...next.find(pos + 1, pos + node.nodeSize - 1));
      blockDecorations(node, pos + 1, fresh);
      return false;
    });
  }
  if (stale.length > 0) next = next.remove(stale);
  return fresh.length > 0 ? next.add(doc, fresh) : next;
}

export const CustomDictionary = Extension.create({
  name: 'customDictionary',
  addProseMirrorPlugins() {
    return [
      new Plugin<DecorationSet>({
        key: customDictionaryKey,
        state: {
          init: (_config, state) => dictionaryDecorations(state.doc),
          apply: (tr, set) => {
            if (tr.getMeta(customDictionaryKey) === 'refresh') return dictionaryDecorations(tr.doc);
            return tr.docChanged ? updateDictionaryDecorations(set, tr) : set;
          }
        },
        props: {
          decorations: (state) => customDictionaryKey.getState(state)
        },
        view: (view) => {
          let destroyed = false;
          const stop = onDictionaryChange(() => {
            if (destroyed || view.isDestroyed) return;
            view.dispatch(view.state.tr.setMeta(customDictionaryKey, 'refresh').setMeta('addToHistory', false));
          });
          return {
            destroy: () => {
              destroyed = true;
              stop();
            }
          };
        }
      })
    ];
  }
});
