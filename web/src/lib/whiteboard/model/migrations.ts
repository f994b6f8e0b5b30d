// Schema steps that bring boards written by older clients up to date. A
// board's schema only moves forward: "schemaVersion" never decreases, and a
// step done above it (because an earlier one could not run here) is listed in
// "doneSteps" until the version catches up. Peers may migrate the same board
// at once, so the completed steps are computed again inside the writing
// transaction and a step a peer did meanwhile is skipped.

import * as Y from 'yjs';
import { linkAddressFromWord, sanitizeLinkAddress } from '$lib/editor/blocks/links';
import { blocksFromValue, isTextRun, writeBlocksToFragment, type RichTextBlock } from '$lib/editor/blocks/model';
import { decodeImageDataUrl } from '../media/types';
import { boardElements, boardMeta, hasRichText, whiteboardMigrationOrigin } from './document';

export type StoredLegacyImage = { asset: string; variants?: { normal?: string; eco?: string } };
export type LegacyImageStore = { storeLegacyImage(source: string): Promise<StoredLegacyImage> };
export type MigrationOptions = { readonly?: boolean; imageStore?: LegacyImageStore | null; skip?: Set<string> };

type Prepared = { cannotRun?: boolean; data?: unknown };
type MigrationStep = {
  version: number;
  description: string;
  prepare?: (doc: Y.Doc, options: MigrationOptions) => Promise<Prepared>;
  /** false: not done (yet). */
  apply: (doc: Y.Doc, prepared: unknown) => boolean | void;
};

const LEGACY_INK = '#1f2937';
const inkFieldOf: Readonly<Record<string, string>> = { draw: 'stroke', text: 'fill', shape: 'stroke', connector: 'stroke' };

const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

// Step 2: images whose `src` holds a data address or an asset id.

type ImagePlan = { converted: Map<string, StoredLegacyImage>; skip: ReadonlySet<string> };

function legacySources(doc: Y.Doc, skip: ReadonlySet<string>): string[] {
  const sources = new Set<string>();
  for (const map of boardElements(doc).values()) {
    if (map.get('type') !== 'image' || typeof map.get('asset') === 'string') continue;
    const src = map.get('src');
    if (typeof src === 'string' && src !== '' && !skip.has(src)) sources.add(src);
  }
  return [...sources];
}

async function planImages(doc: Y.Doc, options: MigrationOptions): Promise<ImagePlan | null> {
  const skip = options.skip ?? new Set<string>();
  const sources = legacySources(doc, skip);
  const plan: ImagePlan = { converted: new Map(), skip };
  if (sources.length === 0) return plan;
  const store = options.imageStore;
  if (!store) return null;
  for (const source of sources) {
    if (isDestroyed(doc)) break;
    if (uuidPattern.test(source)) {
      plan.converted.set(source, { asset: source });
      continue;
    }
    if (!isDataImage(source)) {
      console.warn('[whiteboard] source d’image illisible, laissée telle quelle :', source.slice(0, 64));
      skip.add(source);
      continue;
    }
    try {
      plan.converted.set(source, await store.storeLegacyImage(source));
    } catch (error) {
      console.warn('[whiteboard] image non convertie (nouvel essai plus tard) :', error);
    }
  }
  return plan;
}

/** Applies the converted sources; the number of images changed. */
function applyImages(doc: Y.Doc, plan: ImagePlan): number {
  let changed = 0;
  for (const map of boardElements(doc).values()) {
    if (map.get('type') !== 'image') continue;
    const src = map.get('src');
    if (typeof map.get('asset') === 'string') {
      if (src !== undefined) map.delete('src');
      continue;
    }
    if (typeof src !== 'string') continue;
    const stored = plan.converted.get(src);
    if (!stored) continue;
    map.set('asset', stored.asset);
    if (stored.variants && (stored.variants.normal || stored.variants.eco)) map.set('variants', stored.variants);
    if (map.get('quality') === undefined) map.set('quality', 'normal');
    map.delete('src');
    changed++;
  }
  return changed;
}

// Step 3: texts stored as strings or plain CRDT texts become rich text.

export function needsTextConversion(map: Y.Map<unknown>): boolean {
  return hasRichText(map.get('type')) && !(map.get('text') instanceof Y.XmlFragment);
}

function legacyString(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value instanceof Y.Text) return value.toString();
  return '';
}

/** The address a text element's whole text stands for, when it matches its `linkUrl`. */
function matchingLink(text: string, linkUrl: unknown): string | null {
  const href = sanitizeLinkAddress(typeof linkUrl === 'string' ? linkUrl : null);
  if (href === null) return null;
  const trimmed = text.trim();
  if (trimmed === '') return null;
  if (trimmed === (linkUrl as string).trim()) return href;
  return linkAddressFromWord(trimmed) === href ? href : null;
}

function withLinkOnEveryRun(blocks: RichTextBlock[], href: string): RichTextBlock[] {
  return blocks.map((block) => ({
    ...block,
    runs: block.runs.map((run) => (isTextRun(run) && run.text !== '' ? { text: run.text, marks: { ...run.marks, link: href } } : run))
  })) as RichTextBlock[];
}

function convertText(map: Y.Map<unknown>, writeBlocks: (fragment: Y.XmlFragment, blocks: RichTextBlock[]) => void): void {
  const text = legacyString(map.get('text'));
  let blocks = blocksFromValue(text);
  if (map.get('type') === 'text') {
    const href = matchingLink(text, map.get('linkUrl'));
    if (href !== null) {
      blocks = withLinkOnEveryRun(blocks, href);
      map.delete('linkUrl');
    }
  }
  const fragment = new Y.XmlFragment();
  map.set('text', fragment);
  writeBlocks(fragment, blocks);
}

/** Number of converted elements. */
function convertAllTexts(doc: Y.Doc, writeBlocks: (fragment: Y.XmlFragment, blocks: RichTextBlock[]) => void): number {
  let converted = 0;
  for (const map of boardElements(doc).values()) {
    if (!needsTextConversion(map)) continue;
    convertText(map, writeBlocks);
    converted++;
  }
  return converted;
}

// The steps

const writeBlocks = (fragment: Y.XmlFragment, blocks: RichTextBlock[]) => writeBlocksToFragment(fragment, blocks, whiteboardMigrationOrigin);
const isDataImage = (source: string): boolean => decodeImageDataUrl(source) !== null;

export const whiteboardMigrations: readonly MigrationStep[] = [
  {
    version: 1,
    description: "L'ancienne encre par défaut #1f2937 devient la sentinelle `auto` (suit le thème).",
    apply(doc) {
      for (const map of boardElements(doc).values()) {
        const field = inkFieldOf[map.get('type') as string];
        if (!field) continue;
        const value = map.get(field);
        if (typeof value === 'string' && value.toLowerCase() === LEGACY_INK) map.set(field, 'auto');
      }
    }
  },
  {
    version: 2,
    description: "Les images (data-URL ou id d'asset dans `src`) deviennent des assets avec leurs variantes.",
    async prepare(doc, options) {
      const plan = await planImages(doc, options);
      return plan ? { data: plan } : { cannotRun: true };
    },
    apply(doc, prepared) {
      const plan = prepared as ImagePlan;
      applyImages(doc, plan);
      // A source that failed, or appeared since preparing, keeps the step pending.
      return legacySources(doc, plan.skip).length === 0;
    }
  },
  {
    version: 3,
    description:
      'Le texte des notes, formes et textes (chaîne ou Y.Text) devient un Y.XmlFragment enrichi, un paragraphe par ligne, adresses en liens.',
    apply(doc) {
      convertAllTexts(doc, writeBlocks);
    }
  }
];

export const latestSchemaVersion = 3;

export function schemaVersionOf(doc: Y.Doc): number {
  const version = boardMeta(doc).get('schemaVersion');
  return typeof version === 'number' && Number.isFinite(version) ? version : 0;
}

function storedDoneSteps(doc: Y.Doc): number[] {
  const done = boardMeta(doc).get('doneSteps');
  const list = done instanceof Y.Array ? done.toArray() : Array.isArray(done) ? done : [];
  return list.filter((n): n is number => typeof n === 'number' && Number.isFinite(n));
}

/** Every step counted as done: those up to schemaVersion and those in "doneSteps". */
export function completedMigrationSteps(doc: Y.Doc): Set<number> {
  const version = schemaVersionOf(doc);
  const done = new Set<number>(storedDoneSteps(doc));
  for (const step of whiteboardMigrations) if (step.version <= version) done.add(step.version);
  return done;
}

const running = new WeakSet<Y.Doc>();
const isDestroyed = (doc: Y.Doc): boolean => (doc as unknown as { isDestroyed?: boolean }).isDestroyed === true;

function recordProgress(doc: Y.Doc, completed: Set<number>): void {
  const meta = boardMeta(doc);
  const before = schemaVersionOf(doc);
  let version = before;
  while (completed.has(version + 1)) version++;
  if (version !== before) meta.set('schemaVersion', version);
  const above = [...completed].filter((n) => n > version).sort((a, b) => a - b);
  const stored = storedDoneSteps(doc);
  if (above.length === 0) {
    if (meta.has('doneSteps')) meta.delete('doneSteps');
  } else if (stored.length !== above.length || stored.some((n, i) => n !== above[i])) {
    meta.set('doneSteps', above);
  }
}

/** Runs the pending steps; the versions applied. */
export async function migrateWhiteboard(doc: Y.Doc, options: MigrationOptions = {}): Promise<number[]> {
  if (options.readonly || running.has(doc)) return [];
  if (schemaVersionOf(doc) > latestSchemaVersion) return [];
  const completed = completedMigrationSteps(doc);
  const pending = whiteboardMigrations.filter((step) => !completed.has(step.version));
  if (pending.length === 0) return [];
  running.add(doc);
  try {
    const prepared = new Map<number, unknown>();
    const skip = options.skip ?? new Set<string>();
    const stepOptions = { ...options, skip };
    for (const step of pending) {
      if (!step.prepare) {
        prepared.set(step.version, undefined);
        continue;
      }
      const outcome = await step.prepare(doc, stepOptions);
      if (!outcome.cannotRun) prepared.set(step.version, outcome.data);
    }
    if (isDestroyed(doc)) return [];
    const applied: number[] = [];
    doc.transact(() => {
      const now = completedMigrationSteps(doc);
      try {
        for (const step of pending) {
          if (now.has(step.version) || !prepared.has(step.version)) continue;
          if (step.apply(doc, prepared.get(step.version)) === false) continue;
          now.add(step.version);
          applied.push(step.version);
        }
      } finally {
        if (applied.length > 0) recordProgress(doc, now);
      }
    }, whiteboardMigrationOrigin);
    return applied;
  } finally {
    running.delete(doc);
  }
}

/** Converts texts written later by an older client; the number converted. */
export function convertLegacyTexts(doc: Y.Doc, options: MigrationOptions = {}): number {
  if (options.readonly || running.has(doc) || isDestroyed(doc)) return 0;
  const elements = boardElements(doc);
  let needed = false;
  for (const map of elements.values()) if (needsTextConversion(map)) needed = true;
  if (!needed) return 0;
  let converted = 0;
  doc.transact(() => {
    converted = convertAllTexts(doc, writeBlocks);
  }, whiteboardMigrationOrigin);
  return converted;
}

/** Converts legacy images added after the schema step ran; the number converted. "meta" is left alone. */
export async function convertLegacyImages(doc: Y.Doc, options: MigrationOptions = {}): Promise<number> {
  if (options.readonly || !options.imageStore || running.has(doc)) return 0;
  const skip = options.skip ?? new Set<string>();
  if (legacySources(doc, skip).length === 0) return 0;
  running.add(doc);
  try {
    const plan = await planImages(doc, { ...options, skip });
    if (!plan || plan.converted.size === 0 || isDestroyed(doc)) return 0;
    let converted = 0;
    doc.transact(() => {
      converted = applyImages(doc, plan);
    }, whiteboardMigrationOrigin);
    return converted;
  } finally {
    running.delete(doc);
  }
}
