import { flushSync } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from '$lib/api/bridge';
import { activeWorkspace } from '$lib/stores/active.svelte';
import { cleanup, click, render, settle, buttonByText, press, query } from '$lib/ui/testing/dom';
import { runToastAction, toastStore, dismissToast } from '$lib/ui/toasts.svelte';
import HomeScreen from './HomeScreen.svelte';
import { homeLayoutStore } from './home-layout.svelte';

vi.mock('$lib/views/layouts/CollectionViewBlock.svelte', async () => ({
  default: (await import('./testing/FakeCollectionView.svelte')).default
}));

async function home(stored: string | null = null) {
  const fake = tableTransport({ get_home_layout: () => stored, save_home_layout: () => null });
  setTransport(fake);
  activeWorkspace.markReady('ws-home');
  await homeLayoutStore.load('ws-home');
  render(HomeScreen, {});
  await settle();
  return { saved: () => fake.calls.filter((call) => call.command === 'save_home_layout').map((call) => (call.payload as { layout: unknown }).layout) };
}

const titles = () => [...document.querySelectorAll('.row')].map((row) => [...row.querySelectorAll('.title, .title-input')].map((el) => (el instanceof HTMLInputElement ? el.value : el.textContent)));

afterEach(async () => {
  cleanup();
  for (const toast of toastStore.toasts) dismissToast(toast.id);
  await homeLayoutStore.load('');
  activeWorkspace.markClosed();
});

describe('HomeScreen', () => {
  it('asks for a workspace when none is open', async () => {
    setTransport(tableTransport({}));
    render(HomeScreen, {});
    await settle();
    expect(query('p.welcome').textContent).toBe('Ouvre un workspace pour commencer.');
    expect(document.querySelector('.home-actions')).toBeNull();
  });

  it('shows the default rows and adds a section whose title takes the focus', async () => {
    await home();
    expect(titles()).toEqual([['Favoris'], ['Récents']]);
    await click(buttonByText('Personnaliser l’accueil'));
    expect(query('.customize').classList.contains('done')).toBe(true);
    await click(buttonByText('+ Ajouter une section'));
    await settle();
    expect(titles()).toEqual([['Favoris'], ['Récents'], ['Nouvelle section']]);
    expect(document.activeElement).toBe(document.querySelectorAll('.title-input')[2]);
  });

  it.each([
    ['a letter leaves the title field focused, for the next ones', 'é', true],
    ['Enter leaves the field', 'Enter', false]
  ])('a section title: %s', async (_case, key, focused) => {
    await home();
    await click(buttonByText('Personnaliser l’accueil'));
    const input = query<HTMLInputElement>('[data-section-id="default-favorites"] .title-input');
    input.focus();
    await press(input, key);
    expect(document.activeElement === input).toBe(focused);
  });

  it('removes a section with an undo that puts it back in place', async () => {
    await home();
    await click(buttonByText('Personnaliser l’accueil'));
    await click(query('[data-section-id="default-favorites"] button[aria-label="Retirer la section"]'));
    expect(titles()).toEqual([['Récents']]);
    const toast = toastStore.toasts.at(-1)!;
    expect(toast.message).toBe('Section « Favoris » retirée');
    expect(toast.action?.label).toBe('Annuler');
    runToastAction(toast);
    await settle();
    expect(titles()).toEqual([['Favoris'], ['Récents']]);
  });

  it('keeps project sections off the home while the module is off, and shows them while customising', async () => {
    await home('{"version":2,"rows":[{"id":"r","sections":[{"id":"t","title":"À faire","source":"auto","autoSource":"tasksToDo"},{"id":"f","title":"Favoris","source":"auto","autoSource":"favorites"}],"widths":[1,3]}]}');
    expect(titles()).toEqual([['Favoris']]);
    expect(query<HTMLElement>('[data-section-id="f"]').style.flexGrow).toBe('1');
    await click(buttonByText('Personnaliser l’accueil'));
    expect(titles()).toEqual([['À faire', 'Favoris']]);
    expect(query<HTMLElement>('[data-section-id="f"]').style.flexGrow).toBe('0.75');
    expect(document.querySelectorAll('.resize-handle')).toHaveLength(1);
  });

  it('a handle shares the two cells\' joint width as dragged, each kept at 160 px, and stores the shares at the release', async () => {
    await home('{"version":2,"rows":[{"id":"r","sections":[{"id":"a","title":"A"},{"id":"b","title":"B"}],"widths":[1,1]}]}');
    await click(buttonByText('Personnaliser l’accueil'));
    for (const cell of document.querySelectorAll<HTMLElement>('[data-section-id]')) cell.getBoundingClientRect = () => ({ width: 400 }) as DOMRect;
    const grows = () => [...document.querySelectorAll<HTMLElement>('[data-section-id]')].map((cell) => cell.style.flexGrow);
    const at = (kind: string, x: number) => new PointerEvent(kind, { bubbles: true, cancelable: true, button: 0, clientX: x });
    query('.resize-handle').dispatchEvent(at('pointerdown', 400));
    for (const [x, shown] of [[500, ['500', '300']], [100, ['160', '640']], [1000, ['640', '160']]] as const) {
      window.dispatchEvent(at('pointermove', x));
      await settle();
      expect(grows(), `at ${x}`).toEqual(shown);
    }
    window.dispatchEvent(at('pointerup', 1000));
    await settle();
    expect(grows()).toEqual(['0.8', '0.2']);
    expect(homeLayoutStore.rows.find((row) => row.id === 'r')?.widths).toEqual([0.8, 0.2]);
  });

  it('draws a long home row after row, each in a task of its own', async () => {
    const stored = JSON.stringify({
      version: 2,
      rows: [0, 1, 2, 3].map((r) => ({ id: `r${r}`, sections: [0, 1, 2, 3].map((c) => ({ id: `s${r}${c}`, title: `S${r}${c}` })) }))
    });
    setTransport(tableTransport({ get_home_layout: () => stored, save_home_layout: () => null }));
    activeWorkspace.markReady('ws-home');
    await homeLayoutStore.load('ws-home');
    render(HomeScreen, {});
    flushSync();
    expect(document.querySelectorAll('.row')).toHaveLength(1);
    for (let i = 0; i < 4; i++) await settle();
    expect(titles()).toEqual([0, 1, 2, 3].map((r) => [0, 1, 2, 3].map((c) => `S${r}${c}`)));
  });

  it('expands a limited section with "Voir tout"', async () => {
    await home();
    const recent = query('[data-section-id="default-recent"]');
    expect(query('.fake-view', recent).dataset.limit).toBe('10');
    await click(buttonByText('Voir tout', recent));
    expect(query('.fake-view', recent).dataset.limit).toBe('');
    await click(buttonByText('Réduire', recent));
    expect(query('.fake-view', recent).dataset.limit).toBe('10');
  });

  it('offers the default only once the layout is customised', async () => {
    await home();
    await click(query('button.page-menu'));
    const item = [...document.querySelectorAll<HTMLElement>('[role="menuitem"], button')].find((el) => el.textContent?.trim() === 'Rétablir l’accueil par défaut')!;
    expect(item.matches(':disabled, [aria-disabled="true"]')).toBe(true);
  });

  describe('dragging a section by its grip', () => {
    // Rows 100 px high, 24 px apart; cells laid side by side in an 800 px wide box.
    function layOut() {
      const box = (left: number, top: number, width: number, height: number) => () =>
        ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON: () => ({}) }) as DOMRect;
      query<HTMLElement>('.sections').getBoundingClientRect = box(0, 0, 800, 400);
      document.querySelectorAll<HTMLElement>('.row').forEach((row, r) => {
        row.getBoundingClientRect = box(0, r * 124, 800, 100);
        const cells = row.querySelectorAll<HTMLElement>(':scope > .cell');
        cells.forEach((cell, c) => (cell.getBoundingClientRect = box((c * 800) / cells.length, r * 124, 800 / cells.length, 100)));
      });
    }
    const pointer = (type: string, x: number, y: number) => window.dispatchEvent(new PointerEvent(type, { clientX: x, clientY: y, button: 0 }));

    async function pressGrip(sectionId: string, x: number, y: number) {
      query(`[data-section-id="${sectionId}"] .grip`).dispatchEvent(new PointerEvent('pointerdown', { clientX: x, clientY: y, button: 0, bubbles: true }));
      await settle();
    }

    it('puts "Récents" beside "Favoris", showing a copy and a line meanwhile', async () => {
      const { saved } = await home();
      await click(buttonByText('Personnaliser l’accueil'));
      layOut();
      await pressGrip('default-recent', 20, 140);
      pointer('pointermove', 400, 140);
      pointer('pointermove', 790, 50);
      expect(document.querySelector('.column-drop-ghost')).not.toBeNull();
      expect(query<HTMLElement>('.column-drop-line').style.height).toBe('100px');
      pointer('pointerup', 790, 50);
      await settle();
      expect(document.querySelector('.column-drop-ghost, .column-drop-line')).toBeNull();
      expect(titles()).toEqual([['Favoris', 'Récents']]);
      homeLayoutStore.flush();
      await settle();
      expect(saved()).toHaveLength(1);
    });

    /** Customises the home, then presses the grip of `sectionId` at `from` and lets go at `to`. */
    async function dropAt(stored: string | null, sectionId: string, from: [number, number], to: [number, number]) {
      await home(stored);
      await click(buttonByText('Personnaliser l’accueil'));
      layOut();
      await pressGrip(sectionId, ...from);
      pointer('pointermove', ...to);
      pointer('pointerup', ...to);
      await settle();
    }

    it('puts a section of a shared row into a new row between the two it is dropped between', async () => {
      await dropAt('{"version":2,"rows":[{"id":"r","sections":[{"id":"a","title":"A"},{"id":"b","title":"B"}]},{"id":"s","sections":[{"id":"z","title":"Z"}]}]}', 'a', [20, 50], [400, 112]);
      expect(titles()).toEqual([['B'], ['A'], ['Z']]);
    });

    it.each([
      ['Escape during the drag', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
      ['a pointer cancel', () => pointer('pointercancel', 790, 50)]
    ])('changes nothing on %s', async (_label, cancel) => {
      await home();
      await click(buttonByText('Personnaliser l’accueil'));
      layOut();
      await pressGrip('default-recent', 20, 140);
      pointer('pointermove', 790, 50);
      cancel();
      pointer('pointerup', 790, 50);
      await settle();
      expect(document.querySelector('.column-drop-ghost, .column-drop-line')).toBeNull();
      expect(titles()).toEqual([['Favoris'], ['Récents']]);
      expect(homeLayoutStore.isCustomized).toBe(false);
    });

    it('a press that never passes the threshold moves nothing', async () => {
      await dropAt(null, 'default-recent', [20, 140], [23, 142]);
      expect(document.querySelector('.column-drop-ghost')).toBeNull();
      expect(homeLayoutStore.isCustomized).toBe(false);
    });
  });

  it('tells in a toast that the disk refused the layout', async () => {
    setTransport(tableTransport({ get_home_layout: () => null, save_home_layout: () => Promise.reject('Écriture impossible : plus de place sur le disque.') }));
    activeWorkspace.markReady('ws-home');
    await homeLayoutStore.load('ws-home');
    render(HomeScreen, {});
    await settle();
    await click(buttonByText('Personnaliser l’accueil'));
    await click(buttonByText('+ Ajouter une section'));
    homeLayoutStore.flush();
    await settle();
    expect(toastStore.toasts.map((toast) => toast.message)).toContain('Écriture impossible : plus de place sur le disque.');
  });

  it('restores the default after the confirmation and writes null', async () => {
    const { saved } = await home('{"version":2,"rows":[{"id":"r","sections":[{"id":"a","title":"Mine"}]}]}');
    expect(titles()).toEqual([['Mine']]);
    await click(query('button.page-menu'));
    await click(buttonByText('Rétablir l’accueil par défaut'));
    expect(query('[role="alertdialog"]').textContent).toContain('Rétablir l’accueil par défaut ?');
    await click(buttonByText('Rétablir'));
    homeLayoutStore.flush();
    await settle();
    expect(titles()).toEqual([['Favoris'], ['Récents']]);
    expect(saved()).toEqual([null]);
    expect(document.querySelector('[role="alertdialog"]')).toBeNull();
  });
});
