import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { contentPurge } from '$lib/content/purge.svelte';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { boardElements } from './document';
import type { WhiteboardSession } from './session';
import {
  acquireWhiteboardSession,
  cachedSessions,
  evictWorkspaceSessions,
  pruneWhiteboardSessions,
  releaseWhiteboardSession,
  setWhiteboardSessionOpener,
  type SessionEntry
} from './sessions';

let destroyed: string[] = [];
let opened = 0;

function fakeSession(label: string): WhiteboardSession {
  const doc = new Y.Doc();
  return {
    doc,
    provider: null as never,
    elements: boardElements(doc),
    whenReady: Promise.resolve(),
    whenLoaded: Promise.resolve(),
    loaded: true,
    whenLive: Promise.resolve(),
    live: true,
    holdConnection: () => {},
    foundUnreachable: () => {},
    destroy: async () => {
      destroyed.push(label);
    }
  };
}

const held: SessionEntry[] = [];
const acquire = (ws: string, node: string, ro = false) => {
  const entry = acquireWhiteboardSession(ws, node, ro);
  held.push(entry);
  return entry;
};

beforeEach(() => {
  destroyed = [];
  opened = 0;
  setWhiteboardSessionOpener((ws, node, { readonly }) => {
    opened++;
    return fakeSession(`${ws}:${node}:${readonly ? 'ro' : 'rw'}#${opened}`);
  });
});
afterEach(() => {
  // Leave nothing cached for the next test.
  for (const ws of new Set(cachedSessions().map((s) => s.key.split(':')[0]))) evictWorkspaceSessions(ws);
  for (const entry of held.splice(0)) releaseWhiteboardSession(entry);
  setWhiteboardSessionOpener();
  setTransport(null);
});

describe('session cache', () => {
  it('keeps five idle boards of six, dropping the first acquired', () => {
    const entries = ['b1', 'b2', 'b3', 'b4', 'b5', 'b6'].map((node) => acquire('w1', node));
    for (const entry of entries) releaseWhiteboardSession(entry);
    expect(destroyed).toEqual(['w1:b1:rw#1']);
    expect(cachedSessions().map((s) => s.key)).toEqual(['w1:b2:rw', 'w1:b3:rw', 'w1:b4:rw', 'w1:b5:rw', 'w1:b6:rw']);
    expect(cachedSessions().every((s) => !s.inUse)).toBe(true);
  });

  it('reuses an idle session with its history and moves it to the most recent place', () => {
    const first = acquire('w1', 'b1');
    releaseWhiteboardSession(first);
    releaseWhiteboardSession(acquire('w1', 'b2'));
    const again = acquire('w1', 'b1');
    expect(again).toBe(first);
    expect(opened).toBe(2);
    expect(cachedSessions()).toEqual([
      { key: 'w1:b2:rw', inUse: false },
      { key: 'w1:b1:rw', inUse: true }
    ]);
  });

  it('opening a board of another workspace destroys the idle sessions of the previous one, not those in use', () => {
    const inUse = acquire('w1', 'b1');
    releaseWhiteboardSession(acquire('w1', 'b2'));
    acquire('w2', 'c1');
    expect(destroyed).toEqual(['w1:b2:rw#2']);
    expect(cachedSessions().map((s) => s.key)).toEqual(['w1:b1:rw', 'w2:c1:rw']);
    releaseWhiteboardSession(inUse);
    expect(destroyed).toEqual(['w1:b2:rw#2']);
  });

  it('gives a duplicate in use a key of its own, never caches it, and destroys it on release', () => {
    const first = acquire('w1', 'b1');
    const second = acquire('w1', 'b1');
    expect(second).not.toBe(first);
    expect(second.key).toMatch(/^w1:b1:rw:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(cachedSessions().map((s) => s.key)).toEqual(['w1:b1:rw']);
    releaseWhiteboardSession(second);
    expect(destroyed).toEqual(['w1:b1:rw#2']);
    expect(cachedSessions()).toEqual([{ key: 'w1:b1:rw', inUse: true }]);
  });

  it('keeps a read-only and a writable session of one board as two entries', () => {
    const rw = acquire('w1', 'b1', false);
    const ro = acquire('w1', 'b1', true);
    expect(rw).not.toBe(ro);
    expect(cachedSessions().map((s) => s.key)).toEqual(['w1:b1:rw', 'w1:b1:ro']);
  });

  it('shares one read-only session among the views of a board, kept until the last of them is released', () => {
    const views = [acquire('w1', 'b1', true), acquire('w1', 'b1', true), acquire('w1', 'b1', true)];
    expect(new Set(views).size).toBe(1);
    expect(opened).toBe(1);
    releaseWhiteboardSession(views[0]);
    releaseWhiteboardSession(views[1]);
    expect(cachedSessions()).toEqual([{ key: 'w1:b1:ro', inUse: true }]);
    releaseWhiteboardSession(views[2]);
    expect(cachedSessions()).toEqual([{ key: 'w1:b1:ro', inUse: false }]);
    expect(destroyed).toEqual([]);
    expect(acquire('w1', 'b1', true)).toBe(views[0]);
    expect(opened).toBe(1);
  });

  it('destroys a shared read-only session evicted while held once its last view releases it, and opens a new one meanwhile', () => {
    const first = acquire('w1', 'b1', true);
    const second = acquire('w1', 'b1', true);
    evictWorkspaceSessions('w1');
    expect(cachedSessions()).toEqual([]);
    const after = acquire('w1', 'b1', true);
    expect(after).not.toBe(first);
    releaseWhiteboardSession(first);
    expect(destroyed).toEqual([]);
    releaseWhiteboardSession(second);
    expect(destroyed).toEqual(['w1:b1:ro#1']);
    expect(cachedSessions()).toEqual([{ key: 'w1:b1:ro', inUse: true }]);
  });

  it('prunes idle boards no longer in the workspace', () => {
    const kept = acquire('w1', 'b1');
    releaseWhiteboardSession(kept);
    releaseWhiteboardSession(acquire('w1', 'b2'));
    const busy = acquire('w1', 'b3');
    pruneWhiteboardSessions(new Set(['b1']));
    expect(destroyed).toEqual(['w1:b2:rw#2']);
    expect(cachedSessions().map((s) => s.key)).toEqual(['w1:b1:rw', 'w1:b3:rw']);
    releaseWhiteboardSession(busy);
  });

  it('a purge evicts the workspace: idle sessions now, those in use on release', async () => {
    const busy = acquire('w1', 'b1');
    releaseWhiteboardSession(acquire('w1', 'b2'));
    setTransport(tableTransport({ purge_content_cache: () => 2 }));
    await contentPurge.afterRole('w1', 'viewer', 'editor');
    expect(destroyed).toEqual(['w1:b2:rw#2']);
    expect(cachedSessions()).toEqual([]);
    releaseWhiteboardSession(busy);
    expect(destroyed).toEqual(['w1:b2:rw#2', 'w1:b1:rw#1']);
  });
});
