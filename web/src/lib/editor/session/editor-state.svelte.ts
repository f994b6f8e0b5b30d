// Which editor is the active one, page-wide, and how many words it holds:
// the word-count pill, the side panel and history restoration read it.
import type { Editor } from '@tiptap/core';

/** Words of a text: pieces between runs of white space, 0 for a blank text. */
export function countWords(text: string): number {
  const trimmed = text.trim();
  return trimmed === '' ? 0 : trimmed.split(/\s+/).length;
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
        if (counted && !counted.isDestroyed) target.setWordCount(countWords(counted.getText()));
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
