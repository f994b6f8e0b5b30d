// Plain text to the system clipboard. Inside the desktop window it goes
// through the shell's clipboard service; a page served to a browser (the
// loopback host) uses the browser's own clipboard.

import { inDesktopWindow } from './bridge';
import { CommandError, invokeCommand } from './command';

export const WRITE_TEXT_COMMAND = 'plugin:clipboard-manager|write_text';

/** Rejects when the text did not reach the clipboard. */
export async function writeClipboardText(text: string, inWindow: boolean = inDesktopWindow()): Promise<void> {
  if (!inWindow) {
    if (!globalThis.navigator?.clipboard) throw new Error('presse-papiers indisponible');
    await globalThis.navigator.clipboard.writeText(text);
    return;
  }
  try {
    await invokeCommand<void>(WRITE_TEXT_COMMAND, { text });
  } catch (failure) {
    // What was copied may be a secret (an invitation link): the error keeps
    // the shell's reason only, never the text.
    throw new CommandError(WRITE_TEXT_COMMAND, {}, failure instanceof CommandError ? failure.cause : failure);
  }
}

export const WRITE_IMAGE_COMMAND = 'plugin:clipboard-manager|write_image';

type ImageClipboard = { write?(items: ClipboardItem[]): Promise<void> };

/**
 * A PNG to the system clipboard: the page's clipboard as one "image/png"
 * item when it has one, else the shell's clipboard service with the bytes.
 * Rejects when neither took it.
 */
export async function writePngToClipboard(png: Blob, clipboard: ImageClipboard | undefined = globalThis.navigator?.clipboard): Promise<void> {
  const Item = globalThis.ClipboardItem;
  if (clipboard?.write && typeof Item === 'function') {
    try {
      await clipboard.write([new Item({ 'image/png': png })]);
      return;
    } catch {
      // The page may refuse (no focus, no permission): the shell's service still can.
    }
  }
  const bytes = new Uint8Array(await png.arrayBuffer());
  await invokeCommand<void>(WRITE_IMAGE_COMMAND, { image: Array.from(bytes) });
}

export const WRITE_HTML_COMMAND = 'plugin:clipboard-manager|write_html';
export const READ_TEXT_COMMAND = 'plugin:clipboard-manager|read_text';

/** HTML with its plain-text alternative; rejects when it did not reach the clipboard. */
export async function writeClipboardHtml(html: string, altText: string, inWindow: boolean = inDesktopWindow()): Promise<void> {
  if (!inWindow) {
    const clipboard = globalThis.navigator?.clipboard;
    const Item = (globalThis as { ClipboardItem?: typeof ClipboardItem }).ClipboardItem;
    if (!clipboard?.write || !Item) throw new Error('presse-papiers indisponible');
    await clipboard.write([
      new Item({ 'text/html': new Blob([html], { type: 'text/html' }), 'text/plain': new Blob([altText], { type: 'text/plain' }) })
    ]);
    return;
  }
  await invokeCommand<void>(WRITE_HTML_COMMAND, { html, altText });
}

/** The clipboard's plain text; an empty text when there is none. */
export async function readClipboardText(inWindow: boolean = inDesktopWindow()): Promise<string> {
  if (!inWindow) {
    const clipboard = globalThis.navigator?.clipboard;
    if (!clipboard?.readText) throw new Error('presse-papiers indisponible');
    return await clipboard.readText();
  }
  const text = await invokeCommand<unknown>(READ_TEXT_COMMAND);
  return typeof text === 'string' ? text : '';
}

export const READ_IMAGE_COMMAND = 'plugin:clipboard-manager|read_image';
export const IMAGE_RGBA_COMMAND = 'plugin:image|rgba';
export const IMAGE_SIZE_COMMAND = 'plugin:image|size';

export type ClipboardPixels = { rgba: Uint8Array; width: number; height: number };
/** A clipboard image: the shell's decoded pixels, or a PNG the browser's clipboard holds as it is. */
export type ClipboardImage = ClipboardPixels | { png: Blob };

type ImageReadingClipboard = { read?(): Promise<readonly { types: readonly string[]; getType(type: string): Promise<Blob> }[]> };

/**
 * The image on the system clipboard; rejects when there is none. Inside the
 * desktop window the shell's pixels; a page served to a browser asks the
 * browser's clipboard, where its own copy as PNG went and where the shell,
 * which is not the browser's, cannot look.
 */
export async function readClipboardImage(
  inWindow: boolean = inDesktopWindow(),
  clipboard: ImageReadingClipboard | undefined = globalThis.navigator?.clipboard
): Promise<ClipboardImage> {
  if (!inWindow) {
    if (!clipboard?.read) throw new Error('presse-papiers indisponible');
    const item = (await clipboard.read()).find((entry) => entry.types.includes('image/png'));
    if (!item) throw new Error('pas d’image dans le presse-papiers');
    return { png: await item.getType('image/png') };
  }
  const rid = await invokeCommand<unknown>(READ_IMAGE_COMMAND);
  const [rgba, size] = await Promise.all([
    invokeCommand<ArrayLike<number>>(IMAGE_RGBA_COMMAND, { rid }),
    invokeCommand<{ width: number; height: number }>(IMAGE_SIZE_COMMAND, { rid })
  ]);
  const width = Number(size?.width);
  const height = Number(size?.height);
  if (!(width > 0) || !(height > 0) || !rgba || rgba.length < width * height * 4) throw new Error('image du presse-papiers illisible');
  return { rgba: Uint8Array.from(rgba), width, height };
}
