import { describe, expect, it } from 'vitest';
import {
  clampCropRect,
  cropFromRect,
  cropInPixels,
  cropSourceRect,
  croppedElementRect,
  fitReplacement,
  isFullCrop,
  keepRectInside,
  mapWithConcurrency,
  mediaGridLayout,
  normalizeCrop,
  remainingTimeLabel,
  sameCrop,
  timeLabel,
  videoControlsRect,
  videoStatusMessage
} from './geometry';

const close = (actual: Record<string, number>, expected: Record<string, number>) => {
  for (const key of Object.keys(expected)) expect(actual[key]).toBeCloseTo(expected[key], 6);
};

describe('crops', () => {
  it.each([
    ['missing', undefined, { x: 0, y: 0, width: 1, height: 1 }],
    ['not finite', { x: 0, y: NaN, width: 1, height: 1 }, { x: 0, y: 0, width: 1, height: 1 }],
    ['0.2 wide at 0.95 is cut', { x: 0.95, y: 0, width: 0.2, height: 1 }, { x: 0.95, y: 0, width: 0.05, height: 1 }],
    ['0 wide at 0.995 becomes 0.01 at 0.99', { x: 0.995, y: 0, width: 0, height: 1 }, { x: 0.99, y: 0, width: 0.01, height: 1 }],
    ['negative start is clamped', { x: -0.5, y: 0.1, width: 1, height: 0.5 }, { x: 0, y: 0.1, width: 0.5, height: 0.5 }]
  ])('normalise %s', (_name, crop, expected) => {
    close(normalizeCrop(crop), expected);
  });

  it.each([
    [undefined, true],
    [{ x: 0.00005, y: 0, width: 0.99995, height: 1 }, true],
    [{ x: 0.001, y: 0, width: 0.999, height: 1 }, false]
  ])('isFullCrop %j', (crop, expected) => {
    expect(isFullCrop(crop)).toBe(expected);
  });

  it('compares normalised crops and scales them to pixels', () => {
    expect(sameCrop({ x: 0.5, y: 0, width: 0.7, height: 1 }, { x: 0.5, y: 0, width: 0.5, height: 1 })).toBe(true);
    expect(sameCrop(undefined, { x: 0, y: 0, width: 0.5, height: 1 })).toBe(false);
    expect(cropInPixels({ x: 0.25, y: 0.5, width: 0.5, height: 0.5 }, 400, 200)).toEqual({ x: 100, y: 100, width: 200, height: 100 });
  });

  it.each([
    ['plain', false, false, { x: -50, y: -100, width: 200, height: 400 }],
    ['mirrored horizontally', true, false, { x: -50, y: -100, width: 200, height: 400 }],
    ['mirrored vertically', false, true, { x: -50, y: -200, width: 200, height: 400 }]
  ])('source placement %s, and back', (_name, flipX, flipY, expected) => {
    const crop = { x: 0.25, y: 0.25, width: 0.5, height: 0.25 };
    const element = { x: 0, y: 0, width: 100, height: 100, crop, flipX, flipY };
    const source = cropSourceRect(element);
    close(source, expected);
    close(cropFromRect({ x: 0, y: 0, width: 100, height: 100 }, source, flipX, flipY), crop);
  });

  it.each([
    ['inside stays', { x: 10, y: 10, width: 20, height: 20 }, { x: 10, y: 10, width: 20, height: 20 }],
    ['edges clamped', { x: -10, y: 90, width: 50, height: 30 }, { x: 0, y: 90, width: 40, height: 10 }],
    ['too narrow widened from its left edge', { x: 40, y: 0, width: 2, height: 50 }, { x: 40, y: 0, width: 12, height: 50 }],
    ['widened back from the right bound', { x: 98, y: 0, width: 1, height: 50 }, { x: 88, y: 0, width: 12, height: 50 }]
  ])('clampCropRect %s', (_name, rect, expected) => {
    expect(clampCropRect(rect, { x: 0, y: 0, width: 100, height: 100 }, 12, 10)).toEqual(expected);
  });

  it.each([
    [{ x: -5, y: 95, width: 20, height: 20 }, { x: 0, y: 80, width: 20, height: 20 }],
    [{ x: 10, y: 10, width: 200, height: 20 }, { x: 0, y: 10, width: 200, height: 20 }]
  ])('keepRectInside %j', (rect, expected) => {
    expect(keepRectInside(rect, { x: 0, y: 0, width: 100, height: 100 })).toEqual(expected);
  });

  it.each([
    ['unrotated', 0, { x: 125, y: 50, width: 50, height: 100 }],
    ['rotated a quarter turn', 90, { x: 100, y: 75, width: 50, height: 100 }]
  ])('croppedElementRect %s', (_name, rotation, expected) => {
    const element = { x: 100, y: 50, width: 100, height: 100, rotation };
    close(croppedElementRect(element, { x: 0.25, y: 0, width: 0.5, height: 1 }), expected);
  });
});

describe('placing media', () => {
  it.each([
    ['one landscape', [{ width: 640, height: 320 }], [{ x: -160, y: -80, width: 320, height: 160 }]],
    ['one portrait', [{ width: 100, height: 200 }], [{ x: -80, y: -160, width: 160, height: 320 }]],
    ['one without size', [{ width: 0, height: 0 }], [{ x: -160, y: -160, width: 320, height: 320 }]],
    [
      'three in a 2 by 2 grid',
      [{ width: 320, height: 320 }, { width: 640, height: 320 }, { width: 100, height: 200 }],
      [
        { x: -332, y: -332, width: 320, height: 320 },
        { x: 12, y: -252, width: 320, height: 160 },
        { x: -252, y: 12, width: 160, height: 320 }
      ]
    ]
  ])('%s', (_name, sizes, expected) => {
    expect(mediaGridLayout(sizes, { x: 0, y: 0 })).toEqual(expected);
  });

  it.each([
    ['same aspect', { x: 0, y: 0, width: 200, height: 100 }, { width: 400, height: 200 }, { x: 0, y: 0, width: 200, height: 100 }],
    ['taller file keeps width and centre', { x: 0, y: 0, width: 200, height: 100 }, { width: 100, height: 100 }, { x: 0, y: -50, width: 200, height: 200 }],
    ['no new size keeps the element aspect', { x: 0, y: 0, width: 200, height: 100 }, { width: 0, height: 0 }, { x: 0, y: 0, width: 200, height: 100 }],
    ['rotated a half turn', { x: 0, y: 0, width: 200, height: 100, rotation: 180 }, { width: 100, height: 100 }, { x: 0, y: 50, width: 200, height: 200 }]
  ])('fitReplacement %s', (_name, element, size, expected) => {
    close(fitReplacement(element, size), expected);
  });
});

describe('video', () => {
  it.each([
    [0, '0:00'],
    [-3, '0:00'],
    [Number.NaN, '0:00'],
    [59.9, '0:59'],
    [75, '1:15'],
    [3600, '1:00:00'],
    [4000, '1:06:40']
  ])('timeLabel %d', (seconds, label) => {
    expect(timeLabel(seconds)).toBe(label);
  });

  it.each([
    [75.2, 10, '-1:06'],
    [4000, 0, '-1:06:40'],
    [5, 9, '-0:00'],
    [Number.POSITIVE_INFINITY, 0, '-0:00'],
    [3725.2, 0, '-1:02:06'],
    [59.1, 0, '-1:00']
  ])('remainingTimeLabel(%d, %d)', (duration, current, label) => {
    expect(remainingTimeLabel(duration, current)).toBe(label);
  });

  it.each([
    [{ x: 0, y: 0, width: 199, height: 100 }, null],
    [{ x: 0, y: 0, width: 200, height: 100 }, { x: 8, y: 60, width: 184, height: 32 }],
    [{ x: 10, y: 20, width: 1000, height: 500 }, { x: 280, y: 480, width: 460, height: 32 }]
  ])('videoControlsRect %j', (rect, expected) => {
    expect(videoControlsRect(rect)).toEqual(expected);
  });

  it.each([
    ['missing', 'Vidéo pas encore disponible'],
    ['unreadable', 'Vidéo non lisible sur ce poste'],
    ['ready', null]
  ])('videoStatusMessage %s', (status, message) => {
    expect(videoStatusMessage(status)).toBe(message);
  });
});

describe('mapWithConcurrency', () => {
  it.each([
    [3, 3],
    [0, 1],
    [10, 5]
  ])('limit %d keeps at most %d in flight and the order of the items', async (limit, most) => {
    let inFlight = 0;
    let peak = 0;
    const items = [50, 10, 40, 20, 30];
    const results = await mapWithConcurrency(items, limit, async (n, i) => {
      inFlight++;
      peak = Math.max(peak, inFlight);
      for (let k = 0; k < n / 10; k++) await Promise.resolve();
      inFlight--;
      return `${i}:${n}`;
    });
    expect(results).toEqual(['0:50', '1:10', '2:40', '3:20', '4:30']);
    expect(peak).toBe(most);
  });
});
