// The board layout is read by the native side without the page (search
// indexing walks "elements"): its CRDT library's `ycrdt dump` must read a
// board the page wrote as the same element maps and text fragments. Runs
// only where the native tool has been built (build/crdt/ycrdt of the source
// tree, or OMBREL_YCRDT).

import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { boardElements, insertElement, voteToggle } from './document';
import { migrateWhiteboard } from './migrations';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../../../..');
const tool = process.env.OMBREL_YCRDT ?? join(root, 'build/crdt/ycrdt');
const dir = existsSync(tool) ? mkdtempSync(join(tmpdir(), 'ombrel-board-dump-')) : '';
afterAll(() => {
  if (dir) rmSync(dir, { recursive: true, force: true });
});

function nativeDump(doc: Y.Doc): Record<string, unknown> {
  const file = join(dir, 'board.bin');
  writeFileSync(file, Y.encodeStateAsUpdate(doc));
  return JSON.parse(execFileSync(tool, ['dump', file, 'elements:map', 'meta:map'], { encoding: 'utf8', timeout: 20_000 }));
}

/** The page's own reading of a shared value, in the dump's shape. */
function pageView(value: unknown): unknown {
  if (value instanceof Y.XmlText) return { text: value.toDelta() };
  if (value instanceof Y.XmlElement) return { element: value.nodeName, attrs: value.getAttributes(), children: value.toArray().map(pageView) };
  if (value instanceof Y.XmlFragment) return value.toArray().map(pageView);
  if (value instanceof Y.Map) return Object.fromEntries([...value.entries()].map(([key, v]) => [key, pageView(v)]));
  return value;
}

const normalise = (value: unknown) => JSON.parse(JSON.stringify(value));

describe.runIf(dir !== '')('native dump of a board', () => {
  it('reads the element maps and their text fragments as the page wrote them', () => {
    const doc = new Y.Doc();
    insertElement(doc, {
      id: 'n',
      type: 'note',
      x: 10,
      y: -4.5,
      width: 200,
      height: 120,
      color: '#fde68a',
      rich: [
        { kind: 'paragraph', runs: [{ text: 'Gras', marks: { bold: true } }, { hardBreak: true }, { text: 'lien', marks: { link: 'https://exemple.fr/' } }] },
        { kind: 'bullet', level: 1, runs: [{ text: 'puce' }] },
        { kind: 'task', checked: true, runs: [{ text: 'fait' }] }
      ]
    });
    insertElement(doc, { id: 't', type: 'table' });
    insertElement(doc, { id: 'd', type: 'draw', points: [0, 0, 5, 5], pressures: [0.5, 1], stroke: 'auto', locked: false, groupId: null });
    insertElement(doc, { id: 'c', type: 'connector', from: 'n', to: null, label: 'vers', bends: [{ dx: 1 }] });
    voteToggle(boardElements(doc).get('n')!, 'p-1', 1_700_000_000_000);
    const dumped = nativeDump(doc);
    expect(normalise(dumped.elements)).toEqual(normalise(pageView(boardElements(doc))));
    const note = (dumped.elements as Record<string, Record<string, unknown>>).n;
    expect((note.text as { element: string }[]).map((block) => block.element)).toEqual(['paragraph', 'bulletItem', 'taskList']);
    expect(((dumped.elements as Record<string, Record<string, unknown>>).t.table as { element: string }[])[0].element).toBe('table');
  });

  it('reads a migrated legacy board', async () => {
    const doc = new Y.Doc();
    doc.transact(() => {
      const map = new Y.Map<unknown>();
      map.set('id', 'x');
      map.set('type', 'text');
      map.set('text', 'https://exemple.fr');
      map.set('linkUrl', 'https://exemple.fr');
      map.set('fill', '#1F2937');
      boardElements(doc).set('x', map);
    });
    await migrateWhiteboard(doc, {});
    const dumped = nativeDump(doc);
    expect(dumped.meta).toEqual({ schemaVersion: 3 });
    expect(normalise(dumped.elements)).toEqual({
      x: {
        id: 'x',
        type: 'text',
        fill: 'auto',
        text: [{ element: 'paragraph', attrs: {}, children: [{ text: [{ insert: 'https://exemple.fr', attributes: { link: expect.objectContaining({ href: 'https://exemple.fr/' }) } }] }] }]
      }
    });
  });
});
