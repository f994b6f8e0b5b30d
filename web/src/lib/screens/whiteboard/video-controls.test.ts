import { describe, expect, it } from 'vitest';
import { barDuration, fillPercent, isSeekable, shownVolume } from './video-controls';

describe('the video bar', () => {
  it.each([
    ['a known duration', 12, 30, 12],
    ['a recorded video still reading: Infinity falls back on the stored duration', Number.POSITIVE_INFINITY, 30, 30],
    ['Infinity without a stored duration: none yet', Number.POSITIVE_INFINITY, 0, 0],
    ['NaN without a stored duration', Number.NaN, 0, 0],
    ['0 with a stored duration', 0, 42.5, 42.5],
    ['0 and a stored Infinity', 0, Number.POSITIVE_INFINITY, 0]
  ])('%s', (_name, duration, known, expected) => {
    const chosen = barDuration({ duration }, known);
    expect(chosen).toBe(expected);
    expect(Number.isFinite(chosen)).toBe(true);
  });

  it('seeks only a ready video with a duration', () => {
    expect(isSeekable({ status: 'ready' }, 10)).toBe(true);
    expect(isSeekable({ status: 'ready' }, 0)).toBe(false);
    expect(isSeekable({ status: 'loading' }, 10)).toBe(false);
  });

  it.each([
    [5, 10, 50],
    [15, 10, 100],
    [5, 0, 0],
    [5, Number.POSITIVE_INFINITY, 0],
    [Number.NaN, 10, 0]
  ])('fills %d of %d as %d %%', (value, max, percent) => {
    expect(fillPercent(value, max)).toBe(percent);
  });

  it('shows a muted video at volume 0', () => {
    expect(shownVolume({ muted: true, volume: 0.8 })).toBe(0);
    expect(shownVolume({ muted: false, volume: 0.8 })).toBe(0.8);
  });
});
