import { afterEach, describe, expect, it, vi } from 'vitest';
import type { OutlineEntry } from '$lib/editor/nodes/heading-outline';
import { cleanup, click, query, render, settle } from '$lib/ui/testing/dom';
import DocumentOutline from './DocumentOutline.svelte';

const entry = (level: number, text: string, pos: number, numberPrefix: string | null = null): OutlineEntry => ({ level, text, numberPrefix, pos });
const entries = [entry(1, 'Intro', 0, '1.'), entry(2, 'Note', 10), entry(2, 'Note', 20), entry(3, '', 30), entry(1, '<b>Fin</b>', 40)];

function fakeClock() {
  const timers = new Map<number, () => void>();
  const delays: number[] = [];
  let next = 0;
  return {
    delays,
    setTimeout: (run: () => void, ms: number) => (delays.push(ms), timers.set(++next, run), next),
    clearTimeout: (handle: unknown) => void timers.delete(handle as number),
    runAll() {
      const due = [...timers.values()];
      timers.clear();
      due.forEach((run) => run());
    },
    get pending() {
      return timers.size;
    }
  };
}

afterEach(cleanup);

const nav = () => query('nav.outline');
const texts = () => [...document.querySelectorAll('.heading-text')].map((text) => text.textContent);

describe('the document outline', () => {
  it('of 3,000 headings draws the lines in view and a margin, at rest and widened', async () => {
    const many = Array.from({ length: 3_000 }, (_, i) => entry(1 + (i % 3), `Titre ${i}`, i * 10));
    render(DocumentOutline, { entries: many, onNavigate: () => {} });
    const lines = document.querySelectorAll('.heading-line').length;
    expect(lines).toBeGreaterThan(10);
    expect(lines).toBeLessThan(200);
    nav().dispatchEvent(new PointerEvent('pointerenter'));
    await settle();
    expect(texts()[0]).toBe('Titre 0');
    expect(texts().length).toBeGreaterThan(10);
    expect(texts().length).toBeLessThan(200);
  });

  it.each(['auto', 'scroll'])('sits by the nearest ancestor that scrolls (overflow %s), past one that does not', (overflow) => {
    const box = (style: string, rect: Partial<DOMRect>, clientWidth: number) => {
      const element = document.createElement('div');
      element.style.overflowY = style;
      element.getBoundingClientRect = () => ({ top: 0, left: 0, right: 0, bottom: 0, width: 0, height: 0, x: 0, y: 0, toJSON() {}, ...rect }) as DOMRect;
      Object.defineProperty(element, 'clientWidth', { value: clientWidth });
      return element;
    };
    const area = box(overflow, { top: 100, height: 400, left: 100, right: 900 }, 780);
    const clipped = box('hidden', { top: 0, height: 50, left: 0, right: 300 }, 300);
    area.append(clipped);
    document.body.append(area);
    try {
      render(DocumentOutline, { entries, onNavigate: () => {} }, clipped);
      const style = nav().style;
      expect(['--outline-middle', '--outline-right', '--outline-area-height'].map((name) => style.getPropertyValue(name))).toEqual([
        '300px',
        `${window.innerWidth - 880}px`,
        '400px'
      ]);
    } finally {
      cleanup();
      area.remove();
    }
  });

  it('shows nothing without headings', () => {
    render(DocumentOutline, { entries: [], onNavigate: () => {} });
    expect(document.querySelector('.outline')).toBeNull();
  });

  it('is a rail of lines at rest, one per heading, sized by level', () => {
    render(DocumentOutline, { entries, onNavigate: () => {} });
    expect(nav().getAttribute('aria-label')).toBe('Plan du texte');
    const widths = [...document.querySelectorAll<HTMLElement>('.heading-line')].map((line) => line.style.width);
    expect(widths).toEqual(['26px', '22px', '22px', '18px', '26px']);
    expect(document.querySelector('.section-toggle')).toBeNull();
  });

  it('widens on pointer entry and on keyboard focus, and collapses 140 ms after leaving', async () => {
    const clock = fakeClock();
    render(DocumentOutline, { entries, onNavigate: () => {}, clock });
    nav().dispatchEvent(new PointerEvent('pointerenter'));
    await settle();
    expect(nav().classList.contains('is-expanded')).toBe(true);
    expect(texts()).toEqual(['Intro', 'Note', 'Note', 'Sans titre', '<b>Fin</b>']);
    expect(query('.heading-number').textContent).toBe('1.');
    nav().dispatchEvent(new PointerEvent('pointerleave'));
    nav().dispatchEvent(new PointerEvent('pointerenter'));
    expect(clock.pending).toBe(0);
    nav().dispatchEvent(new PointerEvent('pointerleave'));
    expect(clock.pending).toBe(1);
    expect(clock.delays.at(-1)).toBe(140);
    clock.runAll();
    await settle();
    expect(nav().classList.contains('is-expanded')).toBe(false);
    query<HTMLButtonElement>('.heading-link').focus();
    await settle();
    expect(nav().classList.contains('is-expanded')).toBe(true);
  });

  it('folds one section of two same-named siblings in the panel only, and navigates', async () => {
    const onNavigate = vi.fn();
    const clock = fakeClock();
    render(DocumentOutline, { entries, onNavigate, clock });
    nav().dispatchEvent(new PointerEvent('pointerenter'));
    await settle();
    const toggles = [...document.querySelectorAll<HTMLButtonElement>('.section-toggle')];
    expect(toggles.map((toggle) => toggle.getAttribute('aria-label'))).toEqual(['Replier la section', 'Replier la section']);
    await click(toggles[1]);
    expect(texts()).toEqual(['Intro', 'Note', 'Note', '<b>Fin</b>']);
    expect(query('.section-toggle.is-collapsed').getAttribute('aria-label')).toBe('Déplier la section');
    await click(toggles[0]);
    expect(texts()).toEqual(['Intro', '<b>Fin</b>']);
    nav().dispatchEvent(new PointerEvent('pointerleave'));
    clock.runAll();
    await settle();
    expect(document.querySelectorAll('.heading-line')).toHaveLength(5);
    await click(document.querySelectorAll('.heading-link')[4]);
    expect(onNavigate).toHaveBeenCalledWith(40);
  });
});
