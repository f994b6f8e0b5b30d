import { afterEach, describe, expect, it, vi } from 'vitest';
import { createRawSnippet, flushSync } from 'svelte';
import { cleanup, click, press, query, render, settle, type } from './testing/dom';
import MenuList from './MenuList.svelte';
import ObjectPicker from './ObjectPicker.svelte';
import Popover from './Popover.svelte';
import SearchMenu from './SearchMenu.svelte';
import { mountFloating } from './floating';
import type { PickerItem } from './menu';
import { uiIconSvg } from './icons/svg';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const entries = () => [...document.querySelectorAll<HTMLButtonElement>('[role="menu"] button')];
const item = (slug: string, db_name = 'Page', id = slug): PickerItem => ({ slug, db_name, id, db_path: 'page' });

describe('menu list', () => {
  it('draws flat items, icons as text, and reports the index of a click', async () => {
    const onSelect = vi.fn();
    render(MenuList, { items: [{ label: 'Un', icon: '⭐' }, { label: 'Deux', sublabel: 'note', sublabelVariant: 'note', variant: 'danger', separator: true }], selectedIndex: 1, onSelect });
    expect(document.querySelector('.group')).toBeNull();
    expect(entries().map((b) => b.textContent?.replace(/\s+/g, ' ').trim())).toEqual(['⭐ Un', 'Deux note']);
    expect(entries()[1].classList.contains('active')).toBe(true);
    expect(entries()[1].classList.contains('danger')).toBe(true);
    expect(document.querySelectorAll('hr.separator')).toHaveLength(1);
    await click(entries()[1]);
    expect(onSelect).toHaveBeenCalledWith(expect.objectContaining({ label: 'Deux' }), 1);
  });

  it('one grouped item groups the list; a click in a group gives the index in items', async () => {
    const onSelect = vi.fn();
    render(MenuList, { items: [{ label: 'a' }, { label: 'b', group: 'G' }, { label: 'c' }], onSelect });
    expect([...document.querySelectorAll('.group')].map((g) => g.textContent)).toEqual(['G']);
    expect(entries().map((b) => b.textContent?.trim())).toEqual(['a', 'c', 'b']);
    await click(entries()[1]);
    expect(onSelect).toHaveBeenCalledWith(expect.objectContaining({ label: 'c' }), 2);
  });

  it('highlights nothing unless told', () => {
    render(MenuList, { items: [{ label: 'Un' }, { label: 'Deux' }], onSelect: () => {} });
    expect(document.querySelector('.active')).toBeNull();
  });

  it.each([
    ['149 items with a height limit are drawn whole', 149, '220px', 149],
    ['150 items with a height limit draw a window of rows', 150, '220px', 'window'],
    ['1000 items without a height limit are drawn whole', 1000, undefined, 1000]
  ])('%s', (_label, length, maxHeight, drawn) => {
    const items = Array.from({ length }, (_, i) => ({ label: `Ligne ${i}` }));
    render(MenuList, { items, onSelect: () => {}, ...(maxHeight ? { maxHeight } : {}) });
    if (drawn === 'window') expect(entries().length).toBeLessThan(40);
    else expect(entries()).toHaveLength(drawn as number);
  });

  it('shows only the empty message for no items', () => {
    render(MenuList, { items: [], emptyMessage: 'Rien', onSelect: () => {} });
    expect(query('.empty').textContent).toBe('Rien');
    expect(document.querySelector('[role="menu"]')).toBeNull();
  });

  it('draws an item’s page drawing as markup before its text icon', () => {
    render(MenuList, { items: [{ label: 'Lien', iconHtml: uiIconSvg('link'), icon: '🔗' }, { label: 'Texte', icon: '<b>x</b>' }], onSelect: () => {} });
    const icons = [...document.querySelectorAll('.icon')];
    expect(icons[0].querySelector('svg')).not.toBeNull();
    expect(icons[0].textContent).not.toContain('🔗');
    expect(icons[1].querySelector('b')).toBeNull();
    expect(icons[1].textContent).toBe('<b>x</b>');
  });

  it('a long list redraws its rows only when a scroll moves past one', async () => {
    const at = vi.fn((index: number) => ({ label: `Ligne ${index}` }));
    const source = { length: 1000, at, groupAt: () => null, separatorAt: () => false, separators: false };
    render(MenuList, { items: source, maxHeight: '220px', onSelect: () => {} });
    const list = query<HTMLElement>('[role="menu"]');
    const scrollTo = async (top: number) => {
      list.scrollTop = top;
      list.dispatchEvent(new Event('scroll'));
      await settle();
    };
    const asked = at.mock.calls.length;
    expect(asked).toBeGreaterThan(0);
    await scrollTo(3);
    expect(at.mock.calls.length).toBe(asked);
    await scrollTo(28 * 40);
    expect(at.mock.calls.length).toBeGreaterThan(asked);
    expect(entries().some((b) => b.textContent?.trim() === 'Ligne 40')).toBe(true);
  });

  it('a long list scrolls its highlighted item into view, and stays put for an index past its end', async () => {
    const source = { length: 1000, at: (i: number) => ({ label: `Ligne ${i}` }), groupAt: () => null, separatorAt: () => false, separators: false };
    for (const [selectedIndex, moved] of [[500, true], [1200, false]] as const) {
      render(MenuList, { items: source, selectedIndex, maxHeight: '220px', onSelect: () => {} });
      await settle();
      expect(query<HTMLElement>('[role="menu"]').scrollTop > 0).toBe(moved);
      cleanup();
    }
  });

  it('a long grouped list draws a heading only while its row is in view', async () => {
    // Two groups of 500, one after the other.
    const source = { length: 1000, at: (i: number) => ({ label: `Ligne ${i}`, group: i < 500 ? 'G' : 'H' }), groupAt: (i: number) => (i < 500 ? 'G' : 'H'), separatorAt: () => false, separators: false };
    render(MenuList, { items: source, maxHeight: '220px', onSelect: () => {} });
    const list = query<HTMLElement>('[role="menu"]');
    const drawn = () => [...list.querySelectorAll('.group, button')].map((el) => (el.matches('.group') ? `#${el.textContent}` : el.textContent?.trim()));
    expect(drawn().slice(0, 3)).toEqual(['#G', 'Ligne 0', 'Ligne 1']);
    for (const [top, expected] of [
      [24 + 28 * 200, ['Ligne 194', 'Ligne 195']],
      [24 + 28 * 497, ['Ligne 491', 'Ligne 492']]
    ] as [number, string[]][]) {
      list.scrollTop = top;
      list.dispatchEvent(new Event('scroll'));
      await settle();
      expect(drawn().slice(0, 2)).toEqual(expected);
    }
    // Near the end of G the heading of H follows G's last row.
    const rows = drawn();
    expect(rows.slice(rows.indexOf('Ligne 499'), rows.indexOf('Ligne 499') + 3)).toEqual(['Ligne 499', '#H', 'Ligne 500']);
    expect(rows.filter((row) => row?.startsWith('#'))).toEqual(['#H']);
  });

  it('draws the icon template for every item', () => {
    const iconTemplate = createRawSnippet((item: () => { label: string }) => ({ render: () => `<i>${item().label.length}</i>` }));
    render(MenuList, { items: [{ label: 'abc', icon: 'x' }], iconTemplate, onSelect: () => {} });
    expect(query('.icon').innerHTML).toContain('<i>3</i>');
  });
});

describe('object picker', () => {
  const items = [item('idées'), item('Plan', 'Tableau blanc'), item('<img src=x onerror=alert(1)>', 'Page', 'evil')];

  function open(onCreate?: (name: string) => void) {
    const onSelect = vi.fn();
    const onClose = vi.fn();
    render(ObjectPicker, { items, onSelect, onClose, ...(onCreate ? { onCreate } : {}) });
    return { onSelect, onClose, field: query<HTMLInputElement>('input') };
  }

  it('focuses its field and groups the objects by type', async () => {
    const { field } = open();
    await settle();
    expect(document.activeElement).toBe(field);
    expect(field.placeholder).toBe('Rechercher un objet...');
    expect([...document.querySelectorAll('.group')].map((g) => g.textContent)).toEqual(['Page', 'Tableau blanc']);
  });

  it('an object named like markup shows its characters and runs nothing', async () => {
    const alert = vi.fn();
    vi.stubGlobal('alert', alert);
    const { field } = open();
    await type(field, '<img');
    expect(entries().map((b) => b.textContent?.trim())).toEqual(['<img src=x onerror=alert(1)>']);
    expect(document.querySelector('.object-picker img')).toBeNull();
    await settle();
    expect(alert).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });

  it.each([
    ['"  Idées " keeps its spaces: nothing matches, nothing offered', '  Idées ', [], 'Aucun objet trouvé'],
    ['the creation entry alone, highlighted at index 0', 'Réunion', ['Créer « Réunion »'], null],
    ['a match and the creation entry last', 'pl', ['Plan', 'Créer « pl »'], null]
  ])('%s', async (_label, text, shown, empty) => {
    const onCreate = vi.fn();
    const { field } = open(onCreate);
    await type(field, text);
    expect(entries().map((b) => b.textContent?.trim())).toEqual(shown);
    if (shown.length > 0) expect(entries()[0].classList.contains('active')).toBe(true);
    expect(document.querySelector('.empty')?.textContent ?? null).toBe(empty);
  });

  it('Enter on the creation entry creates with the trimmed text', async () => {
    const onCreate = vi.fn();
    const { field, onSelect } = open(onCreate);
    await type(field, '  Réunion ');
    const enter = await press(field, 'Enter');
    expect(enter.defaultPrevented).toBe(true);
    expect(onCreate).toHaveBeenCalledWith('Réunion');
    expect(onSelect).not.toHaveBeenCalled();
  });

  it('arrows walk the list without reaching the page, Enter picks, Escape closes', async () => {
    const outside = vi.fn();
    document.addEventListener('keydown', outside);
    const { field, onSelect, onClose } = open();
    const down = await press(field, 'ArrowDown');
    expect(down.defaultPrevented).toBe(true);
    await press(field, 'ArrowDown');
    await press(field, 'ArrowDown');
    await press(field, 'ArrowUp');
    await press(field, 'Enter');
    expect(onSelect).toHaveBeenCalledWith(items[1]);
    await press(field, 'Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(outside).not.toHaveBeenCalled();
    document.removeEventListener('keydown', outside);
  });

  it('typing brings the highlight back to the first entry', async () => {
    const { field } = open();
    await press(field, 'ArrowDown');
    await press(field, 'ArrowDown');
    expect(query('.active').textContent?.trim()).toBe('<img src=x onerror=alert(1)>');
    await type(field, 'p');
    expect(entries()[0].classList.contains('active')).toBe(true);
    await press(field, 'ArrowDown');
    await type(field, '');
    expect(query('.active').textContent?.trim()).toBe('idées');
  });

  it('ArrowDown on an empty list highlights nothing and Enter does nothing', async () => {
    const { field, onSelect } = open();
    await type(field, 'zzz');
    await press(field, 'ArrowDown');
    expect(document.querySelector('.active')).toBeNull();
    await press(field, 'Enter');
    expect(onSelect).not.toHaveBeenCalled();
  });

  it('a press outside closes it from the next turn on', async () => {
    const { onClose } = open();
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(onClose).not.toHaveBeenCalled();
    await settle();
    query('input').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(onClose).not.toHaveBeenCalled();
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it.each(['p', 'Tab', 'Backspace', 'Home'])('the key %s reaches the field and leaves the picker open', async (key) => {
    const { field, onClose, onSelect } = open();
    const event = await press(field, key);
    expect(event.defaultPrevented).toBe(false);
    expect([onClose.mock.calls.length, onSelect.mock.calls.length]).toEqual([0, 0]);
  });

  it.each([
    ['after its press outside was armed', true],
    ['before it was armed', false]
  ])('closed %s, a press on the page calls it no more', async (_label, armed) => {
    const onClose = vi.fn();
    const picker = render(ObjectPicker, { items, onSelect: vi.fn(), onClose });
    if (armed) await settle();
    picker.destroy();
    await settle();
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(onClose).not.toHaveBeenCalled();
  });

  it('over ten thousand objects draws only a window of rows, and the keys still walk every one', async () => {
    const many = Array.from({ length: 10_000 }, (_, i) => item(`Objet ${i}`, i % 2 ? 'Page' : 'Tableau blanc', `o${i}`));
    const onSelect = vi.fn();
    render(ObjectPicker, { items: many, onSelect, onClose: () => {} });
    const field = query<HTMLInputElement>('input');
    expect(entries().length).toBeLessThan(60);
    for (let i = 0; i < 30; i++) await press(field, 'ArrowDown');
    expect(query('.active').textContent?.trim()).toBe('Objet 30');
    await press(field, 'Enter');
    expect(onSelect).toHaveBeenCalledWith(many[30]);
    await type(field, 'Objet 9999');
    expect(entries().map((b) => b.textContent?.trim())).toEqual(['Objet 9999']);
  });
});

describe('search menu', () => {
  const people = [{ label: 'Anne' }, { label: 'Bruno', disabled: true }, { label: 'Chloé' }];
  function open(items = people) {
    const onChoose = vi.fn();
    const onClose = vi.fn();
    render(SearchMenu, { anchor: { top: 10, bottom: 30, left: 10, right: 60 }, ariaLabel: 'Membres', placeholder: 'Chercher…', emptyMessage: 'Personne', items, onChoose, onClose });
    return { onChoose, onClose, field: query<HTMLInputElement>('input[aria-label="Chercher…"]') };
  }
  const active = () => document.querySelector('[role="menu"] button.active')?.textContent?.trim() ?? null;

  it('focuses its empty field without scrolling and highlights the first item', () => {
    const focus = vi.spyOn(HTMLElement.prototype, 'focus');
    const { field } = open();
    expect(document.activeElement).toBe(field);
    expect(focus.mock.calls.filter((_, i) => focus.mock.contexts[i] === field)).toEqual([[{ preventScroll: true }]]);
    expect(field.value).toBe('');
    expect(query('[role="dialog"]').getAttribute('aria-label')).toBe('Membres');
    expect(active()).toBe('Anne');
  });

  it.each([
    ['ArrowDown', ['ArrowDown'], 'Bruno', null],
    ['ArrowDown past the end', ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown'], 'Chloé', null],
    ['ArrowUp at the top', ['ArrowUp'], 'Anne', null],
    ['ArrowDown then ArrowUp', ['ArrowDown', 'ArrowDown', 'ArrowUp'], 'Bruno', null],
    ['Enter on the first', ['Enter'], 'Anne', 'Anne'],
    ['Enter on the last', ['ArrowDown', 'ArrowDown', 'Enter'], 'Chloé', 'Chloé'],
    ['Enter on a disabled item', ['ArrowDown', 'Enter'], 'Bruno', null]
  ])('%s from the field', async (_, keys, highlighted, chosen) => {
    const { field, onChoose, onClose } = open();
    const behind = vi.fn();
    document.body.addEventListener('keydown', behind);
    for (const key of keys) expect((await press(field, key)).defaultPrevented).toBe(true);
    document.body.removeEventListener('keydown', behind);
    expect(active()).toBe(highlighted);
    expect(onChoose.mock.calls.map(([item]) => item.label)).toEqual(chosen ? [chosen] : []);
    expect(behind).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
  });

  it('typing brings the highlight back to the first item and reports the query; Enter on no item chooses nothing', async () => {
    const { field, onChoose } = open();
    await press(field, 'ArrowDown');
    await press(field, 'ArrowDown');
    await type(field, 'c');
    expect(active()).toBe('Anne');
    cleanup();
    const empty = open([]);
    await press(empty.field, 'Enter');
    expect(empty.onChoose).not.toHaveBeenCalled();
    expect(query('.empty').textContent).toBe('Personne');
    expect(onChoose).not.toHaveBeenCalled();
  });

  it('other keys stay in the field, Escape closes the popover, a click chooses', async () => {
    const { field, onChoose, onClose } = open();
    const behind = vi.fn();
    document.body.addEventListener('keydown', behind);
    expect((await press(field, 'a')).defaultPrevented).toBe(false);
    expect(behind).not.toHaveBeenCalled();
    await press(field, 'Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
    document.body.removeEventListener('keydown', behind);
    await click(entries()[2]);
    expect(onChoose.mock.calls.map(([item]) => item.label)).toEqual(['Chloé']);
  });
});

describe('popovers', () => {
  function nested() {
    const outer = vi.fn();
    const inner = vi.fn();
    const content = createRawSnippet(() => ({ render: () => '<div class="scrolling" style="overflow:auto">x</div>' }));
    render(Popover, { anchor: { top: 10, bottom: 30, left: 10, right: 60 }, onClose: outer, children: content });
    render(Popover, { anchor: { top: 40, bottom: 60, left: 10, right: 60 }, onClose: inner, children: content });
    return { outer, inner };
  }

  it.each([
    ['without a limit of its own', 'none', 'calc(100vh - 16px)'],
    ['with one', '260px', 'min(260px, calc(100vh - 16px))']
  ])('a popover %s is never taller than the window', (_, maxHeight, limit) => {
    render(Popover, { anchor: { top: 10, bottom: 30, left: 10, right: 60 }, maxHeight, onClose: vi.fn(), children: createRawSnippet(() => ({ render: () => '<p>x</p>' })) });
    expect(query<HTMLElement>('.popover').style.maxHeight).toBe(limit);
  });

  it('Escape closes only the top one', async () => {
    const { outer, inner } = nested();
    await press(document.body, 'Escape');
    expect(inner).toHaveBeenCalledTimes(1);
    expect(outer).not.toHaveBeenCalled();
  });

  it('a scroll inside keeps it open, a scroll of the page behind closes it', async () => {
    const onClose = vi.fn();
    render(Popover, { anchor: { top: 10, bottom: 30, left: 10, right: 60 }, onClose, children: createRawSnippet(() => ({ render: () => '<div class="scrolling">x</div>' })) });
    query('.scrolling').dispatchEvent(new Event('scroll'));
    expect(onClose).not.toHaveBeenCalled();
    const page = document.scrollingElement!;
    page.scrollTop = 10;
    document.dispatchEvent(new Event('scroll'));
    page.scrollTop = 0;
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('a clipped container holding it, scrolled to show a focused field, keeps it open; a scrollable one closes it', () => {
    const onClose = vi.fn();
    const { target } = render(Popover, { anchor: { top: 10, bottom: 30, left: 10, right: 60 }, onClose, children: createRawSnippet(() => ({ render: () => '<input>' })) });
    target.style.overflow = 'hidden';
    target.scrollTop = 10;
    target.dispatchEvent(new Event('scroll'));
    expect(onClose).not.toHaveBeenCalled();
    target.style.overflow = 'auto';
    target.scrollTop = 20;
    target.dispatchEvent(new Event('scroll'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('a second Escape closes the outer one', async () => {
    const outer = vi.fn();
    const inner = vi.fn();
    const content = createRawSnippet(() => ({ render: () => '<p>x</p>' }));
    render(Popover, { anchor: null, onClose: outer, children: content });
    const top = render(Popover, { anchor: null, onClose: inner, children: content });
    await press(document.body, 'Escape');
    top.destroy();
    await press(document.body, 'Escape');
    expect(inner).toHaveBeenCalledTimes(1);
    expect(outer).toHaveBeenCalledTimes(1);
  });

  it('places itself below its anchor before being measured, as a dialog', () => {
    render(Popover, { anchor: { top: 10, bottom: 30, left: 15, right: 60 }, onClose: () => {}, children: createRawSnippet(() => ({ render: () => '<p>x</p>' })) });
    const box = query('[role="dialog"]');
    expect(box.style.top).toBe('34px');
    expect(box.style.left).toBe('15px');
    expect(box.style.maxHeight).toBe('min(260px, calc(100vh - 16px))');
  });

  it.each([
    ['opens above an anchor too near the bottom of the window', 'left', { top: 700, bottom: 720, left: 15, right: 260 }, ['596px', '15px']],
    ['aligned right ends under the right edge of its anchor', 'right', { top: 10, bottom: 30, left: 15, right: 260 }, ['34px', '140px']]
  ] as const)('once measured, a popover %s', (_, align, anchor, place) => {
    vi.spyOn(window, 'innerHeight', 'get').mockReturnValue(768);
    vi.spyOn(window, 'innerWidth', 'get').mockReturnValue(1024);
    vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('popover') ? 120 : 0;
    });
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('popover') ? 100 : 0;
    });
    render(Popover, { anchor, align, onClose: () => {}, children: createRawSnippet(() => ({ render: () => '<p>x</p>' })) });
    flushSync();
    const box = query('[role="dialog"]');
    expect([box.style.top, box.style.left]).toEqual(place);
  });
});

describe('floating layers', () => {
  it('mounts in a layer of the body, replaces props on update, closes once', () => {
    const layer = mountFloating(MenuList, { items: [{ label: 'a' }], onSelect: () => {} }, { getRect: () => ({ top: 10, bottom: 30, left: 40, right: 80 }) });
    expect(layer.el.parentElement).toBe(document.body);
    expect(layer.el.style.position).toBe('absolute');
    expect(layer.el.style.left).toBe('40px');
    expect(layer.el.style.top).toBe('30px');
    layer.update({ items: [{ label: 'b' }], onSelect: () => {} });
    flushSync();
    expect(layer.el.textContent?.trim()).toBe('b');
    layer.close();
    layer.close();
    layer.update({ items: [{ label: 'c' }], onSelect: () => {} });
    expect(layer.el.isConnected).toBe(false);
  });

  it.each([
    ['stays below a rectangle with room under it', { top: 10, bottom: 30 }, '30px', ''],
    ['goes above a rectangle near the window bottom', { top: window.innerHeight - 40, bottom: window.innerHeight - 20 }, `${window.innerHeight - 40}px`, 'translateY(-100%)']
  ])('%s', (_label, { top, bottom }, expectedTop, transform) => {
    const layer = mountFloating(MenuList, { items: [{ label: 'a' }], onSelect: () => {} }, { getRect: () => ({ top, bottom, left: 40, right: 80 }) });
    expect([layer.el.style.top, layer.el.style.left, layer.el.style.transform]).toEqual([expectedTop, '40px', transform]);
    layer.reposition();
    expect([layer.el.style.top, layer.el.style.transform]).toEqual([expectedTop, transform]);
    layer.close();
  });
});
