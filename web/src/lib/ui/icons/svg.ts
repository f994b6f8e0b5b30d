// Interface drawings by name, their natural size, and ids made unique per
// copy so that two copies of one drawing never share a clip path.
import { UI_ICONS } from './interface';

export const uiIconNames: readonly string[] = Object.keys(UI_ICONS);

export function uiIconSvg(name: string): string {
  return Object.hasOwn(UI_ICONS, name) ? UI_ICONS[name] : '';
}

const number = (tag: string, attr: string): number | null => {
  const found = new RegExp(`\\s${attr}\\s*=\\s*["']?(\\d+(?:\\.\\d+)?|\\.\\d+)["'\\s/>]`).exec(tag);
  return found ? Number(found[1]) : null;
};

/** The numeric width and height of the opening svg element, 24 each when absent. */
export function svgNaturalSize(markup: string): { width: number; height: number } {
  const open = /<svg\b[^>]*>/i.exec(markup)?.[0] ?? '';
  return { width: number(open, 'width') ?? 24, height: number(open, 'height') ?? 24 };
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** Every id X becomes X-suffix, and every url(#X) follows it. */
export function scopeSvgIds(markup: string, suffix: string): string {
  const ids = new Set([...markup.matchAll(/\sid\s*=\s*"([^"]+)"/g)].map((m) => m[1]));
  let out = markup;
  for (const id of ids) {
    const name = escapeRegExp(id);
    out = out.replace(new RegExp(`(\\sid\\s*=\\s*")${name}"`, 'g'), `$1${id}-${suffix}"`);
    out = out.replace(new RegExp(`url\\(#${name}\\)`, 'g'), `url(#${id}-${suffix})`);
  }
  return out;
}

let instances = 0;
/** A suffix of its own for each drawn interface icon: "icon1", "icon2", … */
export const nextIconSuffix = (): string => `icon${++instances}`;
