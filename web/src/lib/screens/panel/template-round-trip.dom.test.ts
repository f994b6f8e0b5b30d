// @vitest-environment jsdom
// jsdom: templates are read through the sanitiser, whose library unwraps some tags under happy-dom.
import { afterEach, describe, expect, it } from 'vitest';
import { Editor, type AnyExtension, type JSONContent } from '@tiptap/core';
import { templateMarkdownToHtml } from '$lib/editor/markdown/reader';
import { addTemplateExportRules, createMarkdownService, templateHtmlToMarkdown } from '$lib/editor/markdown/writer';
import { PropertyField } from '$lib/editor/nodes/property-field';
import { richTextExtensions } from '$lib/editor/schema/rich-text';
import { templateEditorExtensions } from './template-extensions';

const editors: Editor[] = [];
afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
});

function editorOf(extensions: AnyExtension[], html: string): Editor {
  const editor = new Editor({ element: document.createElement('div'), extensions, content: html });
  editors.push(editor);
  return editor;
}

/** One save and one load, as the template editor does them. */
function cycle(extensions: AnyExtension[], html: string): { markdown: string; html: string; doc: JSONContent } {
  const markdown = templateHtmlToMarkdown(html, addTemplateExportRules(createMarkdownService()));
  const editor = editorOf(extensions, templateMarkdownToHtml(markdown));
  return { markdown, html: editor.getHTML(), doc: editor.getJSON() };
}

const marks = 'Du <strong>gras</strong>, de l’<em>italique</em>, du <s>barré</s>, du <u>souligné</u>, du <code>{ a: 1 }</code> et un <a href="https://exemple.fr/doc">lien</a>';
const fields = '<span data-property="p1"></span> <span data-property="p2" data-editable="true"></span> <span data-property="body"></span>';
const tasks =
  '<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><p><strong>Préparer</strong> config_local</p>' +
  '<ul data-type="taskList"><li data-type="taskItem" data-checked="false"><p>sous-tâche <em>vite</em> {x}</p></li></ul></li>' +
  '<li data-type="taskItem" data-checked="false"><p>Suite [[Projet]]</p></li></ul>';
const code = '<pre><code class="language-js">const x = { a: 1 }; // @jean\n- [ ] pas une tâche\n</code></pre>';

describe('a view template saved and read back', () => {
  const template = [
    '<h1>Fiche</h1>',
    `<p>${marks}</p>`,
    `<p>Champs : ${fields}, une accolade {texte} et ~ environ</p>`,
    '<ul><li><p>un</p><ul><li><p>un-un</p><ul><li><p>un-un-un</p></li></ul></li></ul></li><li><p>deux</p></li></ul>',
    '<ol><li><p>premier</p><ol><li><p>imbriqué</p></li></ol></li><li><p>second</p></li></ol>',
    tasks,
    code,
    '<div data-callout-color="#60a6eb" data-callout-icon=""><p>Note <strong>forte</strong></p></div>',
    '<blockquote><p>Citation</p></blockquote>'
  ].join('');

  it('is the same template after three saves and loads with the template editor', () => {
    const extensions = templateEditorExtensions();
    const start = editorOf(extensions, template);
    const first = cycle(extensions, start.getHTML());
    expect(first.doc).toEqual(start.getJSON());
    let last = first;
    for (let round = 2; round <= 3; round++) {
      const next = cycle(extensions, last.html);
      expect(next.markdown).toBe(first.markdown);
      expect(next.doc).toEqual(first.doc);
      last = next;
    }
    expect(first.markdown).toContain('```js\nconst x = { a: 1 };');
    expect(first.markdown).toContain('config\\_local');
    expect(first.markdown).not.toContain('config\\\\');
  });
});

describe('a page written as markdown and read back', () => {
  const page = [
    '<h1>Titre</h1>',
    '<h3>Sous-titre</h3>',
    `<p>${marks}</p>`,
    `<p>Champs : ${fields}</p>`,
    '<p>Avec <span data-mention="camille" data-mention-name="camille">@camille</span>, [[Wiki lien]] et @[obj:o1] …</p>',
    '<div data-bullet-item data-level="0">puce</div><div data-bullet-item data-level="1">puce imbriquée</div><div data-bullet-item data-level="2">plus bas</div>',
    '<div data-numbered-item data-level="0">un</div><div data-numbered-item data-level="1">un-un</div><div data-bullet-item data-level="2">puce sous un-un</div><div data-numbered-item data-level="0">deux</div>',
    tasks,
    '<table><tbody><tr><th><p>Nom</p></th><th><p>Valeur</p></th></tr><tr><td><p><strong>a</strong></p></td><td><p>1</p></td></tr></tbody></table>',
    code
  ].join('');

  // The dialect writes a mention by its user name only, so the shown name is that name.
  it('reads back as the same document', () => {
    const extensions = [...richTextExtensions(), PropertyField];
    const start = editorOf(extensions, page);
    const once = cycle(extensions, start.getHTML());
    expect(once.doc).toEqual(start.getJSON());
    expect(cycle(extensions, once.html).markdown).toBe(once.markdown);
  });
});
