// The page's wrappers against the native command table: the native table
// test writes every command's name and argument keys to the build folder
// (OMBREL_COMMAND_CATALOGUE names the file); for every command both sides
// have, the keys must be the same, so a misspelt key fails here. The build
// runs this file after the native tests; alone it has nothing to compare.

import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { commandCatalogue } from './index';

type NativeCommand = { name: string; execution: 'sync' | 'async'; keys: string[]; raw: boolean };

const file = process.env.OMBREL_COMMAND_CATALOGUE;

describe.skipIf(!file)('command catalogue against the native table', () => {
  const native = new Map<string, NativeCommand>();
  if (file) for (const command of JSON.parse(readFileSync(file, 'utf8')) as NativeCommand[]) native.set(command.name, command);
  const shared = [...commandCatalogue()].filter(([name]) => native.has(name));

  it('has commands on both sides', () => {
    expect(native.size).toBeGreaterThan(0);
    expect(shared.length).toBeGreaterThan(0);
  });

  it.each(shared)('%s takes the same keys', (name, keys) => {
    const command = native.get(name)!;
    if ('raw' in keys) {
      expect(command.raw).toBe(true);
    } else {
      expect(command.raw).toBe(false);
      expect([...keys].sort()).toEqual([...command.keys].sort());
    }
  });

  it('leaves only the shell commands without a wrapper', () => {
    // A native command wrapped under a misspelt name shows up here too.
    const unwrapped = [...native.keys()].filter((name) => !commandCatalogue().has(name));
    expect(unwrapped.sort()).toEqual(
      [
        'get_preferences',
        'mark_release_note_seen',
        'release_note_to_show',
        'save_preferences',
        'set_spellcheck_enabled',
        'should_show_onboarding'
      ].sort()
    );
  });
});
