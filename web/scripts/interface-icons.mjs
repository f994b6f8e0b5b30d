// Writes src/lib/ui/icons/interface.ts, the page's interface drawings, from
// the Tabler icon set (a development dependency, MIT), and ships its
// licence with the page under static/licenses. Run it again after changing
// the table below or the Tabler version: node scripts/interface-icons.mjs
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const tabler = join(root, 'node_modules', '@tabler', 'icons');
const STROKE = 1.5;

// name → Tabler drawing (outline unless `filled`), the drawn size, a crop of
// the 24-unit box when the size is not square, and whether the drawing sits
// in a clip path (those ids stay as the menus and toolbars know them).
// `extra` adds strokes in the same style; `replace` redraws a Tabler path.
const table = [
  { name: 'archive', from: 'archive' },
  { name: 'bin', from: 'trash' },
  { name: 'board', from: 'layout-kanban' },
  { name: 'check', from: 'check' },
  { name: 'circle', from: 'circle' },
  { name: 'clock', from: 'clock' },
  { name: 'close', from: 'x' },
  { name: 'collapse', from: 'chevron-down', width: 10, height: 6, viewBox: [4.5, 7.5, 15, 9], clip: true },
  { name: 'database', from: 'database' },
  { name: 'file-plus', from: 'file-plus', clip: true },
  { name: 'file', from: 'file' },
  { name: 'flag', from: 'flag' },
  { name: 'frame', from: 'frame' },
  { name: 'inbox', from: 'inbox' },
  { name: 'info', from: 'info-circle', clip: true },
  { name: 'lateral-panel-button', from: 'layout-sidebar-right', clip: true },
  { name: 'link', from: 'link', width: 30, height: 30 },
  { name: 'modules', from: 'apps' },
  { name: 'more', from: 'dots' },
  { name: 'object', from: 'box', width: 30, height: 30 },
  { name: 'pencil', from: 'pencil' },
  { name: 'plus', from: 'plus' },
  { name: 'research', from: 'search' },
  { name: 'share', from: 'share' },
  { name: 'sidebar-button', from: 'layout-sidebar', clip: true },
  { name: 'star-filled', from: 'star', filled: true, clip: true },
  { name: 'star', from: 'star', clip: true },
  { name: 'task', from: 'square-check' },
  { name: 'user', from: 'user' },
  { name: 'users', from: 'users' },
  { name: 'warning', from: 'alert-triangle' },
  // The board with a plus at its corner, where the tray of the board was.
  {
    name: 'whiteboard-plus',
    from: 'chalkboard',
    keep: 1,
    replace: ['M8 19h-3a2 2 0 0 1 -2 -2v-10a2 2 0 0 1 2 -2h14a2 2 0 0 1 2 2v5'],
    extra: ['M16 19h6', 'M19 16v6'],
    clip: true
  },
  { name: 'whiteboard', from: 'chalkboard' }
];

/** The drawing elements of a Tabler file, without its invisible sizing square. */
function elementsOf(file) {
  const text = readFileSync(file, 'utf8');
  const body = text.slice(text.indexOf('>', text.indexOf('<svg')) + 1, text.lastIndexOf('</svg>'));
  return [...body.matchAll(/<(path|circle|rect|line|polyline|polygon|ellipse)\b[^>]*\/>/g)]
    .map((match) => match[0].replace(/\s+/g, ' ').replace(' />', '/>'))
    .filter((element) => !element.includes('stroke="none"'));
}

function drawing(entry) {
  const width = entry.width ?? 24;
  const height = entry.height ?? 24;
  const [x, y, w, h] = entry.viewBox ?? [0, 0, 24, 24];
  const file = join(tabler, 'icons', entry.filled ? 'filled' : 'outline', `${entry.from}.svg`);
  let elements = elementsOf(file);
  if (entry.replace) elements = [...entry.replace.map((d) => `<path d="${d}"/>`), ...elements.slice(entry.keep ?? elements.length)];
  if (entry.extra) elements.push(...entry.extra.map((d) => `<path d="${d}"/>`));
  const paint = entry.filled
    ? 'fill="currentColor"'
    : `fill="none" stroke="currentColor" stroke-width="${STROKE}" stroke-linecap="round" stroke-linejoin="round"`;
  let inner = `<g ${paint}>${elements.join('')}</g>`;
  let defs = '';
  if (entry.clip) {
    const id = `clip-${entry.name}`;
    defs = `<defs><clipPath id="${id}"><rect x="${x}" y="${y}" width="${w}" height="${h}"/></clipPath></defs>`;
    inner = `<g clip-path="url(#${id})">${inner}</g>`;
  }
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="${x} ${y} ${w} ${h}" fill="none">${defs}${inner}</svg>`;
}

const version = JSON.parse(readFileSync(join(tabler, 'package.json'), 'utf8')).version;
const drawings = table
  .slice()
  .sort((a, b) => (a.name < b.name ? -1 : 1))
  .map((entry) => ({ name: entry.name, svg: drawing(entry) }));
// A frame (the opening svg and group up to the drawing's elements) that
// several drawings share is written once, as a function that closes it
// around their elements: the page's first load carries it once, not per drawing.
const TAIL = '</g></svg>';
const headOf = (svg) => (svg.endsWith(TAIL) && !svg.includes('<defs>') ? svg.slice(0, svg.indexOf('>', svg.indexOf('<g ')) + 1) : null);
const counts = new Map();
for (const { svg } of drawings) {
  const head = headOf(svg);
  if (head) counts.set(head, (counts.get(head) ?? 0) + 1);
}
const frames = [...counts].filter(([, count]) => count >= 3).map(([head], index) => ({ head, name: `frame${index}` }));
const lines = drawings.map(({ name, svg }) => {
  const frame = frames.find((candidate) => candidate.head === headOf(svg));
  const value = frame ? `${frame.name}(${JSON.stringify(svg.slice(frame.head.length, -TAIL.length))})` : JSON.stringify(svg);
  return `  ${JSON.stringify(name)}: ${value},`;
});
const source = `// The page's own interface drawings, inlined: drawing one costs no request.
// Every one draws with the current colour; those that clip declare ids,
// which \`scopeSvgIds\` makes unique per copy. Generated from Tabler Icons
// ${version} (MIT, licence in static/licenses) by scripts/interface-icons.mjs:
// change the script, not this file.

const framed = (head: string) => (elements: string) => \`\${head}\${elements}${TAIL}\`;
${frames.map((frame) => `const ${frame.name} = framed(${JSON.stringify(frame.head)});`).join('\n')}

export const UI_ICONS: Readonly<Record<string, string>> = {
${lines.join('\n')}
};
`;
writeFileSync(join(root, 'src', 'lib', 'ui', 'icons', 'interface.ts'), source);
mkdirSync(join(root, 'static', 'licenses'), { recursive: true });
copyFileSync(join(tabler, 'LICENSE'), join(root, 'static', 'licenses', 'tabler-icons.txt'));
console.log(`${table.length} drawings from Tabler Icons ${version}`);
