// Text laid on an accent or danger fill takes --text-on-accent, which each
// theme sets for its own fills: a hard-coded white reads on the light
// theme's dark fills and vanishes on the dark theme's light ones.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

const root = new URL('../..', import.meta.url).pathname;

function styleFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return styleFiles(path);
    return /\.(svelte|css)$/.test(entry.name) ? [path] : [];
  });
}

/** The style text of a file: a component's style blocks, or a whole sheet. */
function styleText(path: string): string {
  const text = readFileSync(path, 'utf8');
  if (path.endsWith('.css')) return text;
  return [...text.matchAll(/<style[^>]*>([\s\S]*?)<\/style>/g)].map((match) => match[1]).join('\n');
}

/** Each rule's selector and declarations, nested at-rules flattened. */
function rules(css: string): { selector: string; body: string }[] {
  const cleaned = css.replace(/\/\*[\s\S]*?\*\//g, '');
  return [...cleaned.matchAll(/([^{}]+)\{([^{}]*)\}/g)].map((match) => ({ selector: match[1].trim(), body: match[2] }));
}

const declaration = (body: string, property: string) =>
  [...body.matchAll(new RegExp(`(?:^|;|\\s)${property}\\s*:\\s*([^;]+)`, 'g'))].map((match) => match[1].trim()).at(-1);

describe('text on accent and danger fills', () => {
  const found = styleFiles(root).flatMap((path) =>
    rules(styleText(path)).map((rule) => ({ where: `${path.slice(root.length)} ${rule.selector}`, ...rule }))
  );

  it('reads the styles of the page', () => {
    expect(found.length).toBeGreaterThan(500);
  });

  it('takes --text-on-accent wherever a rule fills with the accent or the danger colour and sets a text colour', () => {
    const wrong = found
      .filter((rule) => /^var\(--(accent|danger)\)$/.test(declaration(rule.body, 'background(?:-color)?') ?? ''))
      .filter((rule) => {
        const colour = declaration(rule.body, 'color');
        return colour !== undefined && colour !== 'var(--text-on-accent)';
      })
      .map((rule) => `${rule.where}: ${declaration(rule.body, 'color')}`);
    expect(wrong).toEqual([]);
  });
});
