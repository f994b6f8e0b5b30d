import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buttonByText, cleanup, click, press, query, render, settle, type } from '../testing/dom';
import { allLibraryIcons, loadLibraryIcons } from '../icons/library.svelte';
import IconGrid from './IconGrid.svelte';
import IconUploadPanel from './IconUploadPanel.svelte';
import { insertAssetFromBytes } from '$lib/api/commands/assets';
import IconPicker from './IconPicker.svelte';
import { flatEmoji, searchEmoji } from './emoji';
import { recentIcons, RECENT_ICONS_KEY } from './recent';

const uploads: { workspaceId: string; data: number[]; mimeType: string }[] = [];
vi.mock('$lib/api/commands/assets', () => ({
  insertAssetFromBytes: vi.fn(async (workspaceId: string, data: Uint8Array, mimeType: string) => {
    uploads.push({ workspaceId, data: Array.from(data), mimeType });
    return 'new-asset';
  }),
  ensureAssetCached: vi.fn(async () => true),
  assetUrl: (w: string, id: string) => `/ombrel-asset/${w}%2F${id}`
}));

beforeEach(() => {
  localStorage.clear();
  uploads.length = 0;
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function open(props: Record<string, unknown> = {}) {
  const onPick = vi.fn();
  const onPickColor = vi.fn();
  const onClose = vi.fn();
  render(IconPicker, { workspaceId: 'w1', onPick, onPickColor, onClose, ...props });
  return { onPick, onPickColor, onClose };
}
const cells = () => [...document.querySelectorAll<HTMLButtonElement>('button.cell')];
const titles = () => [...document.querySelectorAll('.section-title')].map((t) => t.textContent);

describe('icon picker', () => {
  it('opens on the emoji tab with the filter focused; "Supprimer" is disabled without an icon', async () => {
    open();
    await settle();
    const field = query<HTMLInputElement>('input[placeholder="Filtrer…"]');
    expect(document.activeElement).toBe(field);
    expect(field.getAttribute('spellcheck')).toBe('false');
    expect(buttonByText('Supprimer').disabled).toBe(true);
    expect(titles()[0]).toBe('Smileys & émotions');
    // Emoji take no colour: the colour button belongs to the library tab.
    expect(document.querySelector('button.color-button')).toBeNull();
  });

  it('filtering coeur keeps matching emoji in their categories and hides the recent section', async () => {
    localStorage.setItem(RECENT_ICONS_KEY, JSON.stringify(['⭐']));
    open();
    expect(titles()[0]).toBe('Récentes');
    await type(query<HTMLInputElement>('input[placeholder="Filtrer…"]'), 'coeur');
    expect(titles()).not.toContain('Récentes');
    // The grid draws the rows around the view: the first of the matches, in table order.
    const drawn = cells().map((c) => c.textContent?.trim());
    expect(drawn.length).toBeGreaterThan(0);
    expect(searchEmoji('coeur').map((r) => r.emoji).slice(0, drawn.length)).toEqual(drawn);
    await type(query<HTMLInputElement>('input[placeholder="Filtrer…"]'), '');
    expect(titles()[0]).toBe('Récentes');
  });

  it('a pick is remembered first and reported; "Supprimer" reports null and remembers nothing', async () => {
    const { onPick } = open({ icon: '⭐' });
    await click(cells()[2]);
    expect(onPick).toHaveBeenLastCalledWith('😄');
    expect(recentIcons()).toEqual(['😄']);
    await click(buttonByText('Supprimer'));
    expect(onPick).toHaveBeenLastCalledWith(null);
    expect(recentIcons()).toEqual(['😄']);
  });

  it('arrows from the field walk the grid and Enter picks; Escape closes', async () => {
    const { onPick, onClose } = open();
    const field = query<HTMLInputElement>('input[placeholder="Filtrer…"]');
    const first = await press(field, 'ArrowDown');
    expect(first.defaultPrevented).toBe(true);
    await press(field, 'ArrowDown');
    expect(query('.cell.highlighted').title).toBe(cells()[9].title);
    await press(field, 'Enter');
    expect(onPick).toHaveBeenCalledTimes(1);
    await press(field, 'Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('the library tab loads the catalogue, filters with French words and offers colours', async () => {
    const { onPickColor, onPick } = open({ color: '#6bb5d7' });
    await click(buttonByText('Icônes'));
    // The catalogue is a chunk of its own: wait for its import, however
    // long compiling it takes, rather than for one turn of the loop.
    await loadLibraryIcons();
    await settle();
    expect(document.querySelector('.loading')).toBeNull();
    await type(query<HTMLInputElement>('input[placeholder="Filtrer…"]'), 'Étoile');
    // "star" by name; "home" by its tag "start".
    const titlesShown = cells().map((c) => c.title);
    expect(titlesShown).toContain('star');
    expect(titlesShown).toContain('home');
    expect(titlesShown).not.toContain('file');
    const colour = query<HTMLButtonElement>('button.color-button');
    expect(colour.title).toBe('Couleur : Bleu');
    await click(colour);
    await click(query('[aria-label="Rouge"]'));
    expect(onPickColor).toHaveBeenCalledWith('#d97d7d');
    expect(document.querySelector('.color-menu')).toBeNull();
    await click(cells().find((c) => c.title === 'star')!);
    expect(onPick).toHaveBeenCalledWith('reicon:star');
  });

  it('an SVG pasted on the upload tab goes up byte for byte and is picked as an asset', async () => {
    const { onPick } = open();
    await click(buttonByText('Charger'));
    const svg = new File(['<svg xmlns="http://www.w3.org/2000/svg" width="4000" height="10"/>'], 'i.svg', { type: 'image/svg+xml' });
    const paste = new Event('paste', { bubbles: true, cancelable: true }) as ClipboardEvent;
    Object.defineProperty(paste, 'clipboardData', { value: { files: [svg] } });
    document.body.dispatchEvent(paste);
    expect(paste.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(onPick).toHaveBeenCalledWith('asset:new-asset'));
    expect(uploads).toEqual([{ workspaceId: 'w1', data: Array.from(new TextEncoder().encode(await svg.text())), mimeType: 'image/svg+xml' }]);
  });
});

describe('icon picker tabs and closing', () => {
  const field = () => document.querySelector<HTMLInputElement>('input[placeholder="Filtrer…"]');
  const tabs = () => [...document.querySelectorAll('[role="tab"]')].map((t) => [t.textContent, t.getAttribute('aria-selected')]);
  const mousedown = (target: Element) => target.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));

  it('a tab is marked selected, empties the filter and gives the field the focus back; the upload tab has none', async () => {
    open();
    await type(field()!, 'coeur');
    await click(buttonByText('Icônes'));
    expect(tabs()).toEqual([
      ['Émoji', 'false'],
      ['Icônes', 'true'],
      ['Charger', 'false']
    ]);
    expect(field()!.value).toBe('');
    expect(document.activeElement).toBe(field());
    expect([document.querySelector('button.color-button') !== null, document.querySelector('.color-menu')]).toEqual([true, null]);
    await click(buttonByText('Charger'));
    expect(tabs().map(([, selected]) => selected)).toEqual(['false', 'false', 'true']);
    expect(field()).toBeNull();
    expect(document.querySelector('.random')).toBeNull();
    await click(buttonByText('Émoji'));
    expect(document.activeElement).toBe(field());
    expect(titles()[0]).toBe('Smileys & émotions');
  });

  it('a press outside closes it, once the press that opened it is over; a press inside or on its opener does not', async () => {
    const opener = document.createElement('button');
    document.body.append(opener);
    const { onClose } = open({ anchorElement: opener });
    mousedown(document.body);
    expect(onClose).not.toHaveBeenCalled();
    await settle();
    mousedown(query('.icon-picker'));
    mousedown(opener);
    expect(onClose).not.toHaveBeenCalled();
    mousedown(document.body);
    expect(onClose).toHaveBeenCalledTimes(1);
    cleanup();
    mousedown(document.body);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('Escape closes it without reaching the page behind', async () => {
    const behind = vi.fn();
    document.body.addEventListener('keydown', behind);
    const { onClose } = open();
    const event = await press(field()!, 'Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(event.defaultPrevented).toBe(true);
    expect(behind).not.toHaveBeenCalled();
    document.body.removeEventListener('keydown', behind);
  });

  it('the die picks an emoji on the emoji tab and a library icon on the library tab', async () => {
    vi.spyOn(Math, 'random').mockReturnValue(0.999999);
    const { onPick } = open();
    await click(query('.random'));
    expect(onPick.mock.calls).toEqual([[flatEmoji[flatEmoji.length - 1].emoji]]);
    await click(buttonByText('Icônes'));
    await loadLibraryIcons();
    await settle();
    await click(query('.random'));
    const icons = allLibraryIcons();
    expect(onPick.mock.calls.slice(1)).toEqual([[`reicon:${icons[icons.length - 1].name}`]]);
    expect(recentIcons()[0]).toBe(`reicon:${icons[icons.length - 1].name}`);
    // Back on the emoji tab, the catalogue loaded, the die still picks one emoji only.
    await click(buttonByText('Émoji'));
    await click(query('.random'));
    expect(onPick.mock.calls.slice(2)).toEqual([[flatEmoji[flatEmoji.length - 1].emoji]]);
  });

  it('the colour menu names the default colour, offers it, and closes on a click elsewhere in the picker', async () => {
    const { onPickColor } = open();
    await click(buttonByText('Icônes'));
    await loadLibraryIcons();
    await settle();
    const colour = query<HTMLButtonElement>('button.color-button');
    expect([colour.title, colour.getAttribute('aria-label')]).toEqual(['Couleur de l’icône', 'Couleur de l’icône']);
    await click(colour);
    expect(query('[aria-label="Couleur par défaut"]').classList.contains('current')).toBe(true);
    await click(query('.color-menu'));
    expect(document.querySelector('.color-menu')).not.toBeNull();
    await click(query('.tabs'));
    expect(document.querySelector('.color-menu')).toBeNull();
    await click(colour);
    await click(colour);
    expect(document.querySelector('.color-menu')).toBeNull();
    await click(colour);
    await click(query('[aria-label="Couleur par défaut"]'));
    expect(onPickColor).toHaveBeenCalledWith(null);
    expect(document.querySelector('.color-menu')).toBeNull();
  });
});

describe('icon grid', () => {
  const section = (title: string, values: string[]) => ({ title, items: values.map((value) => ({ value, label: `${value} !` })) });

  it('its category bar names the sections that hold icons and scrolls to each; a press on a cell keeps the focus', async () => {
    const onPick = vi.fn();
    render(IconGrid, { sections: [section('Un', ['😀', '😃']), section('Vide', []), section('Trois', ['⭐'])], selected: '😃', onPick });
    const bar = [...document.querySelectorAll<HTMLButtonElement>('[aria-label="Catégories"] button')];
    expect(bar.map((b) => b.title)).toEqual(['Un', 'Trois']);
    await click(bar[1]);
    // A header and a row of cells above: 28 + 44 px.
    expect(query('.scroller').scrollTop).toBe(72);
    expect(cells().map((c) => [c.title, c.classList.contains('current')])).toEqual([
      ['😀 !', false],
      ['😃 !', true],
      ['⭐ !', false]
    ]);
    const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
    cells()[0].dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    await click(cells()[2]);
    expect(onPick).toHaveBeenCalledWith('⭐');
  });

  it('draws as many rows as its measured height shows, and stops watching it once gone', async () => {
    const many = [section('Un', Array.from({ length: 900 }, (_, i) => String.fromCodePoint(0x4e00 + i)))];
    render(IconGrid, { sections: many, onPick: vi.fn() });
    const usual = cells().length;
    cleanup();
    const disconnect = vi.fn();
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(private readonly report: ResizeObserverCallback) {}
        observe() {
          queueMicrotask(() => this.report([{ contentRect: { height: 2000 } } as ResizeObserverEntry], this as unknown as ResizeObserver));
        }
        disconnect = disconnect;
      }
    );
    try {
      const grid = render(IconGrid, { sections: many, onPick: vi.fn() });
      await settle();
      expect(cells().length).toBeGreaterThan(usual);
      grid.destroy();
      expect(disconnect).toHaveBeenCalled();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it.each([
    ['one section has no bar', [section('Un', ['😀'])], undefined, false, null],
    ['no icon says so', [section('Un', []), section('Deux', [])], undefined, false, 'Aucun résultat.'],
    ['in its own words', [], 'Rien ici.', false, 'Rien ici.'],
    ['two sections have one', [section('Un', ['😀']), section('Deux', ['⭐'])], undefined, true, null]
  ])('%s', (_, sections, emptyMessage, bar, message) => {
    render(IconGrid, { sections, onPick: vi.fn(), ...(emptyMessage ? { emptyMessage } : {}) });
    expect(document.querySelector('[aria-label="Catégories"]') !== null).toBe(bar);
    expect(document.querySelector('.empty')?.textContent ?? null).toBe(message);
  });

  it('Enter picks the first cell once highlighted and stays in the picker; other keys are left to the field', async () => {
    const { onPick } = open();
    const field = query<HTMLInputElement>('input[placeholder="Filtrer…"]');
    const behind = vi.fn();
    document.body.addEventListener('keydown', behind);
    expect((await press(field, 'a')).defaultPrevented).toBe(false);
    expect(document.querySelectorAll('.cell.highlighted')).toHaveLength(0);
    await press(field, 'ArrowRight');
    expect(query('.cell.highlighted').title).toBe(cells()[0].title);
    expect((await press(field, 'Enter')).defaultPrevented).toBe(true);
    expect(onPick).toHaveBeenCalledWith(flatEmoji[0].emoji);
    expect(behind.mock.calls.map(([event]) => event.key)).toEqual(['a']);
    document.body.removeEventListener('keydown', behind);
  });

  it('draws only the rows around its view, and a new filter brings it back to the top', async () => {
    open();
    expect(cells().length).toBeLessThan(200);
    expect(cells().length).toBeLessThan(flatEmoji.length);
    const scroller = query('.scroller');
    scroller.scrollTop = 2000;
    scroller.dispatchEvent(new Event('scroll'));
    await settle();
    expect(cells()[0].title).not.toBe(flatEmoji[0].keywords[0]);
    await type(query<HTMLInputElement>('input[placeholder="Filtrer…"]'), 'chat');
    expect(scroller.scrollTop).toBe(0);
  });

  it('Enter with nothing highlighted picks nothing and is left to the field; a new filter forgets the highlight', async () => {
    const { onPick } = open();
    const field = query<HTMLInputElement>('input[placeholder="Filtrer…"]');
    expect((await press(field, 'Enter')).defaultPrevented).toBe(false);
    expect(onPick).not.toHaveBeenCalled();
    await press(field, 'ArrowRight');
    expect(document.querySelectorAll('.cell.highlighted')).toHaveLength(1);
    await type(field, 'coeur');
    expect(document.querySelectorAll('.cell.highlighted')).toHaveLength(0);
    expect((await press(field, 'Enter')).defaultPrevented).toBe(false);
    expect(onPick).not.toHaveBeenCalled();
  });
});

describe('icon upload panel', () => {
  const paste = (files: File[]) => {
    const event = new Event('paste', { bubbles: true, cancelable: true }) as ClipboardEvent;
    Object.defineProperty(event, 'clipboardData', { value: { files } });
    document.body.dispatchEvent(event);
    return event;
  };
  const svg = () => new File(['<svg xmlns="http://www.w3.org/2000/svg"/>'], 'i.svg', { type: 'image/svg+xml' });

  it('says it is saving while the upload runs, and takes its button back after', async () => {
    let finish: (id: string) => void = () => {};
    vi.mocked(insertAssetFromBytes).mockImplementationOnce(() => new Promise((resolve) => (finish = resolve)));
    const onPick = vi.fn();
    render(IconUploadPanel, { workspaceId: 'w1', onPick });
    const button = query<HTMLButtonElement>('button.choose');
    expect([button.textContent, button.disabled]).toEqual(['Charger une image', false]);
    paste([svg()]);
    await vi.waitFor(() => expect(button.textContent).toBe('Enregistrement…'));
    expect(button.disabled).toBe(true);
    finish('a1');
    await vi.waitFor(() => expect(onPick).toHaveBeenCalledWith('asset:a1'));
    await settle();
    expect([button.textContent, button.disabled]).toEqual(['Charger une image', false]);
  });

  it('a paste without an image is left to the page; with no workspace open the panel says it could not save', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const onPick = vi.fn();
    const panel = render(IconUploadPanel, { workspaceId: null, onPick });
    expect(paste([new File(['x'], 'notes.txt', { type: 'text/plain' })]).defaultPrevented).toBe(false);
    expect(paste([]).defaultPrevented).toBe(false);
    expect(paste([new File(['x'], 'notes.txt', { type: 'text/plain' }), svg()]).defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(query('[role="alert"]').textContent).toBe("L'image n'a pas pu être enregistrée."));
    expect(onPick).not.toHaveBeenCalled();
    expect(uploads).toEqual([]);
    panel.destroy();
    expect(paste([svg()]).defaultPrevented).toBe(false);
  });

  it('a file chosen goes up; a choice of nothing does nothing', async () => {
    const onPick = vi.fn();
    render(IconUploadPanel, { workspaceId: 'w1', onPick });
    const chooser = query<HTMLInputElement>('input[type="file"]');
    const choose = (files: File[]) => {
      Object.defineProperty(chooser, 'files', { value: files, configurable: true });
      chooser.dispatchEvent(new Event('change', { bubbles: true }));
    };
    choose([]);
    await settle();
    expect(document.querySelector('[role="alert"]')).toBeNull();
    choose([svg()]);
    await vi.waitFor(() => expect(onPick).toHaveBeenCalledWith('asset:new-asset'));
    expect(uploads).toHaveLength(1);
  });

  it('a bitmap the page cannot read goes up as it stands', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    // The test page decodes no image: this one is refused as a damaged file is.
    vi.stubGlobal('Image', class {
      onerror: (() => void) | null = null;
      set src(_url: string) {
        queueMicrotask(() => this.onerror?.());
      }
    });
    try {
      const onPick = vi.fn();
      render(IconUploadPanel, { workspaceId: 'w1', onPick });
      paste([new File([new Uint8Array([137, 80, 78, 71])], 'i.png', { type: 'image/png' })]);
      await vi.waitFor(() => expect(onPick).toHaveBeenCalledWith('asset:new-asset'));
      expect(uploads).toEqual([{ workspaceId: 'w1', data: [137, 80, 78, 71], mimeType: 'image/png' }]);
      expect(document.querySelector('[role="alert"]')).toBeNull();
      expect(warn).toHaveBeenCalledTimes(1);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('a refused upload says why until the next try, which takes the line away', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.mocked(insertAssetFromBytes).mockRejectedValueOnce(new Error('disque plein'));
    const onPick = vi.fn();
    render(IconUploadPanel, { workspaceId: 'w1', onPick });
    paste([svg()]);
    await vi.waitFor(() => expect(query('[role="alert"]').textContent).toBe("L'image n'a pas pu être enregistrée."));
    paste([svg()]);
    await vi.waitFor(() => expect(onPick).toHaveBeenCalledWith('asset:new-asset'));
    expect(document.querySelector('[role="alert"]')).toBeNull();
  });

  it('shows the uploaded image it holds, and nothing for an emoji', async () => {
    render(IconUploadPanel, { workspaceId: 'w1', icon: 'asset:a1', onPick: vi.fn() });
    await vi.waitFor(() => expect(document.querySelector('.current img')?.getAttribute('src')).toBe('/ombrel-asset/w1%2Fa1'));
    cleanup();
    render(IconUploadPanel, { workspaceId: 'w1', icon: '⭐', onPick: vi.fn() });
    expect(document.querySelector('.current')).toBeNull();
  });
});
