import { describe, expect, it, vi } from 'vitest';
import { emojiTable, flatEmoji, searchEmoji } from './emoji';
import { CELL, flatCells, gridLayout, HEADER, scrollToCell, visibleRows, walkGrid, type GridSection } from './grid';
import { recentIcons, rememberIcon, RECENT_ICONS_KEY } from './recent';
import { emojiSections, librarySections, recentLabel } from './sections';
import { reducedSize } from './upload';

function memoryStorage(initial: Record<string, string> = {}): Storage {
  const data = new Map(Object.entries(initial));
  return {
    get length() {
      return data.size;
    },
    clear: () => data.clear(),
    getItem: (k) => data.get(k) ?? null,
    key: (i) => [...data.keys()][i] ?? null,
    removeItem: (k) => void data.delete(k),
    setItem: (k, v) => void data.set(k, v)
  };
}

describe('emoji table', () => {
  it('holds the nine categories in order, with their first rows', () => {
    expect(emojiTable.map(([title, rows]) => [title, rows[0][0], rows[0][1].join(', ')])).toEqual([
      ['Smileys & émotions', '😀', 'sourire, content, heureux'],
      ['Gestes & personnes', '👋', 'bonjour, salut, main, bye'],
      ['Animaux & nature', '🐶', 'chien'],
      ['Nourriture & boissons', '🍏', 'pomme verte'],
      ['Activités & sports', '⚽', 'football, foot'],
      ['Voyage & lieux', '🚗', 'voiture'],
      ['Objets', '⌚', 'montre'],
      ['Symboles', 'ℹ️', 'information, info'],
      ['Drapeaux', '🏳️', 'drapeau blanc']
    ]);
  });

  it('holds 1,011 emoji in the nine categories', () => {
    expect(emojiTable.map(([, rows]) => rows.length)).toEqual([104, 104, 143, 112, 73, 100, 161, 172, 42]);
    expect(flatEmoji).toHaveLength(1011);
  });

  it.each([
    ['🤣', 'mdr, rire, pleurer de rire'],
    ['😂', 'rire, larme, mdr'],
    ['📱', 'telephone, mobile, smartphone'],
    ['⚠️', 'attention, avertissement, danger'],
    ['🇺🇳', 'drapeau nations unies, onu'],
    ['🇪🇺', 'drapeau union europeenne']
  ])('%s reads %s', (emoji, keywords) => {
    expect(flatEmoji.find((row) => row.emoji === emoji)?.keywords.join(', ')).toBe(keywords);
  });

  it('no emoji twice; 1 to 7 keywords, lower case and unaccented', () => {
    expect(new Set(flatEmoji.map((r) => r.emoji)).size).toBe(flatEmoji.length);
    for (const row of flatEmoji) {
      expect(row.keywords.length).toBeGreaterThanOrEqual(1);
      expect(row.keywords.length).toBeLessThanOrEqual(7);
      for (const word of row.keywords) expect(word).toBe(word.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase());
    }
  });

  it('searching coeur finds only emoji with a keyword holding it, in their categories, without the recent section', () => {
    const found = searchEmoji('Cœur'.replace('œ', 'oe'));
    expect(found.length).toBeGreaterThan(0);
    for (const row of found) expect(row.keywords.some((k) => k.includes('coeur'))).toBe(true);
    const sections = emojiSections('coeur', ['😀']);
    expect(sections[0].title).toBe('Smileys & émotions');
    expect(sections.flatMap((s) => s.items.map((i) => i.value)).sort()).toEqual(found.map((r) => r.emoji).sort());
    expect(emojiSections('', ['😀'])[0]).toEqual({ title: 'Récentes', items: [{ value: '😀', label: '😀' }] });
  });
});

describe('recent icons', () => {
  it('moves a chosen icon to the front and keeps sixteen', () => {
    const store = memoryStorage();
    for (let i = 1; i <= 16; i++) rememberIcon(`reicon:i${i}`, store);
    rememberIcon('reicon:i14', store);
    expect(recentIcons(store).slice(0, 3)).toEqual(['reicon:i14', 'reicon:i16', 'reicon:i15']);
    // Once each: the icon leaves its old place.
    expect(recentIcons(store).filter((entry) => entry === 'reicon:i14')).toHaveLength(1);
    expect(recentIcons(store)).toContain('reicon:i1');
    rememberIcon('reicon:i17', store);
    const list = recentIcons(store);
    expect(list).toHaveLength(16);
    expect(list).not.toContain('reicon:i1');
    expect(list[0]).toBe('reicon:i17');
  });

  it('drops stored references that are not icons, and resets unreadable JSON', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(recentIcons(memoryStorage({ [RECENT_ICONS_KEY]: '["lucide:home", 7, "⭐", "asset:a1", "reicon:"]' }))).toEqual(['⭐', 'asset:a1']);
    expect(warn).not.toHaveBeenCalled();
    const broken = memoryStorage({ [RECENT_ICONS_KEY]: '{oops' });
    expect(recentIcons(broken)).toEqual([]);
    expect(warn).toHaveBeenCalledWith('iconPicker: unreadable recent icons, resetting');
    rememberIcon('⭐', broken);
    expect(broken.getItem(RECENT_ICONS_KEY)).toBe('["⭐"]');
    warn.mockRestore();
  });

  it('a storage that refuses writes only logs', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = memoryStorage();
    store.setItem = () => {
      throw new Error('full');
    };
    expect(() => rememberIcon('⭐', store)).not.toThrow();
    expect(warn).toHaveBeenCalledWith('iconPicker: could not save recent icons');
    warn.mockRestore();
  });

  it.each([
    ['reicon:arrow-right', 'arrow right'],
    ['asset:a1', 'Image personnalisée'],
    ['⭐', '⭐']
  ])('labels %s as %s', (ref, label) => {
    expect(recentLabel(ref)).toBe(label);
  });
});

describe('library sections', () => {
  it('groups the results by catalogue category, with "reicon:" values', () => {
    const icons = [
      { name: 'star', body: '', tags: ['favorite'], category: 'B' },
      { name: 'home-alt', body: '', tags: ['house'], category: 'A' }
    ];
    expect(librarySections('etoile', [], icons, ['A', 'B'])).toEqual([
      { title: 'A', items: [] },
      { title: 'B', items: [{ value: 'reicon:star', label: 'star' }] }
    ]);
  });
});

const section = (title: string, n: number): GridSection => ({ title, items: Array.from({ length: n }, (_, i) => ({ value: `${title}${i}`, label: `${title}${i}` })) });

describe('icon grid', () => {
  it('lays sections out as a header and rows of nine; an empty section adds nothing', () => {
    const layout = gridLayout([section('a', 10), section('b', 0), section('c', 9)]);
    expect(layout.rows.map((r) => [r.kind, r.top])).toEqual([
      ['header', 0],
      ['cells', 28],
      ['cells', 72],
      ['header', 116],
      ['cells', 144]
    ]);
    expect(layout.sectionTops).toEqual([0, 116, 116]);
    expect(layout.total).toBe(188);
  });

  it('draws the visible rows plus four each side, with spacers keeping the height', () => {
    const layout = gridLayout([section('x', 9 * 300)]);
    const shown = visibleRows(layout, 44 * 100, 280);
    expect(shown.from).toBe(96);
    // Row 100 (index 0 is the header) is at the top, row 106 at the bottom.
    expect(shown.to).toBe(106 + 4 + 1);
    expect(shown.above).toBe(layout.rows[96].top);
    expect(shown.above + (shown.to - shown.from) * CELL + shown.below).toBe(layout.total);
    expect(visibleRows(layout, -50, 280).from).toBe(0);
  });

  it.each([
    ['ArrowUp from nothing highlights the first', -1, 'ArrowUp', 0],
    ['ArrowRight', 3, 'ArrowRight', 4],
    ['ArrowLeft stops at the first', 0, 'ArrowLeft', 0],
    ['ArrowDown moves nine on, across sections', 7, 'ArrowDown', 16],
    ['ArrowDown near the end lands on the last', 15, 'ArrowDown', 18],
    ['ArrowUp moves nine back', 16, 'ArrowUp', 7],
    ['other keys are not handled', 3, 'a', undefined]
  ])('%s', (_label, from, key, to) => {
    expect(walkGrid(from, key, 19)).toBe(to);
  });

  it('no items, no key handled', () => {
    expect(walkGrid(-1, 'ArrowDown', 0)).toBeUndefined();
  });

  it('brings a highlighted cell into view', () => {
    const sections = [section('a', 10), section('b', 90)];
    const layout = gridLayout(sections);
    const cells = flatCells(sections);
    // First row of "b": y = 116 + 28.
    expect(scrollToCell(layout, cells[10], 400, 280)).toBe(116 + HEADER - HEADER);
    expect(scrollToCell(layout, cells[99], 0, 280)).toBe(116 + 28 + 9 * 44 + 44 - 280);
    expect(scrollToCell(layout, cells[0], 0, 280)).toBe(0);
  });
});

it.each([
  [1024, 512, { width: 256, height: 128 }],
  [100, 100, null],
  [256, 100, null],
  [3000, 2, { width: 256, height: 1 }]
])('a %i × %i bitmap is reduced to %j', (w, h, size) => {
  expect(reducedSize(w, h)).toEqual(size);
});
