import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Handler = (payload: any) => unknown;

async function setup(table: Record<string, Handler> = {}, options: { readOnly?: boolean } = {}) {
  vi.resetModules();
  const bridge = await import('../api/bridge');
  const fake = bridge.tableTransport({ get_profile: () => ({ id: 'p-1' }), ...table });
  bridge.setTransport(fake);
  const mod = await import('./tags.svelte');
  const ui = await import('../ui/toasts.svelte');
  const log: string[] = [];
  const store = mod.createTagStore({
    noteLocalModification: (id) => void log.push(`note ${id}`),
    schedulePush: () => void log.push('push'),
    guardReadOnly: () => options.readOnly === true
  });
  const sent = (command: string) => fake.calls.filter((call) => call.command === command);
  const toasts = () => ui.toastStore.toasts.map((toast) => `${toast.type}: ${toast.message}`);
  return { store, fake, log, sent, toasts };
}

const tag = (id: string, name: string, color: string | null = null) => ({ id, name, color });
const listed = [tag('t1', 'zèbre'), tag('t2', 'Été'), tag('t3', 'abc'), tag('t4', 'ABC'), tag('t5', 'été'), tag('t6', 'Bleu')];

beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}));
afterEach(() => vi.restoreAllMocks());

describe('tagStore', () => {
  it('sorts by lower-cased name in locale order; names equal but for case keep their listed order', async () => {
    const { store } = await setup({ list_tags: () => listed, list_tags_by_object: () => ({ o1: ['t6', 'gone', 't3'] }) });
    await store.load();
    expect(store.all.map((t) => t.name)).toEqual(['abc', 'ABC', 'Bleu', 'Été', 'été', 'zèbre']);
    expect(store.loaded).toBe(true);
    expect(store.tagsOf('o1').map((t) => t.id)).toEqual(['t3', 't6']);
    expect(store.byId('t6')?.name).toBe('Bleu');
  });

  it.each([
    ['', ['t3', 't4', 't2', 't5', 't1']],
    ['  ÉT ', ['t2', 't5']],
    ['b', ['t3', 't4', 't1']],
    ['bleu', []]
  ])('suggestions for %j never list a tag the object carries', async (query, ids) => {
    const { store } = await setup({ list_tags: () => listed, list_tags_by_object: () => ({ o1: ['t6'] }) });
    await store.load();
    expect(store.suggestionsFor('o1', query).map((t) => t.id)).toEqual(ids);
  });

  it.each([
    ['  bleu ', true],
    ['BLEU', true],
    ['bleus', false]
  ])('nameIsTaken(%j) is %s', async (name, taken) => {
    const { store } = await setup({ list_tags: () => listed, list_tags_by_object: () => ({}) });
    await store.load();
    expect(store.nameIsTaken(name)).toBe(taken);
  });

  it('a failed load keeps the previous tags and loaded unchanged, so ensureLoaded tries again', async () => {
    let fail = true;
    const { store, sent, toasts } = await setup({
      list_tags: () => listed,
      list_tags_by_object: () => {
        if (fail) throw 'base verrouillée';
        return {};
      }
    });
    await store.ensureLoaded();
    expect(store.loaded).toBe(false);
    expect(store.all).toEqual([]);
    expect(toasts()).toEqual(['info: base verrouillée']);
    fail = false;
    await store.ensureLoaded();
    await store.ensureLoaded();
    expect(store.loaded).toBe(true);
    expect(sent('list_tags')).toHaveLength(2);
  });

  it('a load with no answer (the transport failed) says so in the store’s own line', async () => {
    const { store, toasts } = await setup({
      list_tags: () => {
        throw new TypeError('Failed to fetch');
      }
    });
    await store.load();
    expect([store.loaded, toasts()]).toEqual([false, ['info: Chargement des tags impossible.']]);
  });

  it.each<[string, (store: any) => Promise<unknown>, unknown]>([
    ['attach', (s) => s.attach('o1', 't1'), undefined],
    ['detach', (s) => s.detach('o1', 't1'), undefined],
    ['createAndAttach', (s) => s.createAndAttach('o1', 'neuf'), null],
    ['setColor', (s) => s.setColor('t1', '#cf5148'), undefined]
  ])('%s on a read-only workspace sends nothing', async (_name, change, neutral) => {
    const { store, fake, log } = await setup({}, { readOnly: true });
    expect(await change(store)).toBe(neutral);
    expect(fake.calls).toEqual([]);
    expect(log).toEqual([]);
  });

  it('attaching a tag already there sends the command but does not duplicate the id', async () => {
    const { store, sent, log } = await setup({ list_tags: () => listed, list_tags_by_object: () => ({ o1: ['t6'] }), attach_tag: () => null });
    await store.load();
    await store.attach('o1', 't6');
    expect(sent('attach_tag')[0].payload).toEqual({ objectId: 'o1', tagId: 't6', changedBy: 'p-1' });
    expect(store.tagsOf('o1').map((t) => t.id)).toEqual(['t6']);
    expect(log).toEqual(['note o1', 'push']);
  });

  it('createAndAttach of a name an existing tag bears attaches that tag and adds nothing to the list', async () => {
    const { store, sent } = await setup({
      list_tags: () => listed,
      list_tags_by_object: () => ({}),
      create_tag: () => tag('t6', 'Bleu'),
      attach_tag: () => null
    });
    await store.load();
    const created = await store.createAndAttach('o1', 'bleu');
    expect(created).toEqual(tag('t6', 'Bleu'));
    expect(sent('create_tag')[0].payload).toEqual({ name: 'bleu', color: null });
    expect(store.all).toHaveLength(listed.length);
    expect(store.tagsOf('o1').map((t) => t.id)).toEqual(['t6']);
  });

  it('createAndAttach of a new name lists it sorted; a failed attach keeps it and shows the attach text', async () => {
    const { store, toasts, log } = await setup({
      list_tags: () => listed,
      list_tags_by_object: () => ({}),
      create_tag: () => tag('t9', 'Brun'),
      attach_tag: () => {
        throw 'objet introuvable';
      }
    });
    await store.load();
    expect(await store.createAndAttach('o1', 'Brun')).toEqual(tag('t9', 'Brun'));
    expect(store.all.map((t) => t.name)).toEqual(['abc', 'ABC', 'Bleu', 'Brun', 'Été', 'été', 'zèbre']);
    expect(store.tagsOf('o1')).toEqual([]);
    expect(toasts()).toEqual(['error: objet introuvable']);
    expect(log).toEqual(['push']);
  });

  it.each([
    ['attach', (s: any) => s.attach('o1', 't1'), 'attach_tag', 'error: Le tag n’a pas pu être posé.'],
    ['detach', (s: any) => s.detach('o1', 't6'), 'detach_tag', 'error: Le tag n’a pas pu être retiré.'],
    ['createAndAttach', (s: any) => s.createAndAttach('o1', 'x'), 'create_tag', 'error: Le tag n’a pas pu être créé.'],
    ['setColor', (s: any) => s.setColor('t6', '#f00'), 'set_tag_color', 'error: La couleur du tag n’a pas pu être changée.']
  ])('a failed %s leaves the state and shows its text', async (_name, run, command, text) => {
    // No answer (the transport failed): the store's own line; a refusal's sentence is shown as it stands.
    const { store, toasts, log } = await setup({
      list_tags: () => listed,
      list_tags_by_object: () => ({ o1: ['t6'] }),
      [command]: () => {
        throw new TypeError('Failed to fetch');
      }
    });
    await store.load();
    const before = [store.all, store.tagsOf('o1')];
    await run(store);
    expect([store.all, store.tagsOf('o1')]).toEqual(before);
    expect(toasts()).toEqual([text]);
    expect(log).toEqual([]);
  });

  it('detach and setColor: the list keeps its order, the reply replaces the tag', async () => {
    const { store, log } = await setup({
      list_tags: () => listed,
      list_tags_by_object: () => ({ o1: ['t6', 't1'] }),
      detach_tag: () => null,
      set_tag_color: () => tag('t6', 'Aaa', '#00f')
    });
    await store.load();
    await store.detach('o1', 't6');
    expect(store.tagsOf('o1').map((t) => t.id)).toEqual(['t1']);
    const order = store.all.map((t) => t.id);
    await store.setColor('t6', '#00f');
    expect(store.all[2]).toEqual(tag('t6', 'Aaa', '#00f'));
    expect(store.all.map((t) => t.id)).toEqual(order);
    expect(store.byId('t1')).toEqual(tag('t1', 'zèbre'));
    expect(log).toEqual(['note o1', 'push', 'push']);
    store.reset();
    expect([store.all, store.loaded, store.tagsOf('o1')]).toEqual([[], false, []]);
  });

  it('a load of the old workspace answered after a reset leaves the next one to load its own', async () => {
    const answers: (() => void)[] = [];
    const later = <T>(value: T) => new Promise<T>((resolve) => answers.push(() => resolve(value)));
    const { store } = await setup({ list_tags: () => [tag('t6', 'Bleu')], list_tags_by_object: () => later({ o1: ['t6'] }) });
    const late = store.load();
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    store.reset();
    answers[0]();
    await late;
    expect([store.loaded, store.all, store.tagsOf('o1')]).toEqual([false, [], []]);
  });

  it('two colours picked quickly, the first answered late: the second colour stays', async () => {
    // The native side applies each change as it comes; the answer holds the whole tag.
    let stored = tag('t6', 'Bleu');
    let releaseFirst: () => void = () => {};
    let changes = 0;
    const { store } = await setup({
      list_tags: () => [stored],
      list_tags_by_object: () => ({}),
      set_tag_color: async ({ color }) => {
        stored = { ...stored, color };
        const answer = stored;
        changes += 1;
        if (changes === 1) await new Promise<void>((resolve) => (releaseFirst = resolve));
        return answer;
      }
    });
    await store.load();
    const first = store.setColor('t6', '#f00');
    const second = store.setColor('t6', '#00f');
    await new Promise((resolve) => setTimeout(resolve, 20));
    releaseFirst();
    await Promise.all([first, second]);
    expect([stored.color, store.all.map((t) => t.color)]).toEqual(['#00f', ['#00f']]);
  });

  // Each step issues a call (`on`, `off`, `load`) or answers the call issued
  // at that index; the native side applies each call as it comes.
  it.each<{ road: string; steps: (string | number)[]; carried: string[]; start?: string[] }>([
    { road: 'a tag put on then taken off, the first answered last', steps: ['on', 'off', 1, 0], carried: [] },
    { road: 'a tag taken off then put on again, the first answered last', steps: ['off', 'on', 1, 0], carried: ['t6'], start: ['t6'] },
    { road: 'a tag put on while a load asked before is answered after it', steps: ['load', 'on', 1, 0], carried: ['t6'] },
    { road: 'a change answered after a load asked after it', steps: ['on', 'off', 1, 'load', 2, 0], carried: [] },
    { road: 'a tag taken off while a load asked before is answered after it', steps: ['load', 'off', 1, 0], carried: [], start: ['t6'] },
    { road: 'a tag taken off while a load asked before is answered after it, the object\'s other tag kept', steps: ['load', 'off', 1, 0], carried: ['t7'], start: ['t7', 't6'] },
    { road: 'a load overtaken by a newer one, answered last', steps: ['load', 'on', 1, 'load', 2, 0], carried: ['t6'] },
    { road: 'a change sent after a load, answered after a later change', steps: ['load', 'on', 'off', 2, 0, 1], carried: [] }
  ])('$road: the object shows what the native side holds', async ({ steps, carried, start }) => {
    const held = new Set<string>(start ?? []);
    const answers: (() => void)[] = [];
    const later = <T>(value: T) => new Promise<T>((resolve) => answers.push(() => resolve(value)));
    let loads = 0;
    const { store } = await setup({
      list_tags: () => [tag('t6', 'Bleu'), tag('t7', 'Vert')],
      list_tags_by_object: () => {
        const mapping = { o1: [...held] };
        return loads++ === 0 ? mapping : later(mapping);
      },
      attach_tag: ({ tagId }) => later(void held.add(tagId)),
      detach_tag: ({ tagId }) => later(void held.delete(tagId))
    });
    await store.load();
    const calls: Promise<void>[] = [];
    for (const step of steps) {
      if (typeof step === 'number') {
        answers[step]();
        await calls[step];
        continue;
      }
      calls.push(step === 'load' ? store.load() : step === 'on' ? store.attach('o1', 't6') : store.detach('o1', 't6'));
      await vi.waitFor(() => expect(answers.length).toBe(calls.length));
    }
    expect(store.tagsOf('o1').map((t) => t.id)).toEqual(carried);
    expect([...held]).toEqual(carried);
  });
});
