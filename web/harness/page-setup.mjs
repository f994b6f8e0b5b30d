// The harness pages share one browser profile; a page that ran alone used to
// start from an empty one. Clearing the origin's storage before a page's
// checks gives it that start again, whatever the pages before it kept.
export async function freshStorage(page, origin) {
  // An empty document of the origin, so that no page script runs before the clearing.
  const address = `${origin}/fresh-storage.html`;
  await page.route(address, (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>vide</title>' }));
  try {
    await page.goto(address);
    await page.evaluate(() => {
      localStorage.clear();
      sessionStorage.clear();
    });
  } finally {
    await page.unroute(address);
  }
}

// Runs body at the given viewport size, then puts the previous one back.
export async function atViewport(page, size, body) {
  const before = page.viewportSize();
  await page.setViewportSize(size);
  try {
    await body();
  } finally {
    if (before) await page.setViewportSize(before);
  }
}
