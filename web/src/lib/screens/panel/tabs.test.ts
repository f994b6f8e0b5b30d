import { EditorState, type Transaction } from '@tiptap/pm/state';
import { describe, expect, it, vi } from 'vitest';
import { richTextSchema } from '$lib/editor/schema/rich-text';
import { createLayoutStore } from '$lib/stores/layout.svelte';
import { createRelatedObjectsLoader } from './related.svelte';
import { activeTabOf, embeddedFrames, framesAfterTextEdits, gripWidth, panelCase, panelContextOf, sidePanelTabs, tabAfterKey } from './tabs';

describe('panel tabs', () => {
  it.each([
    [{ kind: 'object', id: 'a' }, { kind: 'object', surfaceId: 'a' }],
    [{ kind: 'objectType', id: 'book' }, { kind: 'objectType', surfaceId: 'book' }],
    [{ kind: 'whiteboard', id: 'w' }, { kind: 'whiteboard', surfaceId: 'w' }],
    [{ kind: 'trash' }, null],
    [{ kind: 'none' }, null]
  ] as const)('context of %j', (surface, expected) => {
    expect(panelContextOf(surface)).toEqual(expected);
  });

  it('keeps the tables in their order, with the labels as written', () => {
    expect(sidePanelTabs.object.tabs.map((tab) => tab.label)).toEqual(['Historique des versions', 'Objets cités', 'Relations', 'Frames embarquées', 'Propriétés']);
    expect(sidePanelTabs.object.tabs.find((tab) => tab.id === 'frames')?.heading).toBe('Frames');
    expect(sidePanelTabs.whiteboard.tabs.map((tab) => [tab.label, tab.heading])).toEqual([['Frames (Maj+F)', null], ['Propriétés', 'Propriétés']]);
    expect(sidePanelTabs.objectType).toMatchObject({ tabBar: false, tabs: [{ id: 'settings', heading: 'Type' }] });
  });

  it.each([
    ['object', 'relations', 'relations'],
    ['object', 'settings', 'history'],
    ['object', '', 'history'],
    ['whiteboard', 'history', 'frames'],
    ['objectType', 'properties', 'settings']
  ] as const)('in %s a stored %j gives %s', (kind, stored, expected) => {
    expect(activeTabOf(kind, stored).id).toBe(expected);
  });

  it.each([
    ['the schema over a type', { kind: 'type-schema', objectTypeId: 'book' }, { kind: 'objectType', surfaceId: 'book' }, 'type-schema'],
    ['the view editor over a page', { kind: 'view-editor' }, { kind: 'object', surfaceId: 'a' }, 'view-editor'],
    ['the schema over a board: ignored', { kind: 'type-schema', objectTypeId: 'book' }, { kind: 'whiteboard', surfaceId: 'w' }, 'tabs'],
    ['no override', null, { kind: 'object', surfaceId: 'a' }, 'tabs'],
    ['the trash', null, null, 'empty'],
    ['the schema with no context', { kind: 'type-schema', objectTypeId: 'book' }, null, 'type-schema']
  ] as const)('%s', (_case, override, context, expected) => {
    expect(panelCase(override, context).kind).toBe(expected);
  });

  it.each([
    [300, 500, 400, 400],
    [300, 500, 900, 240],
    [700, 500, 0, 800]
  ])('dragging the grip from %i px, x %i → %i, gives %i px', (start, from, to, expected) => {
    const layout = createLayoutStore(null);
    layout.setPanelWidth(start);
    layout.setPanelWidth(gripWidth(layout.panelWidth, from, to));
    expect(layout.panelWidth).toBe(expected);
  });

  it.each([
    ['ArrowRight', 'history', 'cited'],
    ['ArrowLeft', 'history', 'properties'],
    ['End', 'cited', 'properties'],
    ['Home', 'relations', 'history'],
    ['a', 'history', null]
  ] as const)('key %s from %s', (key, from, expected) => {
    expect(tabAfterKey(sidePanelTabs.object.tabs, from, key)?.id ?? null).toBe(expected);
  });

  it('collects the frame nodes in order, without looking inside them', () => {
    const node = (name: string, attrs: Record<string, unknown> = {}) => ({ type: { name }, attrs });
    const tree: [ReturnType<typeof node>, number, [ReturnType<typeof node>, number][]][] = [
      [node('paragraph'), 0, []],
      [node('frame', { frameName: 'Intro', whiteboardId: 'w1' }), 5, [[node('frame', { frameName: 'dedans' }), 6]]],
      [node('columns'), 9, [[node('frame', { frameName: null, whiteboardId: 'w2' }), 10]]]
    ];
    const doc = {
      descendants(visit: (n: ReturnType<typeof node>, pos: number) => boolean | void) {
        for (const [n, pos, children] of tree) if (visit(n, pos) !== false) for (const [child, at] of children) visit(child, at);
      }
    };
    expect(embeddedFrames(doc)).toEqual([
      { pos: 5, frameName: 'Intro', whiteboardId: 'w1' },
      { pos: 10, frameName: '', whiteboardId: 'w2' }
    ]);
  });
});

describe('the frames after a batch of edits', () => {
  const schema = richTextSchema();
  const frame = { type: 'frame', attrs: { whiteboardId: 'w', frameId: 'f', frameName: 'Intro' } };
  const paragraph = (text: string) => ({ type: 'paragraph', content: [{ type: 'text', text }] });
  // avant (1-6), the frame at 7, après (9-14).
  const state = EditorState.create({ doc: schema.nodeFromJSON({ type: 'doc', content: [paragraph('avant'), frame, paragraph('après')] }) });
  const frames = embeddedFrames(state.doc);
  /** Each edit in a transaction of its own, one after the other. */
  const batch = (...edits: ((tr: Transaction) => Transaction)[]) => {
    let at = state;
    return edits.map((edit) => {
      const tr = edit(at.tr);
      at = at.apply(tr);
      return tr;
    });
  };
  it.each([
    ['text typed above a frame moves it', batch((tr) => tr.insertText('xyz', 3)), [10]],
    ['text typed and taken out above it, in two changes', batch((tr) => tr.insertText('xyz', 3), (tr) => tr.delete(1, 2)), [9]],
    ['text typed below it leaves the same list', batch((tr) => tr.insertText('xyz', 11)), 'same'],
    ['a frame put in after a key is read again', batch((tr) => tr.insertText('x', 3), (tr) => tr.insert(0, schema.nodeFromJSON(frame))), null],
    ['a paragraph split is read again', batch((tr) => tr.split(3)), null]
  ] as const)('%s', (_case, transactions, expected) => {
    const after = framesAfterTextEdits(frames, transactions);
    if (expected === 'same') expect(after).toBe(frames);
    else expect(after).toEqual(expected && expected.map((pos) => ({ ...frames[0], pos })));
  });
});

describe('related objects loader', () => {
  const hit = (id: string, property: string | null = null) => ({ object_id: id, name: id.toUpperCase(), property_name: property });

  it('drops the late answer of an object no longer followed', async () => {
    const answers = new Map<string, (value: ReturnType<typeof hit>[]) => void>();
    const command = vi.fn((objectId: string) => new Promise<ReturnType<typeof hit>[]>((resolve) => answers.set(objectId, resolve)));
    const loader = createRelatedObjectsLoader(command);
    const forA = loader.follow('a');
    expect(loader.loading).toBe(true);
    const forB = loader.follow('b');
    answers.get('b')!([hit('x', 'Auteur')]);
    await forB;
    answers.get('a')!([hit('late')]);
    await forA;
    expect(loader.items).toEqual([hit('x', 'Auteur')]);
    expect(loader.loading).toBe(false);
  });

  it('reads a failure as an empty list, no object as nothing, and one row per object and property', async () => {
    const loader = createRelatedObjectsLoader(async (objectId) => {
      if (objectId === 'bad') throw new Error('refusé');
      return [hit('x', 'P'), hit('x', 'P'), hit('x', 'Q')];
    });
    await loader.follow('a');
    expect(loader.items).toEqual([hit('x', 'P'), hit('x', 'Q')]);
    await loader.follow('bad');
    expect([loader.items, loader.loading]).toEqual([[], false]);
    await loader.follow('a');
    await loader.follow('');
    expect([loader.items, loader.loading]).toEqual([[], false]);
  });
});
