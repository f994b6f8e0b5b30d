// Copies the variable Inter font (Latin and Latin-extended, weights 100-900)
// and its licence from the npm package into static/fonts, so the page ships
// them from its own origin.
import { copyFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const source = join(root, 'node_modules', '@fontsource-variable', 'inter');
const target = join(root, 'static', 'fonts');
mkdirSync(target, { recursive: true });
for (const file of ['inter-latin-wght-normal.woff2', 'inter-latin-ext-wght-normal.woff2']) {
  copyFileSync(join(source, 'files', file), join(target, file));
}
copyFileSync(join(source, 'LICENSE'), join(target, 'OFL.txt'));
