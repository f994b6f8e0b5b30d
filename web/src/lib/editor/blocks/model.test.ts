import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { findLinksInText, linkAddressFromWord, sanitizeLinkAddress } from './links';
import {
  acceptBlockList,
  allRunsHaveMark,
  blocksFromFragment,
  blocksFromPlainText,
  blocksFromStoredNodes,
  blocksFromValue,
  clampListLevel,
  isValidBlockList,
  marksFromAttributes,
  plainTextFromBlocks,
  setMarkOnAllRuns,
  setTaskChecked,
  sharedLinkOf,
  writeBlocksToFragment,
  type RichTextBlock
} from './model';
import type { StoredXmlNode } from '$lib/api/commands/content';

function xmlText(...parts: [string, Record<string, unknown>?][]): Y.XmlText {
  const t = new Y.XmlText();
  t.applyDelta(parts.map(([insert, attributes]) => ({ insert, attributes: attributes ?? {} })));
  return t;
}
function element(name: string, attrs: Record<string, unknown>, children: (Y.XmlText | Y.XmlElement)[] = []): Y.XmlElement {
  const e = new Y.XmlElement(name);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v as never);
  e.insert(0, children);
  return e;
}
function fragmentOf(children: (Y.XmlText | Y.XmlElement)[]): Y.XmlFragment {
  const fragment = new Y.Doc().getXmlFragment('text');
  fragment.insert(0, children);
  return fragment;
}

/** The nodes as the workspace answers them without the document (read_stored_board_elements). */
function storedNodesOf(parent: Y.XmlFragment | Y.XmlElement): StoredXmlNode[] {
  return parent.toArray().flatMap((node): StoredXmlNode[] => {
    if (node instanceof Y.XmlText) return [{ delta: (node.toDelta() as { insert: string; attributes?: Record<string, unknown> }[]).map(({ insert, attributes }) => (attributes ? { insert, attributes } : { insert })) }];
    if (node instanceof Y.XmlElement) return [{ name: node.nodeName, attributes: node.getAttributes() as Record<string, unknown>, children: storedNodesOf(node) }];
    return [];
  });
}

describe('reading blocks', () => {
  it.each([
    [
      'two adjacent bold texts make one bold run',
      () => [element('paragraph', {}, [xmlText(['ab', { bold: {} }]), xmlText(['cd', { bold: {} }])])],
      [{ kind: 'paragraph', runs: [{ text: 'abcd', marks: { bold: true } }] }]
    ],
    [
      'a task item with two paragraphs gives two lines, the second continued',
      () => [element('taskList', {}, [element('taskItem', { checked: 'true' }, [element('paragraph', {}, [xmlText(['a'])]), element('paragraph', {}, [xmlText(['b'])])])])],
      [
        { kind: 'task', checked: true, runs: [{ text: 'a' }] },
        { kind: 'task', checked: true, runs: [{ text: 'b' }], continued: true }
      ]
    ],
    [
      'a numbered item at level 7 reads at level 4',
      () => [element('numberedItem', { level: 7 }, [xmlText(['n'])])],
      [{ kind: 'numbered', level: 4, runs: [{ text: 'n' }] }]
    ],
    [
      'a cell text colour is read, a chip and a hard break flatten into the line',
      () => [element('paragraph', {}, [xmlText(['r', { textColor: { color: '#cf5148' } }]), element('reference', { objectId: 'o' }), element('hardBreak', {}), xmlText(['s'])])],
      [{ kind: 'paragraph', runs: [{ text: 'r', marks: { color: '#cf5148' } }, { hardBreak: true }, { text: 's' }] }]
    ],
    [
      'a link whose address is refused is read as plain text',
      () => [element('paragraph', {}, [xmlText(['x', { link: { href: 'javascript:alert(1)' } }])])],
      [{ kind: 'paragraph', runs: [{ text: 'x' }] }]
    ],
    [
      'an overlapping-mark suffix is stripped from the key',
      () => [element('paragraph', {}, [xmlText(['i', { 'italic--AbCd+/0=': {} }])])],
      [{ kind: 'paragraph', runs: [{ text: 'i', marks: { italic: true } }] }]
    ],
    [
      'a text at the top is a line of its own, an element inside a line gives its text to the line',
      () => [xmlText(['haut']), element('paragraph', {}, [element('mention', {}, [xmlText(['dans'])]), xmlText([' la ligne'])])],
      [
        { kind: 'paragraph', runs: [{ text: 'haut' }] },
        { kind: 'paragraph', runs: [{ text: 'dans la ligne' }] }
      ]
    ],
    [
      'an empty task item is one empty line, a text beside the items or the lines is left out',
      () => [element('taskList', {}, [element('taskItem', { checked: false }, [xmlText(['hors ligne'])]), xmlText(['hors tâche'])])],
      [{ kind: 'task', checked: false, runs: [] }]
    ]
  ] as const)('%s, from the document and from the nodes the workspace answers alike', (_label, children, expected) => {
    const fragment = fragmentOf(children() as never);
    expect(blocksFromFragment(fragment)).toEqual(expected);
    expect(blocksFromStoredNodes(storedNodesOf(fragment))).toEqual(expected);
  });

  it.each([
    [0, 0], [3, 3], [7, 4], [-2, 0], [2.6, 3], ['2', 2], ['x', 0], [undefined, 0], [Number.NaN, 0], [Infinity, 0]
  ])('clampListLevel(%o) is %d', (value, level) => expect(clampListLevel(value)).toBe(level));

  it('marksFromAttributes keeps only an accepted link address', () => {
    expect(marksFromAttributes({ link: { href: 'https://a.example/x' } })).toEqual({ link: 'https://a.example/x' });
    expect(marksFromAttributes({ link: { href: 'javascript:alert(1)' } })).toBeUndefined();
    expect(marksFromAttributes({ link: { href: 'data:text/html,<script>' } })).toBeUndefined();
    expect(marksFromAttributes(undefined)).toBeUndefined();
  });
});

describe('writing blocks', () => {
  it('writes task lines back as one item with two paragraphs, numbered items as bullets, colour left out', () => {
    const fragment = fragmentOf([]);
    const blocks: RichTextBlock[] = [
      { kind: 'task', checked: false, runs: [{ text: 'a' }] },
      { kind: 'task', checked: false, runs: [{ text: 'b' }], continued: true },
      { kind: 'numbered', level: 7, runs: [{ text: 'n', marks: { color: 'red', bold: true } }] },
      { kind: 'paragraph', runs: [{ text: 'l', marks: { link: 'https://ombrel.app/' } }, { hardBreak: true }, { text: 'z' }] }
    ];
    writeBlocksToFragment(fragment, blocks, 'test');
    const [list, bullet, paragraph] = fragment.toArray() as Y.XmlElement[];
    expect(list.nodeName).toBe('taskList');
    expect(list.length).toBe(1);
    expect((list.get(0) as Y.XmlElement).length).toBe(2);
    expect((list.get(0) as Y.XmlElement).getAttribute('checked')).toBe(false);
    expect(bullet.nodeName).toBe('bulletItem');
    expect(bullet.getAttribute('level')).toBe(4);
    expect((bullet.get(0) as Y.XmlText).toDelta()).toEqual([{ insert: 'n', attributes: { bold: {} } }]);
    expect(paragraph.toArray().map((c) => (c instanceof Y.XmlElement ? c.nodeName : 'text'))).toEqual(['text', 'hardBreak', 'text']);
    expect(blocksFromFragment(fragment)).toEqual([
      blocks[0],
      blocks[1],
      { kind: 'bullet', level: 4, runs: [{ text: 'n', marks: { bold: true } }] },
      blocks[3]
    ]);
  });

  it.each([
    ['a paragraph before the task list', 0, false, [false, false]],
    ['the first task item', 1, true, [true, false]],
    ['the second line of the first item', 2, true, [true, false]],
    ['the second item', 3, true, [false, true]],
    ['past the end', 9, false, [false, false]]
  ])('setTaskChecked on %s', (_label, line, found, checked) => {
    const fragment = fragmentOf([
      element('paragraph', {}, [xmlText(['p'])]),
      element('taskList', {}, [
        element('taskItem', { checked: false }, [element('paragraph', {}), element('paragraph', {})]),
        element('taskItem', { checked: false }, [])
      ])
    ]);
    expect(setTaskChecked(fragment, line, true, null)).toBe(found);
    const items = (fragment.get(1) as Y.XmlElement).toArray() as Y.XmlElement[];
    expect(items.map((i) => i.getAttribute('checked'))).toEqual(checked);
  });
});

describe('plain text and addresses', () => {
  it.each([
    ['voir http://a.example/x). fin', [['http://a.example/x', 'http://a.example/x']]],
    ['(voir https://en.example/wiki/A_(b)) fin', [['https://en.example/wiki/A_(b)', 'https://en.example/wiki/A_(b)']]],
    ['www.exemple sans point', []],
    ['aller sur www.ombrel.app, merci', [['www.ombrel.app', 'https://www.ombrel.app/']]],
    ['«https://a.example» et "http://b.example"', [['https://a.example', 'https://a.example/'], ['http://b.example', 'http://b.example/']]],
    ['xhttp://a.example', []],
    ['HTTPS://A.EXAMPLE/P', [['HTTPS://A.EXAMPLE/P', 'https://a.example/P']]]
  ])('findLinksInText(%j)', (text, expected) => {
    expect(findLinksInText(text).map((l) => [text.slice(l.start, l.end), l.href])).toEqual(expected);
  });

  it.each([
    ['mailto:ana@ombrel.app', 'mailto:ana@ombrel.app'],
    ['  https://ombrel.app  ', 'https://ombrel.app/'],
    ['javascript:alert(1)', null],
    ['JavaScript:alert(1)', null],
    ['java\tscript:alert(1)', null],
    ['data:text/html,x', null],
    ['ftp://ombrel.app', null],
    ['file:///etc/passwd', null],
    ['vbscript:x', null],
    ['', null],
    ['pas une adresse', null]
  ])('sanitizeLinkAddress(%j) is %j', (text, expected) => expect(sanitizeLinkAddress(text)).toBe(expected));

  it.each([
    ['www.a', null],
    ['www.a.b', 'https://www.a.b/'],
    ['a b', null],
    ['https://x.example', 'https://x.example/'],
    ['x.example', null]
  ])('linkAddressFromWord(%j) is %j', (word, expected) => expect(linkAddressFromWord(word)).toBe(expected));

  it('turns plain text into paragraphs with links and back', () => {
    const blocks = blocksFromPlainText('a https://x.example b\r\nc\rd');
    expect(blocks).toEqual([
      { kind: 'paragraph', runs: [{ text: 'a ' }, { text: 'https://x.example', marks: { link: 'https://x.example/' } }, { text: ' b' }] },
      { kind: 'paragraph', runs: [{ text: 'c' }] },
      { kind: 'paragraph', runs: [{ text: 'd' }] }
    ]);
    expect(plainTextFromBlocks(blocks)).toBe('a https://x.example b\nc\nd');
    expect(plainTextFromBlocks([])).toBe('');
    expect(blocksFromPlainText('')).toEqual([]);
    expect(blocksFromValue(42)).toEqual([]);
    const t = new Y.Doc().getText('t');
    t.insert(0, 'ligne');
    expect(blocksFromValue(t)).toEqual([{ kind: 'paragraph', runs: [{ text: 'ligne' }] }]);
  });
});

describe('operations on blocks', () => {
  const blocks: RichTextBlock[] = [
    { kind: 'paragraph', runs: [{ text: 'a', marks: { bold: true, link: 'https://x.example/' } }, { hardBreak: true }] },
    { kind: 'bullet', level: 1, runs: [{ text: 'b', marks: { link: 'https://x.example/' } }] }
  ];
  it('reads and sets marks over all runs', () => {
    expect(allRunsHaveMark(blocks, 'bold')).toBe(false);
    const bold = setMarkOnAllRuns(blocks, 'bold', true);
    expect(allRunsHaveMark(bold, 'bold')).toBe(true);
    expect(setMarkOnAllRuns([{ kind: 'paragraph', runs: [{ text: 'x', marks: { bold: true } }] }], 'bold', false)).toEqual([{ kind: 'paragraph', runs: [{ text: 'x' }] }]);
    expect(sharedLinkOf(blocks)).toBe('https://x.example/');
    expect(sharedLinkOf([])).toBeNull();
    expect(allRunsHaveMark([], 'bold')).toBe(false);
  });
});

describe('block lists from outside', () => {
  it.each([
    [[{ kind: 'paragraph', runs: [{ text: 'a', marks: { bold: true } }] }], true],
    [[{ kind: 'bullet', level: 4, runs: [] }, { kind: 'task', checked: false, runs: [{ hardBreak: true }], continued: true }], true],
    [[{ kind: 'numbered', level: 0, runs: [] }], false],
    [[{ kind: 'paragraph', runs: [{ text: 'a', marks: { color: 'red' } }] }], false],
    [[{ kind: 'paragraph', runs: [{ hardBreak: true, text: 'a' }] }], false],
    [[{ kind: 'bullet', level: 5, runs: [] }], false],
    [[{ kind: 'bullet', level: '1', runs: [] }], false],
    [[{ kind: 'task', checked: true, runs: [], continued: false }], false],
    [[{ kind: 'paragraph', runs: [], extra: 1 }], false],
    [[{ kind: 'paragraph', runs: [{ text: 'a', marks: { bold: 1 } }] }], false],
    [[{ kind: 'paragraph', runs: [{ text: 'a', marks: { link: '' } }] }], false],
    [[null], false],
    [{}, false],
    [[], true]
  ])('isValidBlockList(%j) is %s', (value, valid) => expect(isValidBlockList(value)).toBe(valid));

  it('drops a refused link mark and keeps the text', () => {
    const received = [{ kind: 'paragraph', runs: [{ text: 'a ', marks: { bold: true } }, { text: 'clic', marks: { link: 'javascript:alert(1)' } }, { text: 'ok', marks: { link: 'https://x.example' } }] }];
    expect(isValidBlockList(received)).toBe(true);
    expect(acceptBlockList(received)).toEqual([
      { kind: 'paragraph', runs: [{ text: 'a ', marks: { bold: true } }, { text: 'clic' }, { text: 'ok', marks: { link: 'https://x.example/' } }] }
    ]);
    expect(acceptBlockList([{ kind: 'numbered', level: 0, runs: [] }])).toBeNull();
  });
});
