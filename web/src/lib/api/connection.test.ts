import { describe, expect, it } from 'vitest';
import { isAccessRevokedClose, isClientOutdatedClose, syncStatusOf } from './connection';

describe('connection states', () => {
  it.each([
    [{ synced: true, blocked: null }, 'connected'],
    [{ synced: false, blocked: null }, 'offline'],
    [{ synced: false, blocked: 'access_revoked' }, 'revoked'],
    [{ synced: true, blocked: 'client_outdated' }, 'outdated_client'],
    [{ synced: false, blocked: 'server_outdated' }, 'outdated_server'],
    [{ synced: false, blocked: null, workspace_unknown: true }, 'unknown_workspace'],
    [{ synced: false, blocked: null, workspace_unknown: false }, 'offline']
  ] as const)('%j -> %s', (result, status) => expect(syncStatusOf(result)).toBe(status));

  it('reads the close codes', () => {
    expect(isClientOutdatedClose({ code: 4002 })).toBe(true);
    expect(isClientOutdatedClose({ code: 4003 })).toBe(false);
    expect(isAccessRevokedClose({ code: 4003 })).toBe(true);
    expect(isAccessRevokedClose({ code: 1000 })).toBe(false);
  });
});
