import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// Each test gets fresh module state (toast counter, transport).
async function load() {
  vi.resetModules();
  const bridge = await import('../api/bridge');
  const client = await import('../api/command');
  const ui = await import('./toasts.svelte');
  return { bridge, client, ui };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('reporting', () => {
  it('reportCommandError shows the refusal\'s own sentence and logs the command; the caller\'s line when no answer came', async () => {
    const { bridge, client, ui } = await load();
    bridge.setTransport(
      bridge.tableTransport({
        rename_object: () => {
          throw 'Aucun workspace ouvert (ouvrir un workspace d\'abord)';
        }
      })
    );
    const outcome = await client.attemptCommand(() => client.invokeCommand('rename_object', { id: 'o' }));
    if (outcome.ok) throw new Error('expected a failure');
    ui.reportCommandError(outcome.error, 'Impossible de renommer.');
    expect(ui.toastStore.toasts.map((t) => [t.message, t.type])).toEqual([["Aucun workspace ouvert (ouvrir un workspace d'abord)", 'error']]);
    // One line of text, never an object (the log would read "[object Object]").
    expect(console.error).toHaveBeenCalledWith("[rename_object] Aucun workspace ouvert (ouvrir un workspace d'abord)");
    ui.reportCommandError(outcome.error, 'Chargement impossible.', 'info');
    expect(ui.toastStore.toasts[1].type).toBe('info');
    ui.reportCommandError(new client.CommandError('rename_object', {}, new TypeError('Failed to fetch')), 'Impossible de renommer.');
    expect(ui.toastStore.toasts[2].message).toBe('Impossible de renommer.');
  });

  it('reportError shows the whole message', async () => {
    const { client, ui } = await load();
    ui.reportError(new client.CommandError('pm_create_task', {}, 'le titre ne peut pas être vide'));
    expect(ui.toastStore.toasts[0].message).toBe('le titre ne peut pas être vide');
    expect(ui.toastStore.toasts[0].type).toBe('error');
  });
});

describe('toasts', () => {
  it('numbers toasts consecutively and removes non-persistent ones after their duration', async () => {
    const { client, ui } = await load();
    const a = ui.showToast('un');
    const b = ui.showToast('deux', 'success', true);
    expect([a, b]).toEqual([0, 1]);
    expect(ui.toastStore.toasts[0]).toEqual({ id: 0, message: 'un', type: 'info', persistent: false });
    vi.advanceTimersByTime(2999);
    expect(ui.toastStore.toasts).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(ui.toastStore.toasts.map((t) => t.id)).toEqual([1]);
    vi.advanceTimersByTime(60_000);
    expect(ui.toastStore.toasts.map((t) => t.id)).toEqual([1]);
    ui.dismissToast(1);
    ui.dismissToast(1);
    expect(ui.toastStore.toasts).toEqual([]);
    expect(ui.showToast('trois')).toBe(2);
  });

  it('runs an action once and dismisses its toast; honours a custom duration', async () => {
    const { client, ui } = await load();
    const handler = vi.fn();
    ui.showToast('Objet supprimé.', 'info', false, { label: 'Annuler', handler }, 6000);
    const toast = ui.toastStore.toasts[0];
    vi.advanceTimersByTime(3000);
    expect(ui.toastStore.toasts).toHaveLength(1);
    ui.runToastAction(toast);
    ui.runToastAction(toast);
    expect(handler).toHaveBeenCalledTimes(1);
    expect(ui.toastStore.toasts).toHaveLength(0);
  });

  it('stacks toasts in raising order and removes each after its own duration', async () => {
    const { ui } = await load();
    ui.showToast('Image exportée', 'success', false, undefined, 6000);
    ui.showToast('Copié');
    expect(ui.toastStore.toasts.map((t) => t.message)).toEqual(['Image exportée', 'Copié']);
    vi.advanceTimersByTime(3000);
    expect(ui.toastStore.toasts.map((t) => t.message)).toEqual(['Image exportée']);
    vi.advanceTimersByTime(2999);
    expect(ui.toastStore.toasts).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(ui.toastStore.toasts).toEqual([]);
  });

  it('stays lifted while any hold is open; a release counts once', async () => {
    const { ui } = await load();
    expect(ui.toastStore.lifted).toBe(false);
    const first = ui.liftToasts();
    const second = ui.liftToasts();
    first();
    first();
    expect(ui.toastStore.lifted).toBe(true);
    second();
    expect(ui.toastStore.lifted).toBe(false);
  });
});
