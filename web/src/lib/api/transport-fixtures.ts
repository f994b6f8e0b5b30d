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
