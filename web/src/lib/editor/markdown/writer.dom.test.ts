// @vitest-environment jsdom
// jsdom: these read templates through the sanitiser, whose library removes nothing under happy-dom.
import { Editor, type JSONContent } from '@tiptap/core';
import { marked } from 'marked';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { PropertyField } from '../nodes/property-field';
import { richTextExtensions } from '../schema/rich-text';
import { expandMarkdownDirectives, templateMarkdownToHtml } from './reader';
import { addTemplateExportRules, createMarkdownService, htmlToMarkdown, templateHtmlToMarkdown, tightenLists } from './writer';

const service = createMarkdownService();
const write = (html: string) => service.turndown(html).trim();
const noAssets = { workspaceId: null, readDataUrl: async () => null };

describe('writing rules', () => {
  it.each([
    ['a resized table', '<table><colgroup><col style="width: 120.4px"><col style="min-width: 25px"></colgroup><tbody><tr><th><p>a</p></th><th><p>b</p></th></tr><tr><td><p>1</p></td><td><p>2</p></td></tr></tbody></table>', ':::table{colwidths="120,0"}\n| a | b |\n| --- | --- |\n| 1 | 2 |\n:::'],
    ['an unresized table', '<table><colgroup><col style="min-width: 25px"></colgroup><tbody><tr><td><p>a</p></td></tr><tr><td><p>b</p></td></tr></tbody></table>', '| a |\n| --- |\n| b |'],
    ['a cell with a line break and a pipe', '<table><tr><td><p>un<br>deux</p><p>trois</p></td><td>a|b</td></tr></table>', '| un deux trois | a\\|b |\n| --- | --- |'],
    ['cells holding pipes stay two cells', '<table><tr><th>x | y</th><th>z 3</th></tr></table>', '| x \\| y | z 3 |\n| --- | --- |'],
    ['an empty cell and a row shorter than the header', '<table><tr><th>a</th><th>b</th></tr><tr><td></td></tr></table>', '| a | b |\n| --- | --- |\n|   |'],
    ['bullets by level', '<div data-bullet-item data-level="0"><div class="list-item-content">a</div></div><div data-bullet-item data-level="1"><div class="list-item-content">b</div></div>', '- a\n  - b'],
    ['numbered items 1, nested, 2', '<div data-numbered-item data-level="0">a</div><div data-numbered-item data-level="1">n</div><div data-numbered-item data-level="0">b</div><div data-numbered-item data-level="0">c</div>', '1. a\n   1. n\n1. b\n2. c'],
    // Under a numbered item the indentation reaches the item's text, as a markdown reader needs to nest it.
    ['bullets under numbers and bullets', '<div data-numbered-item data-level="0">a</div><div data-bullet-item data-level="1">b</div><div data-bullet-item data-level="2">c</div><div data-bullet-item data-level="0">d</div><div data-bullet-item data-level="2">e</div>', '1. a\n   - b\n     - c\n- d\n    - e'],
    ['an item after a paragraph, below levels no item before it holds: two spaces a level', '<p>x</p><div data-bullet-item data-level="1">a</div>', 'x\n\n  - a'],
    ['strike and underline', '<p><s>barré</s>, <del>effacé</del> et <u>souligné</u></p>', '~~barré~~, ~~effacé~~ et <u>souligné</u>'],
    ['a code block with its language', '<pre><code class="language-ts">const a = 1;\n```\n</code></pre>', '````ts\nconst a = 1;\n```\n````'],
    ['tildes and tags in the text', '<p>~ environ ~ et &lt;u&gt;pas&lt;/u&gt; a &lt; b</p>', '\\~ environ \\~ et \\<u>pas\\</u> a < b'],
    ['sub-tasks', '<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><p>a</p><ul data-type="taskList"><li data-type="taskItem" data-checked="false"><p>b</p><ul data-type="taskList"><li data-type="taskItem" data-checked="false"><p>c</p></li></ul></li></ul></li><li data-type="taskItem" data-checked="false"><p>d</p></li></ul>', '- [x] a\n  - [ ] b\n    - [ ] c\n- [ ] d'],
    ['a current view', '<div data-collectionview="t1" data-filters=\'{"a":"b c"}\' data-limit="5"></div>', ':::view{objectTypeId="t1" type="table" filters="%7B%22a%22%3A%22b%20c%22%7D" limit="5"}\n:::'],
    ['an old view', '<div data-dbview="Films" data-viewtype="kanban" data-groupby="g"></div>', ':::view{db="Films" type="kanban" groupBy="g"}\n:::'],
    ['columns', '<div data-column-list><div data-column data-width="40"><p>A</p></div><div data-column><p>B</p></div></div>', ':::columns\n:::column{width="40"}\nA\n:::\n:::column\nB\n:::\n:::'],
    ['a closed toggle', '<div data-toggle-title="Plus" data-toggle-open="false"><p>x</p></div>', ':::toggle{title="Plus" open="false"}\nx\n:::'],
    ['an open toggle', '<div data-toggle-title="Plus" data-toggle-open="true"><p>x</p></div>', ':::toggle{title="Plus"}\nx\n:::'],
    ['a callout with colour', '<div data-callout-color="" data-callout-icon="reicon:star"><p>x</p></div>', ':::callout{color="#9e9e9e" icon="reicon:star"}\nx\n:::'],
    ['a typed callout', '<div data-callout-type=""><p>x</p></div>', ':::callout{type="info"}\nx\n:::'],
    ['a table of contents', '<div data-toc><span>sommaire</span></div>', ':::toc\n:::'],
    ['an image', '<p><img data-src="data:image/png;base64,AA" alt="Logo" width="120"></p>', '![Logo](data:image/png;base64,AA){width=120}'],
    ['an image in the generic atom form', '<p><span data-node="image" data-src="data:image/png;base64,AA" data-alt="Logo" data-width="80"></span></p>', '![Logo](data:image/png;base64,AA){width=80}'],
    ['an address-only image', '<p>a<img src="https://e.fr/x.png">b</p>', 'ab'],
    ['a video', '<video data-src="data:video/mp4;base64,AA" width="300"></video>', ':::video{src="data:video/mp4;base64,AA" width="300"}\n:::'],
    ['an embed', '<div data-embed data-embed-asset="a1" data-embed-name="d.pdf" data-embed-height="480"></div>', ':::embed{asset="a1" name="d.pdf" height="480"}\n:::'],
    ['an empty embed', '<div data-embed data-embed-height="480"></div>', ''],
    ['tasks', '<ul data-type="taskList"><li data-type="taskItem" data-checked="true"><label><input type="checkbox" checked></label><div><p>fait</p></div></li><li data-type="taskItem" data-checked="false"><div><p>non</p></div></li></ul>', '- [x] fait\n- [ ] non'],
    ['chips', '<p><span data-reference="o1">x</span> <span data-typereference="t1">x</span> <span data-objectref="Films" data-objectslug="alien">x</span> <span data-workstreamref="w1">x</span> <span data-mention="marie" data-mention-name="Marie">@Marie</span></p>', '@[obj:o1] @[type:t1] @[Films::alien] @[ws:w1] @marie'],
    ['a frame', '<div data-frame-whiteboard="w1" data-frame-id="" data-frame-name="Plan"></div>', ':::frame{whiteboard="w1" frame="Plan"}\n:::'],
    ['an object card', '<div data-objectcardview="o1" data-template=""></div>', ':::object{id="o1" displayMode="card"}\n:::'],
    ['an old object view', '<div data-objview="Films" data-objview-slug="alien" data-objview-view="v"></div>', ':::object{db="Films" slug="alien" view="v"}\n:::'],
    ['a refused link', '<p><a href="javascript:alert(1)">clic</a> <a href="https://e.fr/">site</a></p>', 'clic [site](https://e.fr/)'],
    ['a value holding a quote and a brace', '<div data-toggle-title="Dit &quot;oui&quot; {x}"><p>x</p></div>', ':::toggle{title="Dit &quot;oui&quot; &#123;x&#125;"}\nx\n:::'],
    ['what is never exported', '<p>a</p><div data-no-print><p>b</p></div>', 'a']
  ])('%s', (_, html, markdown) => {
    expect(write(html)).toBe(markdown);
  });

  it('writes property fields in templates only', () => {
    const template = addTemplateExportRules(createMarkdownService());
    expect(templateHtmlToMarkdown('<p><span data-property="p1">x</span> <span data-property="body" data-editable="true">x</span></p>', template)).toBe(
      '{prop:p1} {body editable=true}'
    );
  });

  it('tightens lists but never drops the first or last line', () => {
    expect(tightenLists('\n- a\n\n- b\n\n1. c\n\ntexte\n\n- d\n')).toBe('\n- a\n- b\n1. c\n\ntexte\n\n- d\n');
  });
});

describe('page to markdown', () => {
  it('numbers headings, inlines stored media and leaves out what cannot be read', async () => {
    const read = vi.fn(async (_: string, id: string) => {
      if (id === 'broken') throw new Error('absent');
      return id === 'gone' ? '' : `data:image/png;base64,${id}`;
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const html =
      '<h1 data-numbered>Intro</h1><h2 data-numbered>Suite</h2><h2>Libre</h2><h6 data-numbered>Petit</h6>' +
      '<p><img data-asset-id="a1" alt="un"><img data-asset-id="broken" alt="deux"><img data-asset-id="a1" alt="trois"><img data-asset-id="gone"></p>' +
      '<div data-node="video" data-asset-id="v1" data-width="200"></div>' +
      '<div data-bullet-item><div>x</div></div><div data-bullet-item><div>y</div></div>';
    const markdown = await htmlToMarkdown(html, { workspaceId: 'ws', readDataUrl: read });
    expect(markdown).toBe(
      '# 1\\. Intro\n\n## 1.1 Suite\n\n## Libre\n\n###### Petit\n\n![un](data:image/png;base64,a1)![trois](data:image/png;base64,a1)\n\n:::video{src="data:image/png;base64,v1" width="200"}\n:::\n\n- x\n- y\n'
    );
    expect(read.mock.calls.map((call) => call[1])).toEqual(['a1', 'broken', 'gone', 'v1']);
    expect(warn).toHaveBeenCalledWith('[export] asset illisible :', 'broken', expect.any(Error));
    warn.mockRestore();
  });

  // Each block stands apart for a markdown reader: a table, a heading or code
  // right under a list line would otherwise be read inside the last item.
  it.each<[string, JSONContent[], string[]]>([
    ['a list then a table', [bullet('a'), bullet('b'), table], ['list 2', 'table']],
    ['numbers then a table', [numbered('a'), table, bullet('c')], ['ordered list 1', 'table', 'list 1']],
    ['bullets then numbers', [bullet('a'), bullet('b'), numbered('c'), numbered('d')], ['list 2', 'ordered list 2']],
    ['a list then a heading', [bullet('a'), { type: 'heading', attrs: { level: 2 }, content: [t('Titre')] }], ['list 1', 'heading']],
    ['a list then code', [numbered('a'), { type: 'codeBlock', content: [t('x = 1')] }], ['ordered list 1', 'code']],
    ['a table then a list', [table, bullet('a')], ['table', 'list 1']]
  ])('%s reads back as the same blocks', async (_, blocks, expected) => {
    const markdown = await htmlToMarkdown(editorWith(doc(...blocks)).getHTML(), noAssets);
    const read = marked.lexer(markdown).filter((token) => token.type !== 'space');
    expect(read.map((token) => (token.type === 'list' ? `${token.ordered ? 'ordered ' : ''}list ${token.items.length}` : token.type))).toEqual(expected);
  });

  it('leaves every stored asset out without an open workspace', async () => {
    expect(await htmlToMarkdown('<p>a<img data-asset-id="a1" data-src="https://e.fr/x.png"></p>', noAssets)).toBe('a\n');
  });
});

// ---- round trip ------------------------------------------------------------------------------

const editors: Editor[] = [];
afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
});
const editorWith = (content: JSONContent | string, template = false) => {
  const editor = new Editor({ element: document.createElement('div'), extensions: [...richTextExtensions(), ...(template ? [PropertyField] : [])] });
  editors.push(editor);
  editor.commands.setContent(content);
  return editor;
};
const doc = (...content: JSONContent[]): JSONContent => ({ type: 'doc', content });
const p = (...content: JSONContent[]): JSONContent => ({ type: 'paragraph', content });
const t = (text: string): JSONContent => ({ type: 'text', text });
const bullet = (text: string): JSONContent => ({ type: 'bulletItem', attrs: { level: 0 }, content: [t(text)] });
const numbered = (text: string): JSONContent => ({ type: 'numberedItem', attrs: { level: 0 }, content: [t(text)] });
const tableCell = (type: string, text: string) => ({ type, content: [p(t(text))] });
const table: JSONContent = { type: 'table', content: [{ type: 'tableRow', content: [tableCell('tableHeader', 'h')] }, { type: 'tableRow', content: [tableCell('tableCell', 'v')] }] };

describe('round trip', () => {
  const cell = (type: string, text: string, colwidth: number[] | null) => ({ type, attrs: { colwidth }, content: [p(t(text))] });
  it.each<[string, JSONContent]>([
    ['headings and lists', doc({ type: 'heading', attrs: { level: 2 }, content: [t('Titre')] }, { type: 'bulletItem', attrs: { level: 0 }, content: [t('a')] }, { type: 'bulletItem', attrs: { level: 0 }, content: [t('b')] }, { type: 'numberedItem', attrs: { level: 0 }, content: [t('c')] })],
    ['tasks', doc({ type: 'taskList', content: [{ type: 'taskItem', attrs: { checked: true }, content: [p(t('fait'))] }, { type: 'taskItem', attrs: { checked: false }, content: [p(t('non'))] }] })],
    ['a callout', doc({ type: 'callout', attrs: { color: '#eb6060', icon: 'reicon:star' }, content: [p(t('Attention'))] })],
    ['a callout without icon', doc({ type: 'callout', attrs: { color: '#60a6eb', icon: '', iconRemoved: true }, content: [p(t('x'))] })],
    ['columns', doc({ type: 'columnList', content: [{ type: 'column', attrs: { width: 40 }, content: [p(t('A'))] }, { type: 'column', content: [p(t('B'))] }] })],
    ['a resized table', doc({ type: 'table', content: [{ type: 'tableRow', content: [cell('tableHeader', 'h1', [120]), cell('tableHeader', 'h2', [80])] }, { type: 'tableRow', content: [cell('tableCell', 'a', [120]), cell('tableCell', 'b', [80])] }] })],
    // A "|" in a cell is the cell's own character, a backslash before it too.
    ...(
      [
        ['', null],
        [' resized', [90]]
      ] as const
    ).map(([resized, widths]): [string, JSONContent] => [
      `a${resized} table whose cells hold pipes, backslashes and marks`,
      doc({
        type: 'table',
        content: [
          { type: 'tableRow', content: [cell('tableHeader', 'x | y', widths && [...widths]), cell('tableHeader', 'z 3', widths && [...widths])] },
          { type: 'tableRow', content: [cell('tableCell', 'a\\|b', widths && [...widths]), cell('tableCell', '2*3*4 _c_ \\', widths && [...widths])] }
        ]
      })
    ]),
    ['chips', doc(p({ type: 'mention', attrs: { username: 'marie', displayName: 'marie' } }, t(' '), { type: 'reference', attrs: { objectId: 'o1' } }, t(' '), { type: 'typeReference', attrs: { objectTypeId: 't1' } }, t(' '), { type: 'workstreamReference', attrs: { workstreamId: 'w1' } }))],
    ['a collection view', doc({ type: 'collectionView', attrs: { objectTypeId: 't1', viewType: 'kanban', groupByPropertyId: 'g', filters: '{"tagIds":["x y"]}', limit: '5', sort: '{"by":"name","direction":"ascending"}' } })],
    ['legacy views and references', doc({ type: 'databaseView', attrs: { dbName: 'Films', viewType: 'gallery', groupBy: 'g' } }, { type: 'objectInlineView', attrs: { dbName: 'Films', slug: 'alien', viewName: 'v' } }, p({ type: 'objectRef', attrs: { dbName: 'Films', objectSlug: 'alien' } }))],
    ['a table of contents', doc({ type: 'tableOfContents' }, p(t('x')))],
    ['a list then a table, a view then a list', doc(bullet('a'), table, { type: 'collectionView', attrs: { objectTypeId: 't1', viewType: 'table' } }, numbered('b'))],
    ['embeds', doc({ type: 'embed', attrs: { src: 'https://www.youtube.com/watch?v=abc', height: 300 } }, { type: 'embed', attrs: { assetId: 'a1', fileName: 'plan "final".pdf', height: 480 } })]
  ])('%s comes back as it left', (_, content) => {
    const before = editorWith(content).getJSON();
    const markdown = write(editorWith(content).getHTML());
    const after = editorWith(templateMarkdownToHtml(markdown)).getJSON();
    expect(after).toEqual(before);
  });

  it('brings a legacy toggle back as a level-6 heading before its content', () => {
    const markdown = write('<div data-toggle-title="Plus" data-toggle-open="false"><p>x</p></div>');
    expect(editorWith(templateMarkdownToHtml(markdown)).getJSON()).toEqual(doc({ type: 'heading', attrs: { level: 6, numbered: false }, content: [t('Plus')] }, p(t('x'))));
  });

  it('brings property fields back with their editable flag', () => {
    const content = doc(p(t('Nom : '), { type: 'propertyField', attrs: { propertyDefinitionId: 'p1', editable: true } }, t(' '), { type: 'propertyField', attrs: { propertyDefinitionId: 'body', editable: false } }));
    const markdown = templateHtmlToMarkdown(editorWith(content, true).getHTML(), addTemplateExportRules(createMarkdownService()));
    expect(markdown).toBe('Nom : {prop:p1 editable=true} {body}');
    expect(editorWith(templateMarkdownToHtml(markdown), true).getJSON()).toEqual(editorWith(content, true).getJSON());
  });

  // The nodes whose own views land separately: their HTML forms, as the reader makes and the writer reads them.
  it.each([
    ['<div data-objectcardview="o1" data-template="tp" data-displaymode="inline"></div>', 'div[data-objectcardview]'],
    ['<div data-frame-whiteboard="w1" data-frame-id="f1" data-frame-name="Plan &quot;A&quot;"></div>', 'div[data-frame-whiteboard]'],
    ['<video data-src="ombrel-asset://a/v.mp4" width="300"></video>', 'video'],
    ['<div data-embed="" data-embed-src="https://e.fr/p?a=1&amp;b=2" data-embed-height="300"></div>', 'div[data-embed]'],
    ['<p><img src="https://e.fr/i.png" data-src="https://e.fr/i.png" alt="Logo" width="120"></p>', 'img']
  ])('%s comes back with its attributes', (html, selector) => {
    const read = (source: string) => {
      const template = document.createElement('template');
      template.innerHTML = source;
      const element = template.content.querySelector(selector)!;
      return Object.fromEntries([...element.attributes].filter((a) => a.name.startsWith('data-') || a.name === 'width' || a.name === 'alt').map((a) => [a.name, a.value]));
    };
    const markdown = write(html);
    const back = read(expandMarkdownDirectives(markdown));
    const expected = read(html);
    if (selector === 'img') delete expected['data-src'];
    if (selector === 'img') expect(back.alt).toBe('Logo');
    else expect(back).toEqual(Object.fromEntries(Object.entries(expected).filter(([name, v]) => v !== '' || name === 'data-embed')));
  });
});
