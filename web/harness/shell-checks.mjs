// The page's shell in Chromium, run by run.mjs on harness/shell.html: the
// light and dark themes, the collapsed sidebar peeking, and the print look.
import { join } from 'node:path';
import { animationsDone, atViewport, freshStorage } from './page-setup.mjs';

export async function shellChecks(page, origin, report, shots) {
  await freshStorage(page, origin);
  await atViewport(page, { width: 1100, height: 560 }, async () => {
    const shot = (name) => (shots ? page.screenshot({ path: join(shots, `${name}.png`) }) : null);
    await report('the shell draws in both themes, peeks with the sidebar collapsed and prints', async () => {
      try {
        for (const theme of ['light', 'dark']) {
          await page.goto(`${origin}/shell.html?theme=${theme}`);
          await page.waitForFunction(() => window.__ready === true);
          await shot(`shell-${theme}`);
        }
        await page.keyboard.press('Control+Backslash');
        await page.mouse.move(10, 300);
        await page.locator('.sidebar-peek').waitFor();
        await animationsDone(page);
        await shot('shell-peek');
        await page.emulateMedia({ media: 'print' });
        await shot('shell-print');
      } finally {
        await page.emulateMedia({ media: null });
      }
    });
  });
}
