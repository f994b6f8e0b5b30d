// What the root layout writes on the document for the user's look: the
// colour scheme, the editor fonts and sizes, and the custom theme's style
// sheet. The DOM pieces are passed in, so these run against fakes in tests.

import type { EditorPreferences } from '$lib/stores/preferences.svelte';

export const FONT_FAMILIES: Readonly<Record<string, string>> = {
  serif: "'Lora', serif",
  sans: "'Inter', sans-serif",
  mono: "'JetBrains Mono', monospace"
};

export type StyleTarget = { style: { setProperty(name: string, value: string): void } };
export type SchemeTarget = { setAttribute(name: string, value: string): void };
export type SchemeQuery = {
  matches: boolean;
  addEventListener(type: 'change', listener: (event: { matches: boolean }) => void): void;
  removeEventListener(type: 'change', listener: (event: { matches: boolean }) => void): void;
};

export function fontFamily(value: string, fallback: 'serif' | 'sans'): string {
  return FONT_FAMILIES[value] ?? FONT_FAMILIES[fallback];
}

export function applyEditorFonts(root: StyleTarget, editor: EditorPreferences): void {
  root.style.setProperty('--font-heading', fontFamily(editor.heading_font_family, 'serif'));
  root.style.setProperty('--font-body', fontFamily(editor.body_font_family, 'sans'));
  root.style.setProperty('--editor-font-size', `${editor.font_size}px`);
  root.style.setProperty('--editor-max-width', `${editor.max_width}px`);
}

/**
 * The faces the first screen draws with, the interface's and the pages'
 * headings', asked for before it is drawn. A face that arrives once the
 * sidebar's rows are laid out makes the browser lay out the text of every
 * row again; asked for at the start, they arrive while the page is nearly empty.
 */
export const FIRST_SCREEN_FONTS: readonly string[] = ["1em 'Inter'", "1em 'Lora'"];

export function loadFirstScreenFonts(fonts: { load(font: string): Promise<unknown> }): void {
  for (const font of FIRST_SCREEN_FONTS) fonts.load(font).catch((error: unknown) => console.warn('[polices] non chargée :', font, String(error)));
}

/** Sets "data-theme" from the system scheme now and on every change; returns the stop function. */
export function followColorScheme(query: SchemeQuery, root: SchemeTarget): () => void {
  const apply = (matches: boolean) => root.setAttribute('data-theme', matches ? 'dark' : 'light');
  const listener = (event: { matches: boolean }) => apply(event.matches);
  apply(query.matches);
  query.addEventListener('change', listener);
  return () => query.removeEventListener('change', listener);
}

export const THEME_ELEMENT_ID = 'ombrel-theme';

type ThemeDocument = {
  getElementById(id: string): { textContent: string | null } | null;
  createElement(tag: 'style'): { id: string; textContent: string | null };
  head: { appendChild(node: unknown): unknown };
};

export function themeElement(doc: ThemeDocument): { textContent: string | null } {
  const found = doc.getElementById(THEME_ELEMENT_ID);
  if (found) return found;
  const created = doc.createElement('style');
  created.id = THEME_ELEMENT_ID;
  doc.head.appendChild(created);
  return created;
}

/**
 * Applies a theme choice: "default" empties the element without a command;
 * another theme's sheet is put in only if that theme is still the choice
 * when it arrives (a later choice wins); a failed read empties the element.
 */
export function createThemeApplier(
  element: () => { textContent: string | null },
  readThemeCss: (name: string) => Promise<string>
) {
  let latest = '';
  return async (theme: string): Promise<void> => {
    latest = theme;
    if (theme === 'default') {
      element().textContent = '';
      return;
    }
    try {
      const css = await readThemeCss(theme);
      if (latest === theme) element().textContent = css;
    } catch (error) {
      console.error('[thème]', theme, error);
      if (latest === theme) element().textContent = '';
    }
  };
}
