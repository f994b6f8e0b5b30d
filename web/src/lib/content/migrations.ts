// The three one-time rewrites of stored rich-text documents that the page
// runs when a local workspace opens: legacy node names to their successors
// (model), double-bracket page links to reference chips (wikilink), toggle
// blocks to level-6 headings (toggle). Each pass asks the native side for
// its batch and hands the new states back in one write; the rewrites
// themselves (rewrites.ts) are fetched only when a batch has work, which an
// opening of a workspace already migrated never has.

import { failureText } from '../api/command';
import {
  applyContentMigrationBatch,
  applyToggleMigrationBatch,
  applyWikilinkMigrationBatch,
  readContentMigrationBatch,
  readToggleMigrationBatch,
  readWikilinkMigrationBatch,
  type ContentItemResult,
  type MigrationApplyReport,
  type MigrationBatch,
  type MigrationItem,
  type MigrationNote,
  type ModelResolution,
  type WikilinkResolution
} from '../api/commands/content';
import { showToast } from '../ui/toasts.svelte';
import type { RewriteOutcome } from './rewrites';

export type MigrationPassOutcome = { ran: boolean; report: MigrationApplyReport | null; error: string | null };

type Rewrite<R> = (item: MigrationItem, resolutions: readonly R[]) => RewriteOutcome<object>;
const rewrites = () => import('./rewrites');

const itemKey = (item: MigrationItem) => `${item.kind}:${item.id}:${item.slot}`;

async function runPass<R>(
  read: () => Promise<MigrationBatch<R>>,
  loadRewrite: () => Promise<Rewrite<R>>,
  apply: (results: ContentItemResult[], notes: MigrationNote[]) => Promise<MigrationApplyReport>
): Promise<MigrationPassOutcome> {
  let batch: MigrationBatch<R>;
  try {
    batch = await read();
  } catch (error) {
    return { ran: false, report: null, error: `collecte impossible : ${failureText(error)}` };
  }
  if (batch.alreadyDone) return { ran: false, report: null, error: null };
  let rewrite: Rewrite<R>;
  try {
    rewrite = await loadRewrite();
  } catch (error) {
    return { ran: false, report: null, error: `réécriture indisponible : ${failureText(error)}` };
  }
  const results: ContentItemResult[] = [];
  for (const item of batch.items ?? []) {
    const outcome = rewrite(item, batch.resolutions ?? []);
    if (outcome.state === null && outcome.failure === null) continue;
    results.push({
      kind: item.kind,
      id: item.id,
      slot: item.slot,
      state: outcome.state ? Array.from(outcome.state) : null,
      failure: outcome.failure
    });
  }
  try {
    return { ran: true, report: await apply(results, batch.notes ?? []), error: null };
  } catch (error) {
    return { ran: false, report: null, error: `écriture impossible : ${failureText(error)}` };
  }
}

const bytesOf = (item: MigrationItem) => Uint8Array.from(item.state ?? []);

export const runModelMigrationPass = () =>
  runPass(
    readContentMigrationBatch,
    async () => {
      const { rewriteModelState } = await rewrites();
      return (item, resolutions: readonly ModelResolution[]) => rewriteModelState(bytesOf(item), itemKey(item), resolutions);
    },
    applyContentMigrationBatch
  );
export const runWikilinkMigrationPass = () =>
  runPass(
    readWikilinkMigrationBatch,
    async () => {
      const { rewriteWikilinkState } = await rewrites();
      return (item, resolutions: readonly WikilinkResolution[]) => rewriteWikilinkState(bytesOf(item), `wikilink:${itemKey(item)}`, resolutions);
    },
    applyWikilinkMigrationBatch
  );
export const runToggleMigrationPass = () =>
  runPass(
    readToggleMigrationBatch,
    async () => {
      const { rewriteToggleState } = await rewrites();
      return (item) => rewriteToggleState(bytesOf(item), `toggle:${itemKey(item)}`);
    },
    applyToggleMigrationBatch
  );

const passReports = [
  {
    run: runModelMigrationPass,
    prefix: '[migration de contenu]',
    error: 'La migration du contenu a échoué : le contenu n\'a pas été modifié.',
    failures: ' document(s) n\'ont pas pu être migrés — ils sont intacts et signalés.'
  },
  {
    run: runWikilinkMigrationPass,
    prefix: '[conversion des wikilinks]',
    error: 'La conversion des liens [[…]] a échoué : le contenu n\'a pas été modifié.',
    failures: ' document(s) n\'ont pas pu être convertis — ils sont intacts et signalés.'
  },
  {
    run: runToggleMigrationPass,
    prefix: '[conversion des toggles]',
    error: 'La conversion des blocs Toggle a échoué : le contenu n\'a pas été modifié.',
    failures: ' document(s) n\'ont pas pu être convertis — ils sont intacts et signalés.'
  }
] as const;

/**
 * The three passes in order, each awaited and reported, for the workspace
 * being opened. A workspace held on a server runs none: its content is the
 * server's. `proceed` is asked before each pass: an opening overtaken by
 * another stops there, since the native side is about to open another
 * workspace (the passes not run are left out of the outcomes).
 */
export async function runContentMigrations(heldOnServer: boolean, proceed: () => boolean = () => true): Promise<MigrationPassOutcome[]> {
  const outcomes: MigrationPassOutcome[] = [];
  for (const pass of passReports) {
    if (heldOnServer) {
      outcomes.push({ ran: false, report: null, error: null });
      continue;
    }
    if (!proceed()) break;
    const outcome = await pass.run();
    if (outcome.error !== null) {
      console.error(pass.prefix, outcome.error);
      showToast(pass.error, 'error');
    } else if (outcome.ran && outcome.report && outcome.report.failures > 0) {
      console.warn(pass.prefix, outcome.report);
      showToast(`${outcome.report.failures}${pass.failures}`, 'info');
    }
    outcomes.push(outcome);
  }
  return outcomes;
}
