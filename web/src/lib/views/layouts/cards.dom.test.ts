import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import type { ObjectRecord } from '$lib/api/records';
import { currentObjectDrag, OBJECT_DRAG_TYPE } from '$lib/ui/drag';
import { cleanup, render, settle } from '$lib/ui/testing/dom';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { workspaceStore } from '$lib/stores/workspace.svelte';
import { closeHoverPreview } from '../previews/hover';
import { armedCardCount } from './cards.svelte';
import GalleryView from './GalleryView.svelte';

const object = (id: string, name: string): ObjectRecord => ({
  id, objectTypeId: 'book', name, icon: null, isTemplate: false, templateTargetTypeId: null, createdAt: 1, updatedAt: 1, createdBy: null, updatedBy: null
});
const objects = [object('a', 'Dune'), object('b', 'Solaris')];
const pointer = (type: string) => new PointerEvent(type, { pointerType: 'mouse', buttons: 0, bubbles: type === 'pointerover' });
const cardOf = (root: Element, id: string) => root.querySelector<HTMLElement>(`[data-object-id="${id}"]`)!;
const tooltip = () => document.body.querySelector('[role="tooltip"]');

function dragStart(target: Element) {
  const written: Record<string, string> = {};
  const event = new MouseEvent('dragstart', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'dataTransfer', { value: { setData: (type: string, value: string) => (written[type] = value) } });
  target.dispatchEvent(event);
  return written;
}

beforeEach(() => setTransport(tableTransport({ list_all_objects: () => [], read_preview_state: () => [0] })));
afterEach(() => {
  closeHoverPreview();
  cleanup();
  setTransport(null);
  vi.restoreAllMocks();
  vi.useRealTimers();
  window.dispatchEvent(new Event('dragend'));
});

describe('cards without listeners of their own', () => {
  it('register their hover card when the pointer first comes over them, and give it back once gone', () => {
    vi.useFakeTimers();
    const gallery = render(GalleryView, { objects, showThumbnail: false });
    const before = armedCardCount();
    const dune = cardOf(gallery.target, 'a');
    dune.querySelector('.name')!.dispatchEvent(pointer('pointerover'));
    dune.dispatchEvent(pointer('pointerenter'));
    vi.advanceTimersByTime(400);
    expect(tooltip()).not.toBeNull();
    dune.dispatchEvent(pointer('pointerover'));
    expect(armedCardCount()).toBe(before + 1);
    // A card still shown keeps its registration while another is armed.
    cardOf(gallery.target, 'b').dispatchEvent(pointer('pointerover'));
    expect(armedCardCount()).toBe(before + 2);
    closeHoverPreview();

    gallery.target.remove();
    const next = render(GalleryView, { objects, showThumbnail: false });
    cardOf(next.target, 'b').dispatchEvent(pointer('pointerover'));
    expect(armedCardCount()).toBe(1);
  });

  it('start an object drag that enclosing items never hear, except in a read-only view', () => {
    const heard: string[] = [];
    const gallery = render(GalleryView, { objects, showThumbnail: false });
    gallery.target.addEventListener('dragstart', () => heard.push('enclosing'));
    const written = dragStart(cardOf(gallery.target, 'b').querySelector('.name')!);
    expect(written).toEqual({ [OBJECT_DRAG_TYPE]: 'b' });
    expect(currentObjectDrag()).toEqual({ id: 'b', kind: 'native' });
    expect(heard).toEqual([]);
    window.dispatchEvent(new Event('dragend'));

    const readOnly = render(GalleryView, { objects, showThumbnail: false, readOnly: true });
    readOnly.target.addEventListener('dragstart', () => heard.push('enclosing'));
    expect(dragStart(cardOf(readOnly.target, 'a'))).toEqual({});
    expect(currentObjectDrag()).toBeNull();
    expect(heard).toEqual(['enclosing']);
  });
});

describe('card images', () => {
  // A card shows the image its object holds in the chosen property; one
  // without, or whose image cannot be read, shows none, and the others theirs.
  it('shows each card the image of its object in the chosen property, and none without it', async () => {
    activeWorkspace.markReady('w1');
    // Only a single text is an image: a list of them is not read as one.
    const stored: Record<string, unknown> = { a: 'asset-a', b: 'asset-b', c: ['asset-c'] };
    vi.spyOn(workspaceStore, 'valuesOf').mockImplementation((id) =>
      id in stored ? [{ objectId: id, propertyDefinitionId: 'cover', value: JSON.stringify(stored[id]) }] : []
    );
    const asked: unknown[] = [];
    setTransport(
      tableTransport({
        list_all_objects: () => [],
        read_preview_state: () => [0],
        get_asset_data_url: (payload) => {
          asked.push(payload);
          if ((payload as { assetId: string }).assetId === 'asset-b') throw new Error('illisible');
          return 'data:image/png;base64,AAAA';
        }
      })
    );
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const images = (root: Element) => [...root.querySelectorAll('[data-object-id]')].map((card) => card.querySelector('img')?.getAttribute('src') ?? null);
    const shown = render(GalleryView, { objects: [...objects, object('c', 'Ubik')], imagePropertyId: 'cover', showThumbnail: true });
    await settle();
    await settle();
    expect(images(shown.target)).toEqual(['data:image/png;base64,AAAA', null, null]);
    expect(asked).toEqual([
      { workspaceId: 'w1', assetId: 'asset-a' },
      { workspaceId: 'w1', assetId: 'asset-b' }
    ]);
    expect(log.mock.calls.some((call) => call[0] === '[collections] image of a card not resolved' && call[1] === 'asset-b')).toBe(true);
    cleanup();
    // Without a thumbnail, nothing is asked.
    asked.length = 0;
    render(GalleryView, { objects, imagePropertyId: 'cover', showThumbnail: false });
    await settle();
    expect(asked).toEqual([]);
  });
});
