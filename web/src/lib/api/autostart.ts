// Starting the program with the user's session, through the desktop shell's
// start-with-session service. Not a preference: the shell's entry is the
// only record of it.

import { invokeCommand } from './command';

export async function isAutostartEnabled(): Promise<boolean> {
  return (await invokeCommand<unknown>('plugin:autostart|is_enabled')) === true;
}

export function enableAutostart(): Promise<void> {
  return invokeCommand<void>('plugin:autostart|enable');
}

export function disableAutostart(): Promise<void> {
  return invokeCommand<void>('plugin:autostart|disable');
}
