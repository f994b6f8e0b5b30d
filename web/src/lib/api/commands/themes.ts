// Themes: style sheets in the application data folder "themes".

import { invokeCommand } from '../command';
import type { CommandKeys } from './keys';

export const themesKeys = {
  list_themes: [],
  read_theme_css: ['name'],
  open_themes_folder: []
} as const satisfies CommandKeys;

export type ThemeListEntry = { name: string; builtin: boolean };

export const listThemes = () => invokeCommand<ThemeListEntry[]>('list_themes');
export const readThemeCss = (name: string) => invokeCommand<string>('read_theme_css', { name });
export const openThemesFolder = () => invokeCommand<null>('open_themes_folder');
