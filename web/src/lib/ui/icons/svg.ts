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

// Read once per drawing: each icon drawn read it again from its markup.
const naturalSizes = new Map<string, { width: number; height: number }>();

/** `svgNaturalSize` of the interface drawing `name`. */
export function uiIconNaturalSize(name: string): { width: number; height: number } {
  let size = naturalSizes.get(name);
  if (!size) naturalSizes.set(name, (size = svgNaturalSize(uiIconSvg(name))));
  return size;
}

/** Every id X in the copy becomes X-suffix, and every url(#X) of its attributes follows it. */
export function scopeSvgIds(copy: ParentNode, suffix: string): void {
  const renamed = new Map<string, string>();
  for (const element of copy.querySelectorAll('[id]')) {
    renamed.set(element.id, `${element.id}-${suffix}`);
    element.id = `${element.id}-${suffix}`;
  }
  if (renamed.size === 0) return;
  for (const element of copy.querySelectorAll('*')) {
    for (const attr of element.attributes) {
      if (!attr.value.includes('url(#')) continue;
      attr.value = attr.value.replace(/url\(#([^)]+)\)/g, (whole, id: string) => {
        const scoped = renamed.get(id);
        return scoped === undefined ? whole : `url(#${scoped})`;
      });
    }
  }
}

// Each drawing is parsed once; a copy is an import of it, with the few
// attributes that name ids rewritten in place. A sidebar of thousands of
// rows draws several icons a row, and parsing markup for each one was most
// of the cost of drawing it.
type Parsed = { template: HTMLTemplateElement; scoped: { at: number; attr: string; value: string }[] };
const parsed = new Map<string, Parsed>();
const MARK = '\u0001';

function parse(name: string): Parsed {
  const template = document.createElement('template');
  template.innerHTML = uiIconSvg(name);
  // Scoped once with a mark no drawing holds: the marked attributes are those each copy rewrites.
  const probe = template.content.cloneNode(true) as DocumentFragment;
  scopeSvgIds(probe, MARK);
  const scoped: Parsed['scoped'] = [];
  probe.querySelectorAll('*').forEach((element, at) => {
    for (const attr of element.attributes) if (attr.value.includes(MARK)) scoped.push({ at, attr: attr.name, value: attr.value });
  });
  return { template, scoped };
}

function drawingOf(name: string): Parsed {
  let drawing = parsed.get(name);
  if (!drawing) parsed.set(name, (drawing = parse(name)));
  return drawing;
}

/** A copy of the drawing `name` as nodes, its ids made its own with `suffix`. */
export function uiIconCopy(name: string, suffix: string): DocumentFragment {
  const drawing = drawingOf(name);
  const copy = document.importNode(drawing.template.content, true);
  if (drawing.scoped.length > 0) {
    const elements = copy.querySelectorAll('*');
    for (const { at, attr, value } of drawing.scoped) elements[at].setAttribute(attr, value.replaceAll(MARK, suffix));
  }
  return copy;
}

/**
 * For a copy of `uiIconCopy(name, …)` cloned again as part of something
 * larger (`svg` is the copy's drawing): its ids made its own with `suffix`.
 * Whether the drawing has ids at all: one without needs no suffix.
 */
export function rescopeUiIcon(svg: Element, name: string, suffix: string): void {
  const { scoped } = drawingOf(name);
  if (scoped.length === 0) return;
  const inner = svg.querySelectorAll('*');
  for (const { at, attr, value } of scoped) (at === 0 ? svg : inner[at - 1]).setAttribute(attr, value.replaceAll(MARK, suffix));
}

/** Whether copies of the drawing `name` carry ids, made their own per copy. */
export const uiIconHasIds = (name: string): boolean => drawingOf(name).scoped.length > 0;

let instances = 0;
/** A suffix of its own for each drawn interface icon: "icon1", "icon2", … */
export const nextIconSuffix = (): string => `icon${++instances}`;
