import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { cleanup, press, query, render, settle, type } from '$lib/ui/testing/dom';
import WhiteboardLinkPanel from './WhiteboardLinkPanel.svelte';

// The panel asks for the workspace's objects as it opens.
beforeEach(() => setTransport(tableTransport({ list_all_objects: () => [] })));
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const targets = [
  { id: 'p1', kind: 'object' as const, title: 'Plan' },
  { id: 'p2', kind: 'object' as const, title: 'Planning' },
  { id: 'b1', kind: 'whiteboard' as const, title: 'Planche' }
];

function mount() {
  const calls = { onPatch: vi.fn(), onOpen: vi.fn(), onClose: vi.fn() };
  render(WhiteboardLinkPanel, { selection: [{ id: 'e1' }], targets, titleOf: (id: string) => id, ...calls });
  return calls;
}

const field = () => query<HTMLInputElement>('.wb-link-input');
const activeRow = () => document.querySelector('.wb-link-row.active')?.id ?? null;

describe('the link panel’s keys', () => {
  it('the arrows move the active row round the list, and Enter links the one they reached', async () => {
    vi.spyOn(Element.prototype, 'scrollIntoView').mockImplementation(() => {});
    const calls = mount();
    await type(field(), 'plan');
    await settle();
    expect(document.querySelectorAll('.wb-link-row')).toHaveLength(3);
    expect(activeRow()).toBe('wb-link-row-0');
    await press(field(), 'ArrowDown');
    expect(activeRow()).toBe('wb-link-row-1');
    await press(field(), 'ArrowUp');
    await press(field(), 'ArrowUp');
    expect(activeRow()).toBe('wb-link-row-2');
    expect(field().getAttribute('aria-activedescendant')).toBe('wb-link-row-2');
    const chosen = query('.wb-link-row.active').textContent ?? '';
    await press(field(), 'Enter');
    const patch = calls.onPatch.mock.calls[0][0] as { linkObjectId: string; linkUrl: null };
    expect(calls.onPatch).toHaveBeenCalledOnce();
    expect(patch.linkUrl).toBeNull();
    expect(chosen).toContain(targets.find((target) => target.id === patch.linkObjectId)!.title);
    expect(calls.onClose).toHaveBeenCalledOnce();
  });

  it('with nothing matching, the arrows and Enter do nothing and the panel stays', async () => {
    const calls = mount();
    await type(field(), 'zzz');
    await settle();
    expect(document.querySelectorAll('.wb-link-row')).toHaveLength(0);
    await press(field(), 'ArrowDown');
    await press(field(), 'Enter');
    expect(calls.onPatch).not.toHaveBeenCalled();
    expect(calls.onClose).not.toHaveBeenCalled();
  });
});
