// The rich-text layout is shared with the native side: its CRDT library's
// `ycrdt dump` must read the layout fixtures and the migrated documents as
// the same trees. Runs only where the native tool has been built
// (build/crdt/ycrdt of the source tree, or OMBREL_YCRDT).

import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, describe, expect, it } from 'vitest';
import { documentState, sampleDocument, treeOf, type FixtureNode, type TreeView } from './layout-fixtures';
import { rewriteModelState, rewriteToggleState, rewriteWikilinkState } from './rewrites';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../../..');
const tool = process.env.OMBREL_YCRDT ?? join(root, 'build/crdt/ycrdt');
const dir = existsSync(tool) ? mkdtempSync(join(tmpdir(), 'ombrel-dump-')) : '';
afterAll(() => {
  if (dir) rmSync(dir, { recursive: true, force: true });
});

type Dumped = { element: string; attrs: Record<string, unknown>; children: Dumped[] } | { text: unknown[] };

function nativeTree(state: Uint8Array, name: string): Dumped[] {
  const file = join(dir, `${name}.bin`);
  writeFileSync(file, state);
  const out = execFileSync(tool, ['dump', file, 'default:xml'], { encoding: 'utf8', timeout: 20_000 });
  return JSON.parse(out).default as Dumped[];
}

/** Both sides as plain JSON, attributes and deltas compared as values. */
const normalise = (tree: (TreeView | Dumped)[]) => JSON.parse(JSON.stringify(tree));

const fixtures: [string, FixtureNode[]][] = [
  ['marks, chip and text', [['paragraph', {}, { text: 'gras', marks: { bold: {} } }, ['reference', { objectId: 'o2' }], ' suite']]],
  ['typed attributes', [['bulletItem', { level: 0 }, 'un'], ['heading', { level: 2, numbered: true }, 'T']]],
  ['cells', [['table', {}, ['tableRow', {}, ['tableCell', { colspan: 2, colwidth: [100, 120] }, ['paragraph', {}, 'x']], ['tableHeader', {}, ['paragraph', {}]]]]]],
  ['empty document', []],
  ['sample with legacy nodes', sampleDocument(7, 30)]
];

describe.runIf(dir !== '')('native dump of the shared layout', () => {
  it.each(fixtures)('%s', (name, blocks) => {
    const state = documentState(blocks);
    expect(normalise(nativeTree(state, name.replace(/\W+/g, '-')))).toEqual(normalise(treeOf(state)));
  });

  it('reads the migrated documents as the page built them', () => {
    const legacy = documentState([
      ['paragraph', {}, 'voir ', ['objectRef', { dbName: 'Notes', objectSlug: 'a' }]],
      ['toggle', { title: 'Plus' }, ['paragraph', {}, { delta: [{ insert: 'lien', attributes: { wikilink: { page: 'Plan' } } }] }]],
      ['databaseView', { dbName: 'Vieux', viewType: 'list' }]
    ]);
    const model = rewriteModelState(legacy, 'object:o:c', [{ node: 'objectRef', dbName: 'Notes', slug: 'a', objectId: 'obj-a' }]).state!;
    const wikilink = rewriteWikilinkState(model, 'wikilink:object:o:c', [{ page: 'plan', objectId: 'obj-p' }]).state!;
    const toggle = rewriteToggleState(wikilink, 'toggle:object:o:c').state!;
    const expected = [
      { element: 'paragraph', attrs: {}, children: [{ text: [{ insert: 'voir ' }] }, { element: 'reference', attrs: { objectId: 'obj-a' }, children: [] }] },
      { element: 'heading', attrs: { level: 6, numbered: false }, children: [{ text: [{ insert: 'Plus' }] }] },
      { element: 'paragraph', attrs: {}, children: [{ element: 'reference', attrs: { objectId: 'obj-p' }, children: [] }] },
      { element: 'paragraph', attrs: {}, children: [{ text: [{ insert: ':::view{db="Vieux" type="list"}' }] }] }
    ];
    expect(normalise(treeOf(toggle))).toEqual(expected);
    expect(normalise(nativeTree(toggle, 'migrated'))).toEqual(expected);
  });
});
