import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deleteElement, insertElement, updateElement } from '../model/document';
import type { WhiteboardImageResolver } from '../media/resolver';
import type { VideoControlsHandle } from './video-bridge';
import { boardsPerTest } from './testing/each-test';
import { keyDown } from './testing/pointer';

const board = boardsPerTest();

const media = { workspaceId: 'ws', peek: () => null, load: () => new Promise(() => {}), videoSource: () => new Promise(() => {}) } as unknown as WhiteboardImageResolver;

function videoBoard() {
  const onVideoControlsChange = vi.fn();
  const made = board({ images: media, onVideoControlsChange });
  const add = (element: Record<string, unknown> & { id: string; type: string }) => insertElement(made.doc, element, 'seed');
  add({ id: 'frame', type: 'frame', x: 0, y: 0, width: 1000, height: 600, name: 'Page' });
  add({ id: 'inner', type: 'frame', x: 500, y: 300, width: 300, height: 200, name: 'Dedans' });
  add({ id: 'v1', type: 'video', asset: 'a1', x: 50, y: 50, width: 200, height: 120 });
  add({ id: 'v2', type: 'video', asset: 'a2', x: 550, y: 350, width: 100, height: 60 });
  add({ id: 'empty', type: 'video', asset: '', x: 300, y: 50, width: 100, height: 60 });
  add({ id: 'out', type: 'video', asset: 'a3', x: 2000, y: 50, width: 100, height: 60 });
  const sent = () => onVideoControlsChange.mock.calls.map(([handle]) => (handle as VideoControlsHandle | null)?.id ?? null);
  return { made, controller: made.controller, onVideoControlsChange, sent };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('which video shows the controls', () => {
  it('keeps the controls while the pointer travels from the video onto them, and hides them 150 ms after it leaves them', () => {
    const { controller, sent } = videoBoard();
    const bridge = controller.media.video;
    bridge.setVideoHover('v1');
    expect(sent()).toEqual(['v1']);
    bridge.setVideoHover(null);
    vi.advanceTimersByTime(100);
    const handle = controller.videoControlsFor('v1')!;
    handle.setHovered(true);
    vi.advanceTimersByTime(500);
    expect(sent()).toEqual(['v1']);
    handle.setHovered(false);
    vi.advanceTimersByTime(149);
    expect(sent()).toEqual(['v1']);
    vi.advanceTimersByTime(1);
    expect(sent()).toEqual(['v1', null]);
  });

  it('follows the pointer over a video with an asset, read from its asset field', () => {
    const { controller, sent } = videoBoard();
    const picture = controller.nodes.get('v1')!.findOne('.wb-video')!;
    controller.selection.updateHover(picture, { idle: true, pointer: null });
    expect(sent()).toEqual(['v1']);
    controller.selection.updateHover(controller.nodes.get('empty')!.findOne('.wb-video')!, { idle: true, pointer: null });
    vi.advanceTimersByTime(150);
    expect(sent()).toEqual(['v1', null]);
  });

  it('falls back on the selected video, never one without asset', () => {
    const { controller, sent } = videoBoard();
    controller.setSelection(['empty']);
    expect(sent()).toEqual([]);
    controller.setSelection(['v2']);
    expect(sent()).toEqual(['v2']);
    expect(controller.videoControlsFor('empty')).toBeNull();
  });

  it('gives no rectangle while the video is culled off view', () => {
    const { controller } = videoBoard();
    const handle = controller.videoControlsFor('out')!;
    controller.view.applyCulling({ x: 0, y: 0, width: 1000, height: 600 });
    expect(handle.rect()).toBeNull();
    controller.view.applyCulling({ x: 0, y: 0, width: 3000, height: 600 });
    expect(handle.rect()).not.toBeNull();
    controller.destroy();
    expect(handle.rect()).toBeNull();
  });

  it('sets the volume and the sound of the video it was given for, not of another; once the board is gone, of none', () => {
    const { controller } = videoBoard();
    const handle = controller.videoControlsFor('v1')!;
    handle.setVolume(0.4);
    handle.toggleMuted();
    expect(handle.state()).toMatchObject({ volume: 0.4, muted: true });
    expect(controller.videoControlsFor('v2')!.state()).toMatchObject({ volume: 1, muted: false });
    const other = controller.videoControlsFor('v2')!;
    controller.destroy();
    other.setVolume(0.2);
    other.toggleMuted();
    expect(controller.videos!.state('v2')).toMatchObject({ volume: 1, muted: false });
  });

  it('reads the stored duration while the player does not know it', () => {
    const { controller } = videoBoard();
    insertElement(controller.doc, { id: 'timed', type: 'video', asset: 't', duration: 42, x: 0, y: 0, width: 100, height: 60 }, 'seed');
    expect(controller.videoControlsFor('timed')!.knownDuration()).toBe(42);
    expect(controller.videoControlsFor('v1')!.knownDuration()).toBe(0);
    expect(controller.videoControlsFor('v1')!.state()).toMatchObject({ status: 'idle', playing: false, volume: 1 });
  });
});

describe('a frame’s videos', () => {
  it('are the playable ones it carries, nested frames included', () => {
    const { controller } = videoBoard();
    expect(controller.frameVideoIds('frame').sort()).toEqual(['v1', 'v2']);
    expect(controller.frameVideoIds('nope')).toEqual([]);
  });

  it('play from the start while the others stop; the next frame’s are only prepared', () => {
    const { controller } = videoBoard();
    const videos = controller.videos!;
    const stop = vi.spyOn(videos, 'stopAllExcept');
    const play = vi.spyOn(videos, 'play');
    const prepare = vi.spyOn(videos, 'prepare');
    controller.playFrameVideos('frame');
    expect([...stop.mock.calls[0][0]].sort()).toEqual(['v1', 'v2']);
    expect(play.mock.calls.map(([id, asset, options]) => [id, asset, options]).sort()).toEqual([
      ['v1', 'a1', { fromStart: true }],
      ['v2', 'a2', { fromStart: true }]
    ]);
    controller.prepareFrameVideos('inner');
    expect(prepare.mock.calls).toEqual([['v2', 'a2']]);
  });

  it('a peer giving a playing video another asset stops its player, a change of its size keeps it, its deletion frees it', () => {
    const { made, controller } = videoBoard();
    const status = (id: string) => controller.videos!.state(id).status;
    controller.toggleVideo('v1');
    controller.toggleVideo('v2');
    expect([status('v1'), status('v2')]).toEqual(['loading', 'loading']);
    updateElement(made.doc, 'v1', { width: 240, height: 144 }, 'peer');
    expect(status('v1')).toBe('loading');
    updateElement(made.doc, 'v1', { asset: 'a9' }, 'peer');
    deleteElement(made.doc, 'v2', 'peer');
    expect([status('v1'), status('v2')]).toEqual(['idle', 'idle']);
  });

  it('a click on a video without asset plays nothing', () => {
    const { controller } = videoBoard();
    const toggle = vi.spyOn(controller.videos!, 'toggle');
    expect(controller.toggleVideo('empty')).toBe(false);
    expect(controller.toggleVideo('v1')).toBe(true);
    expect(toggle).toHaveBeenCalledWith('v1', 'a1');
  });
});

describe('Enter on the selected video', () => {
  it.each([
    ['one with an asset plays it', 'v1', 'loading'],
    ['one without asset plays nothing', 'empty', 'idle']
  ])('%s', (_case, id, status) => {
    const { controller } = videoBoard();
    controller.setSelection([id]);
    keyDown('Enter');
    expect(controller.videos!.state(id).status).toBe(status);
  });
});
