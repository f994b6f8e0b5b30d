import { afterEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import * as Y from 'yjs';
import type { Editor, JSONContent, PasteRule } from '@tiptap/core';
import { Link as KitLink } from '@tiptap/extension-link';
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

  it('are made when a block put at the end brought its trailing paragraph in the same change', async () => {
    const modules = await firstLoad();
    const editor = open(modules);
    const failed = vi.spyOn(console, 'error');
    type(editor, 'voir https://exemple.fr ');
    editor.view.dispatch(editor.state.tr.insert(editor.state.doc.content.size, editor.schema.nodes.horizontalRule.create()));
    expect(editor.state.doc.childCount).toBe(3);
    await modules.link.loadLinkEditing();
    expect(links(editor)).toEqual([['https://exemple.fr', 'https://exemple.fr']]);
    expect(failed).not.toHaveBeenCalled();
  });
});

describe('a paste of a long HTML body', () => {
  it('links its few addresses, and the address finder reads only the blocks that may hold one', async () => {
    // Every text the kit's address finder is handed, to see what a paste scans.
    const scanned: string[] = [];
    const config = KitLink.config as { addPasteRules?: (this: unknown) => PasteRule[] };
    const kitRules = config.addPasteRules!;
    config.addPasteRules = function () {
      return kitRules.call(this).map((rule) => {
        const find = rule.find as (text: string, event?: ClipboardEvent | null) => unknown;
        rule.find = ((text: string, event?: ClipboardEvent | null) => (scanned.push(text), find(text, event))) as PasteRule['find'];
        return rule;
      });
    };
    onTestFinished(() => {
      config.addPasteRules = kitRules;
    });
    const modules = await firstLoad();
    await modules.link.loadLinkEditing();
    const editor = open(modules);
    const blocks = Array.from({ length: 2000 }, (_, i) => `<p>Paragraphe ${i} : une phrase de prose, sans adresse. Puis une autre, <b>en gras</b>.</p>`);
    blocks[10] = '<p>Voir https://exemple.fr/a pour la suite.</p>';
    blocks[1000] = '<h2>Écrire à mailto:camille@exemple.fr demain</h2>';
    blocks[1999] = '<ul><li><p>Le site http://exemple.org/b aussi.</p></li></ul>';
    editor.view.pasteHTML(`<meta charset="utf-8">${blocks.join('')}`);
    expect(editor.state.doc.childCount).toBeGreaterThanOrEqual(2000);
    expect(links(editor)).toEqual([
      ['https://exemple.fr/a', 'https://exemple.fr/a'],
      ['mailto:camille@exemple.fr', 'mailto:camille@exemple.fr'],
      ['http://exemple.org/b', 'http://exemple.org/b']
    ]);
    expect(scanned).toEqual(['Voir https://exemple.fr/a pour la suite.', 'Écrire à mailto:camille@exemple.fr demain', 'Le site http://exemple.org/b aussi.']);
  });
});
