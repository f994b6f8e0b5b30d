import { afterEach, describe, expect, it, vi } from 'vitest';
import { buttonByText, cleanup, click, markup, press, query, render, settle } from '$lib/ui/testing/dom';
import { pushPopover } from '$lib/ui/placement';
import CollapsibleSection from './CollapsibleSection.svelte';
import ConfirmDialog from './ConfirmDialog.svelte';
import DateButton from './DateButton.svelte';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function confirm(extra: Record<string, unknown> = {}) {
  const onConfirm = vi.fn();
  const onCancel = vi.fn();
  render(ConfirmDialog, { title: 'Supprimer la page ?', onConfirm, onCancel, ...extra });
  return { onConfirm, onCancel };
}

describe('confirmation dialog', () => {
  it('names itself by its title and shows the message under it, cancel first', () => {
    confirm({ message: 'Elle ira à la corbeille.' });
    const dialog = query('[role="alertdialog"]');
    expect(document.getElementById(dialog.getAttribute('aria-labelledby')!)?.textContent).toBe('Supprimer la page ?');
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(query('.message').textContent).toBe('Elle ira à la corbeille.');
    expect([...dialog.querySelectorAll('button')].map((b) => `${b.className.split(' ')[0]} ${b.textContent}`)).toEqual([
      'btn-cancel Annuler',
      'btn-confirm Supprimer'
    ]);
    expect(query('.btn-confirm').classList.contains('danger')).toBe(true);
  });

  it('with both a body and a message shows only the body', () => {
    confirm({ message: 'Le message', body: markup('<p class="own">Le corps</p>') });
    expect(query('.own').textContent).toBe('Le corps');
    expect(document.querySelector('.message')).toBeNull();
    expect(query('[role="alertdialog"]').textContent).not.toContain('Le message');
  });

  it('confirms, or cannot while disabled; a neutral confirmation has no danger colour', async () => {
    const { onConfirm } = confirm({ confirmLabel: 'Exporter', danger: false, confirmDisabled: true });
    const button = buttonByText('Exporter');
    expect(button.disabled).toBe(true);
    expect(button.classList.contains('danger')).toBe(false);
    await click(button);
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it.each([
    ['the cancel button', () => click(buttonByText('Annuler')), 1],
    ['a click on the backdrop', () => click(query('.backdrop-confirm')), 1],
    ['a click inside the dialog', () => click(query('[role="alertdialog"] h2')), 0],
    ['Escape with the focus elsewhere on the page', () => press(document.body.appendChild(document.createElement('input')), 'Escape'), 1]
  ])('%s cancels %i time(s)', async (_name, act, times) => {
    const { onCancel, onConfirm } = confirm({ message: 'x' });
    await act();
    expect(onCancel).toHaveBeenCalledTimes(times);
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it('one Escape closes only the top layer: a popover opened over the dialog first', async () => {
    const { onCancel } = confirm({ message: 'x' });
    const over = pushPopover();
    const first = await press(document.body, 'Escape');
    expect(onCancel).not.toHaveBeenCalled();
    expect(first.defaultPrevented).toBe(false);
    over.release();
    const second = await press(document.body, 'Escape');
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(second.defaultPrevented).toBe(true);
  });
});

describe('collapsible section', () => {
  it('starts open, folds and unfolds; its toggle says what it will do', async () => {
    render(CollapsibleSection, { label: 'Favoris', children: markup('<p class="inside">contenu</p>') });
    const toggle = query<HTMLButtonElement>('.section-toggle');
    expect([toggle.title, toggle.textContent?.trim(), !!document.querySelector('.inside')]).toEqual(['Réduire', 'Favoris', true]);
    await click(toggle);
    expect([toggle.title, !!document.querySelector('.inside'), !!document.querySelector('.chevron.closed')]).toEqual(['Développer', false, true]);
    await click(toggle);
    expect(document.querySelector('.inside')).not.toBeNull();
  });

  it('an action button calls its action and never folds the section', async () => {
    const onclick = vi.fn();
    render(CollapsibleSection, {
      label: 'Types',
      actions: [{ icon: '+', title: 'Nouveau type', onclick }, { icon: { name: 'star' }, title: 'Trier', onclick: () => {} }],
      children: markup('<p class="inside">contenu</p>')
    });
    const actions = [...document.querySelectorAll<HTMLButtonElement>('.section-action')];
    expect(actions.map((button) => button.title)).toEqual(['Nouveau type', 'Trier']);
    expect(actions[0].textContent?.trim()).toBe('+');
    await click(actions[0]);
    expect(onclick).toHaveBeenCalledTimes(1);
    expect(document.querySelector('.inside')).not.toBeNull();
  });

  it('draws no action row without actions', () => {
    render(CollapsibleSection, { label: 'Modèles' });
    expect(document.querySelector('.section-actions')).toBeNull();
  });
});

describe('date button', () => {
  it.each([
    ['a date', '2025-03-03', 'field', false, '3 mars 2025', 'Choisir une date'],
    ['no value: the placeholder, muted, naming the button', '', 'field', true, 'Choisir une date', 'Choisir une date'],
    ['a text that is no date, unchanged', 'bientôt', 'inline', false, 'bientôt', 'Choisir une date']
  ])('%s', (_name, value, variant, empty, shown, name) => {
    render(DateButton, { value, onChange: () => {}, variant: variant as 'field' | 'inline' });
    const button = query('button.date-button');
    expect([button.textContent, button.getAttribute('aria-label'), button.classList.contains('empty'), button.classList.contains(variant)]).toEqual([
      shown, name, empty, true
    ]);
  });

  it('a late date and its own name', () => {
    render(DateButton, { value: '2025-03-03', onChange: () => {}, late: true, title: 'Échéance', ariaLabel: 'Échéance de la tâche' });
    const button = query('button.date-button');
    expect([button.classList.contains('late'), button.title, button.getAttribute('aria-label')]).toEqual([true, 'Échéance', 'Échéance de la tâche']);
  });

  it('opens the picker on the current value; a pick calls onChange and closes it', async () => {
    const onChange = vi.fn();
    const outer = vi.fn();
    render(DateButton, { value: '2025-03-03', onChange });
    document.body.addEventListener('click', outer);
    await click(query('button.date-button'));
    expect(outer).not.toHaveBeenCalled();
    expect(query('[data-month-label]').textContent).toBe('mars 2025');
    expect(query('[data-day="2025-03-03"]').classList.contains('selected')).toBe(true);
    await click(query('[data-day="2025-03-12"]'));
    expect(onChange).toHaveBeenCalledWith('2025-03-12');
    expect(document.querySelector('[data-month-label]')).toBeNull();
  });
});
