import { describe, expect, it } from 'vitest';
import { commandBase, fetchTransport, NO_ANSWER_TEXT, type BridgeHost, type WrittenRevisions } from './bridge';
import { CommandError, failureText, refusalText } from './command';

type Sent = { url: string; init: RequestInit };

function host(protocol: string, answer: (sent: Sent) => Response) {
  const sent: Sent[] = [];
  const streams: { url: string; source: { onmessage: ((e: { data: string }) => void) | null; close(): void } }[] = [];
  const eventTarget: BridgeHost['eventTarget'] = {};
  const h: BridgeHost = {
    protocol,
    fetch: async (url, init) => {
      sent.push({ url, init });
      return answer({ url, init });
    },
    openEventStream: (url) => {
      const source = { onmessage: null, close() {} };
      streams.push({ url, source });
      return source;
    },
    eventTarget
  };
  return { h, sent, streams, eventTarget };
}

describe('command base', () => {
  it.each([
    ['ombrel:', 'ipc://localhost/'],
    ['http:', '/ipc/'],
    ['https:', '/ipc/']
  ])('%s -> %s', (protocol, base) => expect(commandBase(protocol)).toBe(base));
});

describe('fetch transport', () => {
  it.each([
    ['a change', 'A 7 9', { workspaceId: 'A', from: 7, to: 9 }],
    ['no header', null, null],
    ['a header it cannot read', 'A 7', null],
    ['a header with a word for a number', 'A sept 9', null]
  ] as const)('hands over the revisions an answer carries: %s', async (_name, header, expected) => {
    const { h } = host('http:', () => new Response('null', { status: 200, headers: header === null ? {} : { 'x-ombrel-revisions': header } }));
    const heard: WrittenRevisions[] = [];
    await expect(fetchTransport(h).call('rename_object', {}, undefined, (revisions) => heard.push(revisions))).resolves.toBeNull();
    expect(heard).toEqual(expected === null ? [] : [expected]);
  });
  it('posts JSON arguments to the encoded command name and parses the result', async () => {
    const { h, sent } = host('ombrel:', () => new Response('{"ok":1}', { status: 200 }));
    const result = await fetchTransport(h).call('get preferences/x', { a: 1 });
    expect(result).toEqual({ ok: 1 });
    expect(sent[0].url).toBe('ipc://localhost/get%20preferences%2Fx');
    expect(sent[0].init.method).toBe('POST');
    expect(sent[0].init.headers).toEqual({ 'content-type': 'application/json' });
    expect(sent[0].init.body).toBe('{"a":1}');
  });

  it.each([
    ['the request fails', () => Promise.reject(new TypeError('Failed to fetch'))],
    ['the engine fails it otherwise', () => Promise.reject(new TypeError('Load failed'))],
    ['the body is cut', async () => new Response(new ReadableStream({ pull: (c) => c.error(new TypeError('network error')) }), { status: 200 })],
    ['a refusal\'s body is cut', async () => new Response(new ReadableStream({ pull: (c) => c.error(new TypeError('network error')) }), { status: 400 })],
    ['raw bytes are cut', async () => new Response(new ReadableStream({ pull: (c) => c.error(new TypeError('network error')) }), { status: 200, headers: { 'content-type': 'application/octet-stream' } })]
  ] as const)('a call that gets no answer reads in French and is no refusal: %s', async (_name, fetch) => {
    const failure = await fetchTransport({ protocol: 'ombrel:', fetch }).call('rename_object', {}).then(() => null, (e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(NO_ANSWER_TEXT);
    expect((failure as Error).cause).toBeInstanceOf(TypeError);
    const wrapped = new CommandError('rename_object', {}, failure);
    expect(refusalText(wrapped)).toBeNull();
    expect(failureText(wrapped)).toBe(NO_ANSWER_TEXT);
    expect(failureText(wrapped, 'Impossible de renommer.')).toBe('Impossible de renommer.');
  });

  it('answers null for an empty or null body', async () => {
    const { h } = host('http:', () => new Response('null', { status: 200 }));
    expect(await fetchTransport(h).call('save_profile', {})).toBeNull();
    const empty = host('http:', () => new Response('', { status: 200 }));
    expect(await fetchTransport(empty.h).call('save_profile', {})).toBeNull();
  });

  it('rejects with the decoded error value of a 400 answer', async () => {
    const { h } = host('http:', () => new Response(JSON.stringify('Fichier introuvable.'), { status: 400 }));
    await expect(fetchTransport(h).call('import_workspace_db', {})).rejects.toBe('Fichier introuvable.');
    const plain = host('http:', () => new Response('Forbidden', { status: 403 }));
    await expect(fetchTransport(plain.h).call('x', {})).rejects.toBe('Forbidden');
  });

  it('sends raw bytes with their headers to the loopback endpoint', async () => {
    const { h, sent } = host('http:', () => new Response('"/imports/a.db"', { status: 200 }));
    const body = new Uint8Array([1, 2, 3]);
    const path = await fetchTransport(h).call('insert_asset_raw', body, { 'x-workspace-id': 'w', 'x-mime-type': 'image/png' });
    expect(path).toBe('/imports/a.db');
    expect(sent[0].url).toBe('/ipc/insert_asset_raw');
    expect(sent[0].init.headers).toEqual({
      'content-type': 'application/octet-stream',
      'x-workspace-id': 'w',
      'x-mime-type': 'image/png'
    });
    expect(sent[0].init.body).toBe(body);
  });

  it('hands raw-byte answers over as bytes, whatever they hold', async () => {
    // A tag byte and content that is not valid UTF-8 (nor JSON).
    const bytes = new Uint8Array([2, 0xff, 0xfe, 0x80, 0x7b, 0x00]);
    const { h } = host('ombrel:', () => new Response(bytes, { status: 200, headers: { 'content-type': 'application/octet-stream' } }));
    const answer = await fetchTransport(h).call('read_preview_state', { targetId: 't' });
    expect(answer).toBeInstanceOf(Uint8Array);
    expect([...(answer as Uint8Array)]).toEqual([...bytes]);
    const single = host('http:', () => new Response(new Uint8Array([0]), { status: 200, headers: { 'Content-Type': 'Application/Octet-Stream; x=1' } }));
    expect([...((await fetchTransport(single.h).call('read_cached_content', {})) as Uint8Array)]).toEqual([0]);
    // JSON answers stay JSON, refusals stay texts.
    const json = host('http:', () => new Response('[1]', { status: 200, headers: { 'content-type': 'application/json' } }));
    expect(await fetchTransport(json.h).call('x', {})).toEqual([1]);
    const refused = host('http:', () => new Response('"Non."', { status: 400, headers: { 'content-type': 'application/json' } }));
    await expect(fetchTransport(refused.h).call('x', {})).rejects.toBe('Non.');
  });

  it('delivers window events through the global hook inside the desktop window', async () => {
    const { h, eventTarget, streams } = host('ombrel:', () => new Response('null'));
    const t = fetchTransport(h);
    // An event before any listener is simply dropped.
    eventTarget!.__OMBREL_EVENT__!('spellcheck-menu-action', 'early');
    const got: unknown[] = [];
    const stop = await t.listen('spellcheck-menu-action', (p) => got.push(p));
    eventTarget!.__OMBREL_EVENT__!('spellcheck-menu-action', 'toggle');
    eventTarget!.__OMBREL_EVENT__!('other', 'x');
    stop();
    eventTarget!.__OMBREL_EVENT__!('spellcheck-menu-action', 'add-word');
    expect(got).toEqual(['toggle']);
    expect(streams).toHaveLength(0);
  });

  it('before the program ends, leaves the focused field and answers once every call it led to is answered', async () => {
    const held: { command: string; answer: () => void }[] = [];
    const { h, eventTarget } = host('ombrel:', () => new Response('null'));
    h.fetch = (url) =>
      new Promise((resolve) =>
        held.push({ command: url, answer: () => resolve(new Response(url.endsWith('refused') ? '"Non."' : 'null', { status: url.endsWith('refused') ? 400 : 200 })) })
      );
    const t = fetchTransport(h);
    void t.call('running', {}).catch(() => {});
    // The field commits on leaving, after an await of its own, then a
    // refused call and a second one that follows the first's answer.
    h.leaveFocus = () =>
      void (async () => {
        await Promise.resolve();
        await t.call('rename_object', {});
        await t.call('refused', {}).catch(() => t.call('reload_tree', {}));
      })();
    let ended = false;
    const ending = eventTarget!.__OMBREL_ENDING__!().then(() => (ended = true));
    const answerNext = async (command: string) => {
      await new Promise((resolve) => setTimeout(resolve, 5));
      const next = held.shift();
      expect(next?.command).toBe('ipc://localhost/' + command);
      expect(ended).toBe(false);
      next!.answer();
    };
    await answerNext('running');
    await answerNext('rename_object');
    await answerNext('refused');
    await answerNext('reload_tree');
    await ending;
    expect(held).toEqual([]);
  });

  it('delivers loopback events from one event stream', async () => {
    const { h, streams } = host('http:', () => new Response('null'));
    const t = fetchTransport(h);
    const got: unknown[] = [];
    await t.listen('a', (p) => got.push(['a', p]));
    await t.listen('b', (p) => got.push(['b', p]));
    expect(streams.map((s) => s.url)).toEqual(['/events']);
    streams[0].source.onmessage!({ data: JSON.stringify({ event: 'b', payload: { n: 1 } }) });
    streams[0].source.onmessage!({ data: JSON.stringify({ event: 'a', payload: 'add-word' }) });
    expect(got).toEqual([
      ['b', { n: 1 }],
      ['a', 'add-word']
    ]);
  });
});
