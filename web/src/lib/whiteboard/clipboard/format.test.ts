import { describe, expect, it } from 'vitest';
import { emptyTableDocument } from '$lib/editor/schema/small';
import { linkTarget } from '../render/appearance';
import type { WhiteboardElement } from '../model/document';
import {
  adaptPastedCards,
  buildClipboardPayload,
  classifyPastedText,
  clipboardHtml,
  clipboardPlainText,
  clipboardPlainTexts,
  gridPlacements,
  importPastedMedia,
  lastCopy,
  nextPasteCascade,
  pasteOffset,
  readClipboardHtml,
  rememberCopy,
  remapPastedElements,
  sameClipboardText,
  validateClipboardPayload,
  type PasteCascade
} from './format';

const note = (id: string, fields: Record<string, unknown> = {}): WhiteboardElement => ({ id, type: 'note', x: 0, y: 0, width: 100, height: 100, ...fields });
const counter = () => {
  let n = 0;
  return () => `n${++n}`;
};
const encode = (value: unknown) => `<div data-ombrel-wb="${Buffer.from(JSON.stringify(value), 'utf8').toString('base64')}"></div>`;
const payloadOf = (elements: unknown[], extra: Record<string, unknown> = {}) => ({ kind: 'ombrel-wb', format: 2, elements, ...extra });

describe('building a payload', () => {
  it('detaches a connector end outside the copy at its routed point, without bends', () => {
    const connector = { id: 'c', type: 'connector', from: 'a', to: 'b', fromAnchor: 'right', toAnchor: 'left', toT: 0.3, x1: 0, y1: 0, x2: 0, y2: 0, bends: [5], bendsSig: 'x', z: 3 };
    const payload = buildClipboardPayload([note('a', { z: 1, locked: true, 'react:u1': 5 }), connector as WhiteboardElement], {
      workspaceId: 'w', boardId: 'b1', schemaVersion: 3,
      connectorEnds: () => ({ x1: 108, y1: 50, x2: 292, y2: 100 })
    });
    const copied = payload.elements[1];
    expect(copied).toMatchObject({ from: 'a', fromAnchor: 'right', to: null, toAnchor: null, x1: 0, y1: 0, x2: 292, y2: 100 });
    expect('toT' in copied || 'bends' in copied || 'bendsSig' in copied).toBe(false);
    expect(payload.elements[0]).not.toHaveProperty('locked');
    expect(payload.elements[0]).not.toHaveProperty('react:u1');
    expect(payload).toMatchObject({ kind: 'ombrel-wb', format: 2, schemaVersion: 3, workspaceId: 'w', boardId: 'b1' });
  });

  it('drops mindmap links leaving the copy, sorts by z and boxes the copies', () => {
    const payload = buildClipboardPayload([
      note('b', { z: 5, x: 200, y: NaN }),
      { id: 'l', type: 'connector', mindmap: true, from: 'a', to: 'gone', x1: 0, y1: 0, x2: 1, y2: 1 },
      note('a', { z: 1 }),
      { id: 't', type: 'table', x: 0, y: 0, width: 10, height: 10, table: { columnWidths: [], rows: [] }, tableJson: emptyTableDocument() }
    ]);
    expect(payload.elements.map((e) => e.id)).toEqual(['t', 'a', 'b']);
    expect(payload.elements[0]).not.toHaveProperty('table');
    expect(payload.bounds).toEqual({ x: 0, y: 0, width: 300, height: 100 });
    expect(buildClipboardPayload([note('a')], { bounds: { x: 1, y: 2, width: 3, height: 4 } }).bounds).toEqual({ x: 1, y: 2, width: 3, height: 4 });
  });
});

describe('texts in reading order', () => {
  it('reads lines top to bottom, each left to right', () => {
    const elements = [
      note('right', { x: 300, y: 5, text: 'deux' }),
      note('left', { x: 0, y: 0, text: ' un ' }),
      note('below', { x: 0, y: 200, text: 'trois' }),
      note('empty', { x: 0, y: 400, text: '   ' }),
      { id: 'f', type: 'frame', x: 0, y: -100, width: 100, height: 50, name: 'Cadre' }
    ];
    expect(clipboardPlainTexts(elements)).toEqual(['Cadre', 'un', 'deux', 'trois']);
    expect(clipboardPlainText(elements)).toBe('Cadre\n\nun\n\ndeux\n\ntrois');
  });

  it('reads a table copy from its document', () => {
    const tableJson = emptyTableDocument(1, 1);
    (tableJson.content![0].content![0].content![0] as { content: unknown[] }).content = [{ type: 'paragraph', content: [{ type: 'text', text: 'cellule' }] }];
    expect(clipboardPlainTexts([{ id: 't', type: 'table', x: 0, y: 0, width: 1, height: 1, tableJson }])).toEqual(['cellule']);
  });
});

describe('clipboard HTML', () => {
  it('round-trips a payload and escapes the texts of its body', () => {
    const payload = buildClipboardPayload([note('a', { text: 'A & <b>"x"\'\nligne 2' }), note('b', { y: 300, text: 'é 🎉' })], { workspaceId: 'w' });
    const html = clipboardHtml(payload);
    expect(html).toMatch(/^<div data-ombrel-wb="[A-Za-z0-9+/=]+">/);
    expect(html).toContain('<p>A &amp; &lt;b&gt;&quot;x&quot;&#39;<br>ligne 2</p><p>é 🎉</p></div>');
    expect(readClipboardHtml(html)).toEqual(payload);
  });

  it('writes rich text through the block printer, which refuses unsafe links', () => {
    const rich = [{ kind: 'paragraph', runs: [{ text: 'clic', marks: { link: 'javascript:alert(1)' } }, { text: ' site', marks: { link: 'https://exemple.fr/' } }] }];
    const html = clipboardHtml(buildClipboardPayload([note('a', { text: 'clic site', rich })]));
    expect(html).not.toContain('javascript:');
    expect(html).toContain('href="https://exemple.fr/"');
  });

  it.each([
    ['single quotes, spaces and wrapped base64', (b64: string) => `<meta charset="utf-8"><div data-ombrel-wb = '${b64.slice(0, 10)}\n  ${b64.slice(10)}'>x</div>`, true],
    ['a first attribute that is not base64, then a good one', (b64: string) => `<i data-ombrel-wb="<script>"></i><div data-ombrel-wb="${b64}"></div>`, true],
    ['bad base64 length', (b64: string) => `<div data-ombrel-wb="${b64}A"></div>`, false],
    ['no attribute', () => '<p>bonjour</p>', false]
  ])('reads %s', (_name, html, found) => {
    const b64 = Buffer.from(JSON.stringify(payloadOf([note('a')])), 'utf8').toString('base64');
    expect(readClipboardHtml(html(b64)) !== null).toBe(found);
  });

  it('refuses invalid UTF-8 and invalid JSON', () => {
    const badUtf8 = Buffer.from([0x7b, 0xff, 0xfe, 0x7d]).toString('base64');
    expect(readClipboardHtml(`<div data-ombrel-wb="${badUtf8}"></div>`)).toBeNull();
    expect(readClipboardHtml(`<div data-ombrel-wb="${Buffer.from('{"kind":').toString('base64')}"></div>`)).toBeNull();
    expect(readClipboardHtml(42)).toBeNull();
  });
});

describe('validation', () => {
  it.each([
    ['format 3', payloadOf([note('a')], { format: 3 })],
    ['format 0', payloadOf([note('a')], { format: 0 })],
    ['another kind', { ...payloadOf([note('a')]), kind: 'autre' }],
    ['no elements', payloadOf([])],
    ['an unknown element type', payloadOf([note('a'), { id: 'x', type: 'blob', x: 0, y: 0 }])],
    ['an element without id', payloadOf([{ type: 'note', x: 0, y: 0 }])],
    ['an array element', payloadOf([[]])],
    ['rich text on a frame', payloadOf([{ id: 'f', type: 'frame', x: 0, y: 0, rich: [] }])],
    ['malformed blocks', payloadOf([note('a', { rich: [{ kind: 'heading', runs: [] }] })])],
    ['a connector end that is a number', payloadOf([{ id: 'c', type: 'connector', from: 4, x1: 0, y1: 0, x2: 0, y2: 0 }])],
    ['a connector without end points', payloadOf([{ id: 'c', type: 'connector', x1: 0, y1: 0, x2: 0 }])],
    ['a drawing with a text point', payloadOf([{ id: 'd', type: 'draw', x: 0, y: 0, points: [0, '1'] }])],
    ['an image without asset', payloadOf([{ id: 'i', type: 'image', x: 0, y: 0 }])],
    ['a video with a text duration', payloadOf([{ id: 'v', type: 'video', x: 0, y: 0, asset: 'a', duration: '2' }])],
    ['a card without object', payloadOf([{ id: 'k', type: 'card', x: 0, y: 0, objectId: '' }])],
    ['a table carrying derived data', payloadOf([{ id: 't', type: 'table', x: 0, y: 0, table: {}, tableJson: emptyTableDocument() }])],
    ['a table with a bad document', payloadOf([{ id: 't', type: 'table', x: 0, y: 0, tableJson: { type: 'doc', content: [{ type: 'paragraph' }] } }])],
    ['a mindmap side', payloadOf([note('a', { mindmapSide: 'up' })])],
    ['a mindmap flag', payloadOf([note('a', { mindmapCollapsed: 'yes' })])],
    ['a link object id', payloadOf([note('a', { linkObjectId: 5 })])],
    ['a width that is text', payloadOf([note('a', { width: '100' })])],
    ['an infinite x', payloadOf([note('a', { x: Infinity })])]
  ])('refuses a payload with %s', (_name, value) => {
    expect(validateClipboardPayload(value)).toBeNull();
  });

  it('normalises the payload fields and computes missing bounds', () => {
    const valid = validateClipboardPayload(payloadOf([note('a', { x: 10, y: 20 })], { format: 1, schemaVersion: 'x', workspaceId: 3, bounds: { x: 0, y: 0, width: 5 } }));
    expect(valid).toMatchObject({ format: 1, schemaVersion: 0, workspaceId: null, boardId: null, bounds: { x: 10, y: 20, width: 100, height: 100 } });
    const table = validateClipboardPayload(payloadOf([{ id: 't', type: 'table', x: 0, y: 0, tableJson: emptyTableDocument() }]));
    expect(table?.elements).toHaveLength(1);
  });

  it('keeps a hostile payload harmless', () => {
    const hostile = encode(payloadOf([
      note('a', { text: '<img src=x onerror=alert(1)>', linkUrl: 'javascript:alert(1)' }),
      { id: 'f', type: 'frame', x: 0, y: 200, name: '</div><script>alert(1)</script>' },
      JSON.parse('{"id":"p","type":"note","x":0,"y":400,"__proto__":{"polluted":true}}')
    ]));
    const payload = readClipboardHtml(hostile)!;
    expect(payload.elements).toHaveLength(3);
    expect(Object.prototype.hasOwnProperty.call(payload.elements[2], '__proto__')).toBe(false);
    expect((payload.elements[2] as Record<string, unknown>).polluted).toBeUndefined();
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(linkTarget(payload.elements[0])).toBeNull();
    const html = clipboardHtml(payload);
    expect(html).not.toMatch(/<script|<img/);
    expect(html).toContain('&lt;/div&gt;&lt;script&gt;');
  });
});

describe('pasted text', () => {
  it.each([
    ['empty', '  \n ', null],
    ['an address', ' https://exemple.fr/a ', { kind: 'url', url: 'https://exemple.fr/a', text: 'https://exemple.fr/a' }],
    ['www. and a dotted name', 'www.exemple.fr', { kind: 'url', url: 'https://www.exemple.fr/', text: 'www.exemple.fr' }],
    ['www. and a word without a further dot', 'www.exemple', { kind: 'text', text: 'www.exemple' }],
    ['two list lines, one ticked', '- [x] Acheter du pain\n- Appeler Paul', { kind: 'lines', lines: ['Acheter du pain', 'Appeler Paul'] }],
    ['numbered lines', '1. un\r\n2) deux\r\n\r\n• trois', { kind: 'lines', lines: ['un', 'deux', 'trois'] }],
    ['two lines, one only a marker', '- [ ]\n* reste', { kind: 'text', text: 'reste' }],
    ['only markers', '- [ ]\n* [X]', { kind: 'text', text: '- [ ]\n* [X]' }],
    ['51 lines', Array.from({ length: 51 }, (_, i) => `l${i}`).join('\r'), { kind: 'text', text: Array.from({ length: 51 }, (_, i) => `l${i}`).join('\n') }]
  ])('%s', (_name, text, expected) => {
    expect(classifyPastedText(text)).toEqual(expected);
  });

  it('places equal boxes in a centred grid', () => {
    expect(gridPlacements(0, { width: 10, height: 10 }, { x: 0, y: 0 })).toEqual([]);
    expect(gridPlacements(3, { width: 100, height: 50 }, { x: 0, y: 0 })).toEqual([
      { x: -112, y: -62 }, { x: 12, y: -62 }, { x: -112, y: 12 }
    ]);
  });
});

describe('pasting elements', () => {
  it('cascades repeated pastes at the same point by 16', () => {
    let state: PasteCascade | null = null;
    const offsets: number[] = [];
    for (const target of [{ x: 5, y: 5 }, { x: 5.4, y: 5 }, { x: 5, y: 4.6 }, { x: 50, y: 5 }]) {
      const next = nextPasteCascade(state, target);
      state = next.state;
      offsets.push(next.offset);
    }
    expect(offsets).toEqual([0, 16, 32, 0]);
    expect(pasteOffset({ x: 0, y: 0, width: 100, height: 50 }, { x: 500, y: 500 }, 'cursor')).toEqual({ dx: 450, dy: 475 });
    expect(pasteOffset({ x: 0, y: 0, width: 100, height: 50 }, { x: 500, y: 500 }, 'inPlace')).toEqual({ dx: 0, dy: 0 });
  });

  it('keeps pasted groups under a new id and drops a lone member\'s group', () => {
    const { elements, idMap } = remapPastedElements(
      [note('a', { groupId: 'g', z: 4, locked: true }), note('b', { groupId: 'g', x: 10 }), note('c', { groupId: 'h' })],
      { dx: 5, dy: -5, genId: counter() }
    );
    expect(elements.map((e) => [e.id, e.groupId, e.x, e.y])).toEqual([
      ['n1', 'n4', 5, -5],
      ['n2', 'n4', 15, -5],
      ['n3', undefined, 5, -5]
    ]);
    expect(elements[0]).not.toHaveProperty('z');
    expect(elements[0]).not.toHaveProperty('locked');
    expect([...idMap]).toEqual([['a', 'n1'], ['b', 'n2'], ['c', 'n3']]);
  });

  it('makes a mindmap branch copied without its parent a new root', () => {
    const shape = (id: string, fields: Record<string, unknown>) => ({ id, type: 'shape', shape: 'rect', x: 0, y: 0, width: 10, height: 10, ...fields });
    const link = (id: string, from: string, to: string) => ({ id, type: 'connector', mindmap: true, from, to, x1: 0, y1: 0, x2: 1, y2: 1 });
    const copy = buildClipboardPayload([
      shape('branch', { mindmapRoot: 'root', mindmapParent: 'root', mindmapOrder: 2, mindmapSide: 'left', mindmapManual: true, mindmapCollapsed: false }),
      shape('leaf', { mindmapRoot: 'root', mindmapParent: 'branch', mindmapOrder: 0, mindmapCollapsed: true }),
      link('l1', 'root', 'branch'),
      link('l2', 'branch', 'leaf')
    ]);
    expect(copy.elements.map((e) => e.id)).toEqual(['branch', 'leaf', 'l2']);
    const { elements } = remapPastedElements(copy.elements, { dx: 0, dy: 0, genId: counter() });
    const [branch, leaf, l2] = elements;
    expect(branch).toMatchObject({ id: 'n1', mindmapRoot: 'n1', mindmapCollapsed: false });
    for (const key of ['mindmapParent', 'mindmapOrder', 'mindmapSide', 'mindmapManual']) expect(branch).not.toHaveProperty(key);
    expect(leaf).toMatchObject({ mindmapRoot: 'n1', mindmapParent: 'n1', mindmapOrder: 0 });
    expect(leaf).not.toHaveProperty('mindmapCollapsed');
    expect(l2).toMatchObject({ from: 'n1', to: 'n2', mindmap: true });
  });

  it('keeps outside connector ends and moves end points', () => {
    const { elements } = remapPastedElements(
      [{ id: 'c', type: 'connector', mindmap: true, from: 'outside', to: null, x1: 1, y1: 2, x2: 3, y2: 4 }],
      { dx: 10, dy: 20, genId: counter() }
    );
    expect(elements[0]).toMatchObject({ from: 'outside', to: null, x1: 11, y1: 22, x2: 13, y2: 24 });
    expect(elements[0]).not.toHaveProperty('mindmap');
  });

  it('turns cards into texts across workspaces', () => {
    const card = { id: 'k', type: 'card', x: 1, y: 2, z: 3, width: 0, objectId: 'o', title: '  Projet  ', rotation: 10, groupId: 'g' };
    expect(adaptPastedCards([card, note('n', { linkObjectId: 'o2' })], false)).toEqual([
      { id: 'k', type: 'text', x: 1, y: 2, z: 3, text: 'Projet', width: 240, fontSize: 18, fill: 'auto', rotation: 10, groupId: 'g' },
      note('n')
    ]);
    expect(adaptPastedCards([{ ...card, title: undefined, width: 300 }], false)[0]).toMatchObject({ text: 'Objet', width: 300 });
    expect(adaptPastedCards([card, note('n', { linkObjectId: 'o2' })], true)).toEqual([
      { id: 'k', type: 'card', x: 1, y: 2, z: 3, width: 0, objectId: 'o', rotation: 10, groupId: 'g' },
      note('n', { linkObjectId: 'o2' })
    ]);
  });

  it('copies media across workspaces and keeps the source asset on failure', async () => {
    const importer = {
      importAsset: async (_from: string, id: string) => (id === 'bad' ? null : { asset: `new-${id}`, variants: { eco: `eco-${id}` } }),
      importVideo: async (_from: string, id: string, poster?: string | null) => ({ asset: `new-${id}`, poster: `new-${poster}` })
    };
    const { elements, failed } = await importPastedMedia(
      [
        { id: 'i', type: 'image', x: 0, y: 0, asset: 'a1' },
        { id: 'j', type: 'image', x: 0, y: 0, asset: 'bad', variants: { eco: 'old' } },
        { id: 'v', type: 'video', x: 0, y: 0, asset: 'v1', poster: 'p1' },
        note('n')
      ],
      'w-source',
      importer
    );
    expect(failed).toBe(1);
    expect(elements.map((e) => [e.asset, e.variants ?? e.poster])).toEqual([
      ['new-a1', { eco: 'eco-a1' }],
      ['bad', { eco: 'old' }],
      ['new-v1', 'new-p1'],
      [undefined, undefined]
    ]);
  });

  it('counts the elements a failed copy leaves on their source asset, not the assets', async () => {
    const importer = { importAsset: async () => null, importVideo: async () => null };
    const picture = (id: string, asset: string) => ({ id, type: 'image', x: 0, y: 0, asset });
    const { failed } = await importPastedMedia([picture('i', 'shared'), picture('j', 'shared'), picture('k', 'other'), note('n')], 'w-source', importer);
    expect(failed).toBe(3);
  });

  it('remembers the last copy and compares clipboard texts loosely', () => {
    const payload = buildClipboardPayload([note('a', { text: 'x' })]);
    rememberCopy({ payload, plainText: 'x' });
    expect(lastCopy()).toEqual({ payload, plainText: 'x' });
    expect(sameClipboardText('a\r\nb\r', 'a\nb\n  ')).toBe(true);
    expect(sameClipboardText('a', 'b')).toBe(false);
  });
});
