import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from './bridge';
import { ensureNotificationPermission, shellNotifications } from './notifications';

afterEach(() => {
  vi.unstubAllGlobals();
  setTransport(null);
});

describe('shell notifications', () => {
  it.each([
    ['granted by the web view', 'granted', false, true, []],
    ['denied by the web view', 'denied', true, false, []],
    ['undecided: the shell answers', 'default', true, true, ['plugin:notification|is_permission_granted']],
    ['no web view permission: the shell answers', undefined, false, false, ['plugin:notification|is_permission_granted']]
  ])('%s', async (_case, own, shell, expected, calls) => {
    vi.stubGlobal('Notification', own === undefined ? undefined : { permission: own });
    const fake = tableTransport({ 'plugin:notification|is_permission_granted': () => shell });
    setTransport(fake);
    expect(await shellNotifications.isPermissionGranted()).toBe(expected);
    expect(fake.calls.map((call) => call.command)).toEqual(calls);
  });

  it('asks once when not granted, and shows title and body', async () => {
    vi.stubGlobal('Notification', { permission: 'default' });
    const fake = tableTransport({
      'plugin:notification|is_permission_granted': () => false,
      'plugin:notification|request_permission': () => 'granted',
      'plugin:notification|notify': () => null
    });
    setTransport(fake);
    expect(await ensureNotificationPermission(shellNotifications)).toBe(true);
    await shellNotifications.notify({ title: 'Ombrel', body: '4 nouvelles notifications' });
    expect(fake.calls.at(-1)).toEqual({ command: 'plugin:notification|notify', payload: { title: 'Ombrel', body: '4 nouvelles notifications' } });
  });
});
