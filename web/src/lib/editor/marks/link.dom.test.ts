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
/** An editor built once the links' editing part has arrived. */
async function openAfterArrival(): Promise<Editor> {
  const modules = await firstLoad();
  await modules.link.loadLinkEditing();
  return open(modules);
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

/** A paste as the browser hands it to the editor: a paste event with the clipboard's texts. */
function pasteEvent(editor: Editor, data: { text: string; html?: string }) {
  const event = new Event('paste', { bubbles: true, cancelable: true });
  const kinds: Record<string, string> = { 'text/plain': data.text, 'text/html': data.html ?? '' };
  Object.defineProperty(event, 'clipboardData', { value: { getData: (kind: string) => kinds[kind] ?? '', types: Object.keys(kinds) } });
  editor.view.dom.dispatchEvent(event);
}
const selectWord = (editor: Editor) => editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 4, 7)));

describe('what an editor built before the editing part arrived does, as one built after it', () => {
  it.each([
    ['two words over a selection', 'deux mots', true, false],
    ['an address after a word, over a selection', 'voir exemple.fr', true, false],
    ['an address before a word, over a selection', 'exemple.fr voir', true, false],
    ['a word with no dot, colon or at sign, over a selection', 'mots', true, false],
    ['an address at the cursor', 'https://exemple.fr', false, false],
    ['an address over a selection', 'https://exemple.fr', true, true],
    ['a dotted word that is no address, over a selection', 'autre.chose', true, true],
    ['an address and a comma, over a selection', 'https://exemple.fr,', true, true]
  ])('pastes %s at once unless it may make a link of the selection', async (_label, pasted, overSelection, heldBack) => {
    const modules = await firstLoad();
    const early = open(modules);
    type(early, 'un mot ici');
    if (overSelection) selectWord(early);
    const before = early.state.doc.textContent;
    early.view.pasteText(pasted);
    const atOnce = early.state.doc.textContent;
    await modules.link.loadLinkEditing();
    expect(modules.link.linkEditingReady()).toBe(true);
    const late = open(modules);
    type(late, 'un mot ici');
    if (overSelection) selectWord(late);
    late.view.pasteText(pasted);
    expect(atOnce).toBe(heldBack ? before : late.state.doc.textContent);
    expect(early.getJSON()).toEqual(late.getJSON());
  });

  it.each([
    ['a word of a web page over a bold word: it takes no bold', '<span>autre.chose</span>', 'setBold'],
    ['a bold word over an italic word: it stays bold', '<b>autre.chose</b>', 'setItalic'],
    ['a bold word and a plain one over a bold word', '<b>autre.</b>chose', 'setBold'],
    ['a paragraph closed at its start over a bold word', '<p data-pm-slice="0 1 []">autre.chose</p>', 'setBold']
  ] as const)('pastes, once the editing part is there, %s', async (_label, html, mark) => {
    const modules = await firstLoad();
    const marked = () => {
      const editor = open(modules);
      type(editor, 'un mot ici');
      selectWord(editor);
      editor.commands[mark]();
      return editor;
    };
    const early = marked();
    early.view.pasteHTML(html);
    await modules.link.loadLinkEditing();
    const late = marked();
    late.view.pasteHTML(html);
    expect(early.getJSON()).toEqual(late.getJSON());
  });

  const copied = (text: string) => ({ text, html: `<p data-pm-slice="1 1 []">${text}</p>` });
  it.each([
    ['a plain text: its address is linked', { text: 'voir https://exemple.fr' }, '', [['https://exemple.fr', 'https://exemple.fr']]],
    ['a text copied from an editor: it keeps its marks', copied('voir https://exemple.fr'), '', []],
    ['a text copied from an editor, then an address typed after it', copied('voir'), ' https://exemple.fr ', [['https://exemple.fr', 'https://exemple.fr']]]
  ])('pastes %s', async (_label, clipboard, typed, expected) => {
    const modules = await firstLoad();
    const early = open(modules);
    pasteEvent(early, clipboard);
    expect(early.state.doc.textContent).toBe(clipboard.text);
    type(early, typed);
    await modules.link.loadLinkEditing();
    const late = open(modules);
    pasteEvent(late, clipboard);
    type(late, typed);
    expect(links(late)).toEqual(expected);
    expect(early.getJSON()).toEqual(late.getJSON());
  });

  /** A drop as the browser hands it to the editor: a text dragged from another program, let go at `pos`. */
  function dropText(editor: Editor, text: string, pos: number) {
    vi.spyOn(editor.view, 'posAtCoords').mockReturnValue({ pos, inside: -1, affinity: 0 });
    const event = new Event('drop', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'dataTransfer', { value: { getData: (kind: string) => (kind === 'text/plain' ? text : ''), types: ['text/plain'] } });
    editor.view.dom.dispatchEvent(event);
  }
  it('puts a dropped text in at once, its address linked once the editing part is there', async () => {
    const modules = await firstLoad();
    const early = open(modules);
    type(early, 'un mot ici');
    dropText(early, 'voir https://exemple.fr', 4);
    expect(early.state.doc.textContent).toBe('un voir https://exemple.frmot ici');
    await modules.link.loadLinkEditing();
    const late = open(modules);
    type(late, 'un mot ici');
    dropText(late, 'voir https://exemple.fr', 4);
    expect(links(late)).toEqual([['https://exemple.fr', 'https://exemple.fr']]);
    expect(early.getJSON()).toEqual(late.getJSON());
  });

  it('leaves unlinked an address moved by a drag inside its editor, as the kit does: a move is no paste', async () => {
    const editor = await openAfterArrival();
    editor.commands.setContent('<p>voir https://exemple.fr puis</p><p></p>');
    const address = TextSelection.create(editor.state.doc, 6, 24);
    editor.view.dispatch(editor.state.tr.setSelection(address));
    editor.view.dom.dispatchEvent(new Event('dragstart', { bubbles: true }));
    editor.view.dragging = { slice: address.content(), move: true };
    dropText(editor, 'https://exemple.fr', editor.state.doc.content.size - 1);
    expect(editor.state.doc.textContent).toBe('voir  puishttps://exemple.fr');
    expect(links(editor)).toEqual([]);
  });

  it('fetches the editing part when first focused', async () => {
    const modules = await firstLoad();
    const fetchPart = vi.fn(() => import('./link-editing'));
    modules.link.setLinkEditingLoader(fetchPart);
    const editor = open(modules);
    expect(fetchPart).not.toHaveBeenCalled();
    editor.view.dom.dispatchEvent(new FocusEvent('focus'));
    expect(fetchPart).toHaveBeenCalledTimes(1);
    await modules.link.loadLinkEditing();
    editor.view.dom.dispatchEvent(new FocusEvent('focus'));
    expect(fetchPart).toHaveBeenCalledTimes(1);
  });

  it('fetches nothing once another module brought the editing part', async () => {
    const modules = await firstLoad();
    await import('./link-editing');
    const fetchPart = vi.fn(() => import('./link-editing'));
    modules.link.setLinkEditingLoader(fetchPart);
    await modules.link.loadLinkEditing();
    expect(fetchPart).not.toHaveBeenCalled();
  });

  it('lets the editor hear a focus', async () => {
    const modules = await firstLoad();
    const editor = open(modules);
    const heard = vi.fn();
    editor.on('focus', heard);
    editor.view.dom.dispatchEvent(new FocusEvent('focus'));
    expect(heard).toHaveBeenCalledTimes(1);
    // The fetch the focus began ends here, not in the next test's first load.
    await modules.link.loadLinkEditing();
  });

  it('lets an address pasted over a selection go once its editor is closed', async () => {
    const modules = await firstLoad();
    const editor = open(modules);
    const failed = vi.spyOn(console, 'error');
    type(editor, 'un mot ici');
    selectWord(editor);
    editor.view.pasteText('https://exemple.fr');
    editors.splice(editors.indexOf(editor), 1);
    editor.destroy();
    await modules.link.loadLinkEditing();
    expect(failed).not.toHaveBeenCalled();
  });

  it.each([
    ['built before the editing part arrived', false],
    ['built after it', true]
  ])('leaves no listener of drags behind once closed, %s', async (_label, after) => {
    const modules = await firstLoad();
    if (after) await modules.link.loadLinkEditing();
    const added = vi.spyOn(window, 'addEventListener');
    const removed = vi.spyOn(window, 'removeEventListener');
    const editor = open(modules);
    await modules.link.loadLinkEditing();
    editors.splice(editors.indexOf(editor), 1);
    editor.destroy();
    const drags = (spy: typeof added) => spy.mock.calls.filter(([kind]) => kind === 'dragstart' || kind === 'dragend').map(([kind, listener]) => [kind, listener]);
    expect(drags(added).length).toBeGreaterThan(0);
    expect(drags(removed)).toEqual(expect.arrayContaining(drags(added)));
  });
});

describe('the links an editor makes and draws', () => {
  it.each([
    ['an address with a scheme', 'https://exemple.fr', 'https://exemple.fr'],
    ['an address with a scheme, a user and a numbered host', 'https://camille@192.168.0.1/a', 'https://camille@192.168.0.1/a'],
    ['a mail address', 'mailto:camille@exemple.fr', 'mailto:camille@exemple.fr'],
    ['a mail address at a host whose name starts with numbers', 'mailto:camille@1.2.3.4.exemple.fr', 'mailto:camille@1.2.3.4.exemple.fr'],
    ['a mail address without a host', 'mailto:camille', 'mailto:camille'],
    ['a mail address at a numbered host: no link', 'mailto:camille@192.168.0.1', null],
    ['a mail address at a host without a dot: no link', 'mailto:camille@intranet', null],
    ['a mail address at a host whose name ends with numbers', 'mailto:camille@serveur1.2.3.4', 'mailto:camille@serveur1.2.3.4'],
    ['a mail address at a host without a dot, a web address in its query: no link', 'mailto:camille@intranet?body=http://x', null],
    ['a host without a scheme: no link', 'exemple.fr', null],
    ['a markdown file name: no link', 'notes.md', null]
  ])('typed, links %s', async (_label, word, href) => {
    const modules = await firstLoad();
    await modules.link.loadLinkEditing();
    const editor = open(modules);
    type(editor, `voir ${word} `);
    expect(links(editor)).toEqual(href === null ? [] : [[word, href]]);
  });

  it('pasted, links the addresses with a scheme and no file name', async () => {
    const editor = await openAfterArrival();
    editor.view.pasteText('voir notes.md, docs/Projet.md et https://exemple.fr');
    expect(links(editor)).toEqual([['https://exemple.fr', 'https://exemple.fr']]);
  });

  it.each([
    ['a host without a scheme makes a web link of the selection', 'exemple.fr', [['mot', 'http://exemple.fr']]],
    ['a host without a dot: no link', 'localhost/a:b', []],
    ['a markdown file name: no link', 'notes.md', []],
    ['a markdown file name in a folder: no link', 'docs/Projet.md', []],
    ['a markdown file at a web address keeps its link', 'https://exemple.fr/notes.md', [['mot', 'https://exemple.fr/notes.md']]]
  ])('pasted over a selection, %s', async (_label, pasted, expected) => {
    const editor = await openAfterArrival();
    type(editor, 'un mot ici');
    selectWord(editor);
    editor.view.pasteText(pasted);
    expect(links(editor)).toEqual(expected);
  });

  it('leaves a markdown link in a paste as text: only its address is linked', async () => {
    const editor = await openAfterArrival();
    editor.view.pasteText('voir [la doc](https://exemple.fr/doc)');
    expect(editor.state.doc.textContent).toBe('voir [la doc](https://exemple.fr/doc)');
  });

  it.each([
    ['a link keeps its address', '<p>voir <a href="https://exemple.fr/doc">la doc</a></p>', [['la doc', 'https://exemple.fr/doc']]],
    ['a link to a page keeps its address', '<p>voir <a href="docs/Projet.md">le projet</a></p>', [['le projet', 'docs/Projet.md']]],
    ['a link with a refused address is text', '<p>voir <a href="javascript:alert(1)">ceci</a></p>', []]
  ])('reads an HTML paste: %s', async (_label, html, expected) => {
    const editor = await openAfterArrival();
    editor.view.pasteHTML(html);
    expect(links(editor)).toEqual(expected);
  });

  it('draws a link opening apart, and a refused address as an anchor that opens nothing', async () => {
    const modules = await firstLoad();
    const editor = open(modules);
    const link = (href: string) => ({ type: 'text', text: href, marks: [{ type: 'link', attrs: { href } }] });
    editor.commands.setContent({ type: 'doc', content: [{ type: 'paragraph', content: [link('https://exemple.fr'), { type: 'text', text: ' et ' }, link('javascript:alert(1)')] }] });
    const [shown, refused] = editor.view.dom.querySelectorAll('a');
    expect([shown.getAttribute('href'), shown.getAttribute('target'), shown.getAttribute('rel')]).toEqual(['https://exemple.fr/', '_blank', 'noopener noreferrer nofollow']);
    expect([refused.hasAttribute('href'), refused.hasAttribute('data-refused-link'), refused.getAttribute('rel')]).toEqual([false, true, 'noopener noreferrer nofollow']);
  });

  it('ends a link at Enter: what is typed on the next line is no part of it', async () => {
    const modules = await firstLoad();
    await modules.link.loadLinkEditing();
    const editor = open(modules);
    type(editor, 'voir https://exemple.fr');
    editor.commands.setLink({ href: 'https://exemple.fr' });
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 6, editor.state.doc.content.size - 1)));
    editor.commands.setLink({ href: 'https://exemple.fr' });
    editor.commands.setTextSelection(editor.state.doc.content.size - 1);
    editor.view.dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    type(editor, 'suite');
    expect(editor.state.doc.childCount).toBe(2);
    expect(links(editor)).toEqual([['https://exemple.fr', 'https://exemple.fr']]);
  });
});

describe('the link commands', () => {
  // The address at 6-24, the space after it at 24-25; a link over `linked` is set first.
  const text = 'voir https://exemple.fr ';
  it.each<[string, [number, number] | null, [number, number], (editor: Editor) => boolean, boolean, [string, string][]]>([
    ['setLink over the space after an address left as text: that space only', null, [24, 25], (e) => e.commands.setLink({ href: 'https://autre.fr' }), true, [[' ', 'https://autre.fr']]],
    ['unsetLink over a link ending with a space: it stays text', [6, 25], [6, 25], (e) => e.commands.unsetLink(), true, []],
    ['unsetLink at a cursor inside a link: the whole link', [6, 24], [10, 10], (e) => e.commands.unsetLink(), true, []],
    ['toggleLink with a refused address: nothing', null, [6, 24], (e) => e.commands.toggleLink({ href: 'javascript:alert(1)' }), false, []],
    ['toggleLink with an address over a word', null, [1, 5], (e) => e.commands.toggleLink({ href: 'https://autre.fr' }), true, [['voir', 'https://autre.fr']]],
    ['toggleLink at a cursor inside a link: the whole link off', [6, 24], [10, 10], (e) => e.commands.toggleLink(), true, []],
    ['toggleLink over a link ending with a space: it stays text', [6, 25], [6, 25], (e) => e.commands.toggleLink(), true, []]
  ])('%s', async (_label, linked, [from, to], command, done, expected) => {
    const editor = await openAfterArrival();
    editor.view.dispatch(editor.state.tr.insertText(text).setMeta('preventAutolink', true));
    if (linked) {
      editor.commands.setTextSelection({ from: linked[0], to: linked[1] });
      editor.commands.setLink({ href: 'https://exemple.fr' });
    }
    editor.commands.setTextSelection({ from, to });
    expect(command(editor)).toBe(done);
    expect(links(editor)).toEqual(expected);
  });
});

describe('a click on a link', () => {
  it('neither opens its address nor selects it: the click rule of the editor screen decides', async () => {
    const editor = await openAfterArrival();
    const link = { type: 'text', text: 'exemple', marks: [{ type: 'link', attrs: { href: 'https://exemple.fr' } }] };
    editor.commands.setContent({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'voir ' }, link] }] });
    editor.commands.setTextSelection(9);
    const opened = vi.spyOn(window, 'open').mockReturnValue(null);
    // A click on the anchor as the editor is handed it (no layout here to find its place).
    const click = new MouseEvent('click', { button: 0 });
    Object.defineProperty(click, 'target', { value: editor.view.dom.querySelector('a') });
    expect(editor.view.someProp('handleClick', (handle) => handle(editor.view, 9, click))).toBeFalsy();
    expect(opened).not.toHaveBeenCalled();
    expect([editor.state.selection.from, editor.state.selection.to]).toEqual([9, 9]);
  });
});

describe('the right arrow at the end of a link', () => {
  it('without it, what is typed at the end goes on with the link', async () => {
    const editor = await openAfterArrival();
    type(editor, 'voir https://exemple.fr ');
    editor.commands.setTextSelection(editor.state.doc.content.size - 2);
    type(editor, '/a');
    expect(links(editor)).toEqual([['https://exemple.fr/a', 'https://exemple.fr']]);
  });

  it('leaves it: what is typed next is no part of it', async () => {
    const modules = await firstLoad();
    await modules.link.loadLinkEditing();
    const editor = open(modules);
    type(editor, 'voir exemple');
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 6, 13)));
    editor.commands.setLink({ href: 'https://exemple.fr' });
    editor.commands.setTextSelection(13);
    editor.view.dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true, cancelable: true }));
    type(editor, 'suite');
    expect([editor.state.doc.textContent, links(editor)]).toEqual(['voir exemple suite', [['exemple', 'https://exemple.fr']]]);
  });
});
