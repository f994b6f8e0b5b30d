import { Editor, type JSONContent } from '@tiptap/core';
import { afterEach, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { RICH_TEXT_ROOT } from '$lib/content/model';
import { openRichTextEditor, richTextExtensions } from '../schema/rich-text';

const editors: Editor[] = [];
const open = (content: JSONContent) => {
  const editor = new Editor({ element: document.createElement('div'), extensions: richTextExtensions(), content });
  editors.push(editor);
  return editor;
};
const inPara = (node: JSONContent): JSONContent => ({ type: 'doc', content: [{ type: 'paragraph', content: [node] }] });
const doc = (...content: JSONContent[]): JSONContent => ({ type: 'doc', content });
const firstNode = (editor: Editor) => editor.getJSON().content?.[0];
afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
});

describe('legacy nodes', () => {
  it('a stored workstreamRef loads as a chip showing the workstream id, with its tooltip', () => {
    const stored = new Y.Doc();
    const paragraph = new Y.XmlElement('paragraph');
    const legacy = new Y.XmlElement('workstreamRef');
    legacy.setAttribute('workstreamId', 'ws-42');
    paragraph.insert(0, [legacy]);
    stored.getXmlFragment(RICH_TEXT_ROOT).insert(0, [paragraph]);
    const element = document.createElement('div');
    const { editor, readOnly } = openRichTextEditor({ document: stored, element });
    editors.push(editor);
    expect(readOnly).toBe(false);
    const chip = element.querySelector('.legacy-node-chip')!;
    expect(chip.textContent).toBe('ws-42');
    expect(chip.getAttribute('title')).toBe('Chantier — contenu non migré (Phase 2)');
    expect(chip.getAttribute('contenteditable')).toBe('false');
  });

  it.each([
    ['workstreamRef', inPara({ type: 'workstreamRef', attrs: { workstreamId: 'ws-1' } }), 'workstreamReference', { workstreamId: 'ws-1' }],
    ['toc', doc({ type: 'toc' }), 'tableOfContents', {}]
  ])("the HTML of a %s chip, pasted, becomes its successor", (_name, content, successor, attrs) => {
    const html = open(content).getHTML();
    const target = open(doc({ type: 'paragraph' }));
    target.commands.setContent(html);
    const found: { name: string; attrs: Record<string, unknown> }[] = [];
    target.state.doc.descendants((node) => {
      if (node.isAtom) found.push({ name: node.type.name, attrs: node.attrs });
    });
    expect(found).toEqual([{ name: successor, attrs: expect.objectContaining(attrs) }]);
  });

  it.each([
    [{ type: 'databaseView', attrs: { dbName: 'Livres', viewType: 'kanban', groupBy: '' } }, '<div data-dbview="Livres" data-viewtype="kanban" class="legacy-node-chip" title="Vue — contenu non migré (Phase 2)" contenteditable="false"><span style="display: none;" aria-hidden="true">Livres</span></div>'],
    [{ type: 'databaseView', attrs: { dbName: 'Livres', viewType: 'table', groupBy: 'Auteur' } }, 'data-groupby="Auteur"'],
    [{ type: 'objectInlineView', attrs: { dbName: 'Livres', slug: 'dune', viewName: '' } }, '<div data-objview="Livres" data-objview-slug="dune" class="legacy-node-chip" title="Fiche — contenu non migré (Phase 2)"><span style="display: none;" aria-hidden="true">Livres::dune</span></div>'],
    [{ type: 'toc' }, '<div data-toc="" class="legacy-node-chip" title="Sommaire — contenu non migré (Phase 2)"><span style="display: none;" aria-hidden="true">sommaire</span></div>']
  ])('writes %j as %s', (node, html) => expect(open(doc(node)).getHTML()).toContain(html));

  it('writes an objectRef chip with its slug, and reads it back', () => {
    const editor = open(inPara({ type: 'objectRef', attrs: { dbName: 'Notes', objectSlug: 'n-1' } }));
    const html = editor.getHTML();
    expect(html).toContain('<span data-objectref="Notes" data-objectslug="n-1" class="legacy-node-chip" title="Référence — contenu non migré (Phase 2)" contenteditable="false">n-1</span>');
    const again = open(doc({ type: 'paragraph' }));
    again.commands.setContent(html);
    expect(again.getJSON().content?.[0].content?.[0]).toEqual({ type: 'objectRef', attrs: { dbName: 'Notes', objectSlug: 'n-1' } });
  });

  it.each([
    ['<span data-objectref="">x</span>', { type: 'objectRef', attrs: { dbName: '', objectSlug: '' } }],
    ['<div data-dbview="Livres"></div>', { type: 'databaseView', attrs: { dbName: 'Livres', viewType: 'table', groupBy: '' } }],
    ['<div data-objview="Livres" data-objview-slug="dune" data-objview-view="Grille"></div>', { type: 'objectInlineView', attrs: { dbName: 'Livres', slug: 'dune', viewName: 'Grille' } }]
  ])('reads %s', (html, node) => {
    const editor = open(doc({ type: 'paragraph' }));
    editor.commands.setContent(html);
    const json = JSON.stringify(editor.getJSON());
    expect(json).toContain(JSON.stringify(node));
  });

  it('a legacy toggle with an empty title says "Toggle — bloc non converti" and its blocks stay editable', () => {
    const editor = open(doc({ type: 'toggle', attrs: { title: '', open: false }, content: [{ type: 'paragraph', content: [{ type: 'text', text: 'dedans' }] }] }));
    const toggle = editor.view.dom.querySelector('.legacy-toggle')!;
    expect(toggle.getAttribute('title')).toBe('Toggle — bloc non converti');
    expect(toggle.getAttribute('data-toggle-open')).toBe('false');
    editor.commands.insertContentAt(2, "encore ");
    expect(editor.state.doc.textContent).toBe("encore dedans");
    expect(firstNode(editor)?.type).toBe('toggle');
    // Its markup is not read back: nothing of a paste becomes a toggle.
    const again = open(doc({ type: 'paragraph' }));
    again.commands.setContent(editor.getHTML());
    expect(JSON.stringify(again.getJSON())).not.toContain('"toggle"');
  });
});
