// Workspace settings: texts stored in the open workspace under a key.

import { invokeCommand } from '../command';
import type { CommandKeys } from './keys';

export const settingsKeys = {
  get_workspace_setting: ['key'],
  set_workspace_setting: ['key', 'value']
} as const satisfies CommandKeys;

/** The stored text, or null when the key holds none. */
export async function getWorkspaceSetting(key: string): Promise<string | null> {
  const value = await invokeCommand<unknown>('get_workspace_setting', { key });
  return typeof value === 'string' ? value : null;
}
export const setWorkspaceSetting = (key: string, value: string) => invokeCommand<null>('set_workspace_setting', { key, value });
