import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Table = Record<string, (payload: any) => unknown>;

// The toast module of the current test (fresh after each module reset).
let ui: typeof import('../ui/toasts.svelte');

async function setup(table: Table) {
  vi.resetModules();
  const bridge = await import('../api/bridge');
  const fake = bridge.tableTransport(table);
  bridge.setTransport(fake);
  const prefs = await import('./preferences.svelte');
  const client = await import('../api/command');
  ui = await import('../ui/toasts.svelte');
  const dictionary = await import('../api/dictionary');
  return { fake, store: prefs.preferencesStore, prefs, client, dictionary };
}

const profile = { id: 'p-1', name: 'Ana', email: null, avatar: null, color: '#4a90d9' };

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('mergePreferences', () => {
  it('fills an older record field by field', async () => {
    const { prefs } = await setup({});
    const merged = prefs.mergePreferences({
      profile: { name: 'Ana', username: 'ana', email: '' },
      editor: { font_size: 18 },
      theme: null,
      custom_dictionary: ['Ombrel']
    });
    expect(merged.restore_tabs_on_launch).toBe(true);
    expect(merged.editor).toEqual({ heading_font_family: 'serif', body_font_family: 'sans', font_size: 18, max_width: 720 });
    expect(merged.theme).toBe('default');
    expect(merged.notifications).toEqual({ assignment: true, mention: true, close_to_tray: true });
    expect(merged.custom_dictionary).toEqual(['Ombrel']);
    expect(merged.profile).toEqual({ name: 'Ana', username: 'ana', email: '' });
    expect(prefs.mergePreferences('garbage')).toEqual(prefs.defaultPreferences());
  });
});

describe('load', () => {
  it('publishes the merged record, rebuilds the dictionary and marks loaded', async () => {
    const { store, dictionary, fake } = await setup({
      get_preferences: () => ({
        profile: { name: 'Ana', username: 'ana', email: '' },
        theme: 'nuit',
        custom_dictionary: ['Ombrel']
      }),
      get_profile: () => profile
    });
    expect(store.loaded).toBe(false);
    await store.load();
    expect(store.loaded).toBe(true);
    expect(store.theme).toBe('nuit');
    expect(store.editor.font_size).toBe(16);
    expect(dictionary.isDictionaryWord('ombrel')).toBe(true);
    // name and e-mail already match the native profile: nothing written
    expect(fake.calls.map((c) => c.command)).toEqual(['get_preferences', 'get_profile']);
  });

  it('keeps the defaults, toasts and still marks loaded when the read fails', async () => {
    const { store, client } = await setup({
      get_preferences: () => {
        throw 'erreur d\'entrée/sortie : permission denied';
      }
    });
    await store.load();
    expect(store.loaded).toBe(true);
    expect(store.theme).toBe('default');
    expect(ui.toastStore.toasts.map((t) => [t.message, t.type])).toEqual([
      ['Erreur lors du chargement des préférences.', 'info']
    ]);
  });

  it('derives and stores a username when the file has a name but none', async () => {
    const saved: any[] = [];
    const profiles: any[] = [];
    const { store } = await setup({
      get_preferences: () => ({ profile: { name: 'Jean-Paul Sartre', username: ' ', email: ' jp@x.fr ' } }),
      save_preferences: ({ prefs }) => void saved.push(prefs),
      get_profile: () => profile,
      save_profile: ({ profile }) => void profiles.push(profile)
    });
    await store.load();
    expect(saved).toHaveLength(1);
    expect(saved[0].profile).toEqual({ name: 'Jean-Paul Sartre', username: 'jean-paul_sartre', email: ' jp@x.fr ' });
    expect(store.profile.username).toBe('jean-paul_sartre');
    expect(profiles[0]).toEqual({ ...profile, name: 'Jean-Paul Sartre', email: 'jp@x.fr' });
  });
});

describe('setters', () => {
  const failures: [string, unknown, string, boolean][] = [
    ['saveTheme', 'nuit', 'Impossible de sauvegarder le thème.', false],
    ['savePinStragglersHome', true, "Impossible de sauvegarder la préférence d'accueil.", false],
    ['saveShowPmIds', false, "Impossible de sauvegarder la préférence d'affichage des identifiants.", false],
    ['saveWhiteboardWheelZoom', true, 'Impossible de sauvegarder le réglage de la molette.', false],
    ['saveSpellcheckEnabled', false, 'Impossible de sauvegarder le réglage du correcteur.', false],
    ['saveRestoreTabsOnLaunch', false, 'Impossible de sauvegarder le réglage de réouverture des onglets.', false],
    ['saveMentionAutocompleteEnabled', false, 'Impossible de sauvegarder le réglage des suggestions de mention.', false],
    ['saveMentionAutocompleteDelayMs', 10, 'Impossible de sauvegarder le réglage des suggestions de mention.', false],
    [
      'saveEditor',
      { heading_font_family: 'sans', body_font_family: 'mono', font_size: 18, max_width: 800 },
      "Impossible de sauvegarder les préférences de l'éditeur.",
      true
    ],
    [
      'saveNotifications',
      { assignment: false, mention: true, close_to_tray: false },
      'Impossible de sauvegarder les préférences de notifications.',
      true
    ]
  ];
  for (const [setter, value, message, rethrows] of failures) {
    // No answer (the transport failed): each setter's own line; a refusal's sentence is shown as it stands.
    it(`${setter} leaves the store unchanged on a failed save and shows its sentence`, async () => {
      const { store, client } = await setup({
        save_preferences: () => {
          throw new TypeError('Failed to fetch');
        }
      });
      const before = JSON.stringify({ ...store });
      const call = (store as any)[setter](value);
      if (rethrows) await expect(call).rejects.toBeInstanceOf(client.CommandError);
      else await expect(call).resolves.toBeUndefined();
      expect(JSON.stringify({ ...store })).toBe(before);
      expect(ui.toastStore.toasts.map((t) => [t.message, t.type])).toEqual([[message, 'error']]);
    });
  }

  it('publishes a change only after its save', async () => {
    let release!: () => void;
    const saved: any[] = [];
    const { store } = await setup({
      save_preferences: ({ prefs }) =>
        new Promise<void>((resolve) => {
          saved.push(prefs);
          release = resolve;
        })
    });
    const pending = store.saveTheme('nuit');
    await Promise.resolve();
    await Promise.resolve();
    expect(store.theme).toBe('default');
    release();
    await pending;
    expect(store.theme).toBe('nuit');
    expect(saved[0].theme).toBe('nuit');
    expect(saved[0].editor.font_size).toBe(16);
  });

  it.each([
    [1500.4, 1000],
    [-3, 0],
    [249.5, 250]
  ])('saveMentionAutocompleteDelayMs(%d) saves %d', async (given, stored) => {
    const saved: any[] = [];
    const { store } = await setup({ save_preferences: ({ prefs }) => void saved.push(prefs) });
    await store.saveMentionAutocompleteDelayMs(given);
    expect(saved[0].mention_autocomplete_delay_ms).toBe(stored);
    expect(store.mentionAutocompleteDelayMs).toBe(stored);
  });

  it('saveMentionAutocompleteDelayMs ignores a value that is not a number', async () => {
    const { store, fake } = await setup({ save_preferences: () => null });
    await store.saveMentionAutocompleteDelayMs(Number.NaN);
    await store.saveMentionAutocompleteDelayMs('12' as unknown as number);
    await store.saveMentionAutocompleteDelayMs(Infinity);
    expect(fake.calls).toHaveLength(0);
  });

  it('markOnboardingCompleted hands its failure to the caller without a toast', async () => {
    const { store, client } = await setup({
      save_preferences: () => {
        throw 'non';
      }
    });
    await expect(store.markOnboardingCompleted()).rejects.toBeInstanceOf(client.CommandError);
    expect(ui.toastStore.toasts).toHaveLength(0);
  });

  it('saveProfile stores the derived username and mirrors name and e-mail', async () => {
    const saved: any[] = [];
    const profiles: any[] = [];
    const { store } = await setup({
      save_preferences: ({ prefs }) => void saved.push(prefs),
      get_profile: () => profile,
      save_profile: ({ profile }) => void profiles.push(profile)
    });
    await store.saveProfile('Élise Durand', '', 'elise@x.fr');
    expect(saved[0].profile).toEqual({ name: 'Élise Durand', username: 'lise_durand', email: 'elise@x.fr' });
    expect(profiles).toEqual([{ ...profile, name: 'Élise Durand', email: 'elise@x.fr' }]);
  });

  it('saveProfile toasts and rethrows when the mirroring fails', async () => {
    const { store, client } = await setup({
      save_preferences: () => null,
      get_profile: () => {
        throw 'erreur SQLite : locked';
      }
    });
    await expect(store.saveProfile('Ana', '', '')).rejects.toBeInstanceOf(client.CommandError);
    expect(ui.toastStore.toasts[0].message).toBe('erreur SQLite : locked');
  });
});

describe('addDictionaryWord', () => {
  it('returns true without saving for a word already listed in another form', async () => {
    const { store, fake } = await setup({
      get_preferences: () => ({ profile: { name: '', username: '', email: '' }, custom_dictionary: ["aujourd'hui"] })
    });
    await store.load();
    const before = fake.calls.length;
    expect(await store.addDictionaryWord('Aujourd’hui')).toBe(true);
    expect(fake.calls.length).toBe(before);
  });

  it.each([['deux mots'], ['a'.repeat(65)], ['']])('refuses %j', async (word) => {
    const { store, fake } = await setup({});
    expect(await store.addDictionaryWord(word)).toBe(false);
    expect(fake.calls).toHaveLength(0);
  });

  it('appends the NFC trimmed word, keeps its case and rebuilds the set', async () => {
    const saved: any[] = [];
    const { store, dictionary } = await setup({ save_preferences: ({ prefs }) => void saved.push(prefs) });
    const listener = vi.fn();
    dictionary.onDictionaryChange(listener);
    expect(await store.addDictionaryWord(' Ombre\u0301l ')).toBe(true);
    expect(saved[0].custom_dictionary).toEqual(['Ombrél']);
    expect(store.customDictionary).toEqual(['Ombrél']);
    expect(dictionary.isDictionaryWord('ombrél')).toBe(true);
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it('returns false with its toast when the save fails', async () => {
    const { store, client } = await setup({
      save_preferences: () => {
        throw 'non';
      }
    });
    expect(await store.addDictionaryWord('Ombrel')).toBe(false);
    expect(store.customDictionary).toEqual([]);
    expect(ui.toastStore.toasts[0].message).toBe('non');
  });
});
