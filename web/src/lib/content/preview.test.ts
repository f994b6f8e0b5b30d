import { afterEach, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { setTransport, tableTransport } from '../api/bridge';
import { createPreviewCache, documentPreviewBlocks, readPreviewDoc, type PreviewBlock } from './preview';

type Shape = string | { text: string; marks?: Record<string, unknown> } | { name: string; attrs?: Record<string, unknown>; children?: Shape[] };
const el = (name: string, attrs: Record<string, unknown> = {}, children: Shape[] = []): Shape => ({ name, attrs, children });
const p = (...children: Shape[]) => el('paragraph', {}, children);

function build(parent: Y.XmlFragment | Y.XmlElement, shapes: Shape[]): void {
  const nodes = shapes.map((shape) => {
    if (typeof shape === 'string' || 'text' in shape) {
      const text = new Y.XmlText();
      return { node: text, fill: () => (typeof shape === 'string' ? text.insert(0, shape) : text.insert(0, shape.text, shape.marks)) };
    }
    const element = new Y.XmlElement(shape.name);
    return {
      node: element,
      fill: () => {
        for (const [key, value] of Object.entries(shape.attrs ?? {})) element.setAttribute(key, value as string);
        build(element, shape.children ?? []);
      }
    };
  });
  parent.insert(0, nodes.map((n) => n.node));
  for (const n of nodes) n.fill();
}

function docOf(...shapes: Shape[]): Y.Doc {
  const doc = new Y.Doc();
  build(doc.getXmlFragment('default'), shapes);
  return doc;
}
const blocksOf = (...shapes: Shape[]) => documentPreviewBlocks(docOf(...shapes));
const textBlock = (text: string): PreviewBlock => ({ kind: 'paragraph', inlines: [{ kind: 'text', text }] });

describe('documentPreviewBlocks', () => {
  it('keeps 40 blocks of a long document and collapses empty paragraphs', () => {
    const many = Array.from({ length: 100 }, (_, i) => p(`ligne ${i}`));
    const blocks = blocksOf(...many);
    expect(blocks).toHaveLength(40);
    expect(blocks[39]).toEqual(textBlock('ligne 39'));
    expect(blocksOf(p('a'), p(), p(), p(), p('b'), p(), p())).toEqual([textBlock('a'), { kind: 'paragraph', inlines: [] }, textBlock('b')]);
  });

  it('numbers lists: two lists restart, a nested item counts on its own', () => {
    const item = (level: number, text: string) => el('numberedItem', { level }, [text]);
    const numbers = blocksOf(item(0, 'a'), item(0, 'b'), p('x'), item(0, 'c'), item(1, 'c1'), item(1, 'c2'), item(0, 'd'))
      .filter((b) => b.kind === 'listItem')
      .map((b) => (b.kind === 'listItem' ? [b.level, b.number] : []));
    expect(numbers).toEqual([[0, 1], [0, 2], [0, 1], [1, 1], [1, 2], [0, 2]]);
  });

  it('gives a bullet line at its level', () => {
    expect(blocksOf(el('bulletItem', { level: 1 }, ['point']))).toEqual([{ kind: 'listItem', marker: 'bullet', level: 1, inlines: [{ kind: 'text', text: 'point' }] }]);
  });

  it('gives a task line then its other blocks, and nested task lists one level deeper', () => {
    const blocks = blocksOf(
      el('taskList', {}, [
        el('taskItem', { checked: true }, [p('faire'), el('codeBlock', {}, ['let x = 1;'])]),
        el('taskItem', { checked: 'true' }, [p('ok'), el('taskList', {}, [el('taskItem', { checked: false }, [p('sous')])])])
      ])
    );
    expect(blocks).toEqual([
      { kind: 'listItem', marker: 'task', level: 0, checked: true, inlines: [{ kind: 'text', text: 'faire' }] },
      { kind: 'code', text: 'let x = 1;' },
      { kind: 'listItem', marker: 'task', level: 0, checked: true, inlines: [{ kind: 'text', text: 'ok' }] },
      { kind: 'listItem', marker: 'task', level: 1, checked: false, inlines: [{ kind: 'text', text: 'sous' }] }
    ]);
  });

  it('cuts a line at 400 characters, 12 of them taken by each inline node', () => {
    const long = 'x'.repeat(1000);
    const [plain] = blocksOf(p(long));
    const [withMention] = blocksOf(p(el('mention', { displayName: '', username: 'ana' }), long));
    const length = (b: PreviewBlock) => (b.kind === 'paragraph' ? b.inlines.reduce((n, i) => n + (i.kind === 'text' ? i.text.length : 0), 0) : -1);
    expect(length(plain)).toBe(400);
    expect(length(withMention)).toBe(388);
    expect(withMention.kind === 'paragraph' && withMention.inlines[0]).toEqual({ kind: 'mention', label: 'ana' });
    expect(blocksOf(el('codeBlock', {}, [long]))).toEqual([{ kind: 'code', text: 'x'.repeat(400) }]);
  });

  it('ends a line at 400 characters within one text: nothing of the text after them', () => {
    const doc = docOf(p('x'.repeat(400)));
    const text = (doc.getXmlFragment('default').get(0) as Y.XmlElement).get(0) as Y.XmlText;
    text.insert(400, 'gras', { bold: {} });
    expect(documentPreviewBlocks(doc)).toEqual([textBlock('x'.repeat(400))]);
  });

  it('reads marks under their own key and under a suffixed key', () => {
    const [block] = blocksOf(p({ text: 'un', marks: { bold: {} } }, { text: 'deux', marks: { 'bold--a1': {}, italic: {}, textColor: { c: 1 } } }));
    expect(block).toEqual({
      kind: 'paragraph',
      inlines: [
        { kind: 'text', text: 'un', bold: true },
        { kind: 'text', text: 'deux', bold: true, italic: true }
      ]
    });
  });

  it('runs the paragraphs of a cell together with a space between them, none before the first', () => {
    const [table] = blocksOf(el('table', {}, [el('tableRow', {}, [el('tableCell', {}, [p('un'), p('deux'), p('trois')])])]));
    expect(table.kind === 'table' && table.rows[0][0].map((inl) => (inl.kind === 'text' ? inl.text : inl.kind))).toEqual(['un', ' ', 'deux', ' ', 'trois']);
  });

  it('keeps 3 × 3 cells of a table', () => {
    const row = (r: number) => el('tableRow', {}, Array.from({ length: 5 }, (_, c) => el('tableCell', {}, [p(`${r}${c}`)])));
    const [table] = blocksOf(el('table', {}, Array.from({ length: 5 }, (_, r) => row(r))));
    expect(table.kind === 'table' && table.rows.map((cells) => cells.map((inl) => (inl[0].kind === 'text' ? inl[0].text : '')))).toEqual([
      ['00', '01', '02'],
      ['10', '11', '12'],
      ['20', '21', '22']
    ]);
  });

  it('reduces quotes, callouts, containers, images, placeholders and chips', () => {
    const blocks = blocksOf(
      el('heading', { level: 9 }, ['T']),
      el('blockquote', {}, [p('q')]),
      el('callout', { icon: 'reicon:info-circle', color: '' }, [p('c')]),
      el('columnList', {}, [el('column', {}, [p('col')])]),
      p(el('image', { dataSrc: 'data:image/png;base64,AA', assetId: null })),
      el('video', { assetId: 'v' }),
      p(el('reference', { objectId: 'o1' }), el('typeReference', { objectTypeId: 't1' }), el('hardBreak'))
    );
    expect(blocks).toEqual([
      { kind: 'heading', level: 6, inlines: [{ kind: 'text', text: 'T' }] },
      { kind: 'quote', blocks: [textBlock('q')] },
      { kind: 'callout', icon: 'reicon:info-circle', color: null, blocks: [textBlock('c')] },
      textBlock('col'),
      { kind: 'image', assetId: null, src: 'data:image/png;base64,AA' },
      { kind: 'placeholder', placeholder: 'video' },
      { kind: 'paragraph', inlines: [{ kind: 'reference', objectId: 'o1' }, { kind: 'typeReference', typeId: 't1' }, { kind: 'text', text: ' ' }] }
    ]);
  });

  it('does not add a quote whose inside used up the budget', () => {
    const doc = docOf(el('blockquote', {}, [p('a'), p('b')]));
    expect(documentPreviewBlocks(doc, 2)).toEqual([]);
    expect(documentPreviewBlocks(doc, 3)).toEqual([{ kind: 'quote', blocks: [textBlock('a'), textBlock('b')] }]);
  });
});

describe('readPreviewDoc', () => {
  afterEach(() => setTransport(null));
  it('maps stored content and passes empty and missing through', async () => {
    const state = Y.encodeStateAsUpdate(docOf(p('bonjour')));
    const replies: Record<string, number[]> = { a: [2, ...state], b: [1], c: [0] };
    setTransport(tableTransport({ read_preview_state: (payload) => replies[(payload as { targetId: string }).targetId] }));
    expect(await readPreviewDoc('a', (d) => documentPreviewBlocks(d))).toEqual({ status: 'content', value: [textBlock('bonjour')] });
    expect(await readPreviewDoc('b', () => 1)).toEqual({ status: 'empty' });
    expect(await readPreviewDoc('c', () => 1)).toEqual({ status: 'missing' });
    await expect(readPreviewDoc('a', () => { throw new Error('carte'); })).rejects.toThrow('carte');
  });
});

describe('previewCache', () => {
  it('reads again when the version changes, retries a failure and keeps 50 entries', async () => {
    const cache = createPreviewCache<string>();
    let reads = 0;
    const make = () => Promise.resolve(`v${++reads}`);
    expect(await cache.get('w:o', 1, make)).toBe('v1');
    expect(await cache.get('w:o', 1, make)).toBe('v1');
    expect(await cache.get('w:o', 2, make)).toBe('v2');
    await expect(cache.get('w:f', 1, () => Promise.reject(new Error('lecture')))).rejects.toThrow('lecture');
    expect(await cache.get('w:f', 1, make)).toBe('v3');
    // A reader that throws before it returns a promise is a failure like any other.
    await expect(cache.get('w:s', 1, () => { throw new Error('tout de suite'); })).rejects.toThrow('tout de suite');
    expect(await cache.get('w:s', 1, () => Promise.resolve('lu'))).toBe('lu');
    cache.clear('w:s');
    for (let i = 0; i < 60; i++) await cache.get(`w:${i}`, 1, make);
    expect(cache.size).toBe(50);
    await cache.get('w:59', 1, make);
    expect(reads).toBe(63);
    cache.clear('w:59');
    expect(cache.size).toBe(49);
    cache.clear();
    expect(cache.size).toBe(0);
  });
});
