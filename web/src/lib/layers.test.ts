// Imports point inward: screens → views, editor, whiteboard → content,
// stores, ui → api. A folder may use its own layer and the layers below it,
// never one above; `ui/` never reaches a store, and `api/` uses nothing of
// the page but itself. The check reads the import lines of every file under
// src/lib, so a new folder must be given its layer here before it holds code.

import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const layerOf: Record<string, number> = {
  api: 0,
  content: 1,
  stores: 1,
  ui: 1,
  editor: 2,
  whiteboard: 2,
  views: 2,
  screens: 3,
  start: 3,
  styles: 0
};

/** Folder pairs refused even though the layers would allow them. */
const refused: ReadonlySet<string> = new Set(['ui>stores']);

/** Why `from` may not import `to` (two top folders of src/lib), or null when it may. */
export function importRefusal(from: string, to: string): string | null {
  if (!(from in layerOf)) return `dossier sans couche : ${from}`;
  if (!(to in layerOf)) return `dossier sans couche : ${to}`;
  if (from === to) return null;
  if (from === 'api') return 'api/ n’importe rien de la page';
  if (refused.has(`${from}>${to}`)) return `${from}/ n’importe pas ${to}/`;
  if (layerOf[to] > layerOf[from]) return `${from}/ est sous ${to}/`;
  return null;
}

const libDir = dirname(fileURLToPath(import.meta.url));

function sourceFiles(dir: string): string[] {
  const found: string[] = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) found.push(...sourceFiles(path));
    else if (/\.(ts|js|svelte)$/.test(entry.name)) found.push(path);
  }
  return found;
}

/** Every module specifier a file names: static imports, re-exports, bare and dynamic imports. */
export function importSpecifiers(text: string): string[] {
  const specifiers: string[] = [];
  const patterns = [/\bfrom\s*['"]([^'"]+)['"]/g, /\bimport\s*['"]([^'"]+)['"]/g, /\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/g];
  for (const pattern of patterns) for (const match of text.matchAll(pattern)) specifiers.push(match[1]);
  return specifiers;
}

/** The top folder of src/lib that a specifier reaches from `file`, or null outside src/lib. */
function targetFolder(file: string, specifier: string): string | null {
  let path: string;
  if (specifier === '$lib' || specifier.startsWith('$lib/')) path = join(libDir, specifier.slice(4));
  else if (specifier.startsWith('.')) path = resolve(dirname(file), specifier);
  else return null;
  const inside = relative(libDir, path);
  if (inside.startsWith('..') || inside === '') return null;
  const parts = inside.split(sep);
  return parts.length > 1 ? parts[0] : null;
}

describe('import directions', () => {
  it.each([
    ['stores', 'api', null],
    ['stores', 'ui', null],
    ['content', 'stores', null],
    ['screens', 'api', null],
    ['editor', 'content', null],
    ['ui', 'stores', 'ui/ n’importe pas stores/'],
    ['ui', 'api', null],
    ['api', 'ui', 'api/ n’importe rien de la page'],
    ['stores', 'screens', 'stores/ est sous screens/'],
    ['content', 'editor', 'content/ est sous editor/'],
    ['misc', 'api', 'dossier sans couche : misc']
  ] as const)('%s → %s', (from, to, refusal) => expect(importRefusal(from, to)).toBe(refusal));

  it('reads every kind of import line', () => {
    const text = `import a from '../api/a';\nimport type { B } from "$lib/stores/b";\nexport { c } from './c';\nimport '../app.css';\nconst d = await import('../ui/d');`;
    expect(importSpecifiers(text).sort()).toEqual(['$lib/stores/b', '../api/a', '../app.css', '../ui/d', './c'].sort());
  });

  it('holds for every file under src/lib', () => {
    const violations: string[] = [];
    for (const file of sourceFiles(libDir)) {
      const inside = relative(libDir, file).split(sep);
      if (inside.length < 2) continue;
      const from = inside[0];
      for (const specifier of importSpecifiers(readFileSync(file, 'utf8'))) {
        const to = targetFolder(file, specifier);
        if (to === null) continue;
        const refusal = importRefusal(from, to);
        if (refusal) violations.push(`${relative(libDir, file)} : ${specifier} (${refusal})`);
      }
    }
    expect(violations).toEqual([]);
  });
});
