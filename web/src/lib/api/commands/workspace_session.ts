// Opening the chosen workspace: the one open workspace of the process.

import { invokeCommand } from '../command';
import type { CommandKeys } from './keys';

export const workspaceSessionKeys = {
  open_workspace: ['workspaceId', 'name']
} as const satisfies CommandKeys;

export const openWorkspace = (workspaceId: string, name: string) => invokeCommand<null>('open_workspace', { workspaceId, name });
