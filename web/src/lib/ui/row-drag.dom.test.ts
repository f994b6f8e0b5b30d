import { afterEach, describe, expect, it } from 'vitest';
import { createDragGhost, createDropLine, startPointerDrag } from './row-drag';

afterEach(() => document.body.replaceChildren());

const move = (x: number, y: number, type = 'pointermove') => window.dispatchEvent(new PointerEvent(type, { clientX: x, clientY: y }));
const key = (k: string) => {
  const event = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true });
  window.dispatchEvent(event);
  return event;
};

function gesture() {
  const calls: string[] = [];
  const handlers = {
    onDragStart: (x: number, y: number) => calls.push(`start ${x},${y}`),
    onDragMove: (x: number, y: number) => calls.push(`move ${x},${y}`),
    onDrop: (x: number, y: number) => calls.push(`drop ${x},${y}`),
    onCancel: () => calls.push('cancel'),
    onClick: () => calls.push('click')
  };
  startPointerDrag({ clientX: 100, clientY: 100 }, handlers);
  return calls;
}

describe('pointer gesture', () => {
  it.each([
    ['under 6 px is a click', [[103, 104, 'pointermove'], [104, 104, 'pointerup']], ['click']],
    ['6 px straight-line starts the drag on that move', [[106, 100, 'pointermove'], [120, 130, 'pointermove'], [121, 131, 'pointerup']], ['start 106,100', 'move 106,100', 'move 120,130', 'drop 121,131']],
    ['a cancel before the start says nothing', [[101, 101, 'pointercancel']], []],
    ['a cancel after it cancels', [[110, 110, 'pointermove'], [0, 0, 'pointercancel']], ['start 110,110', 'move 110,110', 'cancel']]
  ] as const)('%s', (_name, steps, expected) => {
    const calls = gesture();
    for (const [x, y, type] of steps) move(x, y, type);
    expect(calls).toEqual(expected);
    // listening stopped
    move(300, 300);
    move(300, 300, 'pointerup');
    expect(calls).toEqual(expected);
  });

  it('Escape before the start is left alone; during the drag it is consumed and cancels', () => {
    const calls = gesture();
    const early = key('Escape');
    expect(early.defaultPrevented).toBe(false);
    move(120, 100);
    for (const other of ['Shift', 'a', 'Enter']) expect(key(other).defaultPrevented).toBe(false);
    const late = key('Escape');
    expect(late.defaultPrevented).toBe(true);
    move(130, 100, 'pointerup');
    expect(calls).toEqual(['start 120,100', 'move 120,100', 'cancel']);
  });
});

describe('drop line and dragged copy', () => {
  it('the line is made once, placed, and removed; the styles go in once', () => {
    const line = createDropLine();
    line.show({ left: 1, top: 2, width: 3, height: 4 });
    line.show({ left: 5, top: 6, width: 7, height: 2 });
    expect(document.querySelectorAll('.column-drop-line')).toHaveLength(1);
    expect(document.querySelector<HTMLElement>('.column-drop-line')!.style.cssText).toContain('left: 5px');
    line.show(null);
    expect(document.querySelector('.column-drop-line')).toBeNull();
    createDropLine().show({ left: 0, top: 0, width: 1, height: 1 });
    expect(document.querySelectorAll('#column-drop-styles')).toHaveLength(1);
  });

  it('the copy is a deep clone without ids, media or editing, with input values; destroy puts the page back', () => {
    const source = document.createElement('div');
    source.id = 'src';
    source.innerHTML = '<p id="x" contenteditable="true">Texte</p><input value="a"><audio></audio><video></video>';
    source.querySelector('input')!.value = 'tapé';
    document.body.append(source);
    source.getBoundingClientRect = () => ({ left: 10, top: 20, right: 610, bottom: 120, width: 600, height: 100, x: 10, y: 20, toJSON: () => ({}) }) as DOMRect;
    const ghost = createDragGhost(source, { contextClassName: 'ProseMirror', padding: '6px 12px' });
    const box = document.querySelector<HTMLElement>('.column-drop-ghost')!;
    expect(document.body.classList.contains('column-drop-active')).toBe(true);
    expect(box.getAttribute('aria-hidden')).toBe('true');
    expect(box.style.width).toBe('420px');
    expect(box.querySelector('.ProseMirror > div')).not.toBeNull();
    expect(box.querySelectorAll('[id]')).toHaveLength(0);
    expect(box.querySelector('audio, video')).toBeNull();
    expect(box.querySelector('p')!.getAttribute('contenteditable')).toBe('false');
    expect(box.querySelector('input')!.value).toBe('tapé');
    ghost.move(100, 50);
    expect(box.style.left).toBe('114px');
    expect(box.style.top).toBe('60px');
    expect(document.querySelector<HTMLElement>('.column-drop-veil')!.style.top).toBe('20px');
    ghost.destroy();
    expect(document.querySelector('.column-drop-ghost, .column-drop-veil')).toBeNull();
    expect(document.body.classList.contains('column-drop-active')).toBe(false);
    expect(source.querySelector('audio')).not.toBeNull();
  });
});
