// The rich-text styles that a token swap would quietly break.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

const css = readFileSync(new URL('./rich-text.css', import.meta.url), 'utf8');

/** The declarations of the rule whose selector list is exactly `selector`. */
function rule(selector: string): Map<string, string> {
  const start = css.search(new RegExp(`(^|\\n)${selector.replace(/[.:()[\]]/g, '\\$&')}\\s*\\{`));
  if (start < 0) return new Map();
  const body = css.slice(css.indexOf('{', start) + 1, css.indexOf('}', start));
  return new Map([...body.matchAll(/([a-z-]+)\s*:\s*([^;]+);/g)].map((m) => [m[1], m[2].trim()]));
}

describe('the block drag grip', () => {
  it('stays in a text colour at least as strong as at rest when hovered, on the hover fill', () => {
    const rest = rule('.drag-handle-wrapper');
    const hover = rule('.drag-handle-wrapper:hover');
    expect(rest.get('color')).toBe('var(--text-muted)');
    expect(hover.get('color')).toMatch(/^var\(--text-(strong|body|default|title)\)$/);
    expect(hover.get('background')).toBe('var(--border-default)');
  });
});
