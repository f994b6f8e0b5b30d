import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, click, buttonByText, press, query, render, settle } from '$lib/ui/testing/dom';
import { EXPORT_SETTINGS_KEY } from '$lib/whiteboard/export/png';
import PngExportDialog from './PngExportDialog.svelte';

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe('the PNG export dialog', () => {
  it('starts from the stored settings field by field, focuses "Fond" and stores what is confirmed', async () => {
    localStorage.setItem(EXPORT_SETTINGS_KEY, JSON.stringify({ background: false, scale: 3 }));
    const onConfirm = vi.fn();
    render(PngExportDialog, { title: 'Exporter le tableau en PNG', onConfirm, onCancel: vi.fn() });
    await settle();
    const dialog = query('[role="alertdialog"]');
    expect(dialog.querySelector('h2')?.textContent).toBe('Exporter le tableau en PNG');
    const box = query<HTMLInputElement>('.wb-export input[type="checkbox"]');
    expect(box.checked).toBe(false);
    expect(document.activeElement).toBe(box);
    expect(query('[role="radiogroup"]').getAttribute('aria-label')).toBe('Échelle');
    const radios = [...document.querySelectorAll<HTMLInputElement>('input[name="wb-export-scale"]')];
    expect(radios.map((radio) => radio.checked)).toEqual([false, true]);
    radios[0].click();
    await click(buttonByText('Exporter'));
    expect(onConfirm).toHaveBeenCalledWith({ background: false, scale: 1 });
    expect(JSON.parse(localStorage.getItem(EXPORT_SETTINGS_KEY)!)).toEqual({ background: false, scale: 1 });
  });

  it.each(['checkbox', 'radio'])('exports on Enter from its focused %s', async (kind) => {
    const onConfirm = vi.fn();
    render(PngExportDialog, { title: 'Exporter le tableau en PNG', onConfirm, onCancel: vi.fn() });
    await settle();
    await press(query(`.wb-export input[type="${kind}"]`), 'Enter');
    expect(onConfirm).toHaveBeenCalledOnce();
    expect(onConfirm).toHaveBeenCalledWith({ background: true, scale: 2 });
  });

  it('cancels on Escape without storing anything', async () => {
    const onCancel = vi.fn();
    render(PngExportDialog, { title: 'Exporter la sélection en PNG', onConfirm: vi.fn(), onCancel });
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    await settle();
    expect(onCancel).toHaveBeenCalledOnce();
    expect(localStorage.getItem(EXPORT_SETTINGS_KEY)).toBeNull();
  });
});
