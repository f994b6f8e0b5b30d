// Servers that refuse this page's origin. Such a server closes every room of
// the page before it opens, which the page alone would only read as
// "offline": the program asks the server once per workspace whether it
// refuses the origin, so that the notice can say what to set there.

import { checkServerOrigin } from '../api/commands/sync';

let refused = $state<Record<string, true>>({});
let pageOrigin = $state('');
const asked = new Set<string>();

/** Whether the server of `workspaceId` was found to refuse this page's origin. */
export const originRefusedFor = (workspaceId: string): boolean => refused[workspaceId] === true;
/** The origin refused, as the server's `--origin` must name it. */
export const refusedPageOrigin = (): string => pageOrigin;

const currentOrigin = (): string => (typeof location === 'undefined' ? '' : location.origin);

/** Asks once per workspace (again after a failed question). */
export async function checkPageOrigin(workspaceId: string, origin = currentOrigin(), check = checkServerOrigin): Promise<void> {
  if (workspaceId === '' || origin === '' || origin === 'null' || asked.has(workspaceId)) return;
  asked.add(workspaceId);
  try {
    if ((await check(workspaceId, origin)) !== true) return;
    pageOrigin = origin;
    refused = { ...refused, [workspaceId]: true };
  } catch (error) {
    asked.delete(workspaceId);
    console.warn(`[sync config] origine non vérifiée : ${error instanceof Error ? error.message : String(error)}`);
  }
}

/** Forgets every answer (tests, and a workspace list that changed). */
export function resetOriginRefusals(): void {
  refused = {};
  pageOrigin = '';
  asked.clear();
}

export const originRefusedNotice = (origin: string): string =>
  `Hors ligne — le serveur de ce workspace refuse l'origine de cette page (${origin}) : son administrateur doit la lui donner au lancement, avec --origin ${origin}.`;
