import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import {
  REFUSED_PATCH_WARNING,
  boardElements,
  deleteElement,
  elementCopySnapshot,
  elementPlainText,
  elementSnapshot,
  elementTableFragment,
  elementTextFragment,
  frameById,
  frameByName,
  hasVoted,
  insertElement,
  listFrames,
  maxElementZ,
  minElementZ,
  setElementText,
  sortedElementSnapshots,
  strokePressures,
  updateElement,
  voteCount,
  voteKey,
  voteToggle,
  whiteboardLocalOrigin,
  withoutVotes,
  type WhiteboardElement
} from './document';

afterEach(() => vi.restoreAllMocks());

const snapshotOf = (doc: Y.Doc, id: string) => elementSnapshot(boardElements(doc).get(id)!);

describe('inserting and updating elements', () => {
  it('gives the first element of an empty board z 0 and the next 1', () => {
    const doc = new Y.Doc();
    expect(maxElementZ(doc)).toBe(-1);
    expect(minElementZ(doc)).toBe(0);
    const a = insertElement(doc, { type: 'shape', x: 0, y: 0 });
    const b = insertElement(doc, { type: 'shape', x: 0, y: 0 });
    expect([snapshotOf(doc, a).z, snapshotOf(doc, b).z]).toEqual([0, 1]);
    insertElement(doc, { type: 'draw', z: -3.5 });
    expect([maxElementZ(doc), minElementZ(doc)]).toEqual([1, -3.5]);
  });

  it('keeps a given id, stores nulls and leaves undefined fields out', () => {
    const doc = new Y.Doc();
    const id = insertElement(doc, { id: 'e1', type: 'connector', from: null, to: undefined, label: 'x' });
    expect(id).toBe('e1');
    const map = boardElements(doc).get('e1')!;
    expect(map.get('id')).toBe('e1');
    expect(map.has('from')).toBe(true);
    expect(map.get('from')).toBeNull();
    expect(map.has('to')).toBe(false);
  });

  it.each([
    ['rich wins over text', { rich: [{ kind: 'paragraph', runs: [{ text: 'riche', marks: { bold: true } }] }], text: 'plain' }, 'riche'],
    ['text becomes paragraphs', { text: 'un\r\ndeux' }, 'un\ndeux'],
    ['neither gives an empty fragment', {}, '']
  ])('a note: %s', (_name, fields, plain) => {
    const doc = new Y.Doc();
    const id = insertElement(doc, { type: 'note', ...fields });
    const map = boardElements(doc).get(id)!;
    expect(elementTextFragment(map)).toBeInstanceOf(Y.XmlFragment);
    expect(map.has('rich')).toBe(false);
    expect(snapshotOf(doc, id).text).toBe(plain);
  });

  it('writes a table from its document, or the default table when the document is not valid', () => {
    const doc = new Y.Doc();
    const id = insertElement(doc, { type: 'table', tableJson: { type: 'doc', content: [{ type: 'nope' }] } });
    const map = boardElements(doc).get(id)!;
    expect(map.has('tableJson')).toBe(false);
    expect(elementTableFragment(map)).toBeInstanceOf(Y.XmlFragment);
    const table = snapshotOf(doc, id).table!;
    expect(table.columnWidths).toEqual([160, 160, 160]);
    expect(table.rows.map((row) => row.map((cell) => cell.header))).toEqual([[true, true, true], [false, false, false], [false, false, false]]);
    const copy = elementCopySnapshot(map);
    expect((copy.tableJson as { content: { type: string }[] }).content[0].type).toBe('table');
  });

  it('refuses text, rich and table entries of a patch with one warning each and applies the rest', () => {
    const doc = new Y.Doc();
    const id = insertElement(doc, { type: 'note', text: 'garde' });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    updateElement(doc, id, { text: 'non', rich: [], table: 1, x: 12, y: undefined });
    expect(warn).toHaveBeenCalledTimes(3);
    expect(warn).toHaveBeenCalledWith(REFUSED_PATCH_WARNING);
    const snapshot = snapshotOf(doc, id);
    expect(snapshot.text).toBe('garde');
    expect(snapshot.x).toBe(12);
    expect('y' in snapshot).toBe(false);
  });

  it('does nothing for a missing element and writes with the local origin', () => {
    const doc = new Y.Doc();
    const origins: unknown[] = [];
    doc.on('afterTransaction', (tr: Y.Transaction) => origins.push(tr.origin));
    updateElement(doc, 'absent', { x: 1 });
    expect(boardElements(doc).size).toBe(0);
    const id = insertElement(doc, { type: 'shape' });
    updateElement(doc, id, { x: 1 });
    deleteElement(doc, id);
    expect(boardElements(doc).has(id)).toBe(false);
    expect(origins.filter((o) => o === whiteboardLocalOrigin).length).toBeGreaterThanOrEqual(3);
  });

  it('sets text only on notes, shapes and texts', () => {
    const doc = new Y.Doc();
    const note = insertElement(doc, { type: 'note', text: 'avant' });
    const frame = insertElement(doc, { type: 'frame', name: 'F' });
    setElementText(boardElements(doc).get(note)!, 'après https://exemple.fr');
    setElementText(boardElements(doc).get(frame)!, 'ignoré');
    expect(snapshotOf(doc, note).rich).toEqual([
      { kind: 'paragraph', runs: [{ text: 'après ' }, { text: 'https://exemple.fr', marks: { link: 'https://exemple.fr/' } }] }
    ]);
    expect(boardElements(doc).get(frame)!.has('text')).toBe(false);
  });
});

describe('snapshots', () => {
  it('sorts by z, absent z as 0, ties in map order', () => {
    const doc = new Y.Doc();
    insertElement(doc, { id: 'b', type: 'shape', z: 2 });
    insertElement(doc, { id: 'a', type: 'shape', z: 0 });
    doc.transact(() => {
      const raw = new Y.Map<unknown>();
      raw.set('id', 'raw');
      raw.set('type', 'shape');
      boardElements(doc).set('raw', raw);
    });
    const order = sortedElementSnapshots(boardElements(doc)).map((e) => e.id);
    expect(order.indexOf('b')).toBe(2);
    expect(new Set(order.slice(0, 2))).toEqual(new Set(['a', 'raw']));
  });

  it.each<[string, WhiteboardElement, string]>([
    ['frame name', { id: '1', type: 'frame', name: 'Plan' }, 'Plan'],
    ['note text', { id: '1', type: 'note', text: 'n' }, 'n'],
    ['connector label', { id: '1', type: 'connector', label: 'vers' }, 'vers'],
    ['card title of a payload', { id: '1', type: 'card', title: 'Carte' }, 'Carte'],
    ['card without title', { id: '1', type: 'card' }, ''],
    ['image', { id: '1', type: 'image', name: 'x' }, ''],
    [
      'table cells',
      {
        id: '1',
        type: 'table',
        table: {
          columnWidths: [160, 160],
          rows: [[
            { header: true, colspan: 1, style: {} as never, blocks: [{ kind: 'paragraph', runs: [{ text: 'A' }] }] },
            { header: true, colspan: 1, style: {} as never, blocks: [{ kind: 'paragraph', runs: [{ text: ' ' }] }] }
          ], [{ header: false, colspan: 2, style: {} as never, blocks: [{ kind: 'paragraph', runs: [{ text: 'B' }] }] }]]
        }
      },
      'A\nB'
    ]
  ])('plain text: %s', (_name, element, expected) => {
    expect(elementPlainText(element)).toBe(expected);
  });

  it.each([
    [[0, 0, 1, 1], [0.5, 0.7], [0.5, 0.7]],
    [[0, 0, 1, 1], [0.5], null],
    [[0, 0, 1, 1], undefined, null]
  ])('pressures %j for points %j', (points, pressures, expected) => {
    expect(strokePressures({ id: 'd', type: 'draw', points, pressures })).toEqual(expected);
  });

  it('reads a plain CRDT text of an old client as text', () => {
    const doc = new Y.Doc();
    doc.transact(() => {
      const map = new Y.Map<unknown>();
      map.set('type', 'text');
      map.set('text', new Y.Text('ancien\ntexte'));
      boardElements(doc).set('t', map);
    });
    expect(snapshotOf(doc, 't').text).toBe('ancien\ntexte');
  });
});

describe('frames', () => {
  const board = () => {
    const doc = new Y.Doc();
    insertElement(doc, { id: 'f1', type: 'frame', name: 'Zèbre' });
    insertElement(doc, { id: 'f2', type: 'frame', name: 'écran' });
    insertElement(doc, { id: 'f3', type: 'frame', name: 'Arbre' });
    insertElement(doc, { id: 'f4', type: 'frame', name: '' });
    insertElement(doc, { id: 'f5', type: 'frame', name: 'Arbre' });
    insertElement(doc, { id: 's', type: 'shape', name: 'Arbre' });
    return doc;
  };

  it('lists named frames in collation order', () => {
    expect(listFrames(board()).map((f) => f.name)).toEqual(['Arbre', 'Arbre', 'écran', 'Zèbre']);
  });

  it.each([
    ['Arbre', 'f3'],
    ['arbre', null],
    ['', 'f4']
  ])('frameByName %j', (name, id) => {
    expect(frameByName(board(), name)?.id ?? null).toBe(id);
  });

  it.each([
    ['f2', 'f2'],
    ['s', null],
    ['absent', null]
  ])('frameById %j', (id, expected) => {
    expect(frameById(board(), id)?.id ?? null).toBe(expected);
  });
});

describe('votes', () => {
  it.each([
    [null, null],
    ['  ', null],
    ['p-1', 'react:p-1']
  ])('voteKey %j', (user, key) => {
    expect(voteKey(user)).toBe(key);
  });

  it('toggles a vote on a note and refuses other kinds', () => {
    const doc = new Y.Doc();
    const note = boardElements(doc);
    const id = insertElement(doc, { type: 'note' });
    const shape = insertElement(doc, { type: 'shape' });
    expect(voteToggle(note.get(id)!, 'p-1', 1000)).toBe(true);
    expect(voteToggle(note.get(id)!, 'p-2', 2000)).toBe(true);
    expect(voteToggle(note.get(shape)!, 'p-1', 1000)).toBe(false);
    expect(voteToggle(note.get(id)!, '', 1000)).toBe(false);
    let snapshot = snapshotOf(doc, id);
    expect([voteCount(snapshot), hasVoted(snapshot, 'p-1'), snapshot['react:p-1']]).toEqual([2, true, 1000]);
    voteToggle(note.get(id)!, 'p-1', 3000);
    snapshot = snapshotOf(doc, id);
    expect([voteCount(snapshot), hasVoted(snapshot, 'p-1')]).toEqual([1, false]);
  });

  it('counts only named, non-null vote fields and copies drop them', () => {
    const element = { id: 'n', type: 'note', 'react:': 5, 'react:a': 1, 'react:b': null, x: 3 };
    expect(voteCount(element)).toBe(1);
    expect(withoutVotes(element)).toEqual({ id: 'n', type: 'note', x: 3 });
  });
});
