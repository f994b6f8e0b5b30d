// The user's preferences, mirrored from the native `preferences.json`.
//
// The store starts with the defaults, fills in every field a loaded record
// lacks, and saves the whole record on each change: a change is published
// only once its save succeeded, so the store never shows what the disk does
// not hold. Saves go one after the other, each built on the record with the
// changes still in flight: two quick changes both reach the disk, and the
// last save wins.

import * as themeCommands from '../api/commands/themes';
import { attemptCommand, invokeCommand, lineWithReason } from '../api/command';
import { isValidDictionaryWord, normalizeDictionaryWord, setDictionaryWords } from '../api/dictionary';
import { usernameForProfile, type ProfilePreferences } from '../api/username';
import { reportCommandError, showToast } from '../ui/toasts.svelte';
import { pendingWrites } from './pending-writes.svelte';

export type EditorPreferences = {
  heading_font_family: string;
  body_font_family: string;
  font_size: number;
  max_width: number;
};
export type NotificationPreferences = { assignment: boolean; mention: boolean; close_to_tray: boolean };
export type Preferences = {
  profile: ProfilePreferences;
  editor: EditorPreferences;
  theme: string;
  notifications: NotificationPreferences;
  pin_stragglers_home: boolean;
  show_pm_ids: boolean;
  onboarding_completed: boolean;
  whiteboard_wheel_zoom: boolean;
  spellcheck_enabled: boolean;
  custom_dictionary: string[];
  mention_autocomplete_enabled: boolean;
  mention_autocomplete_delay_ms: number;
  restore_tabs_on_launch: boolean;
};
export type UserProfile = { id: string; name: string; email: string | null; avatar: string | null; color: string };
export type ThemeEntry = { name: string; builtin: boolean };

/** The step of an on/off preference: flips the value the earlier steps left. */
export const flipped = (held: boolean): boolean => !held;

export function defaultPreferences(): Preferences {
  return {
    profile: { name: '', username: '', email: '' },
    editor: { heading_font_family: 'serif', body_font_family: 'sans', font_size: 16, max_width: 720 },
    theme: 'default',
    notifications: { assignment: true, mention: true, close_to_tray: true },
    pin_stragglers_home: false,
    show_pm_ids: true,
    onboarding_completed: false,
    whiteboard_wheel_zoom: false,
    spellcheck_enabled: true,
    custom_dictionary: [],
    mention_autocomplete_enabled: true,
    mention_autocomplete_delay_ms: 200,
    restore_tabs_on_launch: true
  };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function mergeGroup<T extends object>(defaults: T, loaded: unknown): T {
  const merged = { ...defaults } as Record<string, unknown>;
  if (isRecord(loaded)) {
    for (const key of Object.keys(defaults)) {
      if (loaded[key] !== undefined && loaded[key] !== null) merged[key] = loaded[key];
    }
  }
  return merged as T;
}

/** Fills every missing field of a loaded record with its default. */
export function mergePreferences(loaded: unknown): Preferences {
  const defaults = defaultPreferences();
  if (!isRecord(loaded)) return defaults;
  const merged = { ...defaults } as Record<string, unknown>;
  for (const key of Object.keys(defaults) as (keyof Preferences)[]) {
    const value = loaded[key];
    if (key === 'editor' || key === 'notifications') merged[key] = mergeGroup(defaults[key], value);
    else if (key === 'profile') merged[key] = isRecord(value) ? value : defaults.profile;
    else if (value !== undefined && value !== null) merged[key] = value;
  }
  return merged as Preferences;
}

// ---- command wrappers -----------------------------------------------------

export const preferenceCalls = {
  getPreferences: () => invokeCommand<unknown>('get_preferences'),
  savePreferences: (prefs: Preferences) => invokeCommand<null>('save_preferences', { prefs }),
  shouldShowOnboarding: () => invokeCommand<boolean>('should_show_onboarding'),
  getProfile: () => invokeCommand<UserProfile>('get_profile'),
  saveProfile: (profile: UserProfile) => invokeCommand<null>('save_profile', { profile }),
  listThemes: (): Promise<ThemeEntry[]> => themeCommands.listThemes(),
  readThemeCss: (name: string) => themeCommands.readThemeCss(name),
  openThemesFolder: () => themeCommands.openThemesFolder()
};

/** Copies the display name and e-mail into the native local profile when they differ. */
export async function mirrorProfileIdentity(name: string, email: string): Promise<void> {
  const trimmedName = name.trim();
  if (trimmedName === '') return;
  const profile = await preferenceCalls.getProfile();
  const trimmedEmail = email.trim();
  const storedEmail = trimmedEmail === '' ? null : trimmedEmail;
  if (profile.name === trimmedName && (profile.email ?? null) === storedEmail) return;
  await preferenceCalls.saveProfile({ ...profile, name: trimmedName, email: storedEmail });
}

// ---- the store ------------------------------------------------------------

// The store's read-only views, by name, and the record field each shows.
const PREFERENCE_VIEWS = {
  profile: 'profile',
  editor: 'editor',
  theme: 'theme',
  notifications: 'notifications',
  pinStragglersHome: 'pin_stragglers_home',
  showPmIds: 'show_pm_ids',
  whiteboardWheelZoom: 'whiteboard_wheel_zoom',
  spellcheckEnabled: 'spellcheck_enabled',
  customDictionary: 'custom_dictionary',
  mentionAutocompleteEnabled: 'mention_autocomplete_enabled',
  mentionAutocompleteDelayMs: 'mention_autocomplete_delay_ms',
  restoreTabsOnLaunch: 'restore_tabs_on_launch'
} as const satisfies Record<string, keyof Preferences>;

type PreferenceViews = {
  readonly [View in keyof typeof PREFERENCE_VIEWS]: Readonly<Preferences[(typeof PREFERENCE_VIEWS)[View]]>;
};

const MAX_MENTION_DELAY_MS = 1000;

function createPreferencesStore() {
  let prefs = $state<Preferences>(defaultPreferences());
  let loaded = $state(false);
  const writes = pendingWrites<Preferences>();
  const RECORD = 'preferences';
  /** The record with the changes still being saved: what the next change is built on. */
  const latest = () => writes.shown(RECORD, prefs);

  /** Saves a copy with one field replaced; publishes it only when saved. */
  async function save<K extends keyof Preferences>(key: K, value: Preferences[K] | ((held: Preferences[K]) => Preferences[K])): Promise<void> {
    const field = (held: Preferences) => (typeof value === 'function' ? (value as (held: Preferences[K]) => Preferences[K])(held[key]) : value);
    await writes.write(
      RECORD,
      $state.snapshot(prefs) as Preferences,
      (held) => ({ ...held, [key]: field(held) }),
      async (next) => {
        await preferenceCalls.savePreferences(next);
        prefs = next;
        return true;
      }
    );
  }

  /** A setter whose failure toasts; `rethrow` setters also hand the error on. */
  async function guarded(message: string, rethrow: boolean, run: () => Promise<void>): Promise<void> {
    const outcome = await attemptCommand(run);
    if (outcome.ok) return;
    reportCommandError(outcome.error, message, 'error');
    if (rethrow) throw outcome.error;
  }

  async function saveProfile(name: string, username: string, email: string): Promise<void> {
    await guarded('Impossible de sauvegarder le profil.', true, async () => {
      await save('profile', { name, username: usernameForProfile(name, username), email });
      await mirrorProfileIdentity(name, email);
    });
  }

  async function load(): Promise<void> {
    const outcome = await attemptCommand(() => preferenceCalls.getPreferences());
    if (outcome.ok) {
      prefs = mergePreferences(outcome.value);
      setDictionaryWords(prefs.custom_dictionary);
    } else {
      console.error('[préférences]', outcome.error);
      showToast(lineWithReason('Erreur lors du chargement des préférences', outcome.error), 'info');
    }
    loaded = true;
    const { name, username, email } = prefs.profile;
    try {
      await mirrorProfileIdentity(name ?? '', email ?? '');
    } catch (error) {
      console.error('[préférences] profil local non synchronisé', error);
    }
    if ((username ?? '').trim() === '' && (name ?? '').trim() !== '') {
      try {
        await saveProfile(name, username ?? '', email ?? '');
      } catch (error) {
        console.error("[préférences] nom d'utilisateur non enregistré", error);
      }
    }
  }

  // A setter takes a value or a step of the held value: a switch clicked
  // again while its first save is in flight flips what the first click made.
  const simple = <K extends keyof Preferences>(key: K, message: string, rethrow = false) =>
    (value: Preferences[K] | ((held: Preferences[K]) => Preferences[K])) => guarded(message, rethrow, () => save(key, value));

  const api = {
    get loaded() {
      return loaded;
    },
    load,
    saveProfile,
    saveEditor: simple('editor', "Impossible de sauvegarder les préférences de l'éditeur.", true),
    saveNotifications: simple('notifications', 'Impossible de sauvegarder les préférences de notifications.', true),
    savePinStragglersHome: simple('pin_stragglers_home', "Impossible de sauvegarder la préférence d'accueil."),
    saveShowPmIds: simple('show_pm_ids', "Impossible de sauvegarder la préférence d'affichage des identifiants."),
    saveWhiteboardWheelZoom: simple('whiteboard_wheel_zoom', 'Impossible de sauvegarder le réglage de la molette.'),
    saveSpellcheckEnabled: simple('spellcheck_enabled', 'Impossible de sauvegarder le réglage du correcteur.'),
    saveRestoreTabsOnLaunch: simple(
      'restore_tabs_on_launch',
      'Impossible de sauvegarder le réglage de réouverture des onglets.'
    ),
    saveMentionAutocompleteEnabled: simple(
      'mention_autocomplete_enabled',
      'Impossible de sauvegarder le réglage des suggestions de mention.'
    ),
    async saveMentionAutocompleteDelayMs(value: number): Promise<void> {
      if (typeof value !== 'number' || !Number.isFinite(value)) return;
      const delay = Math.min(MAX_MENTION_DELAY_MS, Math.max(0, Math.round(value)));
      await guarded('Impossible de sauvegarder le réglage des suggestions de mention.', false, () =>
        save('mention_autocomplete_delay_ms', delay)
      );
    },
    saveTheme: simple('theme', 'Impossible de sauvegarder le thème.'),
    /** The caller sees the failure: it decides whether the onboarding was marked. */
    markOnboardingCompleted: () => save('onboarding_completed', true),
    async addDictionaryWord(word: string): Promise<boolean> {
      if (!isValidDictionaryWord(word)) return false;
      const stored = word.normalize('NFC').trim();
      const normalized = normalizeDictionaryWord(stored);
      if (latest().custom_dictionary.some((known) => normalizeDictionaryWord(known) === normalized)) return true;
      const outcome = await attemptCommand(() =>
        save('custom_dictionary', (words) => (words.some((known) => normalizeDictionaryWord(known) === normalized) ? words : [...words, stored]))
      );
      if (!outcome.ok) {
        reportCommandError(outcome.error, "Impossible d'ajouter le mot au dictionnaire.", 'error');
        return false;
      }
      setDictionaryWords(prefs.custom_dictionary);
      return true;
    }
  };
  for (const [view, key] of Object.entries(PREFERENCE_VIEWS)) {
    Object.defineProperty(api, view, { enumerable: true, get: () => prefs[key] });
  }
  return api as typeof api & PreferenceViews;
}

export type PreferencesStore = ReturnType<typeof createPreferencesStore>;
export const preferencesStore: PreferencesStore = createPreferencesStore();
