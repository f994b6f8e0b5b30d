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

describe('mergePreferences of a record that holds', () => {
  it.each<[string, unknown, (merged: any) => unknown, unknown]>([
    ['nothing: every default', null, (merged) => merged, {
      profile: { name: '', username: '', email: '' },
      editor: { heading_font_family: 'serif', body_font_family: 'sans', font_size: 16, max_width: 720 },
      theme: 'default',
      notifications: { assignment: true, mention: true, close_to_tray: true },
      pin_stragglers_home: false, show_pm_ids: true, onboarding_completed: false, whiteboard_wheel_zoom: false, spellcheck_enabled: true,
      custom_dictionary: [], mention_autocomplete_enabled: true, mention_autocomplete_delay_ms: 200, restore_tabs_on_launch: true
    }],
    ['an editor field set to null: its default', { editor: { font_size: null, max_width: 900 } }, (merged) => merged.editor, {
      heading_font_family: 'serif', body_font_family: 'sans', font_size: 16, max_width: 900
    }],
    ['one notification switch: the others by default', { notifications: { assignment: false } }, (merged) => merged.notifications, {
      assignment: false, mention: true, close_to_tray: true
    }],
    ['a profile that is no record: the default one', { profile: 'Ana' }, (merged) => merged.profile, { name: '', username: '', email: '' }]
  ])('%s', async (_case, loaded, read, expected) => {
    const { prefs } = await setup({});
    expect(read(prefs.mergePreferences(loaded))).toEqual(expected);
  });
});

describe('the native calls', () => {
  it.each<[string, (calls: any) => Promise<unknown>, string, unknown, unknown]>([
    ['shouldShowOnboarding', (c) => c.shouldShowOnboarding(), 'should_show_onboarding', {}, true],
    ['listThemes', (c) => c.listThemes(), 'list_themes', {}, [{ name: 'nuit', builtin: false }]],
    ['readThemeCss', (c) => c.readThemeCss('nuit'), 'read_theme_css', { name: 'nuit' }, 'body {}'],
    ['openThemesFolder', (c) => c.openThemesFolder(), 'open_themes_folder', {}, null]
  ])('%s', async (_name, run, command, payload, answer) => {
    const { prefs, fake } = await setup({ [command]: () => answer });
    expect(await run(prefs.preferenceCalls)).toEqual(answer);
    expect(fake.calls.map((call) => [call.command, call.payload ?? null])).toEqual([[command, payload]]);
  });
});

describe('mirrorProfileIdentity', () => {
  it.each<[string, string, string, Record<string, unknown>, unknown[]]>([
    ['the same name typed with spaces: nothing written', ' Ana ', '', profile, []],
    ['a new name: written trimmed', '  Zoé ', '', profile, [{ ...profile, name: 'Zoé' }]],
    ['a new e-mail: written', 'Ana', 'ana@x.fr', profile, [{ ...profile, email: 'ana@x.fr' }]],
    ['the same e-mail: nothing written', 'Ana', 'ana@x.fr', { ...profile, email: 'ana@x.fr' }, []]
  ])('%s', async (_case, name, email, native, written) => {
    const profiles: unknown[] = [];
    const { prefs } = await setup({ get_profile: () => native, save_profile: ({ profile }) => void profiles.push(profile) });
    await prefs.mirrorProfileIdentity(name, email);
    expect(profiles).toEqual(written);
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
      ['Erreur lors du chargement des préférences : erreur d\'entrée/sortie : permission denied', 'info']
    ]);
    expect(console.error).toHaveBeenCalledWith('[préférences]', expect.any(client.CommandError));
  });

  it.each<[string, Record<string, unknown>, string[], unknown[], unknown[]]>([
    ['no name: nothing mirrored, no username made', {}, ['get_preferences'], [], []],
    ['a name alone: a username made, the e-mail left empty', { name: 'Zora' }, ['get_preferences', 'get_profile', 'save_profile', 'save_preferences', 'get_profile'],
      [{ name: 'Zora', username: 'zora', email: '' }], [{ ...profile, name: 'Zora', email: null }]]
  ])('a profile with %s', async (_case, stored, commands, saved, mirrored) => {
    let native = { ...profile };
    const prefs: any[] = [];
    const profiles: any[] = [];
    const { store, fake } = await setup({
      get_preferences: () => ({ profile: stored }),
      save_preferences: ({ prefs: record }) => void prefs.push(record),
      get_profile: () => native,
      save_profile: ({ profile }) => void profiles.push((native = profile))
    });
    await store.load();
    expect([fake.calls.map((call) => call.command), prefs.map((record) => record.profile), profiles, ui.toastStore.toasts]).toEqual([commands, saved, mirrored, []]);
    expect(console.error).not.toHaveBeenCalled();
  });

  it.each<[string, Record<string, (payload: any) => unknown>, string]>([
    ['the local profile cannot be read', { get_profile: () => {
      throw 'erreur SQLite : locked';
    } }, '[préférences] profil local non synchronisé'],
    ['the username cannot be saved', { get_profile: () => profile, save_profile: () => null, save_preferences: () => {
      throw 'disque plein';
    } }, "[préférences] nom d'utilisateur non enregistré"]
  ])('a load where %s still ends loaded and says so in the log', async (_case, table, line) => {
    const { store } = await setup({ get_preferences: () => ({ profile: { name: 'Zoé', username: '', email: '' } }), ...table });
    await store.load();
    expect(store.loaded).toBe(true);
    expect(console.error).toHaveBeenCalledWith(line, expect.anything());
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

  it('markOnboardingCompleted saves the onboarding as done', async () => {
    const saved: any[] = [];
    const { store } = await setup({ save_preferences: ({ prefs }) => void saved.push(prefs) });
    await store.markOnboardingCompleted();
    expect(saved.map((prefs) => prefs.onboarding_completed)).toEqual([true]);
  });

  it.each<[string, (store: any) => Promise<unknown>, string]>([
    ['saveProfile', (store) => store.saveProfile('Ana', '', '').catch(() => {}), 'Impossible de sauvegarder le profil.'],
    ['addDictionaryWord', (store) => store.addDictionaryWord('Ombrel'), "Impossible d'ajouter le mot au dictionnaire."]
  ])('%s that gets no answer shows its own line', async (_name, run, message) => {
    const { store } = await setup({
      save_preferences: () => {
        throw new TypeError('Failed to fetch');
      }
    });
    await run(store);
    expect(ui.toastStore.toasts.map((t) => t.message)).toEqual([message]);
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

  it('adds a second word after the first, and a word asked twice while saved once', async () => {
    const saved: any[] = [];
    const { store } = await setup({ save_preferences: ({ prefs }) => void saved.push(prefs.custom_dictionary) });
    await store.addDictionaryWord('Ombrel');
    await Promise.all([store.addDictionaryWord('Lumen'), store.addDictionaryWord('lumen')]);
    expect([saved.at(-1), store.customDictionary]).toEqual([['Ombrel', 'Lumen'], ['Ombrel', 'Lumen']]);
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
