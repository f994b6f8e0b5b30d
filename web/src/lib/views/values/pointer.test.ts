import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from '../../api/bridge';
import { pickImageAsset, withPointerRestore } from './pointer';

afterEach(() => {
  vi.useRealTimers();
  setTransport(null);
});

describe('the pointer guard around native dialogs', () => {
  it('asks at 150 and 450 ms, drops what is still pending when the dialog ends, and ignores refusals', async () => {
    vi.useFakeTimers();
    const restore = vi.fn(async () => Promise.reject('Command restore_pointer_visibility not found'));
    let close!: (value: string) => void;
    const dialog = withPointerRestore(() => new Promise<string>((resolve) => (close = resolve)), restore);
    await vi.advanceTimersByTimeAsync(149);
    expect(restore).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(restore).toHaveBeenCalledTimes(1);
    close('choisi');
    await expect(dialog).resolves.toBe('choisi');
    await vi.advanceTimersByTimeAsync(1000);
    expect(restore).toHaveBeenCalledTimes(1);
  });

  it('passes a failed dialog on, with its timers cleared', async () => {
    vi.useFakeTimers();
    const restore = vi.fn(async () => null);
    await expect(withPointerRestore(async () => Promise.reject(new Error('annulé')), restore)).rejects.toThrow('annulé');
    await vi.advanceTimersByTimeAsync(1000);
    expect(restore).not.toHaveBeenCalled();
  });

  it('picks an image of the workspace, or nothing', async () => {
    const fake = tableTransport({
      pick_and_insert_asset: (payload) => ((payload as { workspaceId?: string }).workspaceId === 'w1' ? { asset_id: 'a9' } : null),
      restore_pointer_visibility: () => null
    });
    setTransport(fake);
    expect(await pickImageAsset('w1')).toBe('a9');
    expect(await pickImageAsset('w2')).toBeNull();
    expect(await pickImageAsset('')).toBeNull();
    expect(fake.calls.filter((call) => call.command === 'pick_and_insert_asset').map((call) => call.payload)).toEqual([
      { workspaceId: 'w1', kind: 'image' },
      { workspaceId: 'w2', kind: 'image' }
    ]);
  });

  // Only an asset id that is a text names an image.
  it.each([[{ asset_id: '' }], [{ asset_id: 7 }], [{}], ['a9'], [null]])('picks nothing of the answer %j', async (answer) => {
    setTransport(tableTransport({ pick_and_insert_asset: () => answer, restore_pointer_visibility: () => null }));
    expect(await pickImageAsset('w1')).toBeNull();
  });
});
