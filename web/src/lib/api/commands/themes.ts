// Themes: style sheets in the application data folder "themes", and the
// pointer reset the page asks for after a drag ends outside the window.

import { invokeCommand } from '../command';
import type { CommandKeys } from './keys';

export const themesKeys = {
  list_themes: [],
  read_theme_css: ['name'],
  open_themes_folder: [],
  restore_pointer_visibility: []
} as const satisfies CommandKeys;

export type ThemeListEntry = { name: string; builtin: boolean };

export const listThemes = () => invokeCommand<ThemeListEntry[]>('list_themes');
export const readThemeCss = (name: string) => invokeCommand<string>('read_theme_css', { name });
export const openThemesFolder = () => invokeCommand<null>('open_themes_folder');
export const restorePointerVisibility = () => invokeCommand<number>('restore_pointer_visibility');
