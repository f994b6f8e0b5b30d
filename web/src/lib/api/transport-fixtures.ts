// For tests: a command table installed as the page's transport, and the
// calls it received by command name. The test file clears the transport
// (setTransport(null)) after each test.
import { setTransport, tableTransport, type CommandHandler } from './bridge';

export function commandTableFixture() {
  let fake: ReturnType<typeof tableTransport> | null = null;
  return {
    transport(table: Record<string, CommandHandler>) {
      fake = tableTransport(table);
      setTransport(fake);
      return fake;
    },
    calls(command: string) {
      return (fake?.calls ?? []).filter((c) => c.command === command);
    }
  };
}

/**
 * A command handler whose answers wait until the test lets them go, as a
 * slow disk or server would make them wait: `handler` records each call's
 * payload and answers with `answer(payload)` once released.
 */
export function heldAnswers(answer: (payload: any) => unknown = () => null) {
  const waiting: (() => void)[] = [];
  return {
    handler: (payload: unknown) => new Promise<unknown>((resolve) => waiting.push(() => resolve(answer(payload)))),
    /** How many calls wait for their answer. */
    get waiting() {
      return waiting.length;
    },
    /** Lets the oldest waiting call have its answer. */
    releaseOne() {
      waiting.shift()?.();
    }
  };
}
