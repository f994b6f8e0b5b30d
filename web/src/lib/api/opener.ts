// Addresses handed to the system's default browser through the shell's
// opener service (http, https, mailto and tel only; the shell refuses the rest).

import { invokeCommand, lineWithReason } from './command';

export const LINK_NOT_OPENED = 'Le lien n’a pas pu être ouvert';

/** What the user reads when an address was not opened: the program's reason with it, when it gave one. */
export function linkNotOpenedText(error: unknown): string {
  return lineWithReason(LINK_NOT_OPENED, error);
}

export const OPEN_URL_COMMAND = 'plugin:opener|open_url';

export const openUrlInBrowser = (url: string): Promise<null> => invokeCommand<null>(OPEN_URL_COMMAND, { url });

/** Shows a saved file in the system's file manager. */
export const revealInFolder = (path: string): Promise<null> => invokeCommand<null>('plugin:opener|reveal_item_in_dir', { path });
