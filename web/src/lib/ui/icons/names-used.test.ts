// Every icon the screens name must exist: a name with no drawing is an empty
// button, found only by its tooltip. The check reads the page's sources for
// the forms a name takes: an interface drawing (`<UiIcon name="…">`, a
// section action `icon: { name: '…' }`, an `icon: '…'` field of a menu or
// tab list) and a library reference (`'reicon:…'`).

import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { LIBRARY_ICONS } from './catalogue';
import { uiIconNames } from './svg';

const lib = fileURLToPath(new URL('../..', import.meta.url));

function sources(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.(ts|svelte)$/.test(entry.name) && !/\.test\.ts$/.test(entry.name) ? [path] : [];
  });
}

const KEBAB = '[a-z][a-z0-9-]*';
const quoted = (text: string): string[] => [...text.matchAll(new RegExp(`['"](${KEBAB})['"]`, 'g'))].map((m) => m[1]);

/** Interface drawing names a source asks for, and library icon names. */
function iconNamesIn(text: string): { ui: string[]; library: string[] } {
  const ui: string[] = [];
  for (const m of text.matchAll(new RegExp(`<UiIcon\\s+name="(${KEBAB})"`, 'g'))) ui.push(m[1]);
  for (const m of text.matchAll(/<UiIcon\s+name=\{([^}]*)\}/g)) ui.push(...quoted(m[1]));
  for (const m of text.matchAll(new RegExp(`icon:\\s*\\{\\s*name:\\s*'(${KEBAB})'`, 'g'))) ui.push(m[1]);
  for (const m of text.matchAll(new RegExp(`\\bicon:\\s*'(${KEBAB})'`, 'g'))) ui.push(m[1]);
  const library = [...text.matchAll(new RegExp(`['"]reicon:(${KEBAB})['"]`, 'g'))].map((m) => m[1]);
  return { ui, library };
}

describe('icon names the screens ask for', () => {
  it.each([
    ['<UiIcon name="bin" size={14} />', ['bin'], []],
    ["<UiIcon name={favorite ? 'star-filled' : 'star'} size={24} />", ['star-filled', 'star'], []],
    ["{ icon: { name: 'file-plus' }, title: 'Nouvelle page' }", ['file-plus'], []],
    ["{ kind: 'bugs', label: 'Bugs', icon: 'warning' }", ['warning'], []],
    ["{ id: 'vote', label: 'Voter', icon: '👍' }", [], []],
    ["?? 'reicon:file-content'", [], ['file-content']]
  ])('%s', (text, ui, library) => {
    expect(iconNamesIn(text)).toEqual({ ui, library });
  });

  const files = sources(lib);
  const asked = files.map((path) => ({ path: path.slice(lib.length), ...iconNamesIn(readFileSync(path, 'utf8')) }));

  it('every interface drawing name resolves to a drawing', () => {
    const known = new Set(uiIconNames);
    const missing = asked.flatMap(({ path, ui }) => ui.filter((name) => !known.has(name)).map((name) => `${path}: ${name}`));
    expect(missing).toEqual([]);
    // The reading itself still finds the names: the Organiser's two buttons among them.
    const found = new Set(asked.flatMap(({ ui }) => ui));
    for (const name of ['file-plus', 'whiteboard-plus', 'research', 'collapse']) expect(found).toContain(name);
  });

  it('every library reference resolves to a catalogue drawing', () => {
    const known = new Set(LIBRARY_ICONS.map((icon) => icon.name));
    const missing = asked.flatMap(({ path, library }) => library.filter((name) => !known.has(name)).map((name) => `${path}: ${name}`));
    expect(missing).toEqual([]);
    expect(new Set(asked.flatMap(({ library }) => library))).toContain('file-content');
  });
});
