// The command client: every native call of the page goes through here.
//
// A refused call becomes one `CommandError` that names the command and keeps
// what was sent (never the raw body bytes). Its message is the refusal's own
// sentence, the one the user reads; the command's name stays on the error
// for the logs. The same module caches the id of
// the local profile, the author of every change. Page-wide state,
// single-threaded: no locking needed. Showing failures to the user is the
// business of `ui/toasts.svelte.ts`.

import { NO_ANSWER_TEXT, transport, type HeaderMap, type WrittenRevisions } from './bridge';

/** Identifies errors of the command bridge; nothing in the page reads it. */
const COMMAND_ERROR_NAME = 'OmbrelCommandError';

export type RawCallParameters = { byteLength: number; headers?: HeaderMap };

export class CommandError extends Error {
  readonly commandName: string;
  readonly commandParameters: Record<string, unknown> | RawCallParameters;
  override readonly cause: unknown;

  constructor(commandName: string, commandParameters: Record<string, unknown> | RawCallParameters, cause: unknown) {
    super(messageOf(commandName, cause));
    this.name = COMMAND_ERROR_NAME;
    this.commandName = commandName;
    this.commandParameters = commandParameters;
    this.cause = cause;
  }
}

/** The native side's or a server's own sentence when the refusal has one; else the command and what it answered. */
function messageOf(commandName: string, cause: unknown): string {
  const sentence = typeof cause === 'string' ? cause : cause instanceof Error ? cause.message : '';
  if (sentence.trim() !== '') return sentence;
  return `Commande « ${commandName} » : ${causeText(cause)}`;
}

function causeText(cause: unknown): string {
  if (typeof cause === 'string') return cause;
  if (cause instanceof Error) return cause.message;
  try {
    const json = JSON.stringify(cause);
    return json === undefined ? String(cause) : json;
  } catch {
    return String(cause);
  }
}

// ---- the revisions of changes a store applies -------------------------------
//
// Only a store that applies a change itself, whole, asks for its answer's
// revisions: it hands `invokeCommand` a record of its own, and then that
// record to sync-state's `scheduleMetadataPush`, which may take the change as
// read. Every other call's revisions are dropped, so a change nobody applied
// leaves a gap that no applied change bridges, and the workspace is read again.

/** A change answered with its revisions; `sent`: how many calls the page had sent before it. */
export type AnsweredChange = WrittenRevisions & { sent: number };

/** The changes of one store's call, noted as their answers come. */
export type AppliedChanges = { readonly changes: AnsweredChange[] };

export const appliedChanges = (): AppliedChanges => ({ changes: [] });

let sentCalls = 0;

/** How many calls the page has sent so far: a call stamped with at least this many was sent after now. */
export const commandsSent = (): number => sentCalls;

const collector = (applied: AppliedChanges | undefined): ((revisions: WrittenRevisions) => void) | undefined => {
  const sent = sentCalls++;
  return applied && ((revisions) => applied.changes.push({ ...revisions, sent }));
};

/** `applied`: given only by a store that applies this change itself (see above). */
export async function invokeCommand<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
  applied?: AppliedChanges
): Promise<T> {
  const written = collector(applied);
  try {
    return (await transport().call(command, args, undefined, written)) as T;
  } catch (cause) {
    throw new CommandError(command, args, cause);
  }
}

export async function invokeCommandWithBytes<T = unknown>(
  command: string,
  body: Uint8Array,
  headers?: HeaderMap
): Promise<T> {
  sentCalls += 1;
  try {
    return (await transport().call(command, body, headers)) as T;
  } catch (cause) {
    const parameters: RawCallParameters = headers ? { byteLength: body.byteLength, headers } : { byteLength: body.byteLength };
    throw new CommandError(command, parameters, cause);
  }
}

/**
 * A refusal the page makes itself, before or instead of a command: its
 * message is the sentence the user reads, as a native refusal's is.
 */
export class PageRefusal extends Error {}

/**
 * The sentence of a refusal: the native side's own for a refused command (it
 * answers every refusal with its rule's text), or the page's own. Null when
 * no answer came (the transport failed, its error is the browser's and not
 * for the user) or the error is no refusal.
 */
export function refusalText(error: unknown): string | null {
  if (error instanceof PageRefusal) return error.message.trim() !== '' ? error.message : null;
  if (!(error instanceof CommandError)) return null;
  const cause = error.cause;
  return typeof cause === 'string' && cause.trim() !== '' ? cause : null;
}

/** The caller's line of a failure, followed by the refusal's sentence when there is one. */
export function lineWithReason(line: string, error: unknown): string {
  const reason = refusalText(error);
  return reason === null ? line : `${line} : ${reason}`;
}

/**
 * The engines' own words for a request or a module that did not come: the
 * one failure a `TypeError` stands for that is no fault of the page's code.
 */
const TRANSPORT_FAILURE =
  /^(Failed to fetch|Load failed|NetworkError when attempting to fetch resource|fetch failed|network error|Importing a module script failed|error loading dynamically imported module)/i;

/**
 * Whether a failure is the engine's own (a request, a module or a file that
 * did not come, so no answer of the program): its words are English and for
 * the log only. A command's failure is the engine's when its cause is. Any
 * other `TypeError` is a fault of the page's own code, which says what failed.
 */
function enginesOwn(error: unknown): boolean {
  const failure = error instanceof CommandError ? error.cause : error;
  if (failure instanceof TypeError) return TRANSPORT_FAILURE.test(failure.message);
  return failure instanceof DOMException && (failure.name === 'AbortError' || failure.name === 'NetworkError');
}

/**
 * What the user reads of a failure: the refusal's own sentence; else the
 * caller's generic line; else, when the caller has none, the line of a call
 * that got no answer for the engine's own failures and the error's text for
 * the page's.
 */
export function failureText(error: unknown, generic?: string): string {
  const reason = refusalText(error);
  if (reason !== null) return reason;
  if (generic !== undefined) return generic;
  if (enginesOwn(error)) return NO_ANSWER_TEXT;
  return error instanceof Error ? error.message : String(error);
}

export type Outcome<T> = { ok: true; value: T } | { ok: false; error: CommandError };

/** Turns a refused command into a failed outcome; any other exception goes on. */
export async function attemptCommand<T>(run: () => Promise<T>): Promise<Outcome<T>> {
  try {
    return { ok: true, value: await run() };
  } catch (error) {
    if (error instanceof CommandError) return { ok: false, error };
    throw error;
  }
}

// ---- local profile --------------------------------------------------------

let cachedProfileId = '';

/** The local profile's id (the author of changes), or null when none can be read. */
export async function currentProfileId(): Promise<string | null> {
  if (cachedProfileId) return cachedProfileId;
  let id: unknown = null;
  try {
    const profile = await invokeCommand<{ id?: unknown } | null>('get_profile');
    id = profile?.id ?? null;
  } catch {
    id = null;
  }
  if (typeof id === 'string' && id.length > 0) {
    cachedProfileId = id;
    return id;
  }
  return null;
}
