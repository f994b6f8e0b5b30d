import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, click, press, query, render, settle } from './testing/dom';
import TableStyleToolbar from './TableStyleToolbar.svelte';
import { pushPopover } from './placement';
import type { CommonCellStyle } from './table-style';

afterEach(cleanup);

const plain: CommonCellStyle = { backgroundColor: null, textColor: null, fontSize: null, textAlign: null, bold: false, italic: false, strike: false, blockType: 'paragraph' };
const button = (label: string) => query<HTMLButtonElement>(`.cell-style-bar button[aria-label="${label}"]`);
const mouseDown = async (el: Element) => {
  el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
  await settle();
};

function bar(cellStyle: Partial<CommonCellStyle> = {}) {
  const onPatch = vi.fn();
  const onBlockType = vi.fn();
  render(TableStyleToolbar, {
    cellStyle: { ...plain, ...cellStyle },
    backgroundPalette: ['#9e9e9e', '#2f6fb5'],
    textPalette: ['#e8e8e6', '#387dc9'],
    onPatch,
    onBlockType
  });
  return { onPatch, onBlockType };
}

describe('table cell style bar', () => {
  it('hidden, it leaves the tab order with all its buttons; shown, it is back', async () => {
    const hidden = render(TableStyleToolbar, { visible: false, cellStyle: plain, backgroundPalette: [], textPalette: [], onPatch: vi.fn(), onBlockType: vi.fn() });
    expect(query<HTMLElement>('.cell-style-bar', hidden.target).inert).toBe(true);
    hidden.destroy();
    bar();
    expect(query<HTMLElement>('.cell-style-bar').inert).toBe(false);
  });

  it('is a named toolbar whose toggles send their negation, mixed counting as off', async () => {
    const { onPatch } = bar({ bold: 'mixed', italic: true });
    expect(query('.cell-style-bar').getAttribute('role')).toBe('toolbar');
    expect(query('.cell-style-bar').getAttribute('aria-label')).toBe('Style des cases');
    expect(button('Gras').getAttribute('aria-pressed')).toBe('false');
    expect(button('Italique').getAttribute('aria-pressed')).toBe('true');
    await click(button('Gras'));
    await click(button('Italique'));
    await click(button('Barré'));
    expect(onPatch.mock.calls).toEqual([[{ bold: true }], [{ italic: false }], [{ strike: true }]]);
  });

  it.each([
    [null, 'Aligner à gauche'],
    ['center', 'Centrer'],
    ['right', 'Aligner à droite'],
    ['mixed', null]
  ] as const)('alignment %s lights %s only', (textAlign, label) => {
    bar({ textAlign });
    const lit = ['Aligner à gauche', 'Centrer', 'Aligner à droite'].filter((l) => button(l).classList.contains('active'));
    expect(lit).toEqual(label ? [label] : []);
  });

  it('alignment and block kinds send what they stand for', async () => {
    const { onPatch, onBlockType } = bar({ blockType: 'bullet' });
    expect(button('Liste à puces').getAttribute('aria-pressed')).toBe('true');
    await click(button('Aligner à gauche'));
    await click(button('Centrer'));
    await click(button('Liste à puces'));
    await click(button('Cases à cocher'));
    expect(onPatch.mock.calls).toEqual([[{ textAlign: null }], [{ textAlign: 'center' }]]);
    expect(onBlockType.mock.calls).toEqual([['bullet'], ['task']]);
  });

  it('the size button opens and closes its menu; a choice sends the size', async () => {
    const { onPatch } = bar({ fontSize: 'large' });
    expect(button('Taille du texte').classList.contains('active')).toBe(true);
    await mouseDown(button('Taille du texte'));
    expect(document.querySelector('.csb-sizes')).not.toBeNull();
    expect(query('.csb-size-item.active').textContent).toBe('Grand');
    await mouseDown(button('Taille du texte'));
    expect(document.querySelector('.csb-sizes')).toBeNull();
    await mouseDown(button('Taille du texte'));
    await click([...document.querySelectorAll('.csb-size-item')].find((b) => b.textContent === 'Normal')!);
    expect(onPatch).toHaveBeenLastCalledWith({ fontSize: null });
    expect(document.querySelector('.csb-sizes')).toBeNull();
  });

  it('"Par défaut" and a clear colour send none; a swatch sends its colour', async () => {
    const { onPatch } = bar({ backgroundColor: '#2f6fb5', textColor: 'mixed' });
    expect(button('Couleur de fond').classList.contains('active')).toBe(true);
    expect(button('Couleur du texte').classList.contains('active')).toBe(false);
    await mouseDown(button('Couleur de fond'));
    expect(query('.csb-flyout .swatch.active').getAttribute('aria-label')).toBe('#2f6fb5');
    await click(query('.csb-flyout .panel-option'));
    expect(onPatch).toHaveBeenLastCalledWith({ backgroundColor: null });
    expect(document.querySelector('.csb-flyout')).toBeNull();
    await mouseDown(button('Couleur du texte'));
    expect(document.querySelector('.csb-flyout .swatch.active')).toBeNull();
    await click(query('.csb-flyout .swatch[aria-label="#387dc9"]'));
    expect(onPatch).toHaveBeenLastCalledWith({ textColor: '#387dc9' });
  });

  it('Escape leaves the flyout to a popover opened over it', async () => {
    bar();
    await mouseDown(button('Couleur de fond'));
    const over = pushPopover();
    await press(document.body, 'Escape');
    expect(document.querySelector('.csb-flyout')).not.toBeNull();
    over.release();
    await press(document.body, 'Escape');
    expect(document.querySelector('.csb-flyout')).toBeNull();
  });

  it('Escape closes the open flyout and goes no further; a press outside closes it', async () => {
    bar();
    const later = vi.fn();
    window.addEventListener('keydown', later);
    await mouseDown(button('Couleur de fond'));
    await press(document.body, 'Escape');
    expect(document.querySelector('.csb-flyout')).toBeNull();
    expect(later).not.toHaveBeenCalled();
    await mouseDown(button('Couleur de fond'));
    document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    await settle();
    expect(document.querySelector('.csb-flyout')).toBeNull();
    window.removeEventListener('keydown', later);
  });

  it.each([
    ['Couleur de fond', 'Couleur de fond'],
    ['Couleur du texte', 'Couleur du texte'],
    ['Taille du texte', 'Taille du texte']
  ])('"%s" says its flyout is open, and the flyout is named "%s"', async (label, named) => {
    bar();
    expect(button(label).getAttribute('aria-expanded')).toBe('false');
    await mouseDown(button(label));
    expect(button(label).getAttribute('aria-expanded')).toBe('true');
    expect(query('.csb-flyout').getAttribute('aria-label')).toBe(named);
  });

  it.each([
    ['large', true],
    ['mixed', false],
    [null, false]
  ] as const)('a size %s lights the size button: %s', (fontSize, lit) => {
    bar({ fontSize });
    expect(button('Taille du texte').classList.contains('active')).toBe(lit);
  });

  it('with no common style, a toggle sends it on', async () => {
    const onPatch = vi.fn();
    render(TableStyleToolbar, { cellStyle: null, backgroundPalette: [], textPalette: [], onPatch, onBlockType: vi.fn() });
    await click(button('Gras'));
    expect(onPatch.mock.calls).toEqual([[{ bold: true }]]);
  });

  it('another key leaves the flyout open and goes on to the page', async () => {
    bar();
    const later = vi.fn();
    window.addEventListener('keydown', later);
    await mouseDown(button('Couleur de fond'));
    const event = await press(document.body, 'a');
    expect(document.querySelector('.csb-flyout')).not.toBeNull();
    expect([event.defaultPrevented, later.mock.calls.length]).toEqual([false, 1]);
    window.removeEventListener('keydown', later);
  });

  it('a press inside the flyout or on the bar keeps the flyout, so that the swatch pressed is chosen', async () => {
    const { onPatch } = bar();
    await mouseDown(button('Couleur de fond'));
    const swatch = query('.csb-flyout .swatch[aria-label="#2f6fb5"]');
    for (const pressed of [button('Gras'), swatch]) {
      pressed.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
      await settle();
      expect(document.querySelector('.csb-flyout')).not.toBeNull();
    }
    await click(query('.csb-flyout .swatch[aria-label="#2f6fb5"]'));
    expect(onPatch).toHaveBeenLastCalledWith({ backgroundColor: '#2f6fb5' });
  });

  it('a press in the flyout keeps the focus where it is, except in the field of a free colour', async () => {
    bar();
    await mouseDown(button('Couleur de fond'));
    const onSwatch = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
    query('.csb-flyout .swatch[aria-label="#2f6fb5"]').dispatchEvent(onSwatch);
    expect(onSwatch.defaultPrevented).toBe(true);
    await click(query('.csb-flyout button[aria-label="Couleur libre"]'));
    const inField = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
    query('.csb-flyout input.cp-hex').dispatchEvent(inField);
    expect(inField.defaultPrevented).toBe(false);
  });
});
