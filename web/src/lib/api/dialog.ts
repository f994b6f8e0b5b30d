// The desktop shell's native message dialog, for the confirmations of
// destructive deletions (trash entries, versions). Only an explicit OK
// confirms: a dismissed dialog, any other answer or a failed call leaves
// everything as it was.

import { invokeCommand } from './command';

export type NativeConfirmation = { title: string; message: string; okLabel?: string; cancelLabel?: string; kind?: 'warning' | 'info' };

export const DEFAULT_OK_LABEL = 'OK';
export const DEFAULT_CANCEL_LABEL = 'Annuler';

/** Asks the user with a warning dialog (or an informational one); true only when they chose OK. */
export async function confirmWarning({ title, message, okLabel = DEFAULT_OK_LABEL, cancelLabel = DEFAULT_CANCEL_LABEL, kind = 'warning' }: NativeConfirmation): Promise<boolean> {
  try {
    const answer = await invokeCommand<unknown>('plugin:dialog|message', { title, message, kind, okLabel, cancelLabel });
    return answer === true;
  } catch (error) {
    console.warn('[dialogue] confirmation impossible :', error);
    return false;
  }
}
