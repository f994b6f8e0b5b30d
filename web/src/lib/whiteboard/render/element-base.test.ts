import { describe, expect, it } from 'vitest';
import { drawableElement, elementBaseAttrs, NODE_NAMES, sizeOr } from './element-base';

describe('elementBaseAttrs', () => {
  it.each([
    [{}, { x: 0, y: 0, rotation: 0, opacity: 1, wbZ: 0 }],
    [{ x: NaN, y: Infinity, rotation: -Infinity, opacity: NaN, z: NaN }, { x: 0, y: 0, rotation: 0, opacity: 1, wbZ: 0 }],
    [{ x: '12', y: null, rotation: '45', opacity: '0.5', z: '3' }, { x: 0, y: 0, rotation: 0, opacity: 1, wbZ: 0 }],
    [{ x: 5, y: -7, rotation: 30, opacity: 0.25, z: 2.5 }, { x: 5, y: -7, rotation: 30, opacity: 0.25, wbZ: 2.5 }],
    [{ opacity: 4 }, { opacity: 1 }],
    [{ opacity: -1 }, { opacity: 0 }]
  ])('gives finite numbers for a peer element %j', (element, expected) => {
    const base = elementBaseAttrs({ id: 'e1', type: 'note', ...element });
    expect(base).toMatchObject({ id: 'e1', wbType: 'note', ...expected });
    expect(Object.values(base).filter((v) => typeof v === 'number').every(Number.isFinite)).toBe(true);
  });

  it('leaves the stored element as it is', () => {
    const element = { id: 'e', type: 'shape', x: NaN, width: 'wide' };
    elementBaseAttrs(element);
    expect(element.x).toBeNaN();
    expect(element.width).toBe('wide');
  });

  it.each([
    [NaN, 200],
    [-3, 200],
    [0, 200],
    ['40', 200],
    [40, 40]
  ])('sizeOr(%s) is %s', (value, size) => {
    expect(sizeOr(value, 200)).toBe(size);
  });

  it('names every node the controller looks for', () => {
    expect(Object.values(NODE_NAMES)).toEqual(
      expect.arrayContaining(['wb-element', 'wb-element-text', 'wb-link-badge', 'wb-vote-icon', 'wb-image', 'wb-video-play', 'wb-shape-placeholder', 'wb-table', 'wb-connector-label'])
    );
  });
});

describe('drawableElement', () => {
  it.each([
    ['note', { width: Number.NaN, height: -4 }, { width: 200, height: 200 }],
    ['shape', { width: '50', height: Number.POSITIVE_INFINITY }, { width: 120, height: 80 }],
    ['text', { width: null }, { width: 200 }],
    ['shape', { width: 30, height: 20 }, { width: 30, height: 20 }]
  ])('gives a %s with %o the size %o, leaving the record as it is', (type, size, expected) => {
    const record = { id: 'e', type, x: Number.NaN, y: 'a', rotation: Number.NEGATIVE_INFINITY, opacity: 7, z: undefined, ...size };
    const before = { ...record };
    const drawable = drawableElement(record);
    expect(drawable).toMatchObject({ x: 0, y: 0, rotation: 0, opacity: 1, z: 0, ...expected });
    expect(record).toEqual(before);
  });

  it('leaves the size of kinds sized elsewhere alone', () => {
    expect(drawableElement({ type: 'card', width: Number.NaN }).width).toBeNaN();
  });
});
