import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, query, render, settle } from '$lib/ui/testing/dom';
import BoardContextMenu from './BoardContextMenu.svelte';
import type { ContextInfo } from './operations';

afterEach(() => cleanup());

const image: ContextInfo = {
  hasSelection: true, count: 2, anyLocked: false, linkUrl: null, allLocked: false, canGroup: true, canUngroup: false, canFrameSelection: true, canArrange: false, canCropImage: false, imageQuality: 'high'
};

function open(info: ContextInfo = image) {
  const calls = { choose: vi.fn(), quality: vi.fn(), align: vi.fn(), distribute: vi.fn(), close: vi.fn() };
  render(BoardContextMenu, {
    x: 40, y: 50, info, facts: { readonly: false, canUndo: true, canRedo: true },
    onChoose: calls.choose, onQuality: calls.quality, onAlign: calls.align, onDistribute: calls.distribute, onClose: calls.close
  });
  return calls;
}

async function key(name: string): Promise<KeyboardEvent> {
  const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true });
  document.body.dispatchEvent(event);
  await settle();
  return event;
}

const highlighted = (root: ParentNode = document) => root.querySelector('.item.active')?.querySelector('.label')?.textContent ?? null;

describe('the board context menu', () => {
  it('walks the items with the keys and runs the highlighted one', async () => {
    const calls = open();
    expect(query('.wb-ctx').querySelectorAll('[role="menuitem"]').length).toBeGreaterThan(10);
    expect(highlighted()).toBeNull();
    await key('ArrowDown');
    await key('ArrowDown');
    expect(highlighted()).toBe('Rétablir');
    const event = await key('Enter');
    expect(event.defaultPrevented).toBe(true);
    expect(calls.close).toHaveBeenCalledOnce();
    expect(calls.choose).toHaveBeenCalledWith('redo');
  });

  it('opens the quality submenu on the current quality and chooses from it', async () => {
    const calls = open();
    await key('ArrowUp');
    while (highlighted() !== 'Qualité de l’image') await key('ArrowUp');
    await key('ArrowRight');
    const sub = query('.wb-ctx-sub');
    expect(highlighted(sub)).toBe('Haute ✓');
    await key('ArrowDown');
    expect(highlighted(sub)).toBe('Économe');
    await key('Enter');
    expect(calls.quality).toHaveBeenCalledWith('eco');
    expect(calls.choose).not.toHaveBeenCalled();
  });

  it('closes on a key it does not handle and lets it go on', async () => {
    const calls = open();
    const event = await key('Delete');
    expect(calls.close).toHaveBeenCalledOnce();
    expect(event.defaultPrevented).toBe(false);
  });

  it('starts with the align row for two elements; distributing needs three', async () => {
    const calls = open();
    const buttons = [...query('.wb-ctx-align').querySelectorAll<HTMLButtonElement>('button')];
    expect(buttons.map((button) => button.getAttribute('aria-label'))).toEqual([
      'Aligner à gauche', 'Centrer horizontalement', 'Aligner à droite', 'Aligner en haut', 'Centrer verticalement', 'Aligner en bas',
      'Répartir horizontalement', 'Répartir verticalement'
    ]);
    expect(buttons[0].title).toBe('Aligner à gauche (Alt+A)');
    expect(buttons[6].disabled).toBe(true);
    buttons[0].click();
    expect(calls.align).toHaveBeenCalledWith('left');
    expect(calls.close).toHaveBeenCalled();
  });

  it('closes on a press outside', async () => {
    const calls = open();
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    expect(calls.close).toHaveBeenCalledOnce();
  });
});
