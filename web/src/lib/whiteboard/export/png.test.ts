import { describe, expect, it } from 'vitest';
import {
  EXPORT_SETTINGS_KEY,
  MAX_EXPORT_PIXELS,
  exportBounds,
  exportRasterSize,
  loadExportSettings,
  parseExportSettings,
  pngExportFileName,
  saveExportSettings
} from './png';

const box = (x: number, y: number, width: number, height: number) => ({ x, y, width, height });

describe('exported area', () => {
  it.each([
    ['one rectangle', [box(0, 0, 100, 50)], 24, box(-24, -24, 148, 98)],
    ['a union', [box(0, 0, 10, 10), box(90, 40, 10, 10)], 0, box(0, 0, 100, 50)],
    ['a line with a margin', [box(0, 0, 100, 0)], 24, box(-24, -24, 148, 48)],
    ['a line without margin', [box(0, 0, 100, 0)], 0, null],
    ['a negative margin', [box(0, 0, 10, 10)], -5, box(0, 0, 10, 10)],
    ['no rectangle', [], 24, null],
    ['only empty rectangles', [box(5, 5, 0, 0)], 24, null],
    ['a rectangle holding NaN beside a good one', [box(NaN, 0, 10, 10), box(0, 0, 10, 10), box(0, 0, Infinity, 10), null], 0, box(0, 0, 10, 10)]
  ])('%s', (_, rects, margin, expected) => {
    expect(exportBounds(rects, margin)).toEqual(expected);
  });
});

describe('pixel size', () => {
  it.each([
    ['a long strip at scale 2', box(0, 0, 20000, 100), 2, { scale: 16384 / 20000, width: 16384, height: 82, reduced: true }],
    ['a large square at scale 1', box(0, 0, 10000, 10000), 1, { width: 8192, height: 8192, reduced: true }],
    ['an empty rectangle', box(0, 0, 0, 0), 2, { width: 1, height: 1, reduced: false }],
    ['a small board at scale 2', box(0, 0, 300, 200.2), 2, { scale: 2, width: 600, height: 401, reduced: false }],
    ['an unusable scale', box(0, 0, 300, 200), NaN, { scale: 1, width: 300, height: 200, reduced: false }],
    ['a rectangle holding NaN', box(0, 0, NaN, 10), 2, { width: 1, height: 20, reduced: false }]
  ])('%s', (_, rect, scale, expected) => {
    const size = exportRasterSize(rect, scale);
    expect(size).toMatchObject(expected);
    expect(size.width * size.height).toBeLessThanOrEqual(MAX_EXPORT_PIXELS);
  });

  it('keeps within the total once the sides are rounded up', () => {
    for (const side of [8193.3, 9999.9, 12345.6, 16383.2]) {
      const size = exportRasterSize(box(0, 0, side, side + 0.7), 2);
      expect(size.width * size.height).toBeLessThanOrEqual(MAX_EXPORT_PIXELS);
      expect(Math.max(size.width, size.height)).toBeLessThanOrEqual(16384);
    }
  });
});

describe('stored options', () => {
  it.each([
    [null, { background: true, scale: 2 }],
    ['{"scale":3}', { background: true, scale: 2 }],
    ['{"background":false,"scale":1}', { background: false, scale: 1 }],
    ['{"background":"no","scale":"1"}', { background: true, scale: 2 }],
    ['[false, 1]', { background: true, scale: 2 }],
    ['{"background":', { background: true, scale: 2 }],
    ['7', { background: true, scale: 2 }]
  ])('%j', (text, settings) => {
    expect(parseExportSettings(text)).toEqual(settings);
  });

  it('reads and writes the storage, ignoring its failures', () => {
    let stored: string | null = null;
    const storage = { getItem: () => stored, setItem: (key: string, value: string) => void (key === EXPORT_SETTINGS_KEY && (stored = value)) };
    saveExportSettings({ background: false, scale: 1 }, storage);
    expect(loadExportSettings(storage)).toEqual({ background: false, scale: 1 });
    const broken = {
      getItem: () => {
        throw new Error('refusé');
      },
      setItem: () => {
        throw new Error('plein');
      }
    };
    expect(loadExportSettings(broken)).toEqual({ background: true, scale: 2 });
    expect(() => saveExportSettings({ background: true, scale: 2 }, broken)).not.toThrow();
  });
});

describe('file name', () => {
  it.each([
    ['', undefined, 'Whiteboard.png'],
    ['   ', '', 'Whiteboard.png'],
    ['a/b', undefined, 'a b.png'],
    ['Con', undefined, '_Con.png'],
    ['lpt9', null, '_lpt9.png'],
    ['nul.backup', undefined, '_nul.backup.png'],
    ['console', undefined, 'console.png'],
    ['Con', 'Frame 1', 'Con - Frame 1.png'],
    ['Plan.', 'Frame 1', 'Plan. - Frame 1.png'],
    ['Plan. . .', undefined, 'Plan.png'],
    ['...', undefined, 'Whiteboard.png'],
    ['Revue  <T1>\t"2024"', 'sélection', 'Revue T1 2024 - sélection.png'],
    ['a\u0000b\u007fc', ':*?', 'a b c.png']
  ])('%j with %j gives %j', (name, suffix, fileName) => {
    expect(pngExportFileName(name, suffix)).toBe(fileName);
  });

  it.each([
    ['x'.repeat(200), 'x'.repeat(116)],
    ['é'.repeat(117), 'é'.repeat(116)],
    ['😀'.repeat(130), '😀'.repeat(116)],
    ['x'.repeat(115) + ' .y', 'x'.repeat(115)]
  ])('cuts a long name to 116 code points before the extension (%#)', (name, kept) => {
    const fileName = pngExportFileName(name);
    expect(fileName).toBe(kept + '.png');
    expect([...fileName].length).toBeLessThanOrEqual(120);
  });
});
