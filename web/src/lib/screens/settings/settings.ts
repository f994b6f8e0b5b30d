// The settings dialog's pure pieces: the avatar's initials, the editor
// record as saved, and the four colours of a theme card read out of the
// theme's style sheet.

import type { EditorPreferences, NotificationPreferences } from '$lib/stores/preferences.svelte';
import { safeCssColor } from '$lib/editor/marks/css';

export type SettingsTab = 'profile' | 'editor' | 'theme' | 'notifications';

export const SETTINGS_TABS: readonly { id: SettingsTab; label: string }[] = [
  { id: 'profile', label: 'Profil' },
  { id: 'editor', label: 'Éditeur' },
  { id: 'theme', label: 'Thème' },
  { id: 'notifications', label: 'Notifications' }
];

export const FONT_CHOICES: readonly { value: string; label: string }[] = [
  { value: 'serif', label: 'Serif (Lora)' },
  { value: 'sans', label: 'Sans-serif (Inter)' },
  { value: 'mono', label: 'Monospace (JetBrains Mono)' }
];

export const FONT_SIZE_RANGE = { min: 12, max: 24 } as const;
export const MAX_WIDTH_RANGE = { min: 480, max: 1200 } as const;

/** The first letter of each word of the trimmed name, upper-cased, at most two; "?" when empty. */
export function initialsOf(name: string): string {
  const letters = name
    .trim()
    .split(/\s+/u)
    .filter((word) => word !== '')
    .slice(0, 2)
    .map((word) => Array.from(word)[0].toUpperCase());
  return letters.length === 0 ? '?' : letters.join('');
}

/** A field's number kept within its range; a cleared or unreadable field keeps the stored value. */
export function clampField(value: unknown, range: { min: number; max: number }, stored: number): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  if (!Number.isFinite(n)) return stored;
  return Math.min(range.max, Math.max(range.min, Math.round(n)));
}

/** The editor record as the dialog saves it. */
export function editorToSave(
  fields: { heading_font_family: string; body_font_family: string; font_size: unknown; max_width: unknown },
  stored: EditorPreferences
): EditorPreferences {
  return {
    heading_font_family: fields.heading_font_family,
    body_font_family: fields.body_font_family,
    font_size: clampField(fields.font_size, FONT_SIZE_RANGE, stored.font_size),
    max_width: clampField(fields.max_width, MAX_WIDTH_RANGE, stored.max_width)
  };
}

/** The switches whose turning on needs the system's permission for notifications. */
export function asksPermission(key: keyof NotificationPreferences, before: NotificationPreferences): boolean {
  return (key === 'assignment' || key === 'mention') && !before[key];
}

// ---- theme previews --------------------------------------------------------

export type ThemePreview = { background: string; sidebar: string; editor: string; accent: string };

const PREVIEW_TOKENS = {
  background: '--surface-chrome',
  sidebar: '--surface-chrome',
  editor: '--surface-sheet',
  accent: '--accent'
} as const satisfies Record<keyof ThemePreview, string>;

const DARK_BLOCK = /\[\s*data-theme\s*=\s*(["']?)dark\1\s*\][^{]*\{([^}]*)\}/i;
// ":root" alone, not ":root[data-theme=…]".
const ROOT_BLOCK = /:root\s*(?:,[^{]*)?\{([^}]*)\}/i;

const escapeName = (name: string) => name.replace(/[-]/g, '\\-');

/** The text after the variable's name and a colon, up to ";" or the line's end, trimmed. */
export function declaredValue(block: string, variable: string): string | null {
  const found = new RegExp(`(?<![\\w-])${escapeName(variable)}\\s*:([^;\\r\\n]*)`).exec(block);
  if (!found) return null;
  const value = found[1].trim();
  return value === '' ? null : value;
}

/**
 * A card's four colours. The dark block is read first while the page is
 * dark, then the ":root" block; a colour found nowhere, or one that is not a
 * plain colour (a `url(…)`, a second declaration), takes the page's own value.
 */
export function themePreview(css: string | null, dark: boolean): ThemePreview {
  const blocks: string[] = [];
  if (css !== null) {
    const darkBlock = dark ? DARK_BLOCK.exec(css)?.[2] : undefined;
    if (darkBlock !== undefined) blocks.push(darkBlock);
    const rootBlock = ROOT_BLOCK.exec(css)?.[1];
    if (rootBlock !== undefined) blocks.push(rootBlock);
  }
  const colour = (variable: string): string => {
    for (const block of blocks) {
      const value = declaredValue(block, variable);
      if (value !== null) return safeCssColor(value) ?? `var(${variable})`;
    }
    return `var(${variable})`;
  };
  return {
    background: colour(PREVIEW_TOKENS.background),
    sidebar: colour(PREVIEW_TOKENS.sidebar),
    editor: colour(PREVIEW_TOKENS.editor),
    accent: colour(PREVIEW_TOKENS.accent)
  };
}
