// A title is one line: line breaks typed or pasted, with the spaces around
// them, become one space.

const LINE_BREAK = /\s*[\r\n]\s*/g;

export function singleLineTitle(text: string): string {
  return text.replace(LINE_BREAK, ' ');
}

/** Where a caret at `caret` in `text` lands once the text is made one line. */
export function singleLineCaret(text: string, caret: number): number {
  return singleLineTitle(text.slice(0, caret)).length;
}
