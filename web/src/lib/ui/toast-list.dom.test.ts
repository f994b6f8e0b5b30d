import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, click, query, render, settle } from './testing/dom';
import ToastList from './ToastList.svelte';
import { dismissToast, liftToasts, showToast, toastStore } from './toasts.svelte';

afterEach(() => {
  for (const toast of [...toastStore.toasts]) dismissToast(toast.id);
  cleanup();
});

const shown = () =>
  [...document.querySelectorAll<HTMLElement>('.toast')].map((toast) => ({
    role: toast.getAttribute('role'),
    kind: [...toast.classList].find((name) => name.startsWith('toast--')),
    action: toast.querySelector('.toast-action')?.textContent ?? null,
    close: toast.querySelector('.toast-close')?.getAttribute('aria-label') ?? null
  }));

describe('toast list', () => {
  it('an error is an alert, the others a status; an action gets its button, a lasting toast its close button', async () => {
    render(ToastList, {});
    expect(query('.toast-container').getAttribute('aria-live')).toBe('polite');
    showToast('Refusé', 'error', true);
    showToast('Copié', 'info', false, { label: 'Annuler', handler: () => {} });
    showToast('Enregistré', 'success');
    await settle();
    expect(shown()).toEqual([
      { role: 'alert', kind: 'toast--error', action: null, close: 'Fermer' },
      { role: 'status', kind: 'toast--info', action: 'Annuler', close: null },
      { role: 'status', kind: 'toast--success', action: null, close: null }
    ]);
  });

  it('its action runs once and takes the toast away; the close button takes it away', async () => {
    render(ToastList, {});
    const handler = vi.fn();
    showToast('Page supprimée', 'info', true, { label: 'Annuler', handler });
    showToast('Refusé', 'error', true);
    await settle();
    await click(query('.toast-action'));
    expect(handler).toHaveBeenCalledTimes(1);
    expect([...document.querySelectorAll('.toast-message')].map((m) => m.textContent)).toEqual(['Refusé']);
    await click(query('.toast-close'));
    expect(document.querySelectorAll('.toast')).toHaveLength(0);
  });

  it('a message that looks like markup stays text', async () => {
    render(ToastList, {});
    showToast('<img src=x onerror=alert(1)>', 'error', true);
    await settle();
    expect(query('.toast-message').textContent).toBe('<img src=x onerror=alert(1)>');
    expect(document.querySelector('.toast img')).toBeNull();
  });

  it('sits higher while a control holds the bottom edge', async () => {
    render(ToastList, {});
    const container = query<HTMLElement>('.toast-container');
    expect(container.style.getPropertyValue('--toast-lift')).toBe('0px');
    const release = liftToasts();
    await settle();
    expect(container.style.getPropertyValue('--toast-lift')).toBe('52px');
    release();
    await settle();
    expect(container.style.getPropertyValue('--toast-lift')).toBe('0px');
  });
});
