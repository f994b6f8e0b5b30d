import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import * as Y from 'yjs';
import { documentState, treeOf, type FixtureNode } from './layout-fixtures';
import { digestExcerpt, migrationClientId, rewriteModelState, rewriteToggleState, rewriteWikilinkState } from './rewrites';

const key = 'object:o1:content';
const resolutions = [
  { node: 'objectRef', dbName: 'Notes', slug: 'a', objectId: 'obj-a' },
  { node: 'objectInlineView', dbName: 'Notes', slug: 'a', viewName: 'Carte', objectId: 'obj-a', templateId: 'tpl' },
  { node: 'databaseView', dbName: 'Tâches', groupBy: 'statut', objectTypeId: 'type-t', groupByPropertyId: 'def-s' }
];

describe('migrationClientId', () => {
  it('is FNV-1a over UTF-16 units folded into 1..2^31-1', () => {
    // FNV-1a of the empty text is the offset basis itself.
    expect(migrationClientId('')).toBe((2166136261 % 2147483647) + 1);
    expect(migrationClientId('a')).toBe(Number((((2166136261n ^ 97n) * 16777619n) % 2n ** 32n) % 2147483647n) + 1);
    expect(migrationClientId(key)).toBe(migrationClientId(key));
    expect(migrationClientId('wikilink:' + key)).not.toBe(migrationClientId(key));
    for (const k of ['x', 'é', '😀', key]) {
      const id = migrationClientId(k);
      expect(id).toBeGreaterThanOrEqual(1);
      expect(id).toBeLessThanOrEqual(2147483647);
    }
  });
});

describe('model pass', () => {
  it.each<[string, FixtureNode[], unknown, { node: string; degraded: boolean }[]]>([
    [
      'resolved objectRef, objectInlineView and databaseView',
      [
        ['paragraph', {}, 'voir ', ['objectRef', { dbName: 'Notes', objectSlug: 'a' }], ' fin'],
        ['objectInlineView', { dbName: 'Notes', slug: 'a', viewName: 'Carte' }],
        ['databaseView', { dbName: 'Tâches', groupBy: 'statut' }]
      ],
      [
        { element: 'paragraph', attrs: {}, children: [{ text: [{ insert: 'voir ' }] }, { element: 'reference', attrs: { objectId: 'obj-a' }, children: [] }, { text: [{ insert: ' fin' }] }] },
        { element: 'objectCardView', attrs: { objectId: 'obj-a', templateId: 'tpl' }, children: [] },
        { element: 'collectionView', attrs: { objectTypeId: 'type-t', viewType: 'table', groupByPropertyId: 'def-s' }, children: [] }
      ],
      [{ node: 'objectRef', degraded: false }, { node: 'objectInlineView', degraded: false }, { node: 'databaseView', degraded: false }]
    ],
    [
      'unresolved legacy nodes keep their coordinates as text',
      [
        ['paragraph', {}, ['objectRef', { dbName: 'Vieux', objectSlug: 'x' }]],
        ['objectInlineView', { dbName: 'Vieux', slug: 'x' }],
        ['objectInlineView', { dbName: 'Vieux', slug: 'x', viewName: 'V' }],
        ['databaseView', { dbName: 'Vieux', viewType: 'board', groupBy: 'g' }],
        ['databaseView', { dbName: 'Vieux', viewType: 'list' }]
      ],
      [
        { element: 'paragraph', attrs: {}, children: [{ text: [{ insert: '@[Vieux::x]' }] }] },
        { element: 'paragraph', attrs: {}, children: [{ text: [{ insert: ':::object{db="Vieux" slug="x"}' }] }] },
        { element: 'paragraph', attrs: {}, children: [{ text: [{ insert: ':::object{db="Vieux" slug="x" view="V"}' }] }] },
        { element: 'paragraph', attrs: {}, children: [{ text: [{ insert: ':::view{db="Vieux" type="board" groupBy="g"}' }] }] },
        { element: 'paragraph', attrs: {}, children: [{ text: [{ insert: ':::view{db="Vieux" type="list"}' }] }] }
      ],
      [
        { node: 'objectRef', degraded: true }, { node: 'objectInlineView', degraded: true }, { node: 'objectInlineView', degraded: true },
        { node: 'databaseView', degraded: true }, { node: 'databaseView', degraded: true }
      ]
    ],
    [
      'only toc elements, and a workstreamRef keeping its attributes',
      [['toc', {}], ['paragraph', {}, ['workstreamRef', { workstreamId: 'ws-1' }]], ['toc', {}]],
      [
        { element: 'tableOfContents', attrs: {}, children: [] },
        { element: 'paragraph', attrs: {}, children: [{ element: 'workstreamReference', attrs: { workstreamId: 'ws-1' }, children: [] }] },
        { element: 'tableOfContents', attrs: {}, children: [] }
      ],
      [{ node: 'toc', degraded: false }, { node: 'workstreamRef', degraded: false }, { node: 'toc', degraded: false }]
    ]
  ])('%s', (_name, blocks, tree, sites) => {
    const outcome = rewriteModelState(documentState(blocks), key, resolutions);
    expect(outcome.failure).toBeNull();
    expect(outcome.changed).toBe(true);
    expect(treeOf(outcome.state!)).toEqual(tree);
    expect(outcome.sites!.map(({ node, degraded }) => ({ node, degraded }))).toEqual(sites);
  });

  it('keeps other nodes, marks and typed attributes as they were', () => {
    const blocks: FixtureNode[] = [
      ['bulletItem', { level: 0 }, { text: 'gras', marks: { bold: {} } }, ' normal'],
      ['table', {}, ['tableRow', {}, ['tableCell', { colspan: 2, colwidth: [100, 120] }, ['paragraph', {}, 'x']]]],
      ['toc', {}]
    ];
    const outcome = rewriteModelState(documentState(blocks), key, []);
    const tree = treeOf(outcome.state!) as any[];
    expect(tree[0]).toEqual({ element: 'bulletItem', attrs: { level: 0 }, children: [{ text: [{ insert: 'gras', attributes: { bold: {} } }, { insert: ' normal' }] }] });
    expect(tree[1].children[0].children[0].attrs).toEqual({ colspan: 2, colwidth: [100, 120] });
    expect(outcome.sites![0].path).toEqual([2]);
  });

  it.each([
    ['empty document', [] as FixtureNode[]],
    ['nothing legacy', [['paragraph', {}, 'rien']] as FixtureNode[]]
  ])('has nothing to do for a %s', (_name, blocks) => {
    expect(rewriteModelState(documentState(blocks), key, [])).toEqual({ state: null, changed: false, failure: null });
  });

  it('refuses a propertyBlock, an unreadable state and a map under the fragment', () => {
    expect(rewriteModelState(documentState([['paragraph', {}, ['propertyBlock', {}]]]), key, []).failure).toBe(
      'propertyBlock inattendu dans un Y.Doc : ce nœud ne vit que dans les modèles de vue'
    );
    expect(rewriteModelState(new Uint8Array([9, 9, 9]), key, []).failure).toMatch(/^état illisible : /);
    const doc = new Y.Doc();
    const fragment = doc.getXmlFragment('default');
    fragment.insert(0, [new Y.XmlElement('toc'), new Y.XmlHook('carte') as unknown as Y.XmlElement]);
    const outcome = rewriteModelState(Y.encodeStateAsUpdate(doc), key, []);
    expect(outcome.failure).toBe('nœud non pris en charge dans le document : YXmlHook');
    expect(outcome.state).toBeNull();
  });

  it('rewrites the same state twice into byte-identical states', () => {
    const state = documentState([['toc', {}], ['paragraph', {}, ['objectRef', { dbName: 'Notes', objectSlug: 'a' }]]], 77);
    const first = rewriteModelState(state, key, resolutions).state!;
    const second = rewriteModelState(state, key, resolutions).state!;
    expect(Buffer.from(first).equals(Buffer.from(second))).toBe(true);
    const doc = new Y.Doc();
    Y.applyUpdate(doc, first);
    expect([...Y.decodeStateVector(Y.encodeStateVector(doc)).keys()]).toEqual([migrationClientId(key)]);
  });
});

describe('digest excerpt', () => {
  it('cuts 60 characters around the first difference', () => {
    const before = 'a'.repeat(100) + 'X' + 'b'.repeat(100);
    const after = 'a'.repeat(100) + 'Y' + 'b'.repeat(100);
    expect(digestExcerpt(before, after)).toBe(`attendu «…${'a'.repeat(60)}X${'b'.repeat(59)}…» / obtenu «…${'a'.repeat(60)}Y${'b'.repeat(59)}…»`);
    expect(digestExcerpt('abc', 'abd')).toBe('attendu «…abc…» / obtenu «…abd…»');
  });
});

describe('a text holding a shared type as an embed', () => {
  // Its copy loses what follows the embed: each pass refuses the item rather than write that.
  function documentWithEmbed(): Uint8Array {
    const doc = new Y.Doc();
    const toggle = new Y.XmlElement('toggle');
    toggle.setAttribute('title', 'Titre');
    const paragraph = new Y.XmlElement('paragraph');
    doc.getXmlFragment('default').insert(0, [new Y.XmlElement('toc'), toggle, paragraph]);
    const text = new Y.XmlText();
    paragraph.insert(0, [text]);
    text.insert(0, 'le plan', { wikilink: 'Plan de projet' });
    text.insert(7, ' avant après', { wikilink: null });
    text.insertEmbed(13, new Y.Map() as never);
    return Y.encodeStateAsUpdate(doc);
  }
  it.each([
    ['model', (state: Uint8Array) => rewriteModelState(state, key, resolutions)],
    ['wikilink', (state: Uint8Array) => rewriteWikilinkState(state, key, [{ page: 'Plan de projet', objectId: 'obj-p' }])],
    ['toggle', (state: Uint8Array) => rewriteToggleState(state, key)]
  ])('is refused by the %s pass, its digests apart', (_pass, rewrite) => {
    // Yjs says on the console that it could not place the embed in the copy.
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    onTestFinished(() => quiet.mockRestore());
    const outcome = rewrite(documentWithEmbed());
    expect([outcome.state, outcome.changed]).toEqual([null, false]);
    expect(outcome.failure).toMatch(/^digest divergent : .*après.* \/ obtenu /);
  });
});

describe('wikilink pass', () => {
  const pages = [{ page: 'Plan de projet', objectId: 'obj-p' }];

  it('turns the middle stretch of a text into a reference, case and blanks aside', () => {
    const state = documentState([
      ['paragraph', {}, { delta: [{ insert: 'avant ' }, { insert: 'le plan', attributes: { wikilink: { page: '  plan DE projet ' } } }, { insert: ' après', attributes: { italic: {} } }] }]
    ]);
    const outcome = rewriteWikilinkState(state, 'wikilink:' + key, pages);
    expect(outcome.failure).toBeNull();
    expect(treeOf(outcome.state!)).toEqual([
      {
        element: 'paragraph',
        attrs: {},
        children: [
          { text: [{ insert: 'avant ' }] },
          { element: 'reference', attrs: { objectId: 'obj-p' }, children: [] },
          { text: [{ insert: ' après', attributes: { italic: {} } }] }
        ]
      }
    ]);
    expect(outcome.sites).toEqual([{ page: '  plan DE projet ', degraded: false }]);
  });

  it('leaves an embed under a wikilink mark as it stands and turns the text beside it', () => {
    const state = documentState([
      ['paragraph', {}, { delta: [{ insert: { image: 'a.png' }, attributes: { wikilink: 'Plan de projet' } }, { insert: 'le plan', attributes: { wikilink: 'Plan de projet' } }] }]
    ]);
    const outcome = rewriteWikilinkState(state, 'wikilink:' + key, pages);
    expect(outcome.failure).toBeNull();
    expect(treeOf(outcome.state!)).toEqual([
      {
        element: 'paragraph',
        attrs: {},
        children: [{ text: [{ insert: { image: 'a.png' }, attributes: { wikilink: 'Plan de projet' } }] }, { element: 'reference', attrs: { objectId: 'obj-p' }, children: [] }]
      }
    ]);
  });

  it('keeps a link beside it whose mark has empty attributes', () => {
    const link = { link: { href: 'https://exemple.fr', target: null, class: null } };
    const state = documentState([['paragraph', {}, { delta: [{ insert: 'voir', attributes: link }, { insert: 'le plan', attributes: { wikilink: 'Plan de projet' } }] }]]);
    const outcome = rewriteWikilinkState(state, 'wikilink:' + key, pages);
    expect(outcome.failure).toBeNull();
    expect(treeOf(outcome.state!)).toEqual([
      { element: 'paragraph', attrs: {}, children: [{ text: [{ insert: 'voir', attributes: link }] }, { element: 'reference', attrs: { objectId: 'obj-p' }, children: [] }] }
    ]);
  });

  it('writes an unknown page as [[page]] keeping its other marks', () => {
    const state = documentState([
      [
        'paragraph',
        {},
        {
          delta: [
            { insert: 'x', attributes: { wikilink: 'Inconnue', bold: {} } },
            { insert: 'y', attributes: { wikilink: 42 } },
            { insert: 'z', attributes: { wikilink: { label: 'sans page' } } }
          ]
        }
      ]
    ]);
    const outcome = rewriteWikilinkState(state, 'wikilink:' + key, pages);
    expect(outcome.failure).toBeNull();
    expect(treeOf(outcome.state!)).toEqual([
      { element: 'paragraph', attrs: {}, children: [{ text: [{ insert: '[[Inconnue]]', attributes: { bold: {} } }, { insert: '[[]][[]]' }] }] }
    ]);
    expect(outcome.sites).toEqual([
      { page: 'Inconnue', degraded: true },
      { page: '', degraded: true },
      { page: '', degraded: true }
    ]);
  });

  // The native batch names a page no object bears with a null id: the link
  // stays text, and the rest of the document is converted.
  it('writes a page resolved to no object as [[page]] beside a resolved one', () => {
    const state = documentState([
      ['paragraph', {}, { delta: [{ insert: 'a', attributes: { wikilink: 'Zorg' } }, { insert: 'b', attributes: { wikilink: 'Plan de projet' } }] }]
    ]);
    const resolutions = [...pages, { page: 'Zorg', objectId: null }];
    const outcome = rewriteWikilinkState(state, 'wikilink:' + key, resolutions);
    expect(outcome.failure).toBeNull();
    expect(treeOf(outcome.state!)).toEqual([
      {
        element: 'paragraph',
        attrs: {},
        children: [{ text: [{ insert: '[[Zorg]]' }] }, { element: 'reference', attrs: { objectId: 'obj-p' }, children: [] }]
      }
    ]);
    expect(outcome.sites).toEqual([
      { page: 'Zorg', degraded: true },
      { page: 'Plan de projet', degraded: false }
    ]);
  });

  it('has nothing to do without a wikilink', () => {
    expect(rewriteWikilinkState(documentState([['paragraph', {}, { text: 'a', marks: { bold: {} } }]]), key, pages).state).toBeNull();
  });
});

describe('toggle pass', () => {
  it.each<[string, FixtureNode[], unknown, number]>([
    [
      'a titled toggle',
      [['toggle', { title: 'Détails', open: false }, ['paragraph', {}, 'caché']]],
      [
        { element: 'heading', attrs: { level: 6, numbered: false }, children: [{ text: [{ insert: 'Détails' }] }] },
        { element: 'paragraph', attrs: {}, children: [{ text: [{ insert: 'caché' }] }] }
      ],
      1
    ],
    [
      'an empty title and nested toggles',
      [['toggle', {}, ['toggle', { title: 'B' }, ['paragraph', {}, 'b']], ['paragraph', {}, 'a']]],
      [
        { element: 'heading', attrs: { level: 6, numbered: false }, children: [] },
        { element: 'heading', attrs: { level: 6, numbered: false }, children: [{ text: [{ insert: 'B' }] }] },
        { element: 'paragraph', attrs: {}, children: [{ text: [{ insert: 'b' }] }] },
        { element: 'paragraph', attrs: {}, children: [{ text: [{ insert: 'a' }] }] }
      ],
      2
    ],
    [
      'a toggle inside a callout and a non-text title',
      [['callout', { type: 'info' }, ['toggle', { title: 7 }, ['paragraph', {}, 'c']]]],
      [
        {
          element: 'callout',
          attrs: { type: 'info' },
          children: [
            { element: 'heading', attrs: { level: 6, numbered: false }, children: [{ text: [{ insert: '7' }] }] },
            { element: 'paragraph', attrs: {}, children: [{ text: [{ insert: 'c' }] }] }
          ]
        }
      ],
      1
    ]
  ])('%s', (_name, blocks, tree, converted) => {
    const outcome = rewriteToggleState(documentState(blocks), 'toggle:' + key);
    expect(outcome.failure).toBeNull();
    expect(treeOf(outcome.state!)).toEqual(tree);
    expect(outcome.converted).toBe(converted);
  });
});

describe('migration passes', () => {
  beforeEach(() => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => vi.restoreAllMocks());

  async function load(table: Record<string, (payload: any) => unknown>) {
    vi.resetModules();
    const bridge = await import('../api/bridge');
    const fake = bridge.tableTransport(table);
    bridge.setTransport(fake);
    return { fake, migrations: await import('./migrations'), ui: await import('../ui/toasts.svelte') };
  }
  type Migrations = typeof import('./migrations');
  const item = (id: string, state: Uint8Array | number[]) => ({ kind: 'object', id, slot: 0, state: Array.from(state) });

  it('sends only the items with something to do, failures included, with the notes', async () => {
    const notes = [{ noteKind: 'k', subjectId: 's', detail: 'd' }];
    const { fake, migrations } = await load({
      read_content_migration_batch: () => ({
        alreadyDone: false,
        items: [item('a', documentState([['toc', {}]])), item('b', documentState([['paragraph', {}, 'rien']])), item('c', [1, 2, 3])],
        resolutions: [],
        notes
      }),
      apply_content_migration_batch: () => ({ failures: 1 })
    });
    const outcome = await migrations.runModelMigrationPass();
    expect(outcome).toEqual({ ran: true, report: { failures: 1 }, error: null });
    const sent = fake.calls[1].payload as any;
    expect(sent.notes).toEqual(notes);
    expect(sent.results.map((r: any) => [r.id, r.state !== null, r.failure?.slice(0, 16) ?? null])).toEqual([
      ['a', true, null],
      ['c', false, 'état illisible :']
    ]);
  });

  it.each([
    ['alreadyDone', { read_toggle_migration_batch: () => ({ alreadyDone: true, items: [], notes: [] }) }, { ran: false, report: null, error: null }, 1],
    [
      'a refused read',
      { read_toggle_migration_batch: () => { throw 'erreur SQLite : locked'; } },
      { ran: false, report: null, error: 'collecte impossible : erreur SQLite : locked' },
      1
    ],
    [
      'a refused write',
      { read_toggle_migration_batch: () => ({ alreadyDone: false, items: [], notes: [] }), apply_toggle_migration_batch: () => { throw 'disque plein'; } },
      { ran: false, report: null, error: 'écriture impossible : disque plein' },
      2
    ]
  ] as const)('%s', async (_name, table, expected, calls) => {
    const { fake, migrations } = await load(table as any);
    expect(await migrations.runToggleMigrationPass()).toEqual(expected);
    expect(fake.calls).toHaveLength(calls);
  });

  // One item rewritten by the three passes: each writes under a client id of its own,
  // derived from the item, so that their writes never share a client's clock.
  it.each([
    ['model', 'content', [['toc', {}]] as FixtureNode[], '', (m: Migrations) => m.runModelMigrationPass()],
    ['wikilink', 'wikilink', [['paragraph', {}, { text: 'x', marks: { wikilink: 'Inconnue' } }]] as FixtureNode[], 'wikilink:', (m: Migrations) => m.runWikilinkMigrationPass()],
    ['toggle', 'toggle', [['toggle', { title: 'T' }]] as FixtureNode[], 'toggle:', (m: Migrations) => m.runToggleMigrationPass()]
  ])('the %s pass writes the item under the client id of its own key', async (_pass, command, blocks, prefix, run) => {
    const { fake, migrations } = await load({
      [`read_${command}_migration_batch`]: () => ({ alreadyDone: false, items: [item('t1', documentState(blocks))], resolutions: [], notes: [] }),
      [`apply_${command}_migration_batch`]: () => ({ failures: 0 })
    });
    await run(migrations);
    const doc = new Y.Doc();
    Y.applyUpdate(doc, Uint8Array.from((fake.calls[1].payload as any).results[0].state));
    expect([...Y.decodeStateVector(Y.encodeStateVector(doc)).keys()]).toEqual([migrationClientId(`${prefix}object:t1:0`)]);
  });

  // The rewrites are fetched from the program like any page module: one that
  // does not come back fails in the engine's English words, never shown.
  it('a rewrite module that cannot be fetched reads in French, as a call without an answer', async () => {
    const unfetched = new TypeError('Failed to fetch dynamically imported module: ombrel://localhost/_app/rewrites.js');
    // The module's one export the pass reads fails as the engine's load would.
    vi.doMock('./rewrites', () => ({
      get rewriteToggleState(): never {
        throw unfetched;
      }
    }));
    onTestFinished(() => vi.doUnmock('./rewrites'));
    const { migrations } = await load({
      read_toggle_migration_batch: () => ({ alreadyDone: false, items: [item('t1', documentState([['toggle', { title: 'T' }]]))], notes: [] })
    });
    const { NO_ANSWER_TEXT } = await import('../api/bridge');
    expect(await migrations.runToggleMigrationPass()).toEqual({ ran: false, report: null, error: `réécriture indisponible : ${NO_ANSWER_TEXT}` });
  });

  it('runs the three passes in order and reports each; a server workspace runs none', async () => {
    const { fake, migrations, ui } = await load({
      read_content_migration_batch: () => { throw 'non'; },
      read_wikilink_migration_batch: () => ({ alreadyDone: false, items: [], resolutions: [], notes: [] }),
      apply_wikilink_migration_batch: () => ({ failures: 2 }),
      read_toggle_migration_batch: () => ({ alreadyDone: true, items: [], notes: [] })
    });
    const outcomes = await migrations.runContentMigrations(false);
    expect(outcomes.map((o) => o.ran)).toEqual([false, true, false]);
    expect(ui.toastStore.toasts.map((t) => [t.message, t.type])).toEqual([
      ['La migration du contenu a échoué : le contenu n\'a pas été modifié.', 'error'],
      ['2 document(s) n\'ont pas pu être convertis — ils sont intacts et signalés.', 'info']
    ]);
    expect(console.error).toHaveBeenCalledWith('[migration de contenu]', 'collecte impossible : non');
    const before = fake.calls.length;
    expect(await migrations.runContentMigrations(true)).toEqual([0, 1, 2].map(() => ({ ran: false, report: null, error: null })));
    expect(fake.calls.length).toBe(before);
  });
});
