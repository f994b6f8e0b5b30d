import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { heldAnswers } from '$lib/api/transport-fixtures';

type Handler = (payload: any) => unknown;

const storedPrefs = (extra: Record<string, unknown> = {}) => ({
  profile: { name: 'Marie Dupont', username: 'marie', email: 'marie@exemple.fr' },
  theme: 'default',
  ...extra
});

let cleanup: (() => void) | null = null;

async function openDialog(table: Record<string, Handler> = {}, prefs: Record<string, unknown> = storedPrefs()) {
  vi.resetModules();
  const bridge = await import('$lib/api/bridge');
  const fake = bridge.tableTransport({
    get_preferences: () => prefs,
    save_preferences: () => null,
    get_profile: () => ({ id: 'p-1', name: 'Marie Dupont', email: 'marie@exemple.fr', avatar: null, color: '#888' }),
    save_profile: () => null,
    list_themes: () => [{ name: 'default', builtin: true }],
    read_theme_css: () => '',
    open_themes_folder: () => null,
    'plugin:autostart|is_enabled': () => false,
    'plugin:autostart|enable': () => null,
    'plugin:autostart|disable': () => null,
    'plugin:notification|is_permission_granted': () => false,
    'plugin:notification|request_permission': () => 'granted',
    ...table
  });
  bridge.setTransport(fake);
  const { preferencesStore } = await import('$lib/stores/preferences.svelte');
  await preferencesStore.load();
  const toasts = await import('$lib/ui/toasts.svelte');
  const dom = await import('$lib/ui/testing/dom');
  cleanup = dom.cleanup;
  const Dialog = (await import('./SettingsDialog.svelte')).default;
  const onClose = vi.fn();
  dom.render(Dialog, { onClose });
  await dom.settle();
  fake.calls.length = 0;
  const sent = (command: string) => fake.calls.filter((call) => call.command === command);
  const savedPrefs = () => sent('save_preferences').map((call) => (call.payload as { prefs: any }).prefs);
  const tab = async (label: string) => dom.click(dom.buttonByText(label, dom.query('.settings-nav')));
  const field = (selector: string) => dom.query<HTMLInputElement>(selector);
  const switchNamed = (label: string) => dom.query<HTMLButtonElement>(`[role="switch"][aria-label="${label}"]`);
  const settleAll = async () => {
    for (let i = 0; i < 4; i++) await dom.settle();
  };
  return { dom, fake, onClose, sent, savedPrefs, tab, field, switchNamed, settleAll, toasts, preferencesStore };
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup?.();
  cleanup = null;
  document.documentElement.removeAttribute('data-theme');
  vi.restoreAllMocks();
});

const fieldLabelled = (label: string) => {
  const found = [...document.querySelectorAll('label')].find((l) => l.textContent === label);
  return document.getElementById(found!.htmlFor) as HTMLInputElement;
};

describe('settings dialog frame', () => {
  it('is a modal dialog named "Paramètres", opened on the profile tab', async () => {
    await openDialog();
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(document.getElementById(dialog.getAttribute('aria-labelledby')!)?.textContent).toBe('Paramètres');
    expect(document.querySelector('.settings-header h3')?.textContent).toBe('Profil');
    expect(fieldLabelled('Nom').value).toBe('Marie Dupont');
    // The open tab alone is marked as the current one.
    expect([...document.querySelectorAll('.nav-item')].filter((b) => b.hasAttribute('aria-current')).map((b) => [b.textContent?.trim(), b.getAttribute('aria-current')])).toEqual([['Profil', 'page']]);
  });

  it.each(['escape', 'close button', 'backdrop'])('closes by the %s', async (how) => {
    const { dom, onClose } = await openDialog();
    if (how === 'escape') await dom.press(document.body, 'Escape');
    else if (how === 'close button') await dom.click(dom.query('button[aria-label="Fermer"]'));
    else await dom.click(dom.query('.settings-backdrop'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('a click inside the panel closes nothing', async () => {
    const { dom, onClose } = await openDialog();
    await dom.click(dom.query('.settings-dialog'));
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('profile', () => {
  it.each([
    ['Élise', 'Été 2024!', 't__2024'],
    ['Élise Martin', '', 'lise_martin'],
    ['', '!!!', 'user'],
    ['', '', '']
  ])('name %j and user name %j store %j', async (name, username, stored) => {
    const { dom, savedPrefs, sent } = await openDialog();
    await dom.type(fieldLabelled('Nom'), `  ${name} `);
    await dom.type(fieldLabelled("Nom d'utilisateur"), username);
    await dom.click(dom.buttonByText('Enregistrer'));
    expect(savedPrefs().at(-1).profile).toEqual({ name, username: stored, email: 'marie@exemple.fr' });
    expect(fieldLabelled("Nom d'utilisateur").value).toBe(stored);
    expect(dom.query('.save-done').textContent).toBe('Enregistré ✓');
    // The local profile follows a non-empty name only.
    expect(sent('save_profile')).toHaveLength(name === '' ? 0 : 1);
  });

  it('a refused save keeps the fields and shows the failure under the button', async () => {
    const { dom, toasts } = await openDialog({
      save_preferences: () => {
        throw 'disque plein';
      }
    });
    await dom.type(fieldLabelled('Nom'), 'Jeanne');
    await dom.click(dom.buttonByText('Enregistrer'));
    expect(fieldLabelled('Nom').value).toBe('Jeanne');
    expect(document.querySelector('.save-error')?.textContent).toContain('disque plein');
    expect(toasts.toastStore.toasts.map((t) => t.message)).toEqual(['disque plein']);
  });
});

describe('editor', () => {
  it('clamps the size and the width it saves', async () => {
    const { dom, tab, savedPrefs } = await openDialog();
    await tab('Éditeur');
    await dom.type(fieldLabelled('Taille de police (px)'), '40');
    await dom.type(fieldLabelled('Largeur max du contenu (px)'), '100');
    await dom.click(dom.buttonByText('Enregistrer'));
    expect(savedPrefs().at(-1).editor).toEqual({ heading_font_family: 'serif', body_font_family: 'sans', font_size: 24, max_width: 480 });
    expect(fieldLabelled('Taille de police (px)').value).toBe('24');
  });

  it('the font fields show the stored fonts by name, and a font chosen is saved by its own value', async () => {
    const { dom, tab, savedPrefs } = await openDialog();
    await tab('Éditeur');
    const heading = fieldLabelled('Police des titres') as unknown as HTMLSelectElement;
    const body = fieldLabelled('Police du corps de texte') as unknown as HTMLSelectElement;
    expect([heading.selectedOptions[0]?.textContent, body.selectedOptions[0]?.textContent]).toEqual(['Serif (Lora)', 'Sans-serif (Inter)']);
    body.value = [...body.options].find((option) => option.textContent === 'Serif (Lora)')!.value;
    body.dispatchEvent(new Event('change', { bubbles: true }));
    await dom.click(dom.buttonByText('Enregistrer'));
    expect(savedPrefs().at(-1).editor).toMatchObject({ heading_font_family: 'serif', body_font_family: 'serif' });
  });

  it.each([
    ['1234', 1000, '1000', 1],
    ['75', 75, '75', 1],
    ['', 200, '200', 0]
  ])('a delay of %j is kept as %d', async (entry, stored, shown, saves) => {
    const { dom, tab, savedPrefs, preferencesStore } = await openDialog();
    await tab('Éditeur');
    const delay = dom.query<HTMLInputElement>('[aria-label="Délai avant les suggestions de mention en millisecondes"]');
    delay.value = entry;
    delay.dispatchEvent(new Event('change', { bubbles: true }));
    await dom.settle();
    expect(savedPrefs()).toHaveLength(saves);
    expect(preferencesStore.mentionAutocompleteDelayMs).toBe(stored);
    expect(delay.value).toBe(shown);
  });

  it('a switch saves the flipped value at once; the delay row follows mention suggestions', async () => {
    const { dom, tab, savedPrefs, switchNamed } = await openDialog();
    await tab('Éditeur');
    await dom.click(switchNamed('Afficher les identifiants des tâches'));
    expect(savedPrefs().at(-1).show_pm_ids).toBe(false);
    expect(switchNamed('Afficher les identifiants des tâches').getAttribute('aria-checked')).toBe('false');
    await dom.click(switchNamed('Suggestions de mention à la frappe'));
    expect(savedPrefs().at(-1).mention_autocomplete_enabled).toBe(false);
    expect(document.querySelector('[aria-label="Délai avant les suggestions de mention en millisecondes"]')).toBeNull();
  });

  it('two switches flipped while the first save is in flight are both saved', async () => {
    const saves = heldAnswers();
    const { dom, tab, savedPrefs, switchNamed, preferencesStore } = await openDialog({ save_preferences: saves.handler });
    await tab('Éditeur');
    await dom.click(switchNamed('Afficher les identifiants des tâches'));
    await dom.click(switchNamed('Rouvrir les onglets au lancement'));
    for (let round = 0; round < 10 && saves.waiting > 0; round++) {
      saves.releaseOne();
      for (let i = 0; i < 4; i++) await dom.settle();
    }
    expect(savedPrefs()).toHaveLength(2);
    expect(savedPrefs().at(-1)).toMatchObject({ show_pm_ids: false, restore_tabs_on_launch: false });
    expect([preferencesStore.showPmIds, preferencesStore.restoreTabsOnLaunch]).toEqual([false, false]);
    expect(switchNamed('Afficher les identifiants des tâches').getAttribute('aria-checked')).toBe('false');
  });
  it.each([
    ['Afficher les identifiants des tâches', 'show_pm_ids'],
    ['Rouvrir les onglets au lancement', 'restore_tabs_on_launch'],
    ['Suggestions de mention à la frappe', 'mention_autocomplete_enabled']
  ])('"%s" clicked twice while the first save is in flight ends where it began', async (label, key) => {
    const saves = heldAnswers();
    const { dom, tab, savedPrefs, switchNamed } = await openDialog({ save_preferences: saves.handler });
    await tab('Éditeur');
    await dom.click(switchNamed(label));
    await dom.click(switchNamed(label));
    for (let round = 0; round < 10 && saves.waiting > 0; round++) {
      saves.releaseOne();
      for (let i = 0; i < 4; i++) await dom.settle();
    }
    expect(savedPrefs().map((prefs) => prefs[key])).toEqual([false, true]);
    expect(switchNamed(label).getAttribute('aria-checked')).toBe('true');
  });
});

describe('notifications', () => {
  it('asks the permission only when "Mention @" turns on, each time', async () => {
    const { dom, tab, sent, savedPrefs, switchNamed } = await openDialog();
    await tab('Notifications');
    const mention = switchNamed('Notification de mention');
    await dom.click(mention);
    expect(sent('plugin:notification|request_permission')).toHaveLength(0);
    expect(savedPrefs().at(-1).notifications).toEqual({ assignment: true, mention: false, close_to_tray: true });
    await dom.click(mention);
    expect(sent('plugin:notification|request_permission')).toHaveLength(1);
    await dom.click(mention);
    await dom.click(mention);
    expect(sent('plugin:notification|request_permission')).toHaveLength(2);
    expect(savedPrefs()).toHaveLength(4);
  });

  it('a refused permission still saves; a refused save puts the switches back', async () => {
    let refuse = false;
    const { dom, tab, savedPrefs, switchNamed } = await openDialog(
      {
        'plugin:notification|request_permission': () => 'denied',
        save_preferences: () => {
          if (refuse) throw 'non';
        }
      },
      storedPrefs({ notifications: { assignment: false, mention: true, close_to_tray: true } })
    );
    await tab('Notifications');
    await dom.click(switchNamed("Notification d'assignation"));
    expect(savedPrefs().at(-1).notifications.assignment).toBe(true);
    refuse = true;
    await dom.click(switchNamed('Fermer réduit dans la zone de notification'));
    expect(switchNamed('Fermer réduit dans la zone de notification').getAttribute('aria-checked')).toBe('true');
  });

  it('the start-up switch waits for the shell, then enables and asks again', async () => {
    let enabled = false;
    const { dom, tab, fake, switchNamed, settleAll } = await openDialog({
      'plugin:autostart|is_enabled': () => enabled,
      'plugin:autostart|enable': () => {
        enabled = true;
      },
      'plugin:autostart|disable': () => {
        enabled = false;
      }
    });
    await tab('Notifications');
    await settleAll();
    const startup = switchNamed('Lancer Ombrel au démarrage');
    expect(startup.disabled).toBe(false);
    expect(startup.getAttribute('aria-checked')).toBe('false');
    await dom.click(startup);
    await settleAll();
    expect(startup.getAttribute('aria-checked')).toBe('true');
    await dom.click(startup);
    await settleAll();
    expect(fake.calls.map((c) => c.command).filter((c) => c.startsWith('plugin:autostart'))).toEqual([
      'plugin:autostart|is_enabled',
      'plugin:autostart|enable',
      'plugin:autostart|is_enabled',
      'plugin:autostart|disable',
      'plugin:autostart|is_enabled'
    ]);
    // Known now: showing the tab again asks nothing.
    await tab('Profil');
    await tab('Notifications');
    await settleAll();
    expect(fake.calls.filter((c) => c.command === 'plugin:autostart|is_enabled')).toHaveLength(3);
  });

  it('an unknown start-up state keeps the switch disabled; a refused change toasts', async () => {
    let answer: () => unknown = () => {
      throw 'pas de service';
    };
    const { dom, tab, switchNamed, settleAll, toasts } = await openDialog({
      'plugin:autostart|is_enabled': () => answer(),
      'plugin:autostart|enable': () => {
        throw 'refusé';
      }
    });
    await tab('Notifications');
    await settleAll();
    expect(switchNamed('Lancer Ombrel au démarrage').disabled).toBe(true);
    answer = () => false;
    await tab('Profil');
    await tab('Notifications');
    await settleAll();
    await dom.click(switchNamed('Lancer Ombrel au démarrage'));
    await settleAll();
    expect(toasts.toastStore.toasts.map((t) => t.message)).toEqual(['refusé']);
    expect(switchNamed('Lancer Ombrel au démarrage').getAttribute('aria-checked')).toBe('false');
  });
});

describe('themes', () => {
  const forest = `:root { --surface-chrome: #eef3ee; --surface-sheet: #fafffa; --accent: #2f7d32; }
[data-theme="dark"] { --surface-chrome: #101a10; --surface-sheet: #0b120b; }`;
  const hostile = `:root {
  --surface-chrome: url(https://tracker.example/pixel.png);
  --surface-sheet: #fff;background-image:url(https://tracker.example/b.png);
  --accent: red;}`;

  const themeTable = {
    list_themes: () => [
      { name: 'default', builtin: true },
      { name: 'foret', builtin: false },
      { name: 'piege', builtin: false }
    ],
    read_theme_css: ({ name }: { name: string }) => (name === 'foret' ? forest : name === 'piege' ? hostile : '')
  };

  const card = (name: string) => document.querySelector<HTMLElement>(`.theme-card[title="${name}"]`)!;
  const colours = (name: string) => ({
    sidebar: card(name).querySelector<HTMLElement>('.preview-sidebar')!.style.background,
    editor: card(name).querySelector<HTMLElement>('.preview-editor')!.style.background,
    accent: card(name).querySelector<HTMLElement>('.preview-accent')!.style.background
  });

  it('previews the dark block while the page is dark', async () => {
    document.documentElement.setAttribute('data-theme', 'dark');
    const { tab, settleAll } = await openDialog(themeTable);
    await tab('Thème');
    await settleAll();
    expect(colours('foret')).toEqual({ sidebar: '#101a10', editor: '#0b120b', accent: '#2f7d32' });
  });

  it('a sheet’s url( never reaches a style', async () => {
    const { tab, settleAll } = await openDialog(themeTable);
    await tab('Thème');
    await settleAll();
    expect(colours('piege').accent).toBe('red');
    const styles = [...document.querySelectorAll('.settings-dialog [style]')].map((e) => e.getAttribute('style') ?? '');
    expect(styles.length).toBeGreaterThan(0);
    expect(styles.filter((style) => /url\s*\(/i.test(style))).toEqual([]);
  });

  it('a click makes a theme current and saves it; a refused save keeps the card marked', async () => {
    let refuse = false;
    const { dom, tab, settleAll, savedPrefs, preferencesStore } = await openDialog({
      ...themeTable,
      save_preferences: () => {
        if (refuse) throw 'non';
      }
    });
    await tab('Thème');
    await settleAll();
    expect(card('default').classList.contains('current')).toBe(true);
    await dom.click(card('foret'));
    expect(savedPrefs().at(-1).theme).toBe('foret');
    expect(card('foret').textContent).toContain('✓');
    refuse = true;
    await dom.click(card('piege'));
    expect(card('piege').classList.contains('current')).toBe(true);
    expect(preferencesStore.theme).toBe('foret');
  });

  it('opening the folder reads the list again; a refusal toasts', async () => {
    let opens = 0;
    const { dom, tab, settleAll, sent, toasts } = await openDialog({
      ...themeTable,
      open_themes_folder: () => {
        if (++opens > 1) throw 'pas de gestionnaire de fichiers';
      }
    });
    await tab('Thème');
    await settleAll();
    await dom.click(dom.buttonByText('Ouvrir le dossier des thèmes'));
    await settleAll();
    expect(sent('list_themes')).toHaveLength(2);
    await dom.click(dom.buttonByText('Ouvrir le dossier des thèmes'));
    await settleAll();
    expect(sent('list_themes')).toHaveLength(2);
    expect(toasts.toastStore.toasts.map((t) => t.message)).toEqual(['pas de gestionnaire de fichiers']);
  });
});
