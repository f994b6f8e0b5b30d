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

/** The words of a document's text as `editor.getText()` gives it. */
export function documentWordCount(doc: PmNode): number {
  const schema = doc.type.schema;
  let textSerializers = serializersBySchema.get(schema);
  if (!textSerializers) serializersBySchema.set(schema, (textSerializers = getTextSerializersFromSchema(schema)));
  let total = 0;
  doc.forEach((block, offset) => {
    let count = countedBlocks.get(block);
    if (count === undefined) {
      count = countWords(getTextBetween(doc, { from: offset, to: offset + block.nodeSize }, { textSerializers }));
      countedBlocks.set(block, count);
    }
    total += count;
  });
  return total;
}

/** The words of an editor's text. */
export function editorWordCount(editor: Editor): number {
  const doc = editor.state.doc;
  let count = countedDocuments.get(doc);
  if (count === undefined) {
    count = documentWordCount(doc);
    countedDocuments.set(doc, count);
  }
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
