import { describe, expect, it } from 'vitest';
import { parseInviteLink } from '$lib/stores/invite';
import { buildInviteLink, isSpent, usesText, validityText } from './sharing';

const NOW = Date.UTC(2026, 5, 15, 12);
const seconds = (ms: number) => Math.floor(ms / 1000);

describe('invitation rows', () => {
  it.each([
    ['expired with uses left', { expires_at: seconds(NOW) - 1, max_uses: 5, use_count: 1 }, 'Expiré', '1 / 5', true],
    ['expiring right now', { expires_at: seconds(NOW), max_uses: null, use_count: 0 }, 'Expiré', '0', true],
    ['used up', { expires_at: seconds(NOW) + 3600, max_uses: 1, use_count: 1 }, 'Épuisé', '1 / 1', true],
    ['never expires, no limit', { expires_at: null, max_uses: null, use_count: 7 }, "N'expire pas", '7', false],
    ['still valid', { expires_at: seconds(Date.UTC(2026, 6, 1, 12)), max_uses: 25, use_count: 3 }, 'Jusqu\'au 01/07/2026', '3 / 25', false]
  ])('%s', (_case, invitation, validity, uses, spent) => {
    expect(validityText(invitation, NOW)).toBe(validity);
    expect(usesText(invitation)).toBe(uses);
    expect(isSpent(invitation, NOW)).toBe(spent);
  });
});

describe('buildInviteLink', () => {
  const id = '0f8fad5b-d9cb-469f-a165-70867728950e';
  const secret = 'sEcr3t+/=&x';
  it.each([
    ['local server, address known', 'ws://localhost:3001', '192.168.1.20', 'ombrel://192.168.1.20:3001/', 'ws://192.168.1.20:3001'],
    ['loopback address', 'ws://127.0.0.1:3001/', '10.0.0.5', 'ombrel://10.0.0.5:3001/', 'ws://10.0.0.5:3001'],
    ['local server, address unknown', 'ws://localhost:3001', null, 'ombrel://localhost:3001/', 'ws://localhost:3001'],
    ['secure server, trailing slashes', 'wss://sync.example.org//', '192.168.1.20', 'ombrels://sync.example.org/', 'wss://sync.example.org'],
    ['a host that only starts like localhost', 'ws://localhost.example.org:9000', '192.168.1.20', 'ombrel://localhost.example.org:9000/', 'ws://localhost.example.org:9000']
  ])('%s', (_case, syncBaseUrl, localIp, prefix, server) => {
    const name = 'Équipe R&D « été »';
    const link = buildInviteLink({ syncBaseUrl, workspaceId: id, secret, workspaceName: name, localIp });
    expect(link.startsWith(prefix + id + '?invite=')).toBe(true);
    expect(parseInviteLink(link)).toEqual({ serverUrl: server, workspaceId: id, invite: secret, isLegacy: false, name });
  });

  it('puts invite before name', () => {
    const link = buildInviteLink({ syncBaseUrl: 'ws://h:1', workspaceId: id, secret: 's', workspaceName: 'n', localIp: null });
    expect(link).toBe(`ombrel://h:1/${id}?invite=s&name=n`);
  });
});
