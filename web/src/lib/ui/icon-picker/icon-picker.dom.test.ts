import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buttonByText, cleanup, click, press, query, render, settle, type } from '../testing/dom';
import { loadLibraryIcons } from '../icons/library.svelte';
import IconPicker from './IconPicker.svelte';
import { searchEmoji } from './emoji';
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
afterEach(() => cleanup());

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
