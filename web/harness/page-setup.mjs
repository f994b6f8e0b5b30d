import assert from 'node:assert/strict';
import { setTimeout as pause } from 'node:timers/promises';
import { isDeepStrictEqual } from 'node:util';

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

// Once `read()` answers `expected` (deeply equal), or its last answer when
// `timeout` passes first, checked against `expected` with `message`. The
// pause between two readings is their cadence, not a wait for time.
export async function settlesTo(read, expected, message, timeout = 5000) {
  const end = Date.now() + timeout;
  let value = await read();
  while (!isDeepStrictEqual(value, expected) && Date.now() < end) {
    await pause(20);
    value = await read();
  }
  assert.deepEqual(value, expected, message);
  return value;
}

// Once the page's running transitions and animations (those with an end)
// are over: what a picture of the screen then shows stays put.
export const animationsDone = (page) =>
  page.evaluate(async () => {
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime < Infinity);
    await Promise.all(ending.map((a) => a.finished.catch(() => null)));
  });

// After two animation frames: what the page drew for the last change is on screen.
export const nextFrames = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
