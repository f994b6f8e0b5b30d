// The settings page: the real dialog over preferences, themes and shell
// services held in memory.
import '../src/app.css';
import { mount } from 'svelte';
import { setTransport, tableTransport } from '$lib/api/bridge';
import SettingsDialog from '$lib/screens/settings/SettingsDialog.svelte';
import { preferencesStore } from '$lib/stores/preferences.svelte';

let prefs: unknown = { profile: { name: 'Marie Dupont', username: 'marie', email: 'marie@exemple.fr' }, theme: 'foret' };
let autostart = false;
const sheets: Record<string, string> = {
  default: '',
  foret: ':root { --surface-chrome: #e8efe6; --surface-sheet: #fbfdfa; --accent: #2f7d32; }\n[data-theme="dark"] { --surface-chrome: #111a10; --surface-sheet: #0a1109; --accent: #7cc47f; }',
  sable: ':root { --surface-chrome: #f3ece0; --surface-sheet: #fffaf2; --accent: #b5462a; }',
  piege: ':root { --surface-chrome: url(https://tracker.invalid/p.png); --accent: #7a3fb5; }'
};
const fake = tableTransport({
  get_preferences: () => prefs,
  save_preferences: (payload) => {
    prefs = (payload as { prefs: unknown }).prefs;
  },
  get_profile: () => ({ id: 'p1', name: 'Marie Dupont', email: 'marie@exemple.fr', avatar: null, color: '#888' }),
  save_profile: () => null,
  list_themes: () => Object.keys(sheets).map((name) => ({ name, builtin: name === 'default' })),
  read_theme_css: (payload) => sheets[(payload as { name: string }).name] ?? '',
  open_themes_folder: () => null,
  'plugin:autostart|is_enabled': () => autostart,
  'plugin:autostart|enable': () => {
    autostart = true;
  },
  'plugin:autostart|disable': () => {
    autostart = false;
  },
  'plugin:notification|is_permission_granted': () => true,
  'plugin:notification|request_permission': () => 'granted'
});
setTransport(fake);
if (new URLSearchParams(location.search).get('dark') === '1') document.documentElement.setAttribute('data-theme', 'dark');
await preferencesStore.load();
mount(SettingsDialog, { target: document.getElementById('settings')!, props: { onClose: () => document.body.setAttribute('data-closed', 'true') } });
(window as unknown as { settings: unknown }).settings = { calls: (c: string) => fake.calls.filter((x) => x.command === c).length, prefs: () => prefs };
document.body.setAttribute('data-ready', 'true');
