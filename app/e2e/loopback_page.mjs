// What the Chromium tests against ombrel-loopback share: the host started on a
// fresh data folder, its entry address (with the token) read from its
// output, and a headless Debian Chromium with a profile of its own in
// the test's folder. Whatever happens, the host and the browser do not
// outlive the test: a deadline kills both, and the folder is removed.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

// Runs `body({ page, entry, origin, work, browser })` with a page already
// sent to the entry address, and returns what it returns. `beforeGoto`, given
// the same record, runs before that first navigation: routes and recorders
// set there see the page's very first requests.
export async function withLoopbackPage(program, name, body, { deadlineMs = 90000, beforeGoto } = {}) {
  const work = mkdtempSync(join(tmpdir(), `ombrel-e2e-${name}-`));
  const dataDir = join(work, 'data');
  mkdirSync(dataDir);
  const host = spawn(program, [], { env: { ...process.env, OMBREL_DATA_DIR: dataDir }, stdio: ['ignore', 'pipe', 'inherit'] });
  const deadline = setTimeout(() => { host.kill('SIGKILL'); process.exit(2); }, deadlineMs);
  let browser;
  try {
    // The entry is the first line that is an address: the embedded server
    // may log its own lines on the same output before it.
    const entry = await new Promise((resolve, reject) => {
      const lines = createInterface({ input: host.stdout });
      lines.on('line', (line) => {
        if (!line.startsWith('http://')) return;
        lines.removeAllListeners('line');
        resolve(line);
      });
      host.once('exit', (code) => reject(new Error(`ombrel-loopback ended (${code})`)));
    });
    browser = await chromium.launchPersistentContext(join(work, 'profile'), {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
        '--disable-sync', '--no-first-run'],
    });
    const page = await browser.newPage();
    const opened = { page, entry, origin: new URL(entry).origin, work, browser };
    await beforeGoto?.(opened);
    await page.goto(entry);
    return await body(opened);
  } finally {
    await browser?.close();
    host.kill('SIGTERM');
    clearTimeout(deadline);
    rmSync(work, { recursive: true, force: true });
  }
}
