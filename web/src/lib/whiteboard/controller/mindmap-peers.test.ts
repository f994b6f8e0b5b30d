// Two participants of one board against the y-websocket Node server on
// 127.0.0.1: their votes on one note add up, and a mind map that one user
// cut (a link deleted) while the other grew it (a child under the same node)
// heals into one tree on both sides at the next edit, losing no node.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { WebsocketProvider } from 'y-websocket';
import * as Y from 'yjs';
import { boardElements, elementSnapshot, insertElement, voteToggle, whiteboardLocalOrigin } from '../model/document';
import { describeSelection } from '../model/descriptions';
import { mindmapNodes, repairMindmapSources } from '../model/mindmap';
import { mindmapSourcesOf, repairMindmaps } from './mindmap-repair';
import { NodeWebSocket, startBoardServer, waitFor, type BoardServer } from './testing/ws-server';

let server: BoardServer;
const providers: WebsocketProvider[] = [];

beforeAll(async () => {
  server = await startBoardServer();
});

afterAll(async () => {
  for (const provider of providers.splice(0)) provider.destroy();
  await server.close();
});

async function peers(room: string): Promise<[Y.Doc, Y.Doc]> {
  const docs: Y.Doc[] = [];
  for (let i = 0; i < 2; i++) {
    const doc = new Y.Doc();
    const provider = new WebsocketProvider(`ws://127.0.0.1:${server.port}`, room, doc, { WebSocketPolyfill: NodeWebSocket as never });
    providers.push(provider);
    await waitFor(() => provider.synced, `synchronisation du pair ${i}`);
    docs.push(doc);
  }
  return docs as [Y.Doc, Y.Doc];
}

const same = (a: Y.Doc, b: Y.Doc): boolean => JSON.stringify(boardElements(a).toJSON()) === JSON.stringify(boardElements(b).toJSON());
const snapshots = (doc: Y.Doc) => [...boardElements(doc).entries()].map(([id, map]) => ({ ...elementSnapshot(map), id }));

describe('two participants', () => {
  it('vote on one note and each hears "2 votes dont le vôtre"', async () => {
    const [a, b] = await peers('votes');
    insertElement(a, { id: 'n', type: 'note', x: 0, y: 0, width: 100, height: 80 });
    await waitFor(() => boardElements(b).has('n'), 'la note chez le second');
    voteToggle(boardElements(a).get('n')!, 'camille', 1);
    voteToggle(boardElements(b).get('n')!, 'dominique', 2);
    await waitFor(() => same(a, b) && Object.keys(boardElements(a).get('n')!.toJSON()).filter((k) => k.startsWith('react:')).length === 2, 'les deux votes');
    for (const [doc, user] of [[a, 'camille'], [b, 'dominique']] as const) {
      const all = snapshots(doc);
      expect(describeSelection(all.filter((e) => e.id === 'n'), all, { userKey: user })).toBe('Note, 1 sur 1, 2 votes dont le vôtre');
    }
  });

  it('a link deleted on one side while the other adds a child under its node heals into one tree on both, no node lost', async () => {
    const [a, b] = await peers('mindmap');
    a.transact(() => {
      insertElement(a, { id: 'r', type: 'shape', shape: 'rect', mindmapRoot: 'r', x: 0, y: 0, width: 100, height: 40 });
      insertElement(a, { id: 'c', type: 'shape', shape: 'rect', mindmapRoot: 'r', mindmapParent: 'r', mindmapOrder: 0, x: 156, y: 0, width: 100, height: 40 });
      insertElement(a, { id: 'rc', type: 'connector', mindmap: true, from: 'r', to: 'c', x: 0, y: 0 });
    }, whiteboardLocalOrigin);
    await waitFor(() => same(a, b) && boardElements(b).has('rc'), 'la carte chez le second');
    // At the same time: A deletes the link to c, B adds a child under c.
    providers[providers.length - 2].disconnect();
    a.transact(() => boardElements(a).delete('rc'), whiteboardLocalOrigin);
    b.transact(() => {
      insertElement(b, { id: 'g', type: 'shape', shape: 'rect', mindmapRoot: 'r', mindmapParent: 'c', mindmapOrder: 0, x: 312, y: 0, width: 100, height: 40 });
      insertElement(b, { id: 'cg', type: 'connector', mindmap: true, from: 'c', to: 'g', x: 0, y: 0 });
    }, whiteboardLocalOrigin);
    providers[providers.length - 2].connect();
    await waitFor(() => same(a, b) && boardElements(a).has('g'), 'les deux modifications réunies');
    // The next edit on either side starts with the repair.
    b.transact(() => repairMindmaps({ elements: boardElements(b) }, ['r']), whiteboardLocalOrigin);
    await waitFor(() => same(a, b) && boardElements(a).get('c')!.get('mindmapRoot') === 'c', 'la réparation chez le premier');
    for (const doc of [a, b]) {
      const sources = mindmapSourcesOf({ elements: boardElements(doc) });
      expect(repairMindmapSources(sources)).toEqual({ patches: {}, removedLinks: [] });
      const nodes = mindmapNodes(sources);
      expect(nodes.map((n) => [n.id, n.root, n.parent ?? null]).sort()).toEqual([
        ['c', 'c', null],
        ['g', 'c', 'c'],
        ['r', 'r', null]
      ]);
    }
  });
});
