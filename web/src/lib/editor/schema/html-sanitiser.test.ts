// @vitest-environment jsdom
// jsdom, not happy-dom: under happy-dom DOMPurify believes itself supported
// and removes nothing, so no test of the sanitiser would mean anything there.
import { Editor, type JSONContent } from '@tiptap/core';
import { Schema, type DOMOutputSpec } from '@tiptap/pm/model';
import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { safeVersionHtml } from '../history/version-html';
import { documentHtmlPolicy, policyOfSchema, sanitizeDocumentHtml, sanitizeTemplateHtml } from './html-sanitiser';
import { openRichTextEditor, richTextExtensions, richTextSchema } from './rich-text';
import { schemaSpecimen, writeOnlySpecimen } from './specimen';

function collect(content: JSONContent, nodes: Map<string, Record<string, unknown>[]>, marks: Map<string, Record<string, unknown>[]>): void {
  if (content.type) nodes.set(content.type, [...(nodes.get(content.type) ?? []), content.attrs ?? {}]);
  for (const mark of content.marks ?? []) marks.set(mark.type, [...(marks.get(mark.type) ?? []), mark.attrs ?? {}]);
  for (const child of content.content ?? []) collect(child, nodes, marks);
}

/** The stored state of a document holding `content`, as a page's room keeps it. */
function storedState(content: JSONContent): Uint8Array {
  const document = new Y.Doc();
  const host = openRichTextEditor({ document, editable: true });
  host.editor.commands.setContent(content);
  const state = Y.encodeStateAsUpdate(document);
  host.editor.destroy();
  document.destroy();
  return state;
}

/** An editor as the page's session builds it: it refuses content its schema cannot read. */
function liveEditor(): Editor {
  return new Editor({ extensions: richTextExtensions(), enableContentCheck: true });
}

const hasRunnable = (html: string) => {
  const holder = document.createElement('div');
  holder.innerHTML = html;
  const found: string[] = [];
  for (const element of holder.querySelectorAll('*')) {
    if (['script', 'iframe', 'object', 'embed', 'svg', 'math', 'style', 'template', 'noscript', 'form', 'base', 'meta', 'link'].includes(element.localName)) found.push(element.localName);
    for (const attribute of element.attributes) {
      if (attribute.name.startsWith('on')) found.push(attribute.name);
      if (/^\s*(javascript|vbscript|data:text)/i.test(attribute.value)) found.push(`${attribute.name}=${attribute.value}`);
      if (attribute.name === 'style' && /url\(|expression/i.test(attribute.value)) found.push(attribute.value);
    }
  }
  return found;
};

describe('the schema specimen', () => {
  it('holds every node and mark of the schema, each attribute away from its default', () => {
    const nodes = new Map<string, Record<string, unknown>[]>();
    const marks = new Map<string, Record<string, unknown>[]>();
    collect(schemaSpecimen, nodes, marks);
    collect(writeOnlySpecimen, nodes, marks);
    const schema = richTextSchema();
    expect([...nodes.keys()].sort()).toEqual(Object.keys(schema.nodes).sort());
    expect([...marks.keys()].sort()).toEqual(Object.keys(schema.marks).sort());
    for (const [name, type] of [...Object.entries(schema.nodes), ...Object.entries(schema.marks)]) {
      const seen = nodes.get(name) ?? marks.get(name) ?? [];
      for (const [attribute, declared] of Object.entries(type.spec.attrs ?? {})) {
        // `align` is the kit's own cell attribute, which the styled cells write as `textAlign`.
        if (attribute === 'align') continue;
        // An attribute whose default writes something is written either way.
        const fallback = (declared as { default?: unknown }).default;
        const writesDefault = typeof fallback === 'string' && fallback !== '';
        const set = seen.some((attrs) => attribute in attrs && (writesDefault || JSON.stringify(attrs[attribute]) !== JSON.stringify(fallback)));
        expect(set, `${name}.${attribute}`).toBe(true);
      }
    }
  });

  it('teaches the sanitiser the table widths, the task box and the chips, and nothing that runs', () => {
    const policy = documentHtmlPolicy();
    for (const tag of ['table', 'colgroup', 'col', 'tbody', 'thead', 'td', 'th', 'del', 's', 'mark', 'input', 'label', 'img', 'video']) expect(policy.tags, tag).toContain(tag);
    for (const attribute of ['colwidth', 'colspan', 'rowspan', 'data-cell-bg', 'data-checked', 'data-type', 'data-mention', 'data-asset-id', 'data-numbered', 'style', 'href', 'src']) {
      expect(policy.attributes, attribute).toContain(attribute);
    }
    for (const tag of ['script', 'iframe', 'svg', 'math', 'template', 'noscript', 'style', 'form', 'object']) expect(policy.tags).not.toContain(tag);
    expect(policy.attributes.filter((name) => name.startsWith('on'))).toEqual([]);
  });

  // A schema is what the policy trusts: one that writes or reads what runs
  // or loads, or names that are no plain attribute, teaches none of it.
  it('learns from a schema no tag that runs or loads and no attribute that is not a plain name', () => {
    const runs = [
      'script', 'style', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'form', 'textarea', 'select', 'button', 'link', 'meta',
      'base', 'svg', 'math', 'template', 'noscript', 'audio', 'source', 'track', 'portal', 'noembed', 'noframes', 'xmp', 'plaintext', 'title'
    ];
    const written = ['onclick', 'one', 'data-ok', 'data-', 'aria-label', 'aria-1', 'xlink:href', 'x-y', 'title', 'h2o'];
    const schema = new Schema({
      nodes: {
        doc: { content: 'block+' },
        text: {},
        hostile: {
          group: 'block',
          content: 'text*',
          toDOM: (): DOMOutputSpec => ['div', Object.fromEntries(written.map((name) => [name, 'v'])), ...runs.map((tag): DOMOutputSpec => [tag]), ['p', 0]],
          parseDOM: [{ tag: 'section[onload], marquee[data-read], Blink[ARIA-busy], [data-bare]' }, ...runs.map((tag) => ({ tag: `${tag}[data-${tag}]` }))]
        }
      }
    });
    const policy = policyOfSchema(schema, [{ type: 'doc', content: [{ type: 'hostile', content: [{ type: 'text', text: 't' }] }] }]);
    expect(policy).toEqual({
      tags: ['blink', 'div', 'marquee', 'p', 'section', 'tbody', 'tfoot', 'thead'],
      attributes: ['aria-busy', 'aria-label', 'data-bare', 'data-ok', 'data-read', 'h2o', 'title', ...runs.map((tag) => `data-${tag}`)].sort()
    });
  });
});

describe('a version saved and restored', () => {
  it('keeps every node and mark with its attributes, resized table columns included', () => {
    const html = safeVersionHtml(storedState(schemaSpecimen));
    expect(html).toContain('colwidth="180"');
    const editor = liveEditor();
    editor.commands.setContent(html);
    expect(editor.getJSON()).toEqual(schemaSpecimen);
    // And once more: the safety version of a restored text is the same text.
    const again = safeVersionHtml(storedState(editor.getJSON()));
    expect(again).toBe(html);
    editor.destroy();
  });

  it('brings the legacy nodes that read no HTML back as their successors, their text kept', () => {
    const editor = liveEditor();
    editor.commands.setContent(safeVersionHtml(storedState(writeOnlySpecimen)));
    const json = JSON.stringify(editor.getJSON());
    expect(json).toContain('"tableOfContents"');
    expect(json).toContain('"workstreamReference"');
    expect(json).toContain('dedans');
    editor.destroy();
  });
});

describe('sanitising hostile HTML', () => {
  const vectors: string[] = [
    '<img src=x onerror=alert(1)>',
    '<p onclick="x()" onmouseover="y()">a</p>',
    '<a href="javascript:alert(1)">a</a>',
    '<a href="  JaVaScRiPt:alert(1)">a</a>',
    '<a href="java&#x09;script:alert(1)">a</a>',
    '<a href="vbscript:msgbox(1)">a</a>',
    '<a href="data:text/html,<script>alert(1)</script>">a</a>',
    '<img src="javascript:alert(1)"><img data-src="javascript:alert(1)"><img src="data:text/html;base64,PHNjcmlwdD4=">',
    '<span data-node="embed" data-src="javascript:alert(1)"></span>',
    '<div data-embed="" data-src="javascript:alert(1)" data-embed-height="1"></div>',
    '<video src="https://x.fr/v.mp4" poster="javascript:alert(1)" autoplay onplay="x()"><source src="x"></video>',
    '<span data-collectionview="" data-filters="javascript:alert(1)"></span>',
    '<svg><script>alert(1)</script><a xlink:href="javascript:alert(1)">z</a></svg>',
    '<svg><style><img src=x onerror=alert(1)></style></svg>',
    '<math><mtext><table><mglyph><style><img src=x onerror=alert(1)></style></mglyph></table></mtext></math>',
    '<math><mi><mglyph><svg><mtext><textarea><a title="</textarea><img src=x onerror=alert(1)>">',
    '<form><math><mtext></form><form><mglyph><style></math><img src onerror=alert(1)>',
    '<noscript><p title="</noscript><img src=x onerror=alert(1)>"></noscript>',
    '<template><img src=x onerror=alert(1)></template><p>t</p>',
    '<iframe srcdoc="<script>alert(1)</script>"></iframe>',
    '<object data="javascript:alert(1)"></object><embed src="javascript:alert(1)">',
    '<span style="background:url(javascript:alert(1))">s</span><span style="width:expression(alert(1))">e</span>',
    '<base href="javascript:alert(1)//"><a href="/x">l</a>',
    '<input type="image" src="x" onerror="alert(1)"><input autofocus onfocus="alert(1)">',
    '<table><colgroup><col style="background:url(https://x.fr/t.png)"></colgroup><tr><td background="javascript:alert(1)">c</td></tr></table>',
    '<p id="x" name="y">clobber</p><a href="https://e.fr" target="_top">t</a>',
    '<!--<img src=x onerror=alert(1)>--><p>c</p>'
  ];
  it.each(vectors)('leaves nothing that runs: %s', (vector) => {
    for (const sanitise of [sanitizeDocumentHtml, sanitizeTemplateHtml]) {
      const clean = sanitise(vector);
      expect(hasRunnable(clean)).toEqual([]);
      expect(clean).not.toMatch(/javascript|alert|onerror|<!--/i);
      // Sanitised once is sanitised: a second pass finds nothing to change.
      expect(sanitise(clean)).toBe(clean);
    }
  });

  it('keeps what the schema writes and checks each address', () => {
    const cases: [string, string][] = [
      ['<p onclick="x()">a<script>alert(1)</script></p>', '<p>a</p>'],
      ['<iframe src="https://x.fr"></iframe><form><input type="text"></form><p>b</p>', '<p>b</p>'],
      ['<img src="javascript:alert(1)" onerror="x()"><img src="data:image/png;base64,AA">', '<img><img src="data:image/png;base64,AA">'],
      ['<img src="ombrel-asset://w/a1"><img src="/ombrel-asset/w%2Fa1"><img src="//x.fr/i.png">', '<img src="ombrel-asset://w/a1"><img src="/ombrel-asset/w%2Fa1"><img>'],
      ['<a href="  JAVASCRIPT:alert(1)">l</a><a href="mailto:a@b.fr">m</a>', '<a>l</a><a href="mailto:a@b.fr">m</a>'],
      ['<a href="https://e.fr" target="_blank" rel="opener">l</a>', '<a href="https://e.fr/" target="_blank" rel="noopener noreferrer nofollow">l</a>'],
      [
        '<span style="background:url(https://x.fr/t.png)">s</span><span style="color:#ff0000" data-text-color="#ff0000">c</span>',
        '<span>s</span><span style="color:#ff0000" data-text-color="#ff0000">c</span>'
      ],
      ['<marquee><p>m</p></marquee><svg><a href="x">z</a></svg>', '<p>m</p>'],
      ['<p>un <del>mot</del> barré</p>', '<p>un <del>mot</del> barré</p>'],
      ['<a href="docs/Projet.md">p</a><a href="docs/notes.txt">q</a><a href="//x.fr/a.md">r</a>', '<a href="docs/Projet.md">p</a><a>q</a><a>r</a>'],
      ['<span data-node="embed" data-src="https://x.fr/page"></span>', '<span data-node="embed" data-src="https://x.fr/page"></span>'],
      ['<span data-frame-name="Cadre : A" title="a: b" data-unknown="x">f</span>', '<span data-frame-name="Cadre : A" title="a: b">f</span>'],
      ['<span title="metadata: revue">m</span><a href="http://e.fr/">h</a>', '<span title="metadata: revue">m</span><a href="http://e.fr/">h</a>'],
      [
        '<ul data-type="taskList"><li data-checked="true"><label><input type="checkbox" checked=""></label><div><p>t</p></div></li></ul>',
        '<ul data-type="taskList"><li data-checked="true"><label><input type="checkbox" checked=""></label><div><p>t</p></div></li></ul>'
      ],
      ['<span data-mention="camille" contenteditable="true">@c</span>', '<span data-mention="camille" contenteditable="false">@c</span>'],
      ['<a href="https://e.fr" target="_top">t</a><span href="https://e.fr" target="_blank">s</span>', '<a href="https://e.fr/">t</a><span target="_blank">s</span>'],
      ['<video src="https://x.fr/v.mp4" controls=""></video>', '<video controls=""></video>'],
      ['<label><input type="CHECKBOX"></label><input type="radio"><input>', '<label><input type="CHECKBOX"></label>'],
      ['<p>a<button>b</button><select><option>c</option></select><textarea>d</textarea></p><form>e</form>', '<p>a</p>'],
      [
        '<span data-collectionview="" data-filters="VBScript:msgbox(1)" data-sort=" data:text/html,x" data-limit="javascript :x">v</span>',
        '<span data-collectionview="">v</span>'
      ]
    ];
    for (const [input, output] of cases) expect(sanitizeDocumentHtml(input), input).toBe(output);
  });

  it.each([
    ['png', true], ['jpeg', true], ['gif', true], ['webp', true], ['avif', true], ['bmp', true], ['svg+xml', false], ['pngx', false]
  ])('keeps an image of kind %s written in the document: %s', (kind, kept) => {
    const source = `data:image/${kind};base64,AA`;
    expect(sanitizeDocumentHtml(`<img src="${source}">`)).toBe(kept ? `<img src="${source}">` : '<img>');
  });

  it.each([
    'color:#ff0000',
    'background:URL (x.png)',
    'width:expression(1)',
    '@import "x.css"',
    'color:\\72 ed',
    'background:javascript:x',
    'behavior:url-less',
    '-moz-binding:x',
    'background:image-set("x.png" 1x)'
  ])('keeps only a style with no address and no escape: %s', (style) => {
    const kept = style === 'color:#ff0000';
    expect(sanitizeDocumentHtml(`<span style='${style}'>s</span>`)).toBe(kept ? `<span style="${style}">s</span>` : '<span>s</span>');
  });

  it('keeps the placeholders of a template and only there', () => {
    const placeholder = '<p><span data-property="p1" data-editable="true"></span></p>';
    expect(sanitizeTemplateHtml(placeholder)).toBe(placeholder);
    expect(sanitizeDocumentHtml(placeholder)).toBe('<p><span></span></p>');
  });
});
