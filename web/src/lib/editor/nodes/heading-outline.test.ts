import { describe, expect, it } from 'vitest';
import { richTextSchema } from '../schema/rich-text';
import { headingOutline } from './heading-outline';

describe('headingOutline', () => {
  it('lists every heading in document order, containers included, with its position', () => {
    const schema = richTextSchema();
    const heading = (level: number, text: string) => schema.node('heading', { level }, text ? [schema.text(text)] : []);
    const doc = schema.node('doc', null, [
      heading(1, 'Intro'),
      schema.node('paragraph', null, [schema.text('corps')]),
      schema.node('blockquote', null, [heading(3, 'Cité')]),
      heading(2, '')
    ]);
    const entries = headingOutline(doc);
    expect(entries.map((entry) => [entry.level, entry.text, entry.numberPrefix])).toEqual([
      [1, 'Intro', null],
      [3, 'Cité', null],
      [2, '', null]
    ]);
    for (const entry of entries) expect(doc.nodeAt(entry.pos)?.type.name).toBe('heading');
  });
});
