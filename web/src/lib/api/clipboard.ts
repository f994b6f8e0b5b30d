// Plain text to the system clipboard. Inside the desktop window it goes
// through the shell's clipboard service; a page served to a browser (the
// loopback host) uses the browser's own clipboard.

import { CommandError, invokeCommand } from './command';

export const WRITE_TEXT_COMMAND = 'plugin:clipboard-manager|write_text';

const inDesktopWindow = (): boolean => globalThis.location?.protocol === 'ombrel:';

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
