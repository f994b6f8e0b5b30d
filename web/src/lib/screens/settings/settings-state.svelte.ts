// One opening of the settings dialog: the shown tab, the fields copied from
// the preferences when it opened, each tab's saving state, the start-up
// switch's state as the shell last told it, and the theme cards.

import { attemptCommand, failureText } from '$lib/api/command';
import { disableAutostart, enableAutostart, isAutostartEnabled } from '$lib/api/autostart';
import { listThemes, openThemesFolder, readThemeCss } from '$lib/api/commands/themes';
import { ensureNotificationPermission, shellNotifications } from '$lib/api/notifications';
import { preferencesStore, type NotificationPreferences } from '$lib/stores/preferences.svelte';
import { reportCommandError } from '$lib/ui/toasts.svelte';
import { asksPermission, editorToSave, themePreview, type SettingsTab, type ThemePreview } from './settings';

export const PROFILE_SAVED_MS = 4000;
export const EDITOR_SAVED_MS = 2000;

export type ThemeCard = { name: string; preview: ThemePreview };


/** A save button's state: saving, "Enregistré ✓" for a while after a success, or the last failure. */
function createSaveState(savedMs: number) {
  let saving = $state(false);
  let saved = $state(false);
  let error = $state<string | null>(null);
  let timer: ReturnType<typeof setTimeout> | null = null;
  const clearTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  return {
    get saving() {
      return saving;
    },
    get saved() {
      return saved;
    },
    get error() {
      return error;
    },
    async run(save: () => Promise<void>): Promise<boolean> {
      if (saving) return false;
      saving = true;
      error = null;
      saved = false;
      clearTimer();
      try {
        await save();
        saved = true;
        timer = setTimeout(() => {
          saved = false;
          timer = null;
        }, savedMs);
        return true;
      } catch (failure) {
        error = failureText(failure);
        return false;
      } finally {
        saving = false;
      }
    },
    dispose: clearTimer
  };
}

export function createSettingsState() {
  let tab = $state<SettingsTab>('profile');

  const storedProfile = preferencesStore.profile;
  const profile = $state({
    name: storedProfile.name ?? '',
    username: storedProfile.username ?? '',
    email: storedProfile.email ?? ''
  });
  const profileSave = createSaveState(PROFILE_SAVED_MS);

  const storedEditor = preferencesStore.editor;
  const editor = $state<{ heading_font_family: string; body_font_family: string; font_size: number | null; max_width: number | null }>({
    heading_font_family: storedEditor.heading_font_family,
    body_font_family: storedEditor.body_font_family,
    font_size: storedEditor.font_size,
    max_width: storedEditor.max_width
  });
  const editorSave = createSaveState(EDITOR_SAVED_MS);

  let notifications = $state<NotificationPreferences>({ ...preferencesStore.notifications });

  let autostart = $state<boolean | null>(null);
  let autostartBusy = $state(false);
  let autostartAsking: Promise<void> | null = null;

  let themes = $state<ThemeCard[]>([]);
  let themesLoading = $state(false);
  let themesFailed = $state(false);
  let chosenTheme = $state(preferencesStore.theme);
  let themeLoad = 0;

  async function askAutostart(): Promise<void> {
    try {
      autostart = await isAutostartEnabled();
    } catch (error) {
      autostart = null;
      console.warn('[démarrage] état du lancement au démarrage inconnu', error);
    }
  }

  /** Reads the theme list and every sheet; a later load replaces an earlier one still under way. */
  async function loadThemes(): Promise<void> {
    const load = ++themeLoad;
    themesLoading = true;
    themesFailed = false;
    try {
      const entries = await listThemes();
      const dark = isDark();
      const cards = await Promise.all(
        entries.map(async ({ name }) => {
          let css: string | null = null;
          try {
            css = await readThemeCss(name);
          } catch (error) {
            console.warn('[thème] feuille illisible', name, error);
          }
          return { name, preview: themePreview(typeof css === 'string' ? css : null, dark) };
        })
      );
      if (load === themeLoad) themes = cards;
    } catch (error) {
      console.warn('[thème] liste des thèmes indisponible', error);
      if (load === themeLoad) {
        themes = [];
        themesFailed = true;
      }
    } finally {
      if (load === themeLoad) themesLoading = false;
    }
  }

  const isDark = () => globalThis.document?.documentElement.getAttribute('data-theme') === 'dark';

  return {
    get tab() {
      return tab;
    },
    show(next: SettingsTab) {
      tab = next;
    },

    profile,
    profileSave,
    async saveProfile(): Promise<void> {
      const name = profile.name.trim();
      const username = profile.username.trim();
      const email = profile.email.trim();
      const done = await profileSave.run(() => preferencesStore.saveProfile(name, username, email));
      if (done) {
        profile.name = name;
        profile.username = preferencesStore.profile.username;
        profile.email = email;
      }
    },

    editor,
    editorSave,
    async saveEditor(): Promise<void> {
      const next = editorToSave(editor, preferencesStore.editor);
      const done = await editorSave.run(() => preferencesStore.saveEditor(next));
      if (done) {
        editor.font_size = next.font_size;
        editor.max_width = next.max_width;
      }
    },

    get notifications(): Readonly<NotificationPreferences> {
      return notifications;
    },
    /** Flips one switch at once, asks the permission when one of the first two just turned on, then saves the three. */
    async toggleNotification(key: keyof NotificationPreferences): Promise<void> {
      const ask = asksPermission(key, notifications);
      const next = { ...notifications, [key]: !notifications[key] };
      notifications = next;
      if (ask) {
        try {
          if (!(await ensureNotificationPermission(shellNotifications))) console.warn('[notifications] permission refusée');
        } catch (error) {
          console.warn('[notifications] permission non obtenue', error);
        }
      }
      try {
        await preferencesStore.saveNotifications(next);
      } catch {
        // The store has told the user; the switches show what is kept.
        notifications = { ...preferencesStore.notifications };
      }
    },

    get autostart() {
      return autostart;
    },
    get autostartBusy() {
      return autostartBusy;
    },
    /** Asks the shell once while the state is unknown (the tab shown again asks again). */
    ensureAutostartKnown(): Promise<void> {
      if (autostart !== null) return Promise.resolve();
      autostartAsking ??= askAutostart().finally(() => {
        autostartAsking = null;
      });
      return autostartAsking;
    },
    async toggleAutostart(): Promise<void> {
      if (autostart === null || autostartBusy) return;
      autostartBusy = true;
      const outcome = await attemptCommand(() => (autostart ? disableAutostart() : enableAutostart()));
      if (!outcome.ok) reportCommandError(outcome.error, 'Impossible de modifier le lancement au démarrage.', 'error');
      await askAutostart();
      autostartBusy = false;
    },

    get themes(): readonly ThemeCard[] {
      return themes;
    },
    get themesLoading() {
      return themesLoading;
    },
    get themesFailed() {
      return themesFailed;
    },
    get chosenTheme() {
      return chosenTheme;
    },
    loadThemes,
    async chooseTheme(name: string): Promise<void> {
      chosenTheme = name;
      await preferencesStore.saveTheme(name);
    },
    async openThemesFolder(): Promise<void> {
      const outcome = await attemptCommand(() => openThemesFolder());
      if (!outcome.ok) {
        reportCommandError(outcome.error, "Impossible d'ouvrir le dossier des thèmes.", 'error');
        return;
      }
      await loadThemes();
    },

    dispose() {
      profileSave.dispose();
      editorSave.dispose();
      themeLoad += 1;
    }
  };
}

export type SettingsState = ReturnType<typeof createSettingsState>;
