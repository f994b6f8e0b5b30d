// Generates src/lib/ui/icons/catalogue.ts from the filled drawings of
// @tabler/icons (MIT, a development dependency), sorted into the picker's
// categories by the table below, and copies the set's licence into
// static/licenses so the page ships it with the drawings.
//
//   node scripts/generate-icon-catalogue.mjs
//
// The output is committed: the page never reads node_modules at run time.
// libraryIcons() gives what the file holds, for the test that finds it stale
// or edited by hand.
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const source = join(root, 'node_modules', '@tabler', 'icons');
const readJson = (file) => JSON.parse(readFileSync(join(source, file), 'utf8'));

const CATEGORIES = [
  'Interface',
  'Favoris & réactions',
  'Flèches',
  'Texte & listes',
  'Fichiers & notes',
  'École & bureau',
  'Communication',
  'Personnes',
  'Temps',
  'Commerce & finance',
  'Développement',
  'Appareils',
  'Médias',
  'Outils & réglages',
  'Sécurité',
  'Maison & bâtiments',
  'Voyage & transports',
  'Nature & météo',
  'Espace',
  'Nourriture',
  'Santé',
  'Sports & loisirs',
  'Autres'
];

// First matching rule wins; the set's own category decides otherwise.
const BY_NAME = [
  [/^(alien|ufo|meteor|satellite|atom-2|moon|flare)$/, 'Espace'],
  [/^(star|star-half|stars|heart|heart-broken|thumb-|mood-|award|badges?$|rosette$|sparkles|confetti|crown|laurel-wreath|military-rank|bookmark)/, 'Favoris & réactions'],
  [/^(direction-arrows|exchange|sort-|caret-left-right|arrow-)/, 'Flèches'],
  [/^(list|align-|columns-|quote|writing$|section|layout-list|backspace|copy)/, 'Texte & listes'],
  [/^(school|briefcase|ballpen|pencil|edit$|calculator|presentation|library|writing-sign|cards$|clipboard)/, 'École & bureau'],
  [/^(bell|mail|message|phone|send|bubble|dialpad)/, 'Communication'],
  [/^(user|woman|man$|accessible|nurse|baby-carriage|mickey|cookie-man)$/, 'Personnes'],
  [/^(alarm|clock|calendar|hourglass|timeline-event)/, 'Temps'],
  [/^(receipt|coin|cash|report-money|zoom-money|chart-|file-dollar|file-euro|discount|gift)/, 'Commerce & finance'],
  [/^(code-|file-code|bug$|binary-tree|sitemap|affiliate|function|relation-|versions|assembly|test-pipe|cloud-computing|cloud-data-connection|analyze|database|table$|file-lambda|file-function|file-diff|file-delta|api)/, 'Développement'],
  [/^(device-gamepad|xbox-)/, 'Sports & loisirs'],
  [/^(device-|keyboard|mouse$|battery|disc$|dual-screen|blender|microwave|cardboards)/, 'Appareils'],
  [/^(badge-(3d|4k|8k|ar|cc|hd|sd|vo|vr)|crop-|player-|photo|video|camera|microphone|headphones|headset|playlist|file-music|polaroid)/, 'Médias'],
  [/^(adjustments|settings|filter|tools-kitchen)/, 'Outils & réglages'],
  [/^(shield|lock|key$|barrier-block|biohazard|radioactive|forbid|file-power)/, 'Sécurité'],
  [/^(home|bed|bath|fence|building-|elevator|escalator|fountain|windmill|ironing|candle|garden-cart)/, 'Maison & bâtiments'],
  [/^(campfire|droplet|drop-circle|flame|bolt|umbrella|windsock|paw|pig|spider|fish-bone)/, 'Nature & météo'],
  [/^(hospital-circle|medical-cross|pill|lungs|bandage|face-mask|microscope|flask|device-heart-monitor)/, 'Santé'],
  [/^(trophy|chess|dice|play-card|puzzle|pacman|ghost|meeple|guitar-pick|balloon|ball-|barbell|golf|bow$|scuba|rollercoaster|clubs|spade|diamonds|fidget-spinner|lego)/, 'Sports & loisirs']
];

const BY_SET_CATEGORY = {
  System: 'Interface',
  Shapes: 'Interface',
  Design: 'Outils & réglages',
  Text: 'Texte & listes',
  Letters: 'Texte & listes',
  Numbers: 'Texte & listes',
  Document: 'Fichiers & notes',
  Arrows: 'Flèches',
  Communication: 'Communication',
  Mood: 'Favoris & réactions',
  Badges: 'Favoris & réactions',
  'E-commerce': 'Commerce & finance',
  Charts: 'Commerce & finance',
  Development: 'Développement',
  Database: 'Développement',
  Computers: 'Développement',
  Math: 'Développement',
  Devices: 'Appareils',
  Media: 'Médias',
  Photography: 'Médias',
  Buildings: 'Maison & bâtiments',
  Laundry: 'Maison & bâtiments',
  Vehicles: 'Voyage & transports',
  Map: 'Voyage & transports',
  Nature: 'Nature & météo',
  Weather: 'Nature & météo',
  Animals: 'Nature & météo',
  Food: 'Nourriture',
  Health: 'Santé',
  Sport: 'Sports & loisirs',
  Games: 'Sports & loisirs',
  Symbols: 'Autres'
};

// Brand logos are trademarks, not pictograms: left out.
const LEFT_OUT = /^brand-/;

// Names the page's own code uses, drawn by an icon of the set.
const ALIASES = { 'file-content': 'file-text', tasks: 'list-check' };

// Words the picker's French search looks for that the set's own tags lack.
const EXTRA_TAGS = {
  user: ['users', 'team'],
  man: ['users'],
  woman: ['users'],
  'device-heart-monitor': ['heart-pulse', 'activity'],
  'medical-cross': ['activity']
};

const MAX_TAGS = 8;
const ALLOWED = {
  path: ['d', 'fill-rule', 'clip-rule'],
  circle: ['cx', 'cy', 'r'],
  rect: ['x', 'y', 'width', 'height', 'rx', 'ry'],
  ellipse: ['cx', 'cy', 'rx', 'ry']
};

function categoryOf(name, setCategory) {
  for (const [pattern, category] of BY_NAME) if (pattern.test(name)) return category;
  return BY_SET_CATEGORY[setCategory] ?? 'Autres';
}

const escapeAttribute = (value) => String(value).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

// A minus sign already separates two numbers of a path.
const compactPath = (d) => d.trim().replace(/\s+/g, ' ').replace(/ -/g, '-');

function bodyOf(name, nodes) {
  return nodes
    .map(([tag, attributes]) => {
      const allowed = ALLOWED[tag];
      if (!allowed) throw new Error(`${name}: élément ${tag} inattendu`);
      const kept = allowed
        .filter((key) => attributes[key] !== undefined)
        .map((key) => `${key}="${escapeAttribute(key === 'd' ? compactPath(attributes[key]) : attributes[key])}"`);
      return `<${tag} ${kept.join(' ')}/>`;
    })
    .join('');
}

function tagsOf(name, tags) {
  const words = new Set(name.split('-'));
  const kept = [];
  for (const tag of tags ?? []) {
    const text = String(tag).toLowerCase().trim();
    if (text.length < 2 || words.has(text) || kept.includes(text)) continue;
    kept.push(text);
    if (kept.length === MAX_TAGS) break;
  }
  return kept;
}

/** The set's version, the categories in display order and the icons sorted by name. */
export function libraryIcons() {
  const drawings = readJson('tabler-nodes-filled.json');
  const meta = readJson('icons.json');
  const version = readJson('package.json').version;

  const icons = [];
  const add = (name, from) => {
    const info = meta[from] ?? {};
    icons.push({
      name,
      category: categoryOf(from, info.category),
      tags: tagsOf(name, [...(EXTRA_TAGS[from] ?? []), ...(info.tags ?? [])]),
      body: bodyOf(from, drawings[from])
    });
  };
  for (const name of Object.keys(drawings)) if (!LEFT_OUT.test(name)) add(name, name);
  for (const [name, from] of Object.entries(ALIASES)) {
    if (drawings[name]) throw new Error(`${name} existe déjà`);
    add(name, from);
  }
  icons.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  return { version, categories: CATEGORIES, icons };
}

function write() {
  const { version, icons } = libraryIcons();
  const lines = [
    '// The library icon catalogue: loaded by dynamic import, as a chunk of its own,',
    '// on the first library icon drawn or the first opening of the icon picker.',
    '// Each body is the inner markup of a 24 × 24 drawing in the current colour.',
    `// Generated by scripts/generate-icon-catalogue.mjs from @tabler/icons ${version}`,
    '// (MIT, see static/licenses/tabler-icons.txt): do not edit by hand.',
    '',
    'export type LibraryIconRecord = { name: string; body: string; tags: string[]; category: string };',
    '',
    `export const LIBRARY_ICON_CATEGORIES: readonly string[] = ${JSON.stringify(CATEGORIES)};`,
    '',
    'export const LIBRARY_ICONS: readonly LibraryIconRecord[] = ['
  ];
  for (const icon of icons) {
    lines.push(`  { name: ${JSON.stringify(icon.name)}, category: ${JSON.stringify(icon.category)}, tags: ${JSON.stringify(icon.tags)}, body: ${JSON.stringify(icon.body)} },`);
  }
  lines.push('];', '');
  writeFileSync(join(root, 'src', 'lib', 'ui', 'icons', 'catalogue.ts'), lines.join('\n'));

  const licences = join(root, 'static', 'licenses');
  mkdirSync(licences, { recursive: true });
  copyFileSync(join(source, 'LICENSE'), join(licences, 'tabler-icons.txt'));

  const counts = Object.fromEntries(CATEGORIES.map((category) => [category, 0]));
  for (const icon of icons) counts[icon.category] += 1;
  console.log(`${icons.length} icônes`, counts);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) write();
