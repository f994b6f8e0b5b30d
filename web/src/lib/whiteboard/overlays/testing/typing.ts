// Typing into an editor as a user would, through its input handlers (input rules, plugins).

import type { Editor } from '@tiptap/core';

export function typeText(editor: Editor, text: string): void {
  for (const char of text) {
    const { from, to } = editor.state.selection;
    const handled = editor.view.someProp('handleTextInput', (f) => f(editor.view, from, to, char, () => editor.state.tr.insertText(char, from, to)));
    if (!handled) editor.view.dispatch(editor.state.tr.insertText(char, from, to));
  }
}

/** Each linked text run as "text→address". */
export function linkedRuns(editor: Editor): string[] {
  const found: string[] = [];
  editor.state.doc.descendants((node) => {
    const mark = node.marks.find((m) => m.type.name === 'link');
    if (node.isText && mark) found.push(`${node.text}→${mark.attrs.href}`);
  });
  return found;
}
