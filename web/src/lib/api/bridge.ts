// The command bridge: the one road from the page to the native side.
//
// A transport sends one named command (a JSON argument object, or raw bytes
// with optional headers) and resolves with the command's JSON result (a
// `Uint8Array` for the commands that answer raw bytes), or
// rejects with the error value the native side answered (usually a French
// text). It also delivers native events to listeners. The page talks to
// exactly one transport at a time: the desktop window's `ipc:` scheme, the
// loopback host used by headless runs, or a fake table in unit tests.
// Everything runs on the page's single thread.

export type HeaderMap = Record<string, string>;
export type Unlisten = () => void;
export type EventHandler = (payload: unknown) => void;

/**
 * The metadata revisions a change's own writes moved its workspace through:
 * from the one right before its first write to the one its last left, with
 * nothing else in between (the answer's `x-ombrel-revisions`, sent only then).
 */
export type WrittenRevisions = { workspaceId: string; from: number; to: number };

/** Reads the header's "<workspace id> <from> <to>"; null for anything else. */
export function parseWrittenRevisions(text: string | null): WrittenRevisions | null {
  const parts = (text ?? '').trim().split(' ');
  if (parts.length !== 3 || parts[0] === '' || !parts.slice(1).every((part) => /^-?\d+$/.test(part))) return null;
  return { workspaceId: parts[0], from: Number(parts[1]), to: Number(parts[2]) };
}

export interface CommandTransport {
  /**
   * Sends `command` with a JSON argument object or a raw body; `written`
   * hears the revisions a change's answer carries, before the call resolves.
   */
  call(
    command: string,
    payload: Record<string, unknown> | Uint8Array,
    headers?: HeaderMap,
    written?: (revisions: WrittenRevisions) => void
  ): Promise<unknown>;
  /** Starts delivering the event `name`; resolves with the function that stops it. */
  listen(name: string, handler: EventHandler): Promise<Unlisten>;
}

type FetchLike = (input: string, init: RequestInit) => Promise<Response>;

/** What the fetch transport needs of the window (injected so tests can fake it). */
export interface BridgeHost {
  protocol: string;
  fetch: FetchLike;
  /** Opens the loopback host's event stream; absent inside the desktop window. */
  openEventStream?: (url: string) => { onmessage: ((event: { data: string }) => void) | null; close(): void };
  /**
   * The global through which the desktop window hands events to the page,
   * and asks it, before the program ends, to send what it still holds.
   */
  eventTarget?: {
    __OMBREL_EVENT__?: (name: string, payload: unknown) => void;
    __OMBREL_ENDING__?: () => Promise<void>;
  };
  /** Takes the focus away from the field that holds it. */
  leaveFocus?: () => void;
}

/** Whether the page runs inside the desktop window, rather than in a browser served by the loopback host. */
export const inDesktopWindow = (): boolean => globalThis.location?.protocol === 'ombrel:';

/** Base address of the command endpoint: the window's `ipc:` scheme, else the loopback host. */
export function commandBase(protocol: string): string {
  return protocol === 'ombrel:' ? 'ipc://localhost/' : '/ipc/';
}

/** Whether an answer carries raw bytes (its media type, parameters aside). */
function isRawAnswer(response: Response): boolean {
  const type = response.headers.get('content-type') ?? '';
  return type.split(';')[0].trim().toLowerCase() === 'application/octet-stream';
}

/**
 * What a call that got no answer reads as: the engine's own words for a
 * request that failed ("Failed to fetch", "Load failed") are English and tell
 * the user nothing. The engine's error stays as the cause, for the log.
 */
export const NO_ANSWER_TEXT = 'Ombrel ne répond pas (connexion au programme interrompue).';

function noAnswer(cause: unknown): Error {
  return new Error(NO_ANSWER_TEXT, { cause });
}

async function readAnswer(response: Response): Promise<unknown> {
  // Raw answers (cached content, preview state) are bytes, not UTF-8 text:
  // decoding them as text would replace every invalid sequence.
  if (response.ok && isRawAnswer(response)) {
    try {
      return new Uint8Array(await response.arrayBuffer());
    } catch (cause) {
      throw noAnswer(cause);
    }
  }
  let text: string;
  try {
    text = await response.text();
  } catch (cause) {
    throw noAnswer(cause);
  }
  let value: unknown = text;
  if (text.length > 0) {
    try {
      value = JSON.parse(text);
    } catch {
      // A non-JSON body is kept as text so the caller still sees why.
      value = text;
    }
  } else {
    value = null;
  }
  if (response.ok) return value;
  throw value;
}

/** The transport of the real page: `fetch` to the command endpoint, events from the shell. */
export function fetchTransport(host: BridgeHost): CommandTransport {
  const base = commandBase(host.protocol);
  const handlers = new Map<string, Set<EventHandler>>();
  let stream: ReturnType<NonNullable<BridgeHost['openEventStream']>> | null = null;

  const deliver = (name: string, payload: unknown) => {
    for (const handler of [...(handlers.get(name) ?? [])]) handler(payload);
  };

  // Inside the window the shell may emit at any time: the hook is there from
  // the start. The loopback event stream opens with the first listener.
  const inWindow = host.protocol === 'ombrel:' || !host.openEventStream;
  if (inWindow && host.eventTarget) host.eventTarget.__OMBREL_EVENT__ = deliver;

  // The calls sent and not yet answered.
  const pending = new Set<Promise<unknown>>();
  // Before the program ends: the field being edited is left, so it commits
  // what it holds as on any focus change, and the answer waits for every
  // call sent, and those their answers lead to. A commit may send after an
  // await of its own: a turn of the event loop lets it go out first.
  const beforeEnd = async () => {
    host.leaveFocus?.();
    for (;;) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      if (pending.size === 0) return;
      await Promise.allSettled([...pending]);
    }
  };
  if (inWindow && host.eventTarget) host.eventTarget.__OMBREL_ENDING__ = beforeEnd;

  const startDelivery = () => {
    if (inWindow || stream || !host.openEventStream) return;
    stream = host.openEventStream('/events');
    stream.onmessage = (event) => {
      try {
        const message = JSON.parse(event.data) as { event?: unknown; payload?: unknown };
        if (typeof message.event === 'string') deliver(message.event, message.payload);
      } catch (error) {
        console.error('[événements] message illisible', error);
      }
    };
  };

  return {
    call(command, payload, headers, written) {
      const sent = send(command, payload, headers, written);
      pending.add(sent);
      const answered = () => pending.delete(sent);
      sent.then(answered, answered);
      return sent;
    },
    async listen(name, handler) {
      startDelivery();
      let set = handlers.get(name);
      if (!set) handlers.set(name, (set = new Set()));
      set.add(handler);
      return () => {
        set.delete(handler);
      };
    }
  };

  async function send(...[command, payload, headers, written]: Parameters<CommandTransport['call']>): Promise<unknown> {
    const url = base + encodeURIComponent(command);
    const init: RequestInit =
      payload instanceof Uint8Array
        ? {
            method: 'POST',
            headers: { 'content-type': 'application/octet-stream', ...(headers ?? {}) },
            body: payload as BodyInit
          }
        : {
            method: 'POST',
            headers: { 'content-type': 'application/json', ...(headers ?? {}) },
            body: JSON.stringify(payload)
          };
    let response: Response;
    try {
      response = await host.fetch(url, init);
    } catch (cause) {
      throw noAnswer(cause);
    }
    const answer = await readAnswer(response);
    const revisions = parseWrittenRevisions(response.headers.get('x-ombrel-revisions'));
    if (revisions && written) written(revisions);
    return answer;
  }
}

let current: CommandTransport | null = null;

/** Replaces the transport (unit tests install their fake table here). */
export function setTransport(transport: CommandTransport | null): void {
  current = transport;
}

/** The transport in use; the window's own on first use. */
export function transport(): CommandTransport {
  if (!current) {
    if (typeof window === 'undefined') throw new Error('aucun pont de commandes hors de la page');
    current = fetchTransport({
      protocol: window.location.protocol,
      fetch: (input, init) => window.fetch(input, init),
      openEventStream: (url) => {
        const source = new EventSource(url);
        const stream = { onmessage: null as ((event: { data: string }) => void) | null, close: () => source.close() };
        source.onmessage = (event) => stream.onmessage?.(event);
        return stream;
      },
      eventTarget: window as unknown as BridgeHost['eventTarget'],
      leaveFocus: () => {
        const focused = document.activeElement;
        if (focused instanceof HTMLElement) focused.blur();
      }
    });
  }
  return current;
}

/** Listens to a native event, whichever transport carries it. */
export function listen(name: string, handler: EventHandler): Promise<Unlisten> {
  return transport().listen(name, handler);
}

export type CommandHandler = (payload: Record<string, unknown> | Uint8Array, headers?: HeaderMap) => unknown;

const REVISED = Symbol('revised answer');
type RevisedAnswer = { [REVISED]: WrittenRevisions; value: unknown };

/** What a table handler returns to answer `value` with the revisions its change went through. */
export function answerWithRevisions(value: unknown, revisions: WrittenRevisions): RevisedAnswer {
  return { [REVISED]: revisions, value };
}

const isRevised = (answer: unknown): answer is RevisedAnswer => typeof answer === 'object' && answer !== null && REVISED in answer;

/**
 * A transport over a table of command handlers, for tests and previews. A
 * handler's return value (or its promise) answers the call; a throw rejects
 * it with the thrown value, exactly as the native side rejects with its text;
 * `answerWithRevisions` answers as a change that carries its revisions.
 * Unknown commands are refused with the dispatcher's own wording.
 */
export function tableTransport(table: Record<string, CommandHandler>): CommandTransport & {
  calls: { command: string; payload: unknown; headers?: HeaderMap }[];
  emit(name: string, payload: unknown): void;
} {
  const handlers = new Map<string, Set<EventHandler>>();
  const calls: { command: string; payload: unknown; headers?: HeaderMap }[] = [];
  return {
    calls,
    async call(command, payload, headers, written) {
      calls.push(headers ? { command, payload, headers } : { command, payload });
      const handler = table[command];
      if (!handler) throw `Command ${command} not found`;
      const answer = await handler(payload, headers);
      if (!isRevised(answer)) return answer ?? null;
      written?.(answer[REVISED]);
      return answer.value ?? null;
    },
    async listen(name, handler) {
      let set = handlers.get(name);
      if (!set) handlers.set(name, (set = new Set()));
      set.add(handler);
      return () => set.delete(handler);
    },
    emit(name, payload) {
      for (const handler of [...(handlers.get(name) ?? [])]) handler(payload);
    }
  };
}
