// Imports point inward: screens → views, editor, whiteboard → content,
// stores, ui → api. A folder may use its own layer and the layers below it,
// never one above; `ui/` never reaches a store, and `api/` uses nothing of
// the page but itself. The check reads the import lines of every file under
// src/lib, so a new folder must be given its layer here before it holds code.
// Within a layer, modules import each other one way too: no circle, where
// which module initialises first would decide what works.

import { existsSync, readdirSync, readFileSync } from 'node:fs';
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

/** The specifiers a module needs when it runs: type-only imports and re-exports are left out, the compiler drops them. */
export function runtimeSpecifiers(text: string): string[] {
  const specifiers: string[] = [];
  const patterns = [/\b(import|export)\s+(type\s+)?[^'";]*?\bfrom\s*['"]([^'"]+)['"]/g, /\bimport\s*(\()?\s*['"]([^'"]+)['"]/g];
  for (const match of text.matchAll(patterns[0])) if (!match[2]) specifiers.push(match[3]);
  for (const match of text.matchAll(patterns[1])) specifiers.push(match[2]);
  return specifiers;
}

/**
 * The import circles of a module graph, each as its modules sorted, the
 * circles in the order of their first module. A module importing itself (a
 * component that nests itself) is no circle.
 */
export function importCircles(graph: ReadonlyMap<string, readonly string[]>): string[][] {
  // Tarjan's strongly connected components, iterative: the graph has a few thousand modules.
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const circles: string[][] = [];
  let next = 0;
  for (const root of graph.keys()) {
    if (index.has(root)) continue;
    const work: { node: string; edge: number }[] = [{ node: root, edge: 0 }];
    index.set(root, next);
    low.set(root, next++);
    stack.push(root);
    onStack.add(root);
    while (work.length > 0) {
      const frame = work[work.length - 1];
      const edges = graph.get(frame.node) ?? [];
      if (frame.edge < edges.length) {
        const to = edges[frame.edge++];
        if (!graph.has(to)) continue;
        if (!index.has(to)) {
          index.set(to, next);
          low.set(to, next++);
          stack.push(to);
          onStack.add(to);
          work.push({ node: to, edge: 0 });
        } else if (onStack.has(to)) {
          low.set(frame.node, Math.min(low.get(frame.node)!, index.get(to)!));
        }
        continue;
      }
      work.pop();
      if (work.length > 0) {
        const parent = work[work.length - 1].node;
        low.set(parent, Math.min(low.get(parent)!, low.get(frame.node)!));
      }
      if (low.get(frame.node) !== index.get(frame.node)) continue;
      const component: string[] = [];
      let member: string;
      do {
        member = stack.pop()!;
        onStack.delete(member);
        component.push(member);
      } while (member !== frame.node);
      if (component.length > 1) circles.push(component.sort());
    }
  }
  return circles.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
}

/** The module file a specifier names from `file`, or null outside src/lib or when no file answers it. */
function targetModule(file: string, specifier: string): string | null {
  let path: string;
  if (specifier === '$lib' || specifier.startsWith('$lib/')) path = join(libDir, specifier.slice(4));
  else if (specifier.startsWith('.')) path = resolve(dirname(file), specifier);
  else return null;
  for (const candidate of [path, `${path}.ts`, `${path}.js`, join(path, 'index.ts')]) {
    if (/\.(ts|js|svelte)$/.test(candidate) && existsSync(candidate)) return candidate;
  }
  return null;
}

describe('import circles', () => {
  it('reads the imports a module runs, not the type-only ones', () => {
    const text = `import type { A } from './a';\nimport { b, type B } from './b';\nexport type { C } from './c';\nexport { d } from './d';\nimport './e.css';\nconst f = () => import('./f');`;
    expect(runtimeSpecifiers(text).sort()).toEqual(['./b', './d', './e.css', './f']);
  });

  it.each([
    ['a line', { a: ['b'], b: ['c'], c: [] }, []],
    ['a module that nests itself', { a: ['a'], b: ['a'] }, []],
    ['two modules', { a: ['b'], b: ['a'] }, [['a', 'b']]],
    ['a longer circle and a separate pair', { d: ['a'], a: ['b'], b: ['c'], c: ['a', 'x'], x: ['y'], y: ['x'] }, [['a', 'b', 'c'], ['x', 'y']]],
    ['an import outside the graph', { a: ['outside'] }, []]
  ] as const)('%s', (_name, edges, circles) => {
    expect(importCircles(new Map(Object.entries(edges)))).toEqual(circles);
  });

  it('no module under src/lib is part of a circle', () => {
    const graph = new Map<string, string[]>();
    for (const file of sourceFiles(libDir)) {
      if (/\.test\.ts$/.test(file)) continue;
      const targets = runtimeSpecifiers(readFileSync(file, 'utf8'))
        .map((specifier) => targetModule(file, specifier))
        .filter((target): target is string => target !== null)
        .map((target) => relative(libDir, target).split(sep).join('/'));
      graph.set(relative(libDir, file).split(sep).join('/'), targets);
    }
    expect(importCircles(graph)).toEqual([]);
  });

  // Inside one folder of screens/ or whiteboard/, even a type-only import
  // counts: two modules that name each other are one module cut in two.
  it('no folder of screens/ or whiteboard/ holds an import circle, type-only imports included', () => {
    const graph = new Map<string, string[]>();
    for (const file of sourceFiles(libDir)) {
      const inside = relative(libDir, file).split(sep).join('/');
      if (/\.test\.ts$/.test(file) || !/^(screens|whiteboard)\//.test(inside)) continue;
      const targets = importSpecifiers(readFileSync(file, 'utf8'))
        .map((specifier) => targetModule(file, specifier))
        .filter((target): target is string => target !== null && dirname(target) === dirname(file))
        .map((target) => relative(libDir, target).split(sep).join('/'));
      graph.set(inside, targets);
    }
    expect(importCircles(graph)).toEqual([]);
  });
});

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
