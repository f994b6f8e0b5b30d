import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { hoverIntent } from './hover-intent';

describe('hoverIntent', () => {
  let log: string[];
  let intent: ReturnType<typeof hoverIntent<string>>;
  beforeEach(() => {
    vi.useFakeTimers();
    log = [];
    intent = hoverIntent<string>({ open: (a) => log.push(`open ${a}`), close: () => log.push('close') });
  });
  afterEach(() => vi.useRealTimers());

  it('opens after 400 ms of rest and not before', () => {
    intent.enterAnchor('a');
    vi.advanceTimersByTime(399);
    expect(log).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(log).toEqual(['open a']);
    expect(intent.openAnchor).toBe('a');
  });

  it('keeps the card when the pointer moves into it within 200 ms, closes 200 ms after leaving both', () => {
    intent.enterAnchor('a');
    vi.advanceTimersByTime(400);
    intent.leave();
    vi.advanceTimersByTime(150);
    intent.enterCard();
    vi.advanceTimersByTime(1000);
    expect(log).toEqual(['open a']);
    intent.leave();
    vi.advanceTimersByTime(199);
    expect(log).toEqual(['open a']);
    vi.advanceTimersByTime(1);
    expect(log).toEqual(['open a', 'close']);
    expect(intent.openAnchor).toBeNull();
  });

  it('moves to another anchor through a close, cancels a pending open on leave, closes at once on demand', () => {
    intent.enterAnchor('a');
    intent.leave();
    vi.advanceTimersByTime(1000);
    expect(log).toEqual([]);
    intent.enterAnchor('a');
    vi.advanceTimersByTime(400);
    intent.enterAnchor('b');
    vi.advanceTimersByTime(400);
    expect(log).toEqual(['open a', 'close', 'open b']);
    intent.closeNow();
    intent.closeNow();
    expect(log).toEqual(['open a', 'close', 'open b', 'close']);
  });
});
