import { describe, expect, it } from 'vitest';
import type { CardInfo } from './appearance';
import { cardLayout, loadingCardInfo } from './card-layout';

const measure = (text: string, size: number) => text.length * size * 0.5;
const known: CardInfo = { status: 'ok', kind: 'object', title: 'Plan de la salle de réunion du lundi', typeName: 'Document', icon: { kind: 'emoji', emoji: '📄' } };

describe('cardLayout', () => {
  it('draws a card without size 240 × 72', () => {
    expect(cardLayout({ width: NaN }, known, measure)).toMatchObject({ width: 240, height: 72, textX: 46, textWidth: 182, iconY: 24 });
  });

  it('shows two title lines and the type line on a 240 × 72 card, the block from 9.45', () => {
    const layout = cardLayout({}, known, measure);
    expect(layout.titleLines).toHaveLength(2);
    expect(layout.typeLine).toBe('Document');
    expect(layout.top).toBeCloseTo(9.45);
    expect(layout.typeY).toBeCloseTo(9.45 + 37.5);
  });

  it('shows one title line and no type line on a card 40 high', () => {
    const layout = cardLayout({ height: 40 }, known, measure);
    expect(layout.titleLines).toHaveLength(1);
    expect(layout.titleLines[0].endsWith('…')).toBe(true);
    expect(measure(layout.titleLines[0], 15)).toBeLessThanOrEqual(layout.textWidth);
    expect(layout.typeLine).toBeNull();
  });

  it.each([
    [{ ...known, status: 'missing' }, ['Objet introuvable'], true, false],
    [{ ...known, status: 'loading' }, ['…'], false, true],
    [null, ['…'], false, true],
    [known, ['Plan de la salle de', 'réunion du lundi'], false, false]
  ])('lays out the state of %j', (info, lines, missing, loading) => {
    const layout = cardLayout({}, info as CardInfo | null, measure);
    expect(layout.titleLines).toEqual(lines);
    expect(layout).toMatchObject({ missing, loading });
    if (missing || loading) expect(layout.typeLine).toBeNull();
  });

  it('gives the loading information', () => {
    expect(loadingCardInfo()).toEqual({ status: 'loading', kind: 'object', title: '…', icon: { kind: 'default', glyph: 'object' } });
  });
});
