// @vitest-environment jsdom
// jsdom: these read templates through the sanitiser, whose library removes nothing under happy-dom.
import { describe, expect, it } from 'vitest';
import { expandMarkdownDirectives, expandPlaceholders, replaceDelimited, templateMarkdownToHtml } from './reader';

const body = (html: string) => {
  const template = document.createElement('template');
  template.innerHTML = html;
  return template.content;
};
const first = (html: string, selector: string) => body(html).querySelector(selector);
const attrs = (element: Element | null) => Object.fromEntries([...(element?.attributes ?? [])].map((a) => [a.name, a.value]));

describe('atom directives', () => {
  it.each([
    [':::object{id="o1"}\n:::', 'div[data-objectcardview]', { 'data-objectcardview': 'o1', 'data-displaymode': 'card' }],
    [':::object{id="o1" template="t" displayMode="inline"}\n\n\n:::', 'div[data-objectcardview]', { 'data-objectcardview': 'o1', 'data-template': 't', 'data-displaymode': 'inline' }],
    [':::object{db="Films" slug="alien" view="v"}\n:::', 'div[data-objview]', { 'data-objview': 'Films', 'data-objview-slug': 'alien', 'data-objview-view': 'v' }],
    [':::view{type="kanban" objectTypeId="t1" filters="%7B%22a%22%3A1%7D" limit="5"}\n:::', 'div[data-collectionview]', { 'data-collectionview': 't1', 'data-viewtype': 'kanban', 'data-filters': '{"a":1}', 'data-limit': '5' }],
    [':::view{source="recent"}\n:::', 'div[data-collectionview]', { 'data-collectionview': '', 'data-viewtype': 'table', 'data-source': 'recent' }],
    [':::view{db="Films" type="gallery" groupBy="genre"}\n:::', 'div[data-dbview]', { 'data-dbview': 'Films', 'data-viewtype': 'gallery', 'data-groupby': 'genre' }],
    // Holding `db`, it is the old form however it also names a type.
    [':::view{db="Films" objectTypeId="t1"}\n:::', 'div[data-dbview]', { 'data-dbview': 'Films', 'data-viewtype': 'table' }],
    [':::frame{whiteboard="w1" frameId="f1" frame="Plan"}\n:::', 'div[data-frame-whiteboard]', { 'data-frame-whiteboard': 'w1', 'data-frame-id': 'f1', 'data-frame-name': 'Plan' }],
    [':::frame{whiteboard="w1" frame=""}\n:::', 'div[data-frame-whiteboard]', { 'data-frame-whiteboard': 'w1', 'data-frame-name': '' }],
    [':::toc\n:::', 'div[data-toc]', { 'data-toc': '' }],
    [':::video{src="ombrel-asset://a/v.mp4" width="320"}\n:::', 'video', { 'data-src': 'ombrel-asset://a/v.mp4', width: '320' }],
    [':::embed{name="doc.pdf" asset="a1" height="400"}\n:::', 'div[data-embed]', { 'data-embed': '', 'data-embed-asset': 'a1', 'data-embed-name': 'doc.pdf', 'data-embed-height': '400' }]
  ])('%s', (markdown, selector, expected) => {
    expect(attrs(first(expandMarkdownDirectives(markdown), selector))).toEqual(expected);
  });

  it.each([
    [':::object{template="t"}\n:::', 'no id'],
    [':::object{displayMode="card" id="o1"}\n:::', 'attributes out of order'],
    [':::frame{whiteboard="" frame="x"}\n:::', 'empty whiteboard'],
    [':::video{src="v" width="wide"}\n:::', 'a width that is no number'],
    [':::toc', 'no closing line'],
    [':::object{id="o1"}\ntext\n:::', 'a line between']
  ])('%s stays text (%s)', (markdown) => {
    expect(expandMarkdownDirectives(markdown)).toBe(markdown);
  });

  it('keeps the text after the closing colons and what follows', () => {
    expect(expandMarkdownDirectives('avant\n:::toc\n:::\naprès')).toBe('avant\n<div data-toc=""><span style="display:none" aria-hidden="true">sommaire</span></div>\naprès');
  });
});

describe('containers', () => {
  it('reads a callout with a colour and no icon as an icon removed, and the type form', () => {
    const colour = first(expandMarkdownDirectives(':::callout{color="#eb6060"}\nAttention\n:::'), 'div');
    expect(attrs(colour)).toEqual({ 'data-callout-color': '#eb6060', 'data-callout-icon': '' });
    expect(attrs(first(expandMarkdownDirectives(':::callout{type=""}\nx\n:::'), 'div'))).toEqual({ 'data-callout-type': 'info' });
    expect(expandMarkdownDirectives(':::callout{color="red" icon="reicon:star" iconColor="blue"}\n  corps  \n:::')).toBe(
      '<div data-callout-color="red" data-callout-icon="reicon:star" data-callout-icon-color="blue">\n\ncorps\n\n</div>'
    );
  });

  it('reads a toggle as a level-6 heading followed by its content', () => {
    expect(expandMarkdownDirectives(':::toggle{title="Détails & plus" open="false"}\n\nLe contenu\n:::')).toBe('###### Détails &amp; plus\n\nLe contenu');
  });

  it('nests columns and closes the innermost first', () => {
    const html = expandMarkdownDirectives(':::columns  \n:::column{width="40"}\nA\n:::\n:::column\nB\n:::\n:::');
    const list = first(html, 'div[data-column-list]')!;
    expect([...list.querySelectorAll('div[data-column]')].map((c) => [c.getAttribute('data-width'), c.textContent?.trim()])).toEqual([
      ['40', 'A'],
      [null, 'B']
    ]);
  });

  it('drops the opening lines of containers left open, inner lines before outer ones', () => {
    expect(expandMarkdownDirectives(':::callout{type="info"}\nouter\n:::columns\ninner')).toBe('inner\nouter');
    expect(expandMarkdownDirectives(':::\ntexte')).toBe(':::\ntexte');
  });

  it('refuses opening lines with anything around the directive', () => {
    expect(expandMarkdownDirectives(' :::callout{type="info"}\nx\n:::')).toBe(' :::callout{type="info"}\nx\n:::');
    expect(expandMarkdownDirectives(':::column \nx\n:::')).toBe(':::column \nx\n:::');
  });
});

describe('table container', () => {
  const table = (widths: string, lines: string) => first(expandMarkdownDirectives(`:::table{colwidths="${widths}"}\n${lines}\n:::`), 'table');

  it('gives 120 px, then two plain columns for 0 and a word', () => {
    const t = table('120,0,large', '| a | b | c |\n| --- | --- | --- |\n| 1 | 2 | 3 |')!;
    expect([...t.querySelectorAll('col')].map((c) => c.getAttribute('style'))).toEqual(['width: 120px', null, null]);
    expect([...t.querySelectorAll('col')].map((c) => c.getAttribute('width'))).toEqual(['120', null, null]);
    expect([...t.querySelectorAll('th')].map((c) => c.textContent)).toEqual(['a', 'b', 'c']);
    expect(t.querySelectorAll('tbody td')).toHaveLength(3);
  });

  it('drops a line of text before the header, and has no body without body rows', () => {
    const t = table('', 'Intro\n| h1 | h2 |\n|:--|--:|')!;
    expect(t.textContent).toBe('h1h2');
    expect(t.querySelector('colgroup')).toBeNull();
    expect(t.querySelector('tbody')).toBeNull();
  });

  it.each([
    ['| a |', 'one line'],
    ['| a |\n| b |', 'no separator'],
    ['| --- |\n| a |', 'separator first']
  ])('leaves %s unchanged (%s)', (lines) => {
    expect(expandMarkdownDirectives(`:::table{colwidths="10"}\n${lines}\n:::`)).toBe(lines);
  });

  it('converts bold, italic, code and links in cells, and escapes the rest', () => {
    const t = table('', '| h |\n| - |\n| **g** __gras__ _i_ `c` [site](https://ex.fr/?a=1&b=2) <b>x</b> |')!;
    const cell = t.querySelector('td')!;
    expect(cell.innerHTML).toBe('<strong>g</strong> <strong>gras</strong> <em>i</em> <code>c</code> <a href="https://ex.fr/?a=1&amp;b=2">site</a> &lt;b&gt;x&lt;/b&gt;');
  });
});

describe('inline forms', () => {
  it('reads task items into one task list per run, a deeper one inside the item above', () => {
    const html = body(templateMarkdownToHtml('- [x] fait\n  - [ ] à faire\n    - [ ] détail\n- [ ] ensuite\ntexte'));
    const outline = (list: Element): string[] =>
      [...list.querySelectorAll(':scope > li')].map((li) => {
        const inner = li.querySelector(':scope > ul[data-type="taskList"]');
        return `${li.getAttribute('data-checked')} ${li.querySelector(':scope > p')?.textContent}${inner ? ` [${outline(inner).join(', ')}]` : ''}`;
      });
    expect([...html.children].map((el) => el.tagName)).toEqual(['UL', 'P']);
    expect(outline(html.querySelector('ul')!)).toEqual(['true fait [false à faire [false détail]]', 'false ensuite']);
    expect(html.children[1].textContent).toBe('texte');
  });

  it('reads the marks and escapes of a task text as markdown', () => {
    const html = body(templateMarkdownToHtml('- [ ] **gras** et config\\_local @[obj:o1]'));
    const text = html.querySelector('li > p')!;
    expect(text.querySelector('strong')?.textContent).toBe('gras');
    expect(text.textContent).toBe('gras et config_local @[obj:o1]');
    expect(text.querySelector('[data-reference]')?.getAttribute('data-reference')).toBe('o1');
  });

  it.each([
    ['a code span', 'voir `{ a: 1 }` et `@jean` ici {prop:p1}', 'code', '{ a: 1 }'],
    ['a double-backtick span', 'x ``a ` {b}`` y', 'code', 'a ` {b}'],
    ['a fenced block', '```js\nconst x = { a: 1 }; // @jean @[obj:o1]\n- [ ] non\n:::toc\n:::\n```', 'pre > code.language-js', 'const x = { a: 1 }; // @jean @[obj:o1]\n- [ ] non\n:::toc\n:::\n'],
    ['a tilde fence', '~~~\n{a}\n~~~', 'pre > code', '{a}\n']
  ])('leaves code alone: %s', (_, markdown, selector, code) => {
    const html = body(templateMarkdownToHtml(markdown));
    expect(html.querySelector(selector)?.textContent).toBe(code);
    expect(html.querySelector('code [data-property], code [data-mention], code [data-reference]')).toBeNull();
    expect(html.querySelectorAll('[data-toc], ul[data-type="taskList"]')).toHaveLength(0);
  });

  it.each([
    ['a closing run as long as the opening one', '```\n{prop:p0}\n```\n{prop:p1}'],
    ['a longer closing run', '~~~\n{prop:p0}\n~~~~\n{prop:p1}'],
    ['a shorter run, which stays inside', '````\n```\n{prop:p0}\n````\n{prop:p1}'],
    ['a run indented four spaces, which stays inside', '```\n    ```\n{prop:p0}\n```\n{prop:p1}'],
    ['a run followed by blanks', '```\n{prop:p0}\n``` \t\n{prop:p1}'],
    ['a run with an info string, which stays inside', '```\n```js\n{prop:p0}\n```\n{prop:p1}']
  ])('reads what follows a fence closed by %s', (_, markdown) => {
    const html = body(templateMarkdownToHtml(markdown));
    expect([...html.querySelectorAll('[data-property]')].map((el) => el.getAttribute('data-property'))).toEqual(['p1']);
  });

  it('reads a placeholder beside code, and a brace written with a backslash as text', () => {
    const html = body(templateMarkdownToHtml('`code` {prop:p1} \\{pas un champ\\} \\\\{prop:p2}'));
    expect([...html.querySelectorAll('[data-property]')].map((el) => el.getAttribute('data-property'))).toEqual(['p1', 'p2']);
    expect(html.textContent).toContain('{pas un champ}');
  });

  it('reads strike-through as <s> and keeps underline', () => {
    const html = body(templateMarkdownToHtml('~~barré~~ et <u>souligné</u>'));
    expect(html.querySelector('s')?.textContent).toBe('barré');
    expect(html.querySelector('u')?.textContent).toBe('souligné');
  });

  it('reads an image with a width, references and the old object reference', () => {
    const html = expandMarkdownDirectives('![Logo](https://ex.fr/l.png){width=120} @[ws:w1] @[obj:o1] @[type:t1] @[Films::alien]');
    expect(attrs(first(html, 'img'))).toEqual({ src: 'https://ex.fr/l.png', alt: 'Logo', width: '120' });
    expect(['workstreamref', 'reference', 'typereference', 'objectref'].map((k) => first(html, `[data-${k}]`)?.getAttribute(`data-${k}`))).toEqual([
      'w1',
      'o1',
      't1',
      'Films'
    ]);
    expect(first(html, '[data-objectref]')?.getAttribute('data-objectslug')).toBe('alien');
    expect(first(html, '[data-reference]')?.textContent).toBe('@[obj:o1]');
  });

  it.each([
    ['Bonjour @marie.', ['marie.']],
    ['@jean-paul, et @a.b[', ['jean-paul', 'a']],
    ['écrire à bob@exemple.fr', []],
    ['`@code` et [@lien]', []],
    ['@[obj:x] seul', []]
  ])('finds the mentions of %s', (text, names) => {
    const found = [...body(expandMarkdownDirectives(text)).querySelectorAll('[data-mention]')].map((m) => m.getAttribute('data-mention-name'));
    expect(found).toEqual(names);
  });

  it('leaves wiki links as escaped text', () => {
    expect(expandMarkdownDirectives('voir [[<b>Page</b>]]')).toBe('voir [[&lt;b&gt;Page&lt;/b&gt;]]');
  });
});

describe('placeholders', () => {
  it.each([
    ['{prop:abc editable=true}', 'abc', 'true'],
    ['{abc editable=true}', 'abc', 'true'],
    ['{ prop: abc }', 'abc', null],
    ['{  body  }', 'body', null],
    ['{abceditable=true}', 'abceditable=true', null]
  ])('%s', (text, field, editable) => {
    const span = first(expandPlaceholders(text), 'span')!;
    expect([span.getAttribute('data-property'), span.getAttribute('data-editable')]).toEqual([field, editable]);
  });
});

describe('templateMarkdownToHtml', () => {
  it('gives the HTML the editor reads for an ordinary template', () => {
    expect(templateMarkdownToHtml('# Fiche\n\n**Nom** : {prop:p1}\n\n- [x] fait\n\n:::callout{type="info"}\nNote\n:::')).toBe(
      '<h1>Fiche</h1>\n<p><strong>Nom</strong> : <span data-property="p1"></span></p>\n<ul data-type="taskList">\n<li data-type="taskItem" data-checked="true"><p>fait</p>\n</li>\n</ul><div data-callout-type="info"><p>Note</p>\n</div>'
    );
  });

  it.each([
    ['an attribute that closes its quote', ':::video{src="x&quot; onerror=&quot;alert(1)" width="1"}\n:::'],
    ['an image attribute', '![a" onerror="alert(1)](https://e.fr/x.png){width=1}'],
    ['a script in a table cell', ':::table{colwidths="1"}\n| h |\n| - |\n| <script>alert(1)</script><img src=x onerror=alert(1)> |\n:::'],
    ['inline HTML', '<img src="x" onerror="alert(1)"><script>alert(1)</script><a href="javascript:alert(1)">x</a>'],
    ['a script address in a markdown link', '[clic](javascript:alert(1)) et ![i](javascript:alert(1))'],
    ['a placeholder inside an attribute', ':::callout{color="{x onerror=alert(1) y}"}\ncorps\n:::'],
    ['a mention inside an attribute', ':::embed{src="https://e.fr/@x onmouseover=alert(1)"}\n:::']
  ])('gives safe HTML for %s', (_, markdown) => {
    const fragment = body(templateMarkdownToHtml(markdown));
    for (const element of fragment.querySelectorAll('*')) {
      expect(element.tagName).not.toBe('SCRIPT');
      for (const a of element.attributes) {
        expect(a.name.startsWith('on')).toBe(false);
        expect(a.value).not.toMatch(/^\s*javascript:/i);
      }
    }
  });

  it('keeps hostile values as values', () => {
    const video = first(templateMarkdownToHtml(':::video{src="https://e.fr/v.mp4&quot; onerror=&quot;x" width="1"}\n:::'), 'video');
    expect(attrs(video)).toEqual({ 'data-src': 'https://e.fr/v.mp4%22%20onerror=%22x', width: '1' });
    const raw = first(templateMarkdownToHtml('<video src="https://e.fr/v.mp4" autoplay poster="https://e.fr/p.png" data-src="ombrel-asset://a/v"><source src="x"></video>'), 'video');
    expect(raw?.outerHTML).toBe('<video data-src="ombrel-asset://a/v"></video>');
    const callout = first(templateMarkdownToHtml(':::callout{color="{x}"}\ncorps\n:::'), 'div');
    expect(callout?.getAttribute('data-callout-color')).toBe('{x}');
    const cell = first(templateMarkdownToHtml(':::table{colwidths="1"}\n| h |\n| - |\n| <b>x</b> [l](javascript:void) |\n:::'), 'td');
    expect(cell?.innerHTML).toBe('&lt;b&gt;x&lt;/b&gt; l');
  });
});

describe('linear reading', () => {
  it('replaces delimited forms whose openings share one closing', () => {
    expect(replaceDelimited('[[a [[b]] c]]', '[[', ']]', (s) => `<${s}>`)).toBe('<a [[b> c]]');
    expect(replaceDelimited('@[x\n@[y]', '@[', ']', (s) => `<${s}>`)).toBe('@[x\n<y>');
  });

  it('reads hostile megabyte templates in linear time', () => {
    const hostile = ['![', '@[', '{', '[[', '@a', '- [ ] ', ':::callout{type="x"}\n', '|'].map((piece) => piece.repeat(Math.ceil(1_000_000 / piece.length)));
    for (const text of hostile) expect(typeof expandPlaceholders(expandMarkdownDirectives(text))).toBe('string');
  });
});
