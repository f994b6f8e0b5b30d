import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import type { Editor, JSONContent } from '@tiptap/core';
import { TextSelection } from '@tiptap/pm/state';

type Modules = { richText: typeof import('../schema/rich-text'); link: typeof import('./link') };

/** A page's first load: the schema's modules without the links' editing part. */
async function firstLoad(): Promise<Modules> {
  vi.resetModules();
  return { richText: await import('../schema/rich-text'), link: await import('./link') };
}

const editors: Editor[] = [];
afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
});

function open({ richText }: Modules): Editor {
  const { editor } = richText.openRichTextEditor({ element: document.body.appendChild(document.createElement('div')), document: new Y.Doc() });
  editors.push(editor);
  return editor;
}
function type(editor: Editor, text: string) {
  for (const character of text) editor.view.dispatch(editor.state.tr.insertText(character));
}
const links = (editor: Editor) => {
  const found: [string, string][] = [];
  editor.state.doc.descendants((node) => {
    const link = node.marks.find((mark) => mark.type.name === 'link');
    if (node.isText && link) found.push([node.text!, link.attrs.href]);
  });
  return found;
};
/** Types an address (linked at the space), then pastes two (linked by the paste rule: no space follows). */
function typeAndPaste(editor: Editor) {
  type(editor, 'voir https://exemple.fr puis ');
  editor.view.pasteText('https://a.fr et https://b.fr/doc');
}
const linked = [
  ['https://exemple.fr', 'https://exemple.fr'],
  ['https://a.fr', 'https://a.fr'],
  ['https://b.fr/doc', 'https://b.fr/doc']
];

describe('the links made while typing and pasting, before their editing part arrives', () => {
  it('are made once it has, as an editor built after it makes them, and the editor keeps its plugins', async () => {
    const modules = await firstLoad();
    const early = open(modules);
    const plugins = early.state.plugins;
    typeAndPaste(early);
    expect(modules.link.linkEditingReady()).toBe(false);
    expect(links(early)).toEqual([]);
    await modules.link.loadLinkEditing();
    expect(links(early)).toEqual(linked);
    expect(early.state.plugins).toBe(plugins);
    const late = open(modules);
    typeAndPaste(late);
    expect(links(late)).toEqual(linked);
    expect(early.getJSON()).toEqual(late.getJSON() as JSONContent);
  });

  it('an address pasted over a selection makes it a link once the editing part is there', async () => {
    const modules = await firstLoad();
    const editor = open(modules);
    type(editor, 'un mot ici');
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 4, 7)));
    editor.view.pasteText('https://exemple.fr');
    expect(editor.state.doc.textContent).toBe('un mot ici');
    await modules.link.loadLinkEditing();
    expect(editor.state.doc.textContent).toBe('un mot ici');
    expect(links(editor)).toEqual([['mot', 'https://exemple.fr']]);
  });

  it('a text pasted over a selection that is no address is pasted once the editing part is there', async () => {
    const modules = await firstLoad();
    const editor = open(modules);
    type(editor, 'un mot ici');
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 4, 7)));
    editor.view.pasteText('autre.chose');
    await modules.link.loadLinkEditing();
    expect(editor.state.doc.textContent).toBe('un autre.chose ici');
  });
});
