import Konva from 'konva';
import { flushSync, mount, unmount } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { Awareness } from 'y-protocols/awareness';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { installBoardEnvironment, type ManualFrames } from '$lib/whiteboard/controller/testing/board';
import { boardElements, insertElement } from '$lib/whiteboard/model/document';
import type { WhiteboardSession } from '$lib/whiteboard/model/session';
import { evictWorkspaceSessions, setWhiteboardSessionOpener } from '$lib/whiteboard/model/sessions';
import FrameEmbed from './FrameEmbed.svelte';
import { takeFrameTurn } from './frame-embed';

let frames: ManualFrames;
let opened: string[] = [];
const mounted: ReturnType<typeof mount>[] = [];
const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));
/** A paint, then the task after it. */
const paint = async () => {
  frames.flush();
  await nextTask();
};

/** A board of three frames of different proportions. */
function boardDoc(): Y.Doc {
  const doc = new Y.Doc();
  insertElement(doc, { id: 'f1', type: 'frame', name: 'Large', x: 0, y: 0, width: 600, height: 300 });
  insertElement(doc, { id: 'f2', type: 'frame', name: 'Carré', x: 700, y: 0, width: 400, height: 400 });
  insertElement(doc, { id: 'f3', type: 'frame', name: 'Haut', x: 0, y: 500, width: 300, height: 600 });
  insertElement(doc, { id: 'n1', type: 'note', x: 20, y: 40, width: 100, height: 80, text: 'Dans Large' });
  return doc;
}

function fakeSession(doc: Y.Doc): WhiteboardSession {
  return {
    doc,
    provider: { awareness: new Awareness(doc) } as never,
    elements: boardElements(doc),
    whenReady: Promise.resolve(),
    whenLoaded: Promise.resolve(),
    loaded: true,
    whenLive: Promise.resolve(),
    live: true,
    holdConnection: () => {},
    foundUnreachable: () => {},
    destroy: async () => {}
  };
}

/** The frame node's view, its stage box laid out 600 px wide at the proportions of its canvas box. */
function mountFrame(frameId: string): HTMLElement {
  const target = document.createElement('div');
  document.body.append(target);
  mounted.push(mount(FrameEmbed, { target, props: { whiteboardId: 'b1', frameId, frameName: '' } }));
  flushSync();
  const stage = target.querySelector<HTMLElement>('.fe-stage')!;
  const box = target.querySelector<HTMLElement>('.fe-canvas')!;
  const ratio = () => {
    const found = /aspect-ratio:\s*([\d.]+)\s*\/\s*([\d.]+)/.exec(box.getAttribute('style') ?? '');
    return found ? Number(found[1]) / Number(found[2]) : 16 / 9;
  };
  Object.defineProperty(stage, 'clientWidth', { configurable: true, get: () => 600 });
  Object.defineProperty(stage, 'clientHeight', { configurable: true, get: () => 600 / ratio() });
  return stage;
}

const stageOf = (container: HTMLElement) => Konva.stages.find((stage) => stage.container() === container) ?? null;

beforeEach(() => {
  frames = installBoardEnvironment();
  opened = [];
  const doc = boardDoc();
  setWhiteboardSessionOpener((workspaceId, nodeId, { readonly }) => {
    opened.push(`${workspaceId}:${nodeId}:${readonly ? 'ro' : 'rw'}`);
    return fakeSession(doc);
  });
  setTransport(tableTransport({ list_all_objects: () => [] }));
  activeWorkspace.markReady('w1');
});

afterEach(() => {
  for (const instance of mounted.splice(0)) void unmount(instance);
  evictWorkspaceSessions('w1');
  setWhiteboardSessionOpener();
  setTransport(null);
  activeWorkspace.markClosed();
  document.body.replaceChildren();
});

describe('turns of the frames of a document', () => {
  it('runs one turn per task, each after a paint, in order, without the one given up', async () => {
    const ran: string[] = [];
    takeFrameTurn(() => ran.push('a'));
    const giveUp = takeFrameTurn(() => ran.push('b'));
    takeFrameTurn(() => ran.push('c'));
    giveUp();
    await nextTask();
    expect(ran).toEqual([]);
    frames.flush();
    expect(ran).toEqual([]);
    await nextTask();
    expect(ran).toEqual(['a']);
    await nextTask();
    expect(ran).toEqual(['a']);
    await paint();
    expect(ran).toEqual(['a', 'c']);
  });
});

describe('the board frame view', () => {
  it('builds its frames one per turn, each stage at its frame proportions from the start, over one session of the board', async () => {
    const stages = ['f1', 'f2', 'f3'].map(mountFrame);
    await nextTask();
    expect(stages.map(stageOf)).toEqual([null, null, null]);
    const sizes: (string | null)[][] = [];
    for (let turn = 0; turn < 3; turn++) {
      await paint();
      sizes.push(stages.map((container) => {
        const stage = stageOf(container);
        return stage ? `${stage.width()}×${stage.height()}` : null;
      }));
    }
    expect(sizes).toEqual([
      ['600×300', null, null],
      ['600×300', '600×600', null],
      ['600×300', '600×600', '600×1200']
    ]);
    // Read-only views of one board share its session: one load, one connection.
    expect(opened).toEqual(['w1:b1:ro']);
  });
});
