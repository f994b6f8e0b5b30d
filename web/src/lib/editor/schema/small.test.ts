import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { prosemirrorJSONToYXmlFragment } from '@tiptap/y-tiptap';
import type { JSONContent } from '@tiptap/core';
import {
  appendTableLine,
  basicSchema,
  blocksToHtml,
  emptyTableDocument,
  isValidTableJson,
  resizeEdgeWidths,
  resizeTableEdge,
  tableFormattingState,
  tableJsonFromFragment,
  tableModelFromFragment,
  tablePlainText,
  tableSchema,
  writeTableJson
} from './small';

const cell = (type: string, attrs: Record<string, unknown>, text = ''): JSONContent => ({
  type,
  attrs,
  content: [{ type: 'paragraph', content: text ? [{ type: 'text', text }] : [] }]
});
function tableFragment(rows: JSONContent[][]): Y.XmlFragment {
  const fragment = new Y.Doc().getXmlFragment('table');
  prosemirrorJSONToYXmlFragment(tableSchema(), { type: 'doc', content: [{ type: 'table', content: rows.map((r) => ({ type: 'tableRow', content: r })) }] }, fragment);
  return fragment;
}

describe('the small schemas', () => {
  it('have exactly the nodes and marks of whiteboard text, and tables on top', () => {
    const basic = basicSchema();
    expect(Object.keys(basic.nodes).sort()).toEqual(['bulletItem', 'doc', 'hardBreak', 'paragraph', 'taskItem', 'taskList', 'text']);
    expect(Object.keys(basic.marks).sort()).toEqual(['bold', 'italic', 'link', 'strike', 'underline']);
    expect(basic.nodes.taskItem.spec.content).toBe('paragraph+');
    const table = tableSchema();
    for (const name of ['numberedItem', 'table', 'tableRow', 'tableHeader', 'tableCell']) expect(table.nodes[name], name).toBeDefined();
    expect(Object.keys(table.marks)).toEqual(expect.arrayContaining(['textColor', 'highlight']));
  });
});

describe('the table model', () => {
  it('takes each column width from the first row giving it, 160 otherwise', () => {
    const fragment = tableFragment([
      [cell('tableHeader', {}, 'a'), cell('tableHeader', { colwidth: [90] }, 'b'), cell('tableHeader', {})],
      [cell('tableCell', { colwidth: [70] }, 'c'), cell('tableCell', { colwidth: [500] }), cell('tableCell', {}, '  ')]
    ]);
    const model = tableModelFromFragment(fragment);
    expect(model.columnWidths).toEqual([70, 90, 160]);
    expect(model.rows[0][0]).toMatchObject({ header: true, colspan: 1, blocks: [{ kind: 'paragraph', runs: [{ text: 'a' }] }] });
    expect(tablePlainText(model)).toBe('a\nb\nc');
  });

  it('gives a spanning cell one width per spanned column', () => {
    const fragment = tableFragment([
      [cell('tableCell', { colspan: 2, colwidth: [120] })],
      [cell('tableCell', {}), cell('tableCell', { colwidth: [60] })]
    ]);
    expect(tableModelFromFragment(fragment).columnWidths).toEqual([120, 60]);
  });

  it('reads cell styles normalised, a colour as a URL expression dropped', () => {
    const fragment = tableFragment([[cell('tableCell', { backgroundColor: 'url(x)', textColor: '#387dc9', bold: false, fontSize: 'huge' })]]);
    expect(tableModelFromFragment(fragment).rows[0][0].style).toEqual({
      backgroundColor: null, textColor: '#387dc9', fontSize: null, bold: false, italic: false, strike: false, textAlign: null
    });
    expect(tableModelFromFragment(new Y.Doc().getXmlFragment('x'))).toEqual({ columnWidths: [], rows: [] });
  });

  it('writes the default 3-by-3 table with a header row for a JSON that is no table', () => {
    const fragment = new Y.Doc().getXmlFragment('table');
    const paragraph = { type: 'doc', content: [{ type: 'paragraph' }] };
    expect(isValidTableJson(paragraph)).toBe(false);
    expect(isValidTableJson(emptyTableDocument())).toBe(true);
    writeTableJson(fragment, paragraph);
    const json = tableJsonFromFragment(fragment);
    expect(json).toMatchObject(emptyTableDocument());
    const model = tableModelFromFragment(fragment);
    expect(model.rows.map((r) => r.map((c) => c.header))).toEqual([[true, true, true], [false, false, false], [false, false, false]]);
    expect(model.columnWidths).toEqual([160, 160, 160]);
  });

  it('appends a row and a column through the table commands', () => {
    const fragment = new Y.Doc().getXmlFragment('table');
    writeTableJson(fragment, emptyTableDocument(2, 2));
    expect(appendTableLine(fragment, 'row', 'o')).toBe(true);
    expect(appendTableLine(fragment, 'column', 'o')).toBe(true);
    const model = tableModelFromFragment(fragment);
    expect(model.rows.map((r) => r.length)).toEqual([3, 3, 3]);
    const empty = new Y.Doc().getXmlFragment('x');
    writeBlocksParagraph(empty);
    expect(appendTableLine(empty, 'row', 'o')).toBe(false);
  });

  it.each([
    ['shrinking the last column of 100 by 90 stops at 40', 'last', -90, [160, 40], -60],
    ['widening the first column rounds', 'first', 10.4, [170, 100], 10],
    ['a non-finite delta changes nothing', 'first', Number.NaN, [160, 100], 0]
  ] as const)('%s', (_label, edge, delta, widths, applied) => {
    const fragment = tableFragment([[cell('tableCell', {}), cell('tableCell', { colwidth: [100] })], [cell('tableCell', { colspan: 2, colwidth: [160, 100] })]]);
    const doc = fragment.doc!;
    const origins: unknown[] = [];
    doc.on('afterTransaction', (tr: Y.Transaction) => origins.push(tr.origin));
    expect(resizeTableEdge(fragment, edge, delta, 'resize')).toBe(applied);
    expect(tableModelFromFragment(fragment).columnWidths).toEqual(widths);
    if (applied !== 0) {
      expect(origins).toEqual(['resize']);
      const spanning = ((fragment.get(0) as Y.XmlElement).get(1) as Y.XmlElement).get(0) as Y.XmlElement;
      expect(spanning.getAttribute('colwidth')).toEqual(widths);
    }
  });

  it('resizeEdgeWidths leaves an empty list as it is', () => {
    expect(resizeEdgeWidths([], 'first', 10)).toEqual([]);
  });

  it('reports the formatting state of every cell of the stored table', () => {
    const fragment = tableFragment([[cell('tableHeader', {}), cell('tableCell', { italic: true })]]);
    expect(tableFormattingState(fragment)).toMatchObject({ bold: 'mixed', italic: 'mixed', blockType: 'paragraph' });
  });
});

function writeBlocksParagraph(fragment: Y.XmlFragment) {
  fragment.insert(0, [new Y.XmlElement('paragraph')]);
}

describe('blocks as HTML', () => {
  it.each([
    ['escapes text', [{ kind: 'paragraph', runs: [{ text: `a<b & "c" 'd'` }] }], `<p>a&lt;b &amp; &quot;c&quot; &#39;d&#39;</p>`],
    ['renders a numbered item as a paragraph and no colour', [{ kind: 'numbered', level: 2, runs: [{ text: 'n', marks: { color: 'red', bold: true } }] }], '<p><strong>n</strong></p>'],
    ['renders a bullet with its level', [{ kind: 'bullet', level: 2, runs: [{ text: 'b' }] }], '<div data-bullet-item="" data-level="2" class="bullet-item" style="--list-level:2"><div class="list-item-content">b</div></div>'],
    ['writes an accepted link', [{ kind: 'paragraph', runs: [{ text: 'l', marks: { link: 'https://x.example/?a=1&b="2"' } }] }], '<p><a target="_blank" rel="noopener noreferrer nofollow" href="https://x.example/?a=1&amp;b=%222%22">l</a></p>'],
    ['writes a refused link as plain text', [{ kind: 'paragraph', runs: [{ text: 'clic', marks: { link: 'javascript:alert(document.cookie)' } }] }], '<p>clic</p>'],
    ['gathers task lines and breaks', [
      { kind: 'task', checked: true, runs: [{ text: 'a' }, { hardBreak: true }] },
      { kind: 'task', checked: true, runs: [{ text: 'b' }], continued: true }
    ], ''],
    ['gives the empty text for no blocks', [], '']
  ] as const)('%s', (label, blocks, expected) => {
    const html = blocksToHtml(blocks as never);
    if (label === 'gathers task lines and breaks') {
      expect(html).toMatch(/^<ul data-type="taskList">/);
      expect(html.match(/<li/g)?.length).toBe(1);
      expect(html).toContain('<br>');
      expect(html).toContain('<p>b</p>');
    } else {
      expect(html).toBe(expected);
    }
  });
});
