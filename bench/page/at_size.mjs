// The data of the benches at size, made once for all of them: a notes
// workspace started as a user starts one, then filled while the program is
// stopped by bench/at_size_data (the core's own writes, a few transactions
// for the whole: 100,000 objects in about a minute where the commands sent
// from a page make 50 to 75 a second). The default sizes: 90,000 pages (1,000
// of them roots of the sidebar tree), the Type "Livre" of 10,000 objects with
// five values (bench/page/livres.mjs), 5,000 changes in the history of the
// first Livre, and the project module on with one workstream of 14,000
// tasks, 2,000 of them in a milestone, and 2,000 tasks to triage.
//
// `atSizeData(program, dataDir, profileDir, sizes)`, the browser's profile
// kept in `profileDir` for the runs that follow, answers {workspaceId,
// livreType, definitions, historyObject, workstream, milestone, seconds};
// `sizes` takes the options of at_size_data by name ({pages: 1000}, say).

import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { launchChromium, startLoopbackHost, startNotesWorkspace } = await import(pathToFileURL(path.resolve(here, '../../app/e2e/loopback_page.mjs')).href);

/** The generator beside the given program's build (build/app/ombrel-loopback → build/bench/at_size_data). */
export const generatorOf = (program) => path.resolve(path.dirname(program), '../bench/at_size_data');

export async function atSizeData(program, dataDir, profileDir, sizes = {}) {
  const host = await startLoopbackHost(program, dataDir);
  let workspaceId;
  const browser = await launchChromium(profileDir);
  try {
    const page = await browser.newPage();
    await page.goto(host.entry);
    await startNotesWorkspace(page, 'Camille');
    workspaceId = await page.locator('.layout').getAttribute('data-workspace-id');
    await page.waitForTimeout(1500); // the tab list and the first documents are saved after their own delays
  } finally {
    await browser.close();
    await host.stop();
  }
  const options = Object.entries(sizes).flatMap(([name, value]) => [`--${name}`, String(value)]);
  const file = path.join(dataDir, 'workspaces', `${workspaceId}.db`);
  const made = JSON.parse(execFileSync(generatorOf(program), [file, ...options], { encoding: 'utf8', timeout: 1_200_000 }));
  return { workspaceId, ...made };
}
