import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NO_ANSWER_TEXT } from './bridge';
import { CommandError, failureText, PageRefusal } from './command';

// Each test gets fresh module state (profile cache, transport).
async function load() {
  vi.resetModules();
  const bridge = await import('./bridge');
  const client = await import('./command');
  return { bridge, client };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('CommandError mapping', () => {
  const cases: { cause: unknown; message: string }[] = [
    // The refusal's own sentence is what the user reads: no command name in it.
    { cause: 'Aucun workspace ouvert (ouvrir un workspace d\'abord)', message: 'Aucun workspace ouvert (ouvrir un workspace d\'abord)' },
    { cause: 'Secret de création invalide', message: 'Secret de création invalide' },
    { cause: new Error('Serveur injoignable'), message: 'Serveur injoignable' },
    // Without a sentence, the command and what it answered.
    { cause: '  ', message: 'Commande « rename_object » :   ' },
    { cause: { code: 7 }, message: 'Commande « rename_object » : {"code":7}' },
    { cause: null, message: 'Commande « rename_object » : null' }
  ];
  for (const { cause, message } of cases) {
    it(`wraps a rejection ${JSON.stringify(cause)}`, async () => {
      const { bridge, client } = await load();
      bridge.setTransport(
        bridge.tableTransport({
          rename_object: () => {
            throw cause;
          }
        })
      );
      const args = { id: 'o1', name: 'Nouveau', changedBy: null };
      const error: any = await client.invokeCommand('rename_object', args).catch((e: any) => e);
      expect(error).toBeInstanceOf(client.CommandError);
      expect(error.message).toBe(message);
      expect(error.commandName).toBe('rename_object');
      expect(error.commandParameters).toBe(args);
      expect(error.cause).toBe(cause);
    });
  }

  it('resolves with the result, null for a command without one', async () => {
    const { bridge, client } = await load();
    bridge.setTransport(bridge.tableTransport({ list_tags: () => [{ id: 't' }], save_profile: () => undefined }));
    expect(await client.invokeCommand('list_tags')).toEqual([{ id: 't' }]);
    expect(await client.invokeCommand('save_profile', { profile: {} })).toBeNull();
  });

  it('refuses an unknown command with the dispatcher text', async () => {
    const { bridge, client } = await load();
    bridge.setTransport(bridge.tableTransport({}));
    const error: any = await client.invokeCommand('nope').catch((e: any) => e);
    expect(error.message).toBe('Command nope not found');
  });

  it('keeps byteLength only for a raw call without headers, both with headers', async () => {
    const { bridge, client } = await load();
    const fake = bridge.tableTransport({
      stage_import_file: () => {
        throw 'Contenu du fichier manquant.';
      },
      insert_asset_raw: () => {
        throw 'En-tête « x-mime-type » manquant.';
      }
    });
    bridge.setTransport(fake);
    const bare: any = await client.invokeCommandWithBytes('stage_import_file', new Uint8Array(5)).catch((e: any) => e);
    expect(bare.commandParameters).toEqual({ byteLength: 5 });
    expect('headers' in bare.commandParameters).toBe(false);
    const headers = { 'x-workspace-id': 'w1' };
    const withHeaders: any = await client
      .invokeCommandWithBytes('insert_asset_raw', new Uint8Array(3), headers)
      .catch((e: any) => e);
    expect(withHeaders.commandParameters).toEqual({ byteLength: 3, headers });
    expect(fake.calls[0]).toEqual({ command: 'stage_import_file', payload: new Uint8Array(5) });
    expect(fake.calls[1].headers).toBe(headers);
  });
});

describe('the calls sent, as the changes a store applies are stamped', () => {
  it('counts every call, raw or refused, so that a change is stamped with the calls sent before it', async () => {
    const { bridge, client } = await load();
    const revised = (to: number) => bridge.answerWithRevisions(null, { workspaceId: 'w1', from: to - 1, to });
    bridge.setTransport(bridge.tableTransport({ rename_object: () => revised(6), stage_import_file: () => null, set_tag_color: () => revised(7) }));
    const applied = client.appliedChanges();
    await client.invokeCommand('rename_object', { id: 'o1' }, applied);
    await client.invokeCommandWithBytes('stage_import_file', new Uint8Array(2));
    await client.invokeCommand('nope').catch(() => {});
    await client.invokeCommand('set_tag_color', { id: 't1' }, applied);
    expect(applied.changes.map((change) => [change.to, change.sent])).toEqual([
      [6, 0],
      [7, 3]
    ]);
    expect(client.commandsSent()).toBe(4);
  });
});

describe('attemptCommand', () => {
  it('gives ok with the value, or the CommandError', async () => {
    const { bridge, client } = await load();
    bridge.setTransport(
      bridge.tableTransport({
        good: () => 42,
        bad: () => {
          throw 'non';
        }
      })
    );
    expect(await client.attemptCommand(() => client.invokeCommand('good'))).toEqual({ ok: true, value: 42 });
    const failed = await client.attemptCommand(() => client.invokeCommand('bad'));
    expect(failed.ok).toBe(false);
    if (!failed.ok) expect(failed.error.cause).toBe('non');
  });

  it('lets a programming error through unchanged', async () => {
    const { client } = await load();
    const bug = new TypeError('x is undefined');
    await expect(
      client.attemptCommand(async () => {
        throw bug;
      })
    ).rejects.toBe(bug);
  });
});

describe('currentProfileId', () => {
  it('asks again while no profile is known, then caches the id', async () => {
    const { bridge, client } = await load();
    let profile: unknown = null;
    const fake = bridge.tableTransport({
      get_profile: () => {
        if (profile === 'fail') throw 'erreur SQLite : locked';
        return profile;
      }
    });
    bridge.setTransport(fake);
    expect(await client.currentProfileId()).toBeNull();
    profile = 'fail';
    expect(await client.currentProfileId()).toBeNull();
    profile = { id: '' };
    expect(await client.currentProfileId()).toBeNull();
    profile = { id: 'p-1', name: 'Ana' };
    expect(await client.currentProfileId()).toBe('p-1');
    profile = { id: 'p-2' };
    expect(await client.currentProfileId()).toBe('p-1');
    expect(fake.calls.filter((c) => c.command === 'get_profile')).toHaveLength(4);
  });
});

describe('failureText', () => {
  it.each([
    ['a native sentence', new CommandError('c', {}, 'L’objet a changé entre-temps.'), 'L’objet a changé entre-temps.'],
    ['a blank native text', new CommandError('c', {}, '  '), 'Repli'],
    ['a native object', new CommandError('c', {}, { code: 1 }), 'Repli'],
    ['a transport failure', new CommandError('c', {}, new TypeError('Failed to fetch')), 'Repli'],
    ['the page’s own refusal', new PageRefusal('Aucun éditeur ouvert pour recevoir le texte.'), 'Aucun éditeur ouvert pour recevoir le texte.'],
    ['a blank page refusal', new PageRefusal(' '), 'Repli'],
    ['another error', new Error('boom'), 'Repli'],
    ['nothing', undefined, 'Repli']
  ])('%s', (_, error, expected) => expect(failureText(error, 'Repli')).toBe(expected));

  it('with no generic line, an answer with no sentence reads as the error says', () => {
    expect(failureText(new CommandError('c', {}, 'Refusé.'))).toBe('Refusé.');
    expect(failureText(new Error('boom'))).toBe('boom');
    expect(failureText('texte')).toBe('texte');
  });

  // The engine's own failures (a request, a module or a file that did not
  // come) are in its English words: with no line of the caller, they read as
  // a call that got no answer.
  it.each([
    ['a module that did not load', new TypeError('Failed to fetch dynamically imported module: /x.js')],
    ['a request that failed', new TypeError('Load failed')],
    ['a request another engine could not send', new TypeError('NetworkError when attempting to fetch resource.')],
    ['a body cut on its way', new TypeError('network error')],
    ['a module another engine did not load', new TypeError('Importing a module script failed.')],
    ['a module a third engine did not load', new TypeError('error loading dynamically imported module: /x.js')],
    ['a read the engine aborted', new DOMException('The operation was aborted.', 'AbortError')],
    ['a read the network failed', new DOMException('A network error occurred.', 'NetworkError')],
    ['a command whose transport failed in the engine', new CommandError('c', {}, new TypeError('Failed to fetch'))]
  ])('with no generic line, %s reads as no answer', (_, error) => {
    expect(failureText(error)).toBe(NO_ANSWER_TEXT);
    expect(failureText(error, 'Repli')).toBe('Repli');
  });

  it('a request the engine of these tests could not send reads as no answer', async () => {
    // Nothing listens there: the engine's own fetch fails in its own words.
    const failure = await fetch('http://127.0.0.1:31501/').then(() => null, (error: unknown) => error);
    expect([failure instanceof TypeError, failureText(failure), failureText(new CommandError('c', {}, failure))]).toEqual([true, NO_ANSWER_TEXT, NO_ANSWER_TEXT]);
  });

  // A fault of the page's own code is no lost answer: it read as one, and
  // the user waited for a program that had answered.
  it.each([
    ['a value read off nothing', new TypeError("Cannot read properties of undefined (reading 'id')")],
    ['a call of what is no function', new CommandError('c', {}, new TypeError('answer.map is not a function'))],
    ['a store the engine found full', new DOMException('The quota has been exceeded.', 'QuotaExceededError')]
  ])('with no generic line, %s says what failed', (_, error) => {
    const failure = error instanceof CommandError ? (error.cause as Error) : error;
    expect(failureText(error)).toBe(failure.message);
  });
});
