// A reporter of the page's mutation run (stryker.config.mjs): each mutant is
// written with its status as one JSON line to .mutation/report/live.jsonl the
// moment it is tested, so that a long run's survivors can be looked at, and
// its figures drawn so far, before its end. Places as in the JSON report.
import fs from 'node:fs';
import path from 'node:path';
import { PluginKind, declareClassPlugin } from '@stryker-mutator/api/plugin';

const FILE = '.mutation/report/live.jsonl';

class LiveReporter {
  constructor() {
    fs.mkdirSync(path.dirname(FILE), { recursive: true });
    fs.writeFileSync(FILE, '');
  }

  onMutantTested(result) {
    const line = {
      file: path.relative(process.cwd(), result.fileName),
      start: result.location.start,
      end: result.location.end,
      mutator: result.mutatorName,
      replacement: result.replacement,
      status: result.status
    };
    fs.appendFileSync(FILE, JSON.stringify(line) + '\n');
  }
}

export const strykerPlugins = [declareClassPlugin(PluginKind.Reporter, 'live', LiveReporter)];
