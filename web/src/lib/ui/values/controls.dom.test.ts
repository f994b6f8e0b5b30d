import { afterEach, describe, expect, it, vi } from 'vitest';
import { createRawSnippet } from 'svelte';
import { buttonByText, cleanup, click, markup, press, query, render, settle, type } from '../testing/dom';
import DatePicker from './DatePicker.svelte';
import ImagePreview from './ImagePreview.svelte';
import InlineFieldMenu from './InlineFieldMenu.svelte';
import InlineTextInput from './InlineTextInput.svelte';
import ItemRow from './ItemRow.svelte';
import { dropTypedText } from './escape';

// The DOM of the tests lays nothing out: its observer reports each element once, after the turn, as Chromium's does.
class ReportingObserver {
  constructor(private readonly report: ResizeObserverCallback) {}
  observe(target: Element) {
    queueMicrotask(() => this.report([{ target } as ResizeObserverEntry], this as unknown as ResizeObserver));
  }
  unobserve() {}
  disconnect() {}
}
vi.stubGlobal('ResizeObserver', ReportingObserver);

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const options = [
  { value: 'a', label: 'Alpha', color: '#c33' },
  { value: 'b', label: 'Bêta', hint: 'second' },
  { value: 'c', label: 'Gamma', disabled: true }
];
const menuItems = () => [...document.querySelectorAll<HTMLButtonElement>('[role="menu"] button')];

describe('InlineFieldMenu', () => {
  it('keeps the menu open in several-choice mode and reports each click', async () => {
    const onSelect = vi.fn();
    render(InlineFieldMenu, { options, selectedValues: [], trigger: markup('<span>choisir</span>'), onSelect });
    const trigger = query('button[aria-haspopup="menu"]');
    expect(trigger.getAttribute('aria-label')).toBe('Modifier');
    await click(trigger);
    expect(trigger.getAttribute('aria-expanded')).toBe('true');
    expect(menuItems().map((b) => b.getAttribute('role'))).toEqual(['menuitemcheckbox', 'menuitemcheckbox', 'menuitemcheckbox']);
    expect(document.querySelectorAll('.tick')).toHaveLength(0);
    await click(menuItems()[0]);
    await click(menuItems()[1]);
    await click(menuItems()[2]); // disabled
    expect(onSelect.mock.calls).toEqual([['a'], ['b']]);
    expect(menuItems()).toHaveLength(3);
  });

  it('closes in single-choice mode and reports only a different value', async () => {
    const onSelect = vi.fn();
    render(InlineFieldMenu, { options, selected: 'a', trigger: markup('<span>Alpha</span>'), onSelect });
    await click(query('button[aria-haspopup="menu"]'));
    expect(menuItems().map((b) => [b.getAttribute('role'), b.getAttribute('aria-checked')])).toEqual([
      ['menuitemradio', 'true'],
      ['menuitemradio', 'false'],
      ['menuitemradio', 'false']
    ]);
    await click(menuItems()[0]);
    expect(menuItems()).toHaveLength(0);
    expect(onSelect).not.toHaveBeenCalled();
    await click(query('button[aria-haspopup="menu"]'));
    await click(menuItems()[1]);
    expect(onSelect.mock.calls).toEqual([['b']]);
    expect(menuItems()).toHaveLength(0);
  });

  it('Escape gives the focus back to its button; a second click on the button closes it; each option shows its mark', async () => {
    render(InlineFieldMenu, { options, selectedValues: ['b'], ariaLabel: 'Étiquettes', trigger: markup('<span>x</span>'), onSelect: vi.fn() });
    const trigger = query<HTMLButtonElement>('button[aria-haspopup="menu"]');
    expect([trigger.getAttribute('aria-label'), trigger.getAttribute('aria-expanded')]).toEqual(['Étiquettes', 'false']);
    await click(trigger);
    expect(query('[role="menu"]').getAttribute('aria-label')).toBe('Étiquettes');
    expect(menuItems().map((b) => [b.getAttribute('aria-checked'), b.querySelector('.tick') !== null, b.querySelector('.hint')?.textContent ?? null])).toEqual([
      ['false', false, null],
      ['true', true, 'second'],
      ['false', false, null]
    ]);
    expect(menuItems()[0].querySelector<HTMLElement>('.dot')!.style.background).toBe('#c33');
    menuItems()[0].focus();
    await press(menuItems()[0], 'Escape');
    expect(menuItems()).toHaveLength(0);
    expect(document.activeElement).toBe(trigger);
    await click(trigger);
    await click(trigger);
    expect(menuItems()).toHaveLength(0);
    expect(trigger.getAttribute('aria-expanded')).toBe('false');
  });

  it('closes on Escape, does nothing when disabled, and keeps clicks from the row behind', async () => {
    const row = vi.fn();
    render(InlineFieldMenu, { options, selected: '', trigger: markup('<span>x</span>'), onSelect: vi.fn() });
    document.body.addEventListener('click', row);
    await click(query('button[aria-haspopup="menu"]'));
    await click(menuItems()[1]);
    expect(row).not.toHaveBeenCalled();
    await click(query('button[aria-haspopup="menu"]'));
    await press(document.body, 'Escape');
    expect(menuItems()).toHaveLength(0);
    // A click elsewhere closes it too, and the next click on the button opens it again.
    await click(query('button[aria-haspopup="menu"]'));
    await new Promise((resolve) => setTimeout(resolve));
    await click(document.body);
    expect([menuItems().length, query('button[aria-haspopup="menu"]').getAttribute('aria-expanded')]).toEqual([0, 'false']);
    await click(query('button[aria-haspopup="menu"]'));
    expect(menuItems()).toHaveLength(3);
    cleanup();
    render(InlineFieldMenu, { options, disabled: true, trigger: markup('<span>x</span>'), onSelect: vi.fn() });
    await click(query('button[aria-haspopup="menu"]'));
    expect(menuItems()).toHaveLength(0);
  });
});

/** Lays the row out as Chromium would: the row `width` wide, each entry ending at its given edge. */
function layout(width: number, rights: number[]) {
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(function (this: HTMLElement) {
    return this.classList.contains('item-row') ? width : 0;
  });
  const edgeOf = (element: HTMLElement) => {
    const index = element.getAttribute('data-item-entry');
    return index === null ? 0 : (rights[Number(index)] ?? 0);
  };
  vi.spyOn(HTMLElement.prototype, 'offsetLeft', 'get').mockReturnValue(0);
  vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockImplementation(function (this: HTMLElement) {
    return edgeOf(this);
  });
}

const pill = createRawSnippet((_index: () => number, value: () => unknown) => ({ render: () => `<span class="pill">${String(value())}</span>` }));

describe('ItemRow', () => {
  const entries = ['un', 'deux', 'trois', 'quatre'];
  const hidden = () => [...document.querySelectorAll('[data-item-entry]')].map((e) => e.classList.contains('hidden-entry'));

  // The count sits just right of the last entry shown.
  it.each([
    ['all fit', 300, [50, 100, 150, 200], null, null],
    ['the last fits without the reserve', 300, [50, 100, 150, 295], null, null],
    ['one too many', 300, [50, 100, 150, 320], '+1', '152px'],
    ['from the second on', 300, [50, 290, 295, 299], '+3', '52px'],
    ['not even the first', 300, [320, 330, 340, 350], '+4', '0px']
  ])('%s', async (_, width, rights, more, left) => {
    layout(width, rights);
    render(ItemRow, { entries, entry: pill, canAdd: true, canRemove: true });
    await settle();
    const button = document.querySelector('.more');
    expect(button?.textContent ?? null).toBe(more);
    if (more) {
      expect(button!.getAttribute('title')).toBe('Tout afficher');
      expect(button!.hasAttribute('data-no-print')).toBe(true);
      const count = Number(more.slice(1));
      expect(hidden()).toEqual(entries.map((_, i) => i >= entries.length - count));
      expect([...document.querySelectorAll('[data-item-entry]')].map((e) => e.getAttribute('aria-hidden'))).toEqual(entries.map((_, i) => (i >= entries.length - count ? 'true' : null)));
      const removes = [...document.querySelectorAll<HTMLButtonElement>('.remove')];
      expect(removes.map((b) => b.tabIndex)).toEqual(entries.map((_, i) => (i >= entries.length - count ? -1 : 0)));
      expect(query('.add').classList.contains('hidden-entry')).toBe(true);
      expect(query<HTMLElement>('.more').style.left).toBe(left);
    } else {
      expect(hidden().some(Boolean)).toBe(false);
    }
    const add = query<HTMLButtonElement>('.add');
    expect([add.tabIndex, add.getAttribute('aria-label')]).toEqual([more ? -1 : 0, 'Ajouter une valeur']);
  });

  it('shows a disabled count on a row that does not expand', async () => {
    layout(100, [50, 120, 180]);
    render(ItemRow, { entries: ['a', 'b', 'c'], entry: pill, canAdd: false, canRemove: false, collapsible: false });
    await settle();
    const more = query<HTMLButtonElement>('.more');
    expect([more.textContent, more.disabled, more.title]).toEqual(['+2', true, '2 valeur(s) de plus']);
    // Without an add button, a row with entries shows no empty label.
    expect(document.querySelector('.empty')).toBeNull();
    await click(more);
    expect(hidden()).toEqual([false, true, true]);
  });

  it('never hides while expanded, until Escape or a click outside', async () => {
    layout(100, [50, 120, 180]);
    const onRemove = vi.fn();
    const { target } = render(ItemRow, { entries: ['a', 'b', 'c'], entry: pill, canAdd: true, canRemove: true, onRemove });
    await settle();
    await click(query('.more'));
    expect(hidden()).toEqual([false, false, false]);
    expect(document.querySelector('.more')).toBeNull();
    window.dispatchEvent(new Event('resize'));
    await click(document.querySelectorAll('.remove')[2]);
    expect(onRemove).toHaveBeenCalledWith(2);
    expect(hidden()).toEqual([false, false, false]);
    await press(target, 'Enter');
    await click(query('.entry'));
    expect(hidden()).toEqual([false, false, false]);
    await press(target, 'Escape');
    expect(hidden()).toEqual([false, true, true]);
    await click(query('.more'));
    await click(document.body);
    expect(hidden()).toEqual([false, true, true]);
  });

  it('watches its sizes only while it has entries to hide', async () => {
    const observe = vi.spyOn(ReportingObserver.prototype, 'observe');
    render(ItemRow, { entries: [] as string[], entry: pill, canAdd: true, canRemove: true });
    await settle();
    expect(observe).not.toHaveBeenCalled();
    render(ItemRow, { entries: ['un', 'deux'], entry: pill, canAdd: true, canRemove: true });
    await settle();
    expect(observe.mock.calls.map(([target]) => (target as HTMLElement).className.split(' ')[0])).toEqual(['item-row', 'entry', 'entry']);
  });

  it('shows the empty label, and hands the add button’s rectangle to onAdd', async () => {
    render(ItemRow, { entries: [], entry: pill, canAdd: false, canRemove: false, emptyLabel: 'Rien' });
    expect(query('.empty').textContent).toBe('Rien');
    cleanup();
    const onAdd = vi.fn();
    render(ItemRow, { entries: [], entry: pill, canAdd: true, canRemove: false, addLabel: 'Lier un objet', onAdd });
    const add = query('.add');
    expect([add.title, add.getAttribute('aria-label')]).toEqual(['Lier un objet', 'Lier un objet']);
    await click(add);
    expect(onAdd).toHaveBeenCalledTimes(1);
    expect(document.querySelector('.empty')).toBeNull();
  });
});

describe('InlineTextInput', () => {
  it('Escape drops the edit; an unchanged Enter commits nothing; a change commits', async () => {
    const onCommit = vi.fn();
    const row = vi.fn();
    render(InlineTextInput, { value: 'avant', onCommit });
    document.body.addEventListener('click', row);
    document.body.addEventListener('keydown', row);
    await click(query('button'));
    let input = query<HTMLInputElement>('input');
    expect(document.activeElement).toBe(input);
    // A click in the field to move the caret stays there.
    await click(input);
    await type(input, 'après');
    await press(input, 'Escape');
    expect(onCommit).not.toHaveBeenCalled();
    expect(query('button').textContent).toBe('avant');
    await click(query('button'));
    await press(query('input'), 'Enter');
    expect(onCommit).not.toHaveBeenCalled();
    await click(query('button'));
    input = query<HTMLInputElement>('input');
    await type(input, 'après');
    // The other keys edit the text: the field stays, nothing is committed.
    for (const key of ['a', 'ArrowLeft', 'Tab']) await press(input, key);
    expect([document.querySelector('input'), onCommit.mock.calls]).toEqual([input, []]);
    await press(input, 'Enter');
    expect(onCommit).toHaveBeenCalledWith('après');
    expect(row).not.toHaveBeenCalled();
  });

  it('leaving the field commits a change once; Escape taken by a closer on the window drops the text before the field goes', async () => {
    const onCommit = vi.fn();
    render(InlineTextInput, { value: 'avant', onCommit });
    await click(query('button'));
    await type(query<HTMLInputElement>('input'), 'après');
    query<HTMLInputElement>('input').blur();
    await settle();
    expect(onCommit.mock.calls).toEqual([['après']]);
    expect(document.querySelector('input')).toBeNull();
    const escape = () => new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    // A closer that listens before the field (a popover opened first) drops the text itself, then takes the field away.
    const before = (event: KeyboardEvent) => {
      dropTypedText(event.target);
      (event.target as HTMLElement).blur();
      event.stopImmediatePropagation();
    };
    window.addEventListener('keydown', before, true);
    await click(query('button'));
    await type(query<HTMLInputElement>('input'), 'encore');
    query('input').dispatchEvent(escape());
    await settle();
    window.removeEventListener('keydown', before, true);
    // One that listens after the field finds the text already dropped.
    await click(query('button'));
    const after = (event: KeyboardEvent) => {
      (event.target as HTMLElement).blur();
      event.stopImmediatePropagation();
    };
    window.addEventListener('keydown', after, true);
    await type(query<HTMLInputElement>('input'), 'encore');
    query('input').dispatchEvent(escape());
    await settle();
    window.removeEventListener('keydown', after, true);
    expect(onCommit.mock.calls).toEqual([['après']]);
    // Escape pressed elsewhere leaves the text to its blur.
    await click(query('button'));
    await type(query<HTMLInputElement>('input'), 'encore');
    window.dispatchEvent(escape());
    query<HTMLInputElement>('input').blur();
    await settle();
    expect(onCommit.mock.calls).toEqual([['après'], ['encore']]);
  });

  it('goes back to editing with the typed text when the save fails', async () => {
    const onCommit = vi.fn(async () => false);
    render(InlineTextInput, { value: 'avant', onCommit });
    await click(query('button'));
    await type(query<HTMLInputElement>('input'), 'tapé à la main');
    await press(query('input'), 'Enter');
    await settle();
    expect(onCommit).toHaveBeenCalledWith('tapé à la main');
    expect(query<HTMLInputElement>('input').value).toBe('tapé à la main');
    // The retry still compares with the value it started from.
    await press(query('input'), 'Enter');
    expect(onCommit).toHaveBeenCalledTimes(2);
  });

  it('never starts by itself when disabled; shows the empty label or the placeholder', async () => {
    render(InlineTextInput, { value: '', autoEdit: true, disabled: true, emptyLabel: 'rien', onCommit: vi.fn() });
    await settle();
    expect(document.querySelector('input')).toBeNull();
    expect(query('.inline-text').textContent).toBe('rien');
    expect(query('.inline-text').classList.contains('empty')).toBe(true);
    cleanup();
    render(InlineTextInput, { value: '', onCommit: vi.fn() });
    expect([query('button').textContent, query('button').getAttribute('aria-label')]).toEqual(['—', 'Modifier']);
    cleanup();
    render(InlineTextInput, { value: '', placeholder: 'Sans nom', onCommit: vi.fn() });
    expect(query('button').textContent).toBe('Sans nom');
    cleanup();
    const onInput = vi.fn();
    render(InlineTextInput, { value: 'x', autoEdit: true, onCommit: vi.fn(), onInput });
    await settle();
    await type(query<HTMLInputElement>('input'), 'xy');
    expect(onInput).toHaveBeenCalledWith('xy');
  });
});

describe('DatePicker', () => {
  const label = () => query('[data-month-label]').textContent;
  const anchor = { top: 10, bottom: 30, left: 10, right: 100 };

  it('opens on the selection, steps across years and picks a day', async () => {
    const onPick = vi.fn();
    const onClose = vi.fn();
    render(DatePicker, { anchor, selected: '2026-01-15T10:00', onPick, onClose });
    expect(label()).toBe('janvier 2026');
    expect(query('[role="dialog"]').getAttribute('aria-label')).toBe('Choisir une date');
    expect(query('.day.selected').getAttribute('data-day')).toBe('2026-01-15');
    expect(document.querySelectorAll('.day')).toHaveLength(42);
    await click(query('[aria-label="Mois précédent"]'));
    expect(label()).toBe('décembre 2025');
    await click(query('[aria-label="Mois suivant"]'));
    await click(query('[aria-label="Mois suivant"]'));
    expect(label()).toBe('février 2026');
    await click(query('[data-day="2026-03-01"]'));
    expect(onPick).toHaveBeenCalledWith('2026-03-01');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('"Aujourd\'hui" picks the local day; a text that is no date opens the current month', async () => {
    const onPick = vi.fn();
    const onClose = vi.fn();
    const now = new Date();
    const today = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
    render(DatePicker, { anchor, selected: 'bientôt', onPick, onClose });
    expect(document.querySelector('.day.selected')).toBeNull();
    expect(query('.day.today').getAttribute('data-day')).toBe(today);
    await click(buttonByText("Aujourd'hui"));
    expect(onPick).toHaveBeenCalledWith(today);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('closes without a pick on Escape', async () => {
    const onPick = vi.fn();
    const onClose = vi.fn();
    render(DatePicker, { anchor, selected: null, onPick, onClose });
    await press(document.body, 'Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onPick).not.toHaveBeenCalled();
  });
});

describe('ImagePreview', () => {
  it('takes Escape before the page below, lets other keys through, closes on a click, and lets go once closed', async () => {
    const onClose = vi.fn();
    const below = vi.fn();
    document.addEventListener('keydown', below);
    document.addEventListener('click', below);
    const preview = render(ImagePreview, { src: 'data:image/png;base64,AA', onClose });
    expect(query('.image-preview img').getAttribute('src')).toBe('data:image/png;base64,AA');
    expect((await press(document.body, 'a')).defaultPrevented).toBe(false);
    expect(below).toHaveBeenCalledTimes(1);
    expect((await press(document.body, 'Escape')).defaultPrevented).toBe(true);
    expect([onClose.mock.calls.length, below.mock.calls.length]).toEqual([1, 1]);
    await click(query('.image-preview img'));
    expect([onClose.mock.calls.length, below.mock.calls.length]).toEqual([2, 1]);
    preview.destroy();
    await press(document.body, 'Escape');
    expect([onClose.mock.calls.length, below.mock.calls.length]).toEqual([2, 2]);
    document.removeEventListener('keydown', below);
    document.removeEventListener('click', below);
  });
});
