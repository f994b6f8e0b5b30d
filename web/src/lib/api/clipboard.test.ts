import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTransport, tableTransport } from './bridge';
import { CommandError } from './command';
import {
  IMAGE_RGBA_COMMAND,
  IMAGE_SIZE_COMMAND,
  READ_IMAGE_COMMAND,
  READ_TEXT_COMMAND,
  WRITE_HTML_COMMAND,
  WRITE_TEXT_COMMAND,
  readClipboardImage,
  readClipboardText,
  writeClipboardHtml,
  writeClipboardText
} from './clipboard';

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

describe('the clipboard image', () => {
  const png = new Blob([new Uint8Array([137, 80, 78, 71])], { type: 'image/png' });
  const item = (parts: Record<string, Blob>) => ({ types: Object.keys(parts), getType: async (type: string) => parts[type] });

  it('in a browser is the PNG of the browser’s clipboard as it is, and no command is asked', async () => {
    const fake = tableTransport({});
    setTransport(fake);
    const read = vi.fn(async () => [item({ 'text/plain': new Blob(['x']) }), item({ 'image/png': png })]);
    vi.stubGlobal('navigator', { clipboard: { read } });
    expect(await readClipboardImage(false)).toEqual({ png });
    expect(read).toHaveBeenCalledOnce();
    expect(fake.calls).toEqual([]);
  });

  it.each([
    ['no image on it', { read: async () => [item({ 'text/plain': new Blob(['x']) })] }],
    ['a refused read', { read: () => Promise.reject(new Error('NotAllowedError')) }],
    ['no clipboard', undefined]
  ])('in a browser rejects with %s, asking no command', async (_case, clipboard) => {
    const fake = tableTransport({ [READ_IMAGE_COMMAND]: () => 7 });
    setTransport(fake);
    await expect(readClipboardImage(false, clipboard)).rejects.toThrow();
    expect(fake.calls).toEqual([]);
  });

  it('inside the window is the shell’s pixels, never the web view’s clipboard', async () => {
    const read = vi.fn();
    const fake = tableTransport({
      [READ_IMAGE_COMMAND]: () => 7,
      [IMAGE_RGBA_COMMAND]: () => [1, 2, 3, 4],
      [IMAGE_SIZE_COMMAND]: () => ({ width: 1, height: 1 })
    });
    setTransport(fake);
    expect(await readClipboardImage(true, { read })).toEqual({ rgba: Uint8Array.from([1, 2, 3, 4]), width: 1, height: 1 });
    expect(fake.calls.map((call) => call.command)).toEqual([READ_IMAGE_COMMAND, IMAGE_RGBA_COMMAND, IMAGE_SIZE_COMMAND]);
    expect(read).not.toHaveBeenCalled();
  });
});
