import { afterEach, describe, expect, it, vi } from 'vitest';
import { checkPageOrigin, originRefusedFor, originRefusedNotice, refusedPageOrigin, resetOriginRefusals } from './origin-refusal.svelte';

afterEach(() => {
  resetOriginRefusals();
  vi.restoreAllMocks();
});

describe('a server that refuses this page', () => {
  it('is asked once per workspace; a refusal names the origin to give with --origin', async () => {
    const check = vi.fn(async (workspaceId: string) => workspaceId === 'w-refusing');
    await checkPageOrigin('w-refusing', 'http://127.0.0.1:5312', check);
    await checkPageOrigin('w-refusing', 'http://127.0.0.1:5312', check);
    await checkPageOrigin('w-fine', 'http://127.0.0.1:5312', check);
    expect(check.mock.calls).toEqual([
      ['w-refusing', 'http://127.0.0.1:5312'],
      ['w-fine', 'http://127.0.0.1:5312']
    ]);
    expect([originRefusedFor('w-refusing'), originRefusedFor('w-fine')]).toEqual([true, false]);
    expect(refusedPageOrigin()).toBe('http://127.0.0.1:5312');
    expect(originRefusedNotice(refusedPageOrigin())).toBe(
      "Hors ligne — le serveur de ce workspace refuse l'origine de cette page (http://127.0.0.1:5312) : son administrateur doit la lui donner au lancement, avec --origin http://127.0.0.1:5312."
    );
  });

  it('asks again after a failed question, never for an opaque origin', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    let fail = true;
    const check = vi.fn(async () => {
      if (fail) throw new Error('serveur injoignable : Connection refused');
      return true;
    });
    await checkPageOrigin('w1', 'http://127.0.0.1:5312', check);
    expect(console.warn).toHaveBeenCalledWith('[sync config] origine non vérifiée : serveur injoignable : Connection refused');
    fail = false;
    await checkPageOrigin('w1', 'http://127.0.0.1:5312', check);
    expect(originRefusedFor('w1')).toBe(true);
    await checkPageOrigin('w2', 'null', check);
    expect(check).toHaveBeenCalledTimes(2);
  });
});
