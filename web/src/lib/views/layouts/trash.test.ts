// Trashing from a collection table, with the native side answered by a fake
// transport. The page keeps the profile it read for the session: each case
// loads the modules afresh.
import { describe, expect, it, vi } from 'vitest';

describe('moveObjectToTrash', () => {
  it.each([
    { profile: { id: 'p-1' }, deletedBy: 'p-1' },
    // No profile read: the trash names no one rather than a made-up author.
    { profile: null, deletedBy: '' }
  ])('moves the object to the trash in the name of the profile $profile', async ({ profile, deletedBy }) => {
    vi.resetModules();
    const bridge = await import('$lib/api/bridge');
    const fake = bridge.tableTransport({ get_profile: () => profile, move_tree_entry_to_trash: () => null, list_tree_entries: () => [], list_trash: () => [] });
    bridge.setTransport(fake);
    const { moveObjectToTrash } = await import('./trash');
    const { toastStore } = await import('$lib/ui/toasts.svelte');
    expect(await moveObjectToTrash({ id: 'a', name: '' })).toBe(true);
    expect(fake.calls.filter((call) => call.command === 'move_tree_entry_to_trash').map((call) => call.payload)).toMatchObject([{ entryId: 'a', deletedBy }]);
    expect(toastStore.toasts.map((toast) => [toast.type, toast.message])).toEqual([['success', '« Sans titre » mis à la corbeille']]);
    bridge.setTransport(null);
  });
});
