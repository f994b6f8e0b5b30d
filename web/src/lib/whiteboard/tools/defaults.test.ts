import { describe, expect, it } from 'vitest';
import {
  TOOL_DEFAULTS_KEY,
  builtInToolDefaults,
  commonToolKind,
  isValidStyleValue,
  loadToolDefaults,
  mergeToolDefaults,
  pickSketchStyle,
  pickTextStyle,
  sanitizeToolStyle,
  saveToolDefaults,
  toolKindOfElement,
  withoutLinkFields,
  type StorageLike,
  type StyleValueKind
} from './defaults';

const storageHolding = (text: string | null): StorageLike => ({ getItem: () => text, setItem: () => {} });
const throwing: StorageLike = {
  getItem: () => {
    throw new Error('refusé');
  },
  setItem: () => {
    throw new Error('plein');
  }
};

describe('stored defaults', () => {
  it.each([
    ['nothing stored', storageHolding(null)],
    ['no storage', null],
    ['a storage that throws', throwing],
    ['broken JSON', storageHolding('{"shape":')],
    ['a JSON array', storageHolding('[{"shape":{"fill":"#000000"}}]')],
    ['a JSON number', storageHolding('42')],
    ['JSON null', storageHolding('null')]
  ])('%s gives the built-in values', (_, storage) => {
    expect(loadToolDefaults(storage)).toEqual(builtInToolDefaults());
  });

  it('takes each stored value on its own merits', () => {
    const stored = {
      connector: { route: 'zigzag', endCap: 'circle', strokeWidth: 0 },
      shape: { fill: 'red;background:url(x)', stroke: '#112233', strokeWidth: 250, sketch: 'yes', fillStyle: 'hachure' },
      note: { color: 5, textColor: '#334455', fontSize: 5 },
      text: { fontSize: 6, fill: 'x'.repeat(201) },
      draw: { strokeWidth: 200 },
      eraser: { radius: 16.5, mode: 'all' },
      frame: 'dashed',
      unknownTool: { fill: '#000000' }
    };
    const defaults = loadToolDefaults(storageHolding(JSON.stringify(stored)));
    expect(defaults.connector).toEqual({ stroke: 'auto', strokeWidth: 2, strokeStyle: 'solid', route: 'elbow', startCap: 'none', endCap: 'circle' });
    expect(defaults.shape).toEqual({ fill: '#ffffff', stroke: '#112233', strokeWidth: 2, strokeStyle: 'solid', fillStyle: 'hachure' });
    expect(defaults.note).toEqual({ color: '#fff3b0', textColor: '#334455' });
    expect(defaults.text).toEqual({ fill: 'auto', fontSize: 6 });
    expect(defaults.draw).toEqual({ stroke: 'auto', strokeWidth: 200 });
    expect(defaults.eraser).toEqual({ radius: 16.5, mode: 'partial' });
    expect(defaults.frame).toEqual({ strokeStyle: 'dashed' });
    expect(Object.keys(defaults)).not.toContain('unknownTool');
  });

  it('ignores an inherited key in a stored record', () => {
    const defaults = loadToolDefaults(storageHolding('{"__proto__":{"fill":"#000000"},"text":{"__proto__":{"fill":"#000000"}}}'));
    expect(defaults).toEqual(builtInToolDefaults());
  });

  it('writes the whole record and survives a storage that refuses it', () => {
    const written: [string, string][] = [];
    const defaults = builtInToolDefaults();
    saveToolDefaults(defaults, { getItem: () => null, setItem: (key, value) => void written.push([key, value]) });
    expect(written).toEqual([[TOOL_DEFAULTS_KEY, JSON.stringify(defaults)]]);
    expect(loadToolDefaults(storageHolding(written[0][1]))).toEqual(defaults);
    expect(() => saveToolDefaults(defaults, throwing)).not.toThrow();
    expect(() => saveToolDefaults(defaults, null)).not.toThrow();
  });
});

describe('style values', () => {
  it.each<[StyleValueKind, unknown, boolean]>([
    ['width', 0, false],
    ['width', 0.5, true],
    ['width', 200, true],
    ['width', 250, false],
    ['width', Infinity, false],
    ['width', '4', false],
    ['radius', -1, false],
    ['fontSize', 5, false],
    ['fontSize', 6, true],
    ['fontSize', 200, true],
    ['fontSize', 201, false],
    ['colour', '#fff3b0', true],
    ['colour', 'auto', true],
    ['colour', 'rgba(10, 20, 30, 0.5)', true],
    ['colour', 'red;background:url(x)', false],
    ['colour', 'url(x)', false],
    ['colour', '', false],
    ['colour', '#' + 'a'.repeat(200), false],
    ['font', 'Georgia, serif', true],
    ['font', '', false],
    ['strokeStyle', 'dotted', false],
    ['route', 'curve', true],
    ['cap', 'diamond', true],
    ['eraserMode', 'object', true],
    ['textAlign', 'justify', false],
    ['fontWeight', 'bold', true],
    ['fontStyle', 'oblique', false],
    ['fillStyle', 'cross', true],
    ['boolean', false, true],
    ['boolean', 'true', false]
  ])('%s %j valid: %s', (kind, value, valid) => {
    expect(isValidStyleValue(kind, value)).toBe(valid);
  });

  it('keeps only the keys the tool accepts', () => {
    expect(sanitizeToolStyle('text', { fontSize: 5, fill: '#000000', stroke: '#000000' })).toEqual({ fill: '#000000' });
    expect(sanitizeToolStyle('text', { fontSize: 6 })).toEqual({ fontSize: 6 });
    expect(sanitizeToolStyle('draw', { fill: '#000000' })).toBeNull();
    expect(sanitizeToolStyle('eraser', { radius: 30, mode: 'object' })).toEqual({ radius: 30, mode: 'object' });
    expect(sanitizeToolStyle('note', [])).toBeNull();
  });
});

describe('merging a chosen style', () => {
  it.each([
    ['the stored values', { stroke: 'auto', strokeWidth: 2 }, false],
    ['only unknown or invalid keys', { fill: '#000000', route: 'zigzag' }, false],
    ['a new value', { route: 'curve', strokeWidth: 2 }, true]
  ])('with %s says %s', (_, patch, changed) => {
    const defaults = builtInToolDefaults();
    expect(mergeToolDefaults(defaults, 'connector', patch)).toBe(changed);
    expect(defaults.connector.route).toBe(changed ? 'curve' : 'elbow');
  });
});

describe('tool of an element', () => {
  it.each([
    [{ type: 'shape' }, 'shape'],
    [{ type: 'note' }, 'note'],
    [{ type: 'draw', highlighter: true }, 'highlighter'],
    [{ type: 'draw', highlighter: 'yes' }, 'draw'],
    [{ type: 'draw' }, 'draw'],
    [{ type: 'text' }, 'text'],
    [{ type: 'frame' }, 'frame'],
    [{ type: 'connector' }, 'connector'],
    [{ type: 'image' }, null],
    [{ type: 'table' }, null],
    [{ type: 'card' }, null],
    [{}, null]
  ])('%j follows %s', (element, tool) => {
    expect(toolKindOfElement(element)).toBe(tool);
  });

  it.each([
    [[{ type: 'note' }, { type: 'note' }], 'note'],
    [[{ type: 'draw' }, { type: 'draw', highlighter: true }], null],
    [[{ type: 'note' }, { type: 'video' }], null],
    [[], null]
  ])('%j share %s', (elements, tool) => {
    expect(commonToolKind(elements)).toBe(tool);
  });
});

describe('optional styling of a new element', () => {
  it.each([
    [{ fill: '#fff', fontSize: 20, textColor: '#123456' }, { fontSize: 20, textColor: '#123456' }],
    [{ fontFamily: 'Georgia', textAlign: 'right', fontWeight: 'bold', fontStyle: 'italic' }, { fontFamily: 'Georgia', textAlign: 'right', fontWeight: 'bold', fontStyle: 'italic' }],
    [{ fill: '#fff' }, {}]
  ])('text style of %j', (style, picked) => {
    expect(pickTextStyle(style)).toEqual(picked);
  });

  it.each([
    [{ sketch: true, fillStyle: 'hachure' }, { sketch: true, fillStyle: 'hachure' }],
    [{ sketch: false, fillStyle: 'solid' }, {}],
    [{ fillStyle: 'cross' }, { fillStyle: 'cross' }]
  ])('sketch style of %j', (style, picked) => {
    expect(pickSketchStyle(style)).toEqual(picked);
  });

  it('drops link fields only when the patch holds one', () => {
    const plain = { fill: '#fff' };
    expect(withoutLinkFields(plain)).toBe(plain);
    expect(withoutLinkFields({ fill: '#fff', linkUrl: 'https://a.b', linkObjectId: null })).toEqual({ fill: '#fff' });
  });
});
