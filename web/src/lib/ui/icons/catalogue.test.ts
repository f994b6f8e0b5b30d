import { describe, expect, it } from 'vitest';
import { LIBRARY_ICON_CATEGORIES, LIBRARY_ICONS } from './catalogue';
import { searchLibraryIcons } from './search';
import { foldAccents, iconKeywords } from './search';
import { libraryIcons } from '../../../../scripts/generate-icon-catalogue.mjs';

const GEOMETRY: Record<string, readonly string[]> = {
  path: ['d'],
  circle: ['cx', 'cy', 'r'],
  rect: ['x', 'y', 'width', 'height', 'rx', 'ry'],
  ellipse: ['cx', 'cy', 'rx', 'ry']
};
const RULES = ['fill-rule', 'clip-rule'];

/** The body's elements with their attributes, or null when it is anything but a run of empty elements. */
function elementsOf(body: string): { tag: string; attributes: Map<string, string> }[] | null {
  const element = /<([a-z]+)((?:\s+[a-z-]+="[^"<>]*")*)\s*\/>/gy;
  const elements: { tag: string; attributes: Map<string, string> }[] = [];
  let end = 0;
  for (let match = element.exec(body); match; match = element.exec(body)) {
    const attributes = new Map<string, string>();
    for (const [, key, value] of match[2].matchAll(/([a-z-]+)="([^"]*)"/g)) attributes.set(key, value);
    elements.push({ tag: match[1], attributes });
    end = element.lastIndex;
  }
  return end === body.length && elements.length > 0 ? elements : null;
}

/** Why a body is refused, or null when it only holds filled geometry. */
function bodyFault(body: string): string | null {
  const elements = elementsOf(body);
  if (!elements) return 'not a run of empty elements';
  for (const { tag, attributes } of elements) {
    const geometry = GEOMETRY[tag];
    if (!geometry) return `element ${tag}`;
    for (const [key, value] of attributes) {
      if (RULES.includes(key)) {
        if (value !== 'evenodd' && value !== 'nonzero') return `${key}=${value}`;
      } else if (!geometry.includes(key)) return `attribute ${key}`;
    }
    if (tag === 'path' && !attributes.get('d')) return 'path without d';
  }
  return null;
}

describe('icon catalogue', () => {
  it('is what its generator makes of the icon set, edited by no hand', () => {
    const generated = libraryIcons();
    expect(LIBRARY_ICON_CATEGORIES).toEqual(generated.categories);
    expect(LIBRARY_ICONS).toEqual(generated.icons);
  });

  it('has the 23 categories in display order, each holding icons', () => {
    expect(LIBRARY_ICON_CATEGORIES).toEqual([
      'Interface', 'Favoris & réactions', 'Flèches', 'Texte & listes', 'Fichiers & notes', 'École & bureau',
      'Communication', 'Personnes', 'Temps', 'Commerce & finance', 'Développement', 'Appareils', 'Médias',
      'Outils & réglages', 'Sécurité', 'Maison & bâtiments', 'Voyage & transports', 'Nature & météo', 'Espace',
      'Nourriture', 'Santé', 'Sports & loisirs', 'Autres'
    ]);
    const used = new Set(LIBRARY_ICONS.map((icon) => icon.category));
    expect([...used].filter((category) => !LIBRARY_ICON_CATEGORIES.includes(category))).toEqual([]);
    expect(LIBRARY_ICON_CATEGORIES.filter((category) => !used.has(category))).toEqual([]);
  });

  it('names are unique, sorted and of a-z, 0-9 and "-" only; the page’s three names exist', () => {
    const names = LIBRARY_ICONS.map((icon) => icon.name);
    expect(names.filter((name) => !/^[a-z0-9-]+$/.test(name))).toEqual([]);
    expect(names.filter((name, i) => i > 0 && names[i - 1] >= name)).toEqual([]);
    for (const name of ['info-circle', 'file-content', 'tasks']) expect(names).toContain(name);
    expect(names.length).toBeGreaterThan(900);
  });

  it('every French search word finds icons, but "imprimer": the set draws no printer', () => {
    const unmatched = [...iconKeywords.keys()].filter((word) => searchLibraryIcons(word, LIBRARY_ICONS).length === 0);
    expect(unmatched).toEqual(['imprimer']);
    expect(searchLibraryIcons('Équipe', LIBRARY_ICONS).map((icon) => icon.name)).toContain('user');
  });

  it('every French search word is a folded word, and it and each of its fragments pick some icons, not all', () => {
    const faults: string[] = [];
    for (const [word, fragments] of iconKeywords) {
      if (word === '' || foldAccents(word) !== word) faults.push(`word ${JSON.stringify(word)}`);
      for (const text of [word, ...fragments]) {
        if (searchLibraryIcons(text, LIBRARY_ICONS).length === LIBRARY_ICONS.length) faults.push(`${word}: ${JSON.stringify(text)}`);
      }
    }
    expect(faults).toEqual([]);
  });

  it('tags are lower-case texts', () => {
    const faults = LIBRARY_ICONS.filter((icon) => icon.tags.some((tag) => tag !== tag.toLowerCase() || tag.trim() === ''));
    expect(faults.map((icon) => icon.name)).toEqual([]);
  });

  it('every body holds only filled geometry', () => {
    const faults = LIBRARY_ICONS.map((icon) => [icon.name, bodyFault(icon.body)]).filter(([, fault]) => fault !== null);
    expect(faults).toEqual([]);
  });

  it.each([
    ['<path d="M4 12l5 5L20 6" fill="none" stroke="currentColor" stroke-width="2"/>', 'attribute fill'],
    ['<circle cx="12" cy="12" r="10" stroke="currentColor"/>', 'attribute stroke'],
    ['<g><path d="M0 0h1"/></g>', 'not a run of empty elements'],
    ['<svg width="24" height="24"/>', 'element svg'],
    ['<image href="x.png" width="24" height="24"/>', 'element image'],
    ['<path d="M0 0h1" style="fill:url(#a)"/>', 'attribute style'],
    ['<path d="M0 0h1" fill-rule="url(#a)"/>', 'fill-rule=url(#a)'],
    ['', 'not a run of empty elements'],
    ['<path d="M0 0h1" fill-rule="evenodd" clip-rule="evenodd"/><rect x="1" y="1" width="2" height="2" rx="1"/>', null]
  ])('the body check judges %j: %s', (body, fault) => {
    expect(bodyFault(body)).toBe(fault);
  });
});
