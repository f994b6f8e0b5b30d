// @vitest-environment jsdom
// jsdom: under happy-dom the sanitiser's library removes nothing.
import { Editor, Extension } from '@tiptap/core';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { richTextExtensions } from '../schema/rich-text';
import { htmlToContentUpdate, safeImageSource, safeVersionHtml, versionStateToHtml } from './version-html';

function hostileState(): Uint8Array {
  const doc = new Y.Doc();
  const fragment = doc.getXmlFragment('default');
  const paragraph = new Y.XmlElement('paragraph');
  const link = new Y.XmlText();
  const image = new Y.XmlElement('image');
  fragment.insert(0, [paragraph]);
  paragraph.insert(0, [link, image]);
  link.insert(0, 'cliquer', { link: { href: 'javascript:alert(1)' } });
  link.insert(7, ' ici', { link: { href: 'https://exemple.fr/a' } });
  image.setAttribute('src', 'javascript:alert(2)');
  image.setAttribute('title', 'un "titre" \' <b>');
  image.setAttribute('assetId', 'a1');
  return Y.encodeStateAsUpdate(doc);
}

describe('version HTML', () => {
  it('renders a stored state through the schema', () => {
    const doc = new Y.Doc();
    const p = new Y.XmlElement('paragraph');
    doc.getXmlFragment('default').insert(0, [p]);
    const text = new Y.XmlText();
    p.insert(0, [text]);
    text.insert(0, 'bonjour', { bold: {} });
    expect(versionStateToHtml(Y.encodeStateAsUpdate(doc))).toBe('<p><strong>bonjour</strong></p>');
    expect(versionStateToHtml(new Uint8Array())).toBe('<p></p>');
  });

  it('keeps no javascript address of a hostile version and quotes its title safely', () => {
    const html = safeVersionHtml(hostileState());
    expect(html).not.toMatch(/javascript/i);
    expect(html).toContain('href="https://exemple.fr/a"');
    const holder = document.createElement('div');
    holder.innerHTML = html;
    const image = holder.querySelector('img[data-asset-id]')!;
    expect(image.getAttribute('title')).toBe('un "titre" \' <b>');
    expect(image.getAttribute('src')).toBeNull();
    expect(image.getAttribute('data-asset-id')).toBe('a1');
    expect(holder.querySelectorAll('b')).toHaveLength(0);
  });

  it('goes back into an editor through the schema with its nodes intact', () => {
    const editor = new Editor({ extensions: richTextExtensions() });
    editor.commands.setContent(safeVersionHtml(hostileState()));
    const json = JSON.stringify(editor.getJSON());
    expect(json).not.toMatch(/javascript/i);
    expect(json).toContain('"assetId":"a1"');
    editor.destroy();
  });

  it('accepts image sources from our assets, the web and inline images only', () => {
    const cases: [string, string | null][] = [
      ['ombrel-asset://w/a1', 'ombrel-asset://w/a1'],
      ['/ombrel-asset/w%2Fa1', '/ombrel-asset/w%2Fa1'],
      ['//x.fr/i.png', null],
      ['https://exemple.fr/i.png', 'https://exemple.fr/i.png'],
      ['data:image/png;base64,AA', 'data:image/png;base64,AA'],
      ['data:text/html;base64,AA', null],
      ['javascript:alert(1)', null],
      ['file:///etc/passwd', null]
    ];
    for (const [input, output] of cases) expect(safeImageSource(input), input).toBe(output);
  });
});

describe('HTML to a content update', () => {
  afterEach(() => vi.restoreAllMocks());

  it('goes round through the stored state', () => {
    const html =
      '<h2>Titre</h2><p>Un <strong>mot</strong> et <code>/</code></p>' +
      '<div data-bullet-item="" data-level="0">puce</div>' +
      '<ul data-type="taskList"><li data-type="taskItem" data-checked="false"><p>à faire</p></li></ul>';
    const update = htmlToContentUpdate(html);
    const back = document.createElement('div');
    back.innerHTML = versionStateToHtml(update);
    expect(back.querySelector('h2')?.textContent).toBe('Titre');
    expect(back.querySelector('p strong')?.textContent).toBe('mot');
    expect(back.querySelector('p code')?.textContent).toBe('/');
    const bullet = back.querySelector('div[data-bullet-item]');
    expect([bullet?.getAttribute('data-level'), bullet?.textContent]).toEqual(['0', 'puce']);
    const task = back.querySelector('ul[data-type="taskList"] > li[data-type="taskItem"]');
    expect([task?.getAttribute('data-checked'), task?.textContent]).toEqual(['false', 'à faire']);
    expect(versionStateToHtml(htmlToContentUpdate(versionStateToHtml(update)))).toBe(versionStateToHtml(update));
  });

  it('keeps nothing of hostile HTML but its text', () => {
    const update = htmlToContentUpdate(
      '<script>alert(1)</script><p onclick="x()">a<a href="javascript:alert(2)">lien</a></p><img src="x" onerror="alert(3)">'
    );
    const html = versionStateToHtml(update);
    expect(html).not.toMatch(/script|alert|onclick|onerror|javascript/i);
    expect(html).toContain('alien');
  });

  const throwing = {
    building: Extension.create({
      name: 'throwsOnBuild',
      onBeforeCreate: () => {
        throw new Error('construction');
      }
    }),
    // Only the content's own transaction: the binding's first render carries no text.
    content: Extension.create({
      name: 'throwsOnContent',
      onTransaction: ({ transaction }) => {
        if (transaction.doc.textContent.includes('boum')) throw new Error('contenu');
      }
    })
  };
  const runs: [string, () => unknown, boolean][] = [
    ['htmlToContentUpdate, the editor fails to build', () => htmlToContentUpdate('<p>a</p>', [throwing.building]), false],
    ['htmlToContentUpdate, setting the content fails', () => htmlToContentUpdate('<p>boum</p>', [throwing.content]), true],
    ['versionStateToHtml, the editor fails to build', () => versionStateToHtml(new Uint8Array(), [throwing.building]), false],
    [
      'versionStateToHtml, reading the HTML fails',
      () => {
        vi.spyOn(Editor.prototype, 'getHTML').mockImplementation(() => {
          throw new Error('lecture');
        });
        return versionStateToHtml(new Uint8Array());
      },
      true
    ]
  ];
  it.each(runs)('destroys editor and document when it throws: %s', (_name, run, editorBuilt) => {
    const docs = vi.spyOn(Y.Doc.prototype, 'destroy');
    const editors = vi.spyOn(Editor.prototype, 'destroy');
    expect(run).toThrow();
    expect(docs).toHaveBeenCalledOnce();
    expect(editors).toHaveBeenCalledTimes(editorBuilt ? 1 : 0);
  });
});
