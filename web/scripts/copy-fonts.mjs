// Copies the variable fonts the design tokens name (Inter, weights 100-900,
// and Lora for headings, weights 400-700, upright and italic), Latin and
// Latin-extended, with their licences, from their npm packages into
// static/fonts, so the page ships them from its own origin.
import { copyFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const target = join(root, 'static', 'fonts');
mkdirSync(target, { recursive: true });
const fonts = [
  { name: 'inter', files: ['inter-latin-wght-normal.woff2', 'inter-latin-ext-wght-normal.woff2'], licence: 'OFL.txt' },
  {
    name: 'lora',
    files: ['lora-latin-wght-normal.woff2', 'lora-latin-ext-wght-normal.woff2', 'lora-latin-wght-italic.woff2', 'lora-latin-ext-wght-italic.woff2'],
    licence: 'Lora-OFL.txt'
  }
];
for (const font of fonts) {
  const source = join(root, 'node_modules', '@fontsource-variable', font.name);
  for (const file of font.files) copyFileSync(join(source, 'files', file), join(target, file));
  copyFileSync(join(source, 'LICENSE'), join(target, font.licence));
}
