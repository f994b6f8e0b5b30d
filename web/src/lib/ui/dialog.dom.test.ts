import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, click, markup, press, query, render, settle } from './testing/dom';
import { mountFloating } from './floating';
import Dialog from './Dialog.svelte';
import DialogProbe from './testing/DialogProbe.svelte';
import ToolbarButton from './ToolbarButton.svelte';

const dialogs = () => [...document.querySelectorAll<HTMLElement>('[role="dialog"][aria-modal="true"], [role="alertdialog"]')];
const tab = async (shiftKey = false) => {
  const event = new KeyboardEvent('keydown', { key: 'Tab', shiftKey, bubbles: true, cancelable: true });
  (document.activeElement ?? document.body).dispatchEvent(event);
  await settle();
  return event;
};

async function openProbe(props: Record<string, unknown> = {}) {
  render(DialogProbe, props);
  const opener = query<HTMLButtonElement>('.opener');
  opener.focus();
  await click(opener);
  return opener;
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('dialog frame', () => {
  it('is drawn at the top of the page, out of its dimmed owner, with its title and "Fermer"', async () => {
    await openProbe();
    const [dialog] = dialogs();
    const backdrop = dialog.parentElement!;
    expect(query('.owner').contains(dialog)).toBe(false);
    expect(document.body.lastElementChild).toBe(backdrop);
    expect(query('h2', dialog).textContent).toBe('Réglages');
    expect(dialog.getAttribute('aria-labelledby')).toBe(query('h2', dialog).id);
    await click(query('button[title="Fermer"]', dialog));
    expect(dialogs()).toEqual([]);
    expect(document.querySelector('.ui-dialog-backdrop')).toBeNull();
  });

  it('covers the menus open under it: its backdrop stands after them at the top of the page', async () => {
    render(DialogProbe, {});
    const second = query<HTMLButtonElement>('.second-menu-btn');
    second.focus();
    await click(second);
    query<HTMLButtonElement>('.quiet-opener').focus();
    await click(query('.quiet-opener'));
    const backdrop = query('.ui-dialog-backdrop');
    const menu = query('[aria-label="Autre menu"]');
    expect(backdrop.parentElement).toBe(document.body);
    expect(menu.compareDocumentPosition(backdrop) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it('leaves above it what opens from it at the page level: an editor\'s suggestion layer stands after its backdrop', async () => {
    await openProbe();
    const layer = mountFloating(ToolbarButton, { label: 'Suggestion', children: markup('<span>@</span>') }, { getRect: () => ({ top: 10, bottom: 20, left: 10, right: 20 }) });
    const order = [...document.body.children];
    expect(order.indexOf(layer.el)).toBeGreaterThan(order.indexOf(query('.ui-dialog-backdrop')));
    layer.close();
  });

  it('Escape closes the topmost level first: the menu inside, the dialog above, then the dialog', async () => {
    await openProbe();
    await click(query('.menu-btn'));
    expect(document.querySelector('[aria-label="Choix"]')).not.toBeNull();
    await press(document.activeElement!, 'Escape');
    expect([document.querySelector('[aria-label="Choix"]'), dialogs().length]).toEqual([null, 1]);
    query<HTMLButtonElement>('.nested-btn').focus();
    await click(query('.nested-btn'));
    expect(dialogs().length).toBe(2);
    await press(document.activeElement!, 'Escape');
    expect(dialogs().map((d) => d.querySelector('h2')?.textContent)).toEqual(['Réglages']);
    // The inner dialog gave the focus back to the button that opened it.
    expect(document.activeElement).toBe(query('.nested-btn'));
    await press(document.activeElement!, 'Escape');
    expect(dialogs()).toEqual([]);
  });

  it('an Escape its content keeps leaves the dialog open', async () => {
    await openProbe({ keepsEscape: (event: KeyboardEvent) => (event.target as Element).closest('.probe-editor') !== null });
    query('.probe-editor').focus();
    await press(query('.probe-editor'), 'Escape');
    expect(dialogs().length).toBe(1);
    await press(query('.first-field'), 'Escape');
    expect(dialogs()).toEqual([]);
  });

  it('keeps the focus inside while open and gives it back to the opener', async () => {
    const opener = await openProbe();
    const dialog = dialogs()[0];
    expect(dialog.contains(document.activeElement)).toBe(true);
    const inside = [...dialog.querySelectorAll<HTMLElement>('button, input, [contenteditable="true"]')];
    inside[inside.length - 1].focus();
    expect((await tab()).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(inside[0]);
    expect((await tab(true)).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(inside[inside.length - 1]);
    // A Tab from behind the backdrop comes in.
    opener.focus();
    expect((await tab()).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(inside[0]);
    await press(document.activeElement!, 'Escape');
    expect(document.activeElement).toBe(opener);
  });

  // The header's "Fermer", then A, B and C; H is hidden and out of the cycle.
  const fields = markup('<div><button class="a">A</button><input class="b"><button class="c">C</button><button class="h" hidden>H</button></div>');
  it.each([
    ['Tab on the last shown comes back to the first', '.c', false, true, 'Fermer'],
    ['Shift+Tab on the first goes to the last shown', '.close', true, true, 'C'],
    ['Tab in the middle is left to the browser', '.b', false, false, 'B'],
    ['Shift+Tab in the middle is left to the browser', '.b', true, false, 'B'],
    ['Tab on the first is left to the browser', '.close', false, false, 'Fermer'],
    ['Shift+Tab on the last is left to the browser', '.c', true, false, 'C']
  ])('%s', async (_label, from, shiftKey, prevented, focused) => {
    render(Dialog, { title: 'Réglages', onClose: vi.fn(), children: fields });
    const panel = query('[role="dialog"]');
    query<HTMLElement>(from === '.close' ? '.ui-dialog-close' : from, panel).focus();
    expect((await tab(shiftKey)).defaultPrevented).toBe(prevented);
    const now = document.activeElement as HTMLElement;
    expect(now.matches('input') ? 'B' : (now.getAttribute('aria-label') ?? now.textContent?.trim())).toBe(focused);
  });

  it('a dialog with nothing to focus keeps a Tab on its panel', async () => {
    render(Dialog, { ariaLabel: 'Vide', closeButton: false, onClose: vi.fn(), children: markup('<p>rien</p>') });
    const panel = query<HTMLElement>('[role="dialog"]');
    expect(document.activeElement).toBe(panel);
    expect((await tab()).defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(panel);
  });

  it.each([
    ['still inside', 'inside', 'opener'],
    ['lost to the page (its field taken out)', 'body', 'opener'],
    ['moved to a field outside since', 'outside', 'outside']
  ])('closed with the focus %s, it gives the focus to the opener only from inside', async (_label, where, expected) => {
    const opener = document.createElement('button');
    const outside = document.createElement('input');
    document.body.append(opener, outside);
    opener.focus();
    const dialog = render(Dialog, { title: 'Réglages', onClose: vi.fn(), children: fields });
    await settle();
    if (where === 'inside') query<HTMLElement>('.a').focus();
    else if (where === 'body') (document.activeElement as HTMLElement).blur();
    else outside.focus();
    dialog.destroy();
    expect(document.activeElement).toBe(expected === 'opener' ? opener : outside);
  });

  it('a press on the backdrop closes; one inside the panel does not', async () => {
    await openProbe();
    await click(query('.first-field'));
    expect(dialogs().length).toBe(1);
    await click(query('.ui-dialog-backdrop'));
    expect(dialogs()).toEqual([]);
  });
});

describe('menus of the popover stack', () => {
  it('opening a menu closes the other one, even when its trigger keeps the click to itself', async () => {
    render(DialogProbe, {});
    const outer = query<HTMLButtonElement>('.outer-menu-btn');
    outer.focus();
    await click(outer);
    const second = query<HTMLButtonElement>('.second-menu-btn');
    second.focus();
    await click(second);
    expect(document.querySelector('[aria-label="Autre menu"]')).not.toBeNull();
    expect(document.querySelector('[aria-label="Menu de la page"]')).toBeNull();
  });
});
