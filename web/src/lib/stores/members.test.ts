import { afterEach, describe, expect, it, vi } from 'vitest';

async function setup(table: Record<string, (payload: any) => unknown>, profile = { name: 'Ana Bell', username: '', email: 'ana@x.fr' }) {
  vi.resetModules();
  const bridge = await import('../api/bridge');
  const fake = bridge.tableTransport(table);
  bridge.setTransport(fake);
  const members = await import('./members.svelte');
  const client = await import('../api/command');
  return { fake, store: members.createMemberStore({ profile }), client };
}

const reply = {
  owner: 'owner',
  members: [
    { username: 'owner', display_name: 'Owner', email: 'o@x.fr', role: 'owner', profile_id: 'p-0' },
    { username: 'ana2', display_name: 'Ana', email: 'other@x.fr', role: 'member', profile_id: 'p-1' }
  ]
};

afterEach(() => vi.restoreAllMocks());

describe('memberStore', () => {
  it('loads with the preferences profile and answers role and username', async () => {
    const { store, fake } = await setup({ get_profile: () => ({ id: 'p-1' }), get_members: () => reply });
    expect(store.usernameIn('w1')).toBe('ana_bell');
    expect(store.roleIn('w1')).toBeNull();
    await store.load('w1');
    expect(fake.calls.find((c) => c.command === 'get_members')!.payload).toEqual({
      workspaceId: 'w1',
      username: '',
      displayName: 'Ana Bell',
      email: 'ana@x.fr'
    });
    expect(store.forWorkspace('w1')).toEqual(reply);
    expect(store.usernameIn('w1')).toBe('ana2');
    // role goes by e-mail only: the member linked to the profile id has another e-mail
    expect(store.roleIn('w1')).toBeNull();
    expect(store.isLoading('w1')).toBe(false);
  });

  it('lets only the latest read land, however slow the one before', async () => {
    const answers: ((value: unknown) => void)[] = [];
    const { store } = await setup({ get_profile: () => null, get_members: () => new Promise((resolve) => answers.push(resolve)) });
    const first = store.load('w1');
    const second = store.load('w1');
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    const later = { owner: 'owner', members: [reply.members[0]] };
    answers[1](later);
    await second;
    expect(store.isLoading('w1')).toBe(false);
    answers[0](reply);
    await first;
    expect(store.forWorkspace('w1')).toEqual(later);
  });

  it('a slower read that fails after the latest landed neither drops its list nor ends its loading; a repeated reply keeps the list held', async () => {
    const answers: { resolve: (value: unknown) => void; reject: (reason: unknown) => void }[] = [];
    const { store } = await setup({
      get_profile: () => null,
      get_members: () => new Promise((resolve, reject) => answers.push({ resolve, reject }))
    });
    expect(store.isLoading('w1')).toBe(false);
    const first = store.load('w1');
    const second = store.load('w1');
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    answers[1].resolve(reply);
    await second;
    answers[0].reject('refusé');
    await expect(first).rejects.toThrow('refusé');
    expect(store.forWorkspace('w1')).toEqual(reply);
    const held = store.forWorkspace('w1');

    const third = store.load('w1');
    const fourth = store.load('w1');
    await vi.waitFor(() => expect(answers).toHaveLength(4));
    answers[2].resolve(reply);
    await third;
    expect(store.isLoading('w1')).toBe(true);
    answers[3].resolve(structuredClone(reply));
    await fourth;
    expect(store.isLoading('w1')).toBe(false);
    expect(store.forWorkspace('w1')).toBe(held);
  });

  it('finds the role by the profile e-mail, blanks around a member’s e-mail aside', async () => {
    const padded = { owner: 'owner', members: [{ ...reply.members[0], email: ' o@x.fr ' }] };
    const { store } = await setup({ get_profile: () => null, get_members: () => padded }, { name: 'O', username: 'o', email: 'o@x.fr' });
    await store.load('w1');
    expect(store.roleIn('w1')).toBe('owner');
  });

  it('finds the role by the profile e-mail', async () => {
    const { store } = await setup({ get_profile: () => null, get_members: () => reply }, { name: 'O', username: 'o', email: 'o@x.fr' });
    await store.load('w1');
    expect(store.roleIn('w1')).toBe('owner');
  });

  it('gives no role to a profile without an e-mail, even beside members without one', async () => {
    const blank = {
      owner: 'owner',
      members: [
        { username: 'owner', display_name: 'Owner', email: '', role: 'owner', profile_id: 'p-0' },
        { username: 'viewer', display_name: 'V', email: '', role: 'viewer', profile_id: 'p-2' }
      ]
    };
    const { store } = await setup({ get_profile: () => null, get_members: () => blank }, { name: 'N', username: 'n', email: '' });
    await store.load('w1');
    expect(store.roleIn('w1')).toBeNull();
  });

  it('gives a profile without an e-mail the role of the member linked to it', async () => {
    const blank = {
      owner: 'owner',
      members: [
        { username: 'other', display_name: 'O', email: '', role: 'viewer', profile_id: 'p-2' },
        { username: 'me', display_name: 'N', email: '', role: 'owner', profile_id: 'p-1' }
      ]
    };
    const { store } = await setup({ get_profile: () => ({ id: 'p-1' }), get_members: () => blank }, { name: 'N', username: 'n', email: ' ' });
    await store.load('w1');
    expect(store.roleIn('w1')).toBe('owner');
  });

  it.each([
    ['an e-mail of spaces, beside a member with the same spaces', '  ', '  ', null],
    ['an e-mail of spaces, beside a member without one', ' ', '', null],
    ['a padded e-mail, beside the same e-mail', ' o@x.fr ', 'o@x.fr', 'owner']
  ])('reads the role of %s', async (_case, profileEmail, memberEmail, role) => {
    const members = { owner: 'owner', members: [{ username: 'owner', display_name: 'Owner', email: memberEmail, role: 'owner', profile_id: 'p-0' }] };
    const { store } = await setup({ get_profile: () => null, get_members: () => members }, { name: 'N', username: 'n', email: profileEmail });
    await store.load('w1');
    expect(store.roleIn('w1')).toBe(role);
  });

  it('does nothing for an empty workspace id', async () => {
    const { store, fake } = await setup({});
    await store.load('');
    expect(fake.calls).toHaveLength(0);
  });

  it('clears the loading flag and drops the earlier reply when a load fails', async () => {
    let fail = false;
    const { store, client } = await setup({
      get_profile: () => ({ id: 'p-1' }),
      get_members: () => {
        if (fail) throw 'Le workspace w1 n\'est pas le workspace ouvert';
        return reply;
      }
    });
    await store.load('w1');
    fail = true;
    const pending = store.load('w1');
    expect(store.isLoading('w1')).toBe(true);
    await expect(pending).rejects.toBeInstanceOf(client.CommandError);
    expect(store.isLoading('w1')).toBe(false);
    // An earlier list would offer buttons whose commands are now refused.
    expect(store.forWorkspace('w1')).toBeNull();
    expect(store.usernameIn('w1')).toBe('ana_bell');
  });

  it('stores the reply of each change and forgets on invalidate', async () => {
    const after = { owner: 'owner', members: [reply.members[0]] };
    const { store, client } = await setup({
      add_member: () => reply,
      remove_member: ({ username }) => {
        if (username === 'owner') throw "Impossible de retirer l'owner du workspace.";
        return after;
      },
      update_member_role: () => reply
    });
    await store.addMember('w1', 'ana2', 'Ana', '');
    expect(store.forWorkspace('w1')).toEqual(reply);
    await expect(store.removeMember('w1', 'owner')).rejects.toBeInstanceOf(client.CommandError);
    expect(store.forWorkspace('w1')).toEqual(reply);
    await store.removeMember('w1', 'ana2');
    expect(store.forWorkspace('w1')).toEqual(after);
    store.invalidate('w1');
    expect(store.forWorkspace('w1')).toBeNull();
    store.invalidate('w1');
  });
});
