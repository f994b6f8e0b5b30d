import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from './bridge';
import { CommandError } from './command';
import { READ_TEXT_COMMAND, WRITE_HTML_COMMAND, WRITE_TEXT_COMMAND, readClipboardText, writeClipboardHtml, writeClipboardText } from './clipboard';

const LINK = 'ombrels://partage.exemple.fr/ws-1?invite=secret-42&name=%C3%89quipe';

afterEach(() => {
  setTransport(null);
  vi.unstubAllGlobals();
});

describe('clipboard text inside the desktop window', () => {
  it('goes through the shell, not the web view', async () => {
    const browserWrite = vi.fn();
    vi.stubGlobal('navigator', { clipboard: { writeText: browserWrite } });
    const fake = tableTransport({ [WRITE_TEXT_COMMAND]: () => null });
    setTransport(fake);
    await writeClipboardText(LINK, true);
    expect(fake.calls).toEqual([{ command: WRITE_TEXT_COMMAND, payload: { text: LINK } }]);
    expect(browserWrite).not.toHaveBeenCalled();
  });

  it.each([
    ['a refusal of the shell', () => Promise.reject('presse-papiers indisponible'), 'presse-papiers indisponible'],
    ['a missing row', null, `Command ${WRITE_TEXT_COMMAND} not found`]
  ])('rejects on %s, keeping the reason and never the text', async (_case, handler, reason) => {
    setTransport(tableTransport(handler ? { [WRITE_TEXT_COMMAND]: handler } : {}));
    const failure: unknown = await writeClipboardText(LINK, true).then(
      () => null,
      (error: unknown) => error
    );
    expect(failure).toBeInstanceOf(CommandError);
    const error = failure as CommandError;
    expect(error.cause).toBe(reason);
    expect(error.message).toContain(reason);
    expect(JSON.stringify({ message: error.message, parameters: error.commandParameters, cause: error.cause })).not.toContain('secret-42');
  });
});

describe('clipboard text in a browser', () => {
  it('writes through the browser and calls no command', async () => {
    const browserWrite = vi.fn(async () => {});
    vi.stubGlobal('navigator', { clipboard: { writeText: browserWrite } });
    const fake = tableTransport({});
    setTransport(fake);
    await writeClipboardText(LINK, false);
    expect(browserWrite).toHaveBeenCalledWith(LINK);
    expect(fake.calls).toEqual([]);
  });

  it.each([
    ['no clipboard', {}],
    ['a refused write', { clipboard: { writeText: () => Promise.reject(new Error('NotAllowedError')) } }]
  ])('rejects with %s', async (_case, navigatorValue) => {
    vi.stubGlobal('navigator', navigatorValue);
    await expect(writeClipboardText(LINK, false)).rejects.toThrow();
  });

  it('takes the window scheme as the desktop window', async () => {
    vi.stubGlobal('location', { protocol: 'ombrel:' });
    const fake = tableTransport({ [WRITE_TEXT_COMMAND]: () => null });
    setTransport(fake);
    await writeClipboardText(LINK);
    expect(fake.calls.map((call) => call.command)).toEqual([WRITE_TEXT_COMMAND]);
  });
});

describe('a board copy as HTML with its text', () => {
  it('goes through the shell in the window, and its text is read back, an empty clipboard as ""', async () => {
    const fake = tableTransport({ [WRITE_HTML_COMMAND]: () => null, [READ_TEXT_COMMAND]: () => null });
    setTransport(fake);
    await writeClipboardHtml('<div data-ombrel-wb="e30="><p>Idées</p></div>', 'Idées', true);
    expect(await readClipboardText(true)).toBe('');
    expect(fake.calls).toEqual([
      { command: WRITE_HTML_COMMAND, payload: { html: '<div data-ombrel-wb="e30="><p>Idées</p></div>', altText: 'Idées' } },
      { command: READ_TEXT_COMMAND, payload: {} }
    ]);
  });

  it('in a browser is one clipboard item holding both kinds', async () => {
    const write = vi.fn(async () => {});
    class Item {
      constructor(readonly parts: Record<string, Blob>) {}
    }
    vi.stubGlobal('navigator', { clipboard: { write, readText: async () => 'texte' } });
    vi.stubGlobal('ClipboardItem', Item);
    await writeClipboardHtml('<p>x</p>', 'x', false);
    const [[items]] = write.mock.calls as unknown as [[Item[]]];
    expect(Object.keys(items[0].parts)).toEqual(['text/html', 'text/plain']);
    expect(await items[0].parts['text/plain'].text()).toBe('x');
    expect(await readClipboardText(false)).toBe('texte');
  });
});
