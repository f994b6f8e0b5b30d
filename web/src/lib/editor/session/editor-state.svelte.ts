// Which editor is the active one, page-wide, and how many words it holds:
// the word-count pill, the side panel and history restoration read it.
import { getTextBetween, getTextSerializersFromSchema, type Editor } from '@tiptap/core';
import type { Node as PmNode, Schema } from '@tiptap/pm/model';

/** Whether a UTF-16 code unit is white space as a regular expression's `\s` means it. */
function isSpace(code: number): boolean {
  if (code <= 32) return code === 32 || (code >= 9 && code <= 13);
  if (code < 0xa0) return false;
  return (
    code === 0xa0 || code === 0x1680 || (code >= 0x2000 && code <= 0x200a) || code === 0x2028 || code === 0x2029 ||
    code === 0x202f || code === 0x205f || code === 0x3000 || code === 0xfeff
  );
}

/** Words of a text: pieces between runs of white space, 0 for a blank text. */
export function countWords(text: string): number {
  // One pass over the characters: splitting a long page's text built an array of every word.
  let count = 0;
  let inWord = false;
  for (let i = 0; i < text.length; i++) {
    const space = isSpace(text.charCodeAt(i));
    if (!space && !inWord) count += 1;
    inWord = !space;
  }
  return count;
}

// A document's count, kept while that document is the editor's: showing a
// kept sheet again does not walk its whole text when nothing changed.
const countedDocuments = new WeakMap<object, number>();
// Each top-level block's count, kept with the block: an edit makes new nodes
// only along its path, so a keystroke in a long page counts the one block it
// changed and adds up the others' kept counts. Blocks are separated by white
// space in the editor's text, so no word runs across two of them.
const countedBlocks = new WeakMap<PmNode, number>();
const serializersBySchema = new WeakMap<Schema, ReturnType<typeof getTextSerializersFromSchema>>();

/** A top-level block's words, counted once and kept with the block. */
function blockWordCount(doc: PmNode, block: PmNode, offset: number, textSerializers: ReturnType<typeof getTextSerializersFromSchema>): number {
  let count = countedBlocks.get(block);
  if (count === undefined) {
    count = countWords(getTextBetween(doc, { from: offset, to: offset + block.nodeSize }, { textSerializers }));
    countedBlocks.set(block, count);
  }
  return count;
}

function serializersOf(doc: PmNode): ReturnType<typeof getTextSerializersFromSchema> {
  const schema = doc.type.schema;
  let textSerializers = serializersBySchema.get(schema);
  if (!textSerializers) serializersBySchema.set(schema, (textSerializers = getTextSerializersFromSchema(schema)));
  return textSerializers;
}

/** The words of a document's text as `editor.getText()` gives it. */
export function documentWordCount(doc: PmNode): number {
  const textSerializers = serializersOf(doc);
  let total = 0;
  doc.forEach((block, offset) => (total += blockWordCount(doc, block, offset, textSerializers)));
  return total;
}

/**
 * The words of `doc` from those of `previous`, counted `count`: the blocks
 * both share at their start and at their end are the same nodes, and only
 * the blocks between them are counted again, so a keystroke in a long page
 * no longer looks up every block's kept count.
 */
function wordCountSince(previous: PmNode, count: number, doc: PmNode): number {
  const [before, after] = [previous.content, doc.content];
  const shortest = Math.min(before.childCount, after.childCount);
  let start = 0;
  while (start < shortest && before.child(start) === after.child(start)) start++;
  let end = 0;
  while (end < shortest - start && before.child(before.childCount - 1 - end) === after.child(after.childCount - 1 - end)) end++;
  const textSerializers = serializersOf(doc);
  const changed = (of: PmNode, sign: number) => {
    // The offset of the first changed block, summed only when a block has no kept count yet.
    let offset = -1;
    for (let i = start; i < of.childCount - end; i++) {
      const block = of.child(i);
      let blockCount = countedBlocks.get(block);
      if (blockCount === undefined) {
        if (offset < 0) {
          offset = 0;
          for (let j = 0; j < i; j++) offset += of.child(j).nodeSize;
        }
        blockCount = blockWordCount(of, block, offset, textSerializers);
      }
      count += sign * blockCount;
      if (offset >= 0) offset += block.nodeSize;
    }
  };
  changed(previous, -1);
  changed(doc, 1);
  return count;
}

// The last document counted for each editor, the start of its next count.
const lastCounted = new WeakMap<Editor, PmNode>();

/** The words of an editor's text. */
export function editorWordCount(editor: Editor): number {
  const doc = editor.state.doc;
  let count = countedDocuments.get(doc);
  if (count === undefined) {
    const previous = lastCounted.get(editor);
    const previousCount = previous && countedDocuments.get(previous);
    count = previous && previousCount !== undefined && previous.type.schema === doc.type.schema ? wordCountSince(previous, previousCount, doc) : documentWordCount(doc);
    countedDocuments.set(doc, count);
  }
  lastCounted.set(editor, doc);
  return count;
}

function createEditorState() {
  let wordCount = $state(0);
  let liveEditor = $state.raw<Editor | null>(null);
  // Read once by callers acting on the editor, so not reactive.
  let editor: Editor | null = null;
  return {
    get wordCount() {
      return wordCount;
    },
    setWordCount(count: number) {
      wordCount = count;
    },
    get editor() {
      return editor;
    },
    setEditor(next: Editor | null) {
      editor = next;
    },
    get liveEditor() {
      return liveEditor;
    },
    setLiveEditor(next: Editor | null) {
      liveEditor = next;
    }
  };
}

export type EditorState = ReturnType<typeof createEditorState>;

export const editorState: EditorState = createEditorState();

type FrameScheduler = { request(callback: () => void): number; cancel(handle: number): void };
const animationFrames: FrameScheduler = {
  request: (callback) => requestAnimationFrame(callback),
  cancel: (handle) => cancelAnimationFrame(handle)
};

/**
 * Counts an editor's words at most once per animation frame: a keystroke in
 * a long page would otherwise walk the whole text each time. `schedule`
 * keeps the last editor asked for; `cancel` drops a pending count.
 */
export function createWordCounter(target: Pick<EditorState, 'setWordCount'> = editorState, frames: FrameScheduler = animationFrames) {
  let pending: number | null = null;
  let next: Editor | null = null;
  return {
    schedule(editor: Editor): void {
      next = editor;
      if (pending !== null) return;
      pending = frames.request(() => {
        pending = null;
        const counted = next;
        next = null;
        if (counted && !counted.isDestroyed) target.setWordCount(editorWordCount(counted));
      });
    },
    cancel(): void {
      if (pending !== null) frames.cancel(pending);
      pending = null;
      next = null;
    }
  };
}

export type WordCounter = ReturnType<typeof createWordCounter>;
