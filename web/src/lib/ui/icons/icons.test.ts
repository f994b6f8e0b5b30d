import { describe, expect, it } from 'vitest';
import { allLibraryIcons, libraryIcon, libraryIconCategories, libraryIconsLoaded, loadLibraryIcons, type LibraryIconRecord } from './library.svelte';
import { foldAccents, iconKeywords, searchLibraryIcons } from './search';
import { svgNaturalSize, uiIconNames, uiIconSvg } from './svg';

describe('interface drawings', () => {
  it('holds the 33 drawings, an unknown name gives nothing', () => {
    expect(uiIconNames).toHaveLength(33);
    expect(uiIconSvg('no-such-icon')).toBe('');
    expect(uiIconSvg('toString')).toBe('');
  });

  it.each([
    ['link', { width: 30, height: 30 }],
    ['object', { width: 30, height: 30 }],
    ['collapse', { width: 10, height: 6 }],
    ['info', { width: 24, height: 24 }]
  ])('%s has its natural size', (name, size) => {
    expect(svgNaturalSize(uiIconSvg(name))).toEqual(size);
  });

  it('reads decimals and falls back to 24', () => {
    expect(svgNaturalSize('<svg width="12.5" height=".5">')).toEqual({ width: 12.5, height: 0.5 });
    expect(svgNaturalSize('<svg viewBox="0 0 10 10">')).toEqual({ width: 24, height: 24 });
  });

  it('the eight clipped drawings declare ids and reference them', () => {
    const clipped = uiIconNames.filter((name) => / id="/.test(uiIconSvg(name)));
    expect(clipped.sort()).toEqual(['collapse', 'file-plus', 'info', 'lateral-panel-button', 'sidebar-button', 'star', 'star-filled', 'whiteboard-plus']);
  });
});

describe('accent folding and French words', () => {
  it('folds accents and case', () => {
    expect(foldAccents('Étoile Été ÇA')).toBe('etoile ete ca');
    expect(foldAccents('Cœur ŒUVRE Æ æ')).toBe('coeur oeuvre ae ae');
  });

  it('maps the 103 words to English fragments', () => {
    expect(iconKeywords.size).toBe(103);
    expect(iconKeywords.get('maison')).toEqual(['home', 'house']);
    expect(iconKeywords.get('sante')).toEqual(['heart-pulse', 'activity']);
  });
});

describe('library catalogue', () => {
  const catalogue: LibraryIconRecord[] = [
    { name: 'home', body: '', tags: ['house'], category: 'A' },
    { name: 'maison-bleue', body: '', tags: [], category: 'A' },
    { name: 'warehouse', body: '', tags: ['storage'], category: 'A' },
    { name: 'mais-field', body: '', tags: [], category: 'A' },
    { name: 'star', body: '', tags: ['favorite'], category: 'B' }
  ];

  it.each([
    ['Maison', ['home', 'maison-bleue', 'warehouse']],
    ['  MAÎSON ', ['home', 'maison-bleue', 'warehouse']],
    ['mais', ['maison-bleue', 'mais-field']],
    ['Étoile', ['star']],
    ['', ['home', 'maison-bleue', 'warehouse', 'mais-field', 'star']]
  ])('searching %j', (text, names) => {
    expect(searchLibraryIcons(text, catalogue).map((i) => i.name)).toEqual(names);
  });

  it('loads once, by its own import, with the names the page uses', async () => {
    expect(libraryIconsLoaded()).toBe(false);
    const first = loadLibraryIcons();
    expect(loadLibraryIcons()).toBe(first);
    await first;
    expect(libraryIconsLoaded()).toBe(true);
    expect(libraryIconCategories()).toHaveLength(23);
    for (const name of ['info-circle', 'tasks', 'file-content', 'database']) expect(libraryIcon(name)?.name).toBe(name);
    const names = allLibraryIcons().map((i) => i.name);
    expect(new Set(names).size).toBe(names.length);
    for (const icon of allLibraryIcons()) expect(libraryIconCategories()).toContain(icon.category);
  });
});
