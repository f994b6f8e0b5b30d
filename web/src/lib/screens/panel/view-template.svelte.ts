// The state of one view template being edited: loading (with its 50 ms
// guard, so putting the stored content in marks nothing dirty), the dirty
// mark, saving into the configuration read at loading, and the slash items.
// A template that could not be read stays read-only and is never saved:
// saving then would write an empty text over a template that merely failed
// to load.

import type { Editor } from '@tiptap/core';
import { viewTemplateOf } from '$lib/api/records';
import { slashCommandItems, type SlashCommand } from '$lib/editor/menus/slash-commands';
import { templateMarkdownToHtml } from '$lib/editor/markdown/reader';
import { failureText } from '$lib/api/command';
import { showToast } from '$lib/ui/toasts.svelte';

export const LOADING_GUARD_MS = 50;

export type TemplateStore = {
  readViewConfig(viewId: string): Promise<string>;
  saveViewTemplate(viewId: string, template: string, config: string | null): Promise<boolean>;
};
type Clock = { setTimeout(run: () => void, ms: number): unknown };

export function createTemplateSession(store: TemplateStore, viewId: string, clock: Clock = globalThis) {
  let dirty = $state(false);
  let saving = $state(false);
  let guarded = true;
  let loaded = $state(false);
  let config: string | null = null;
  // Counts the edits, so that a save clears the mark only when nothing was typed while it ran.
  let edits = 0;
  // A save asked for while another runs: done after it, from the content of that moment.
  let queued: { markdown: () => string; done: Promise<void>; resolve: () => void } | null = null;

  const session = {
    get dirty() {
      return dirty;
    },
    get saving() {
      return saving;
    },
    /** True once the stored template was read; until then nothing may be edited nor saved. */
    get loaded() {
      return loaded;
    },
    /** Reads the template and hands its HTML to `put`; a failure is logged and told. */
    async load(put: (html: string) => void): Promise<void> {
      guarded = true;
      try {
        const stored = await store.readViewConfig(viewId);
        put(templateMarkdownToHtml(viewTemplateOf(stored)));
        config = stored;
        loaded = true;
      } catch (error) {
        console.error('[vue] lecture du modèle impossible :', error);
        showToast(failureText(error, 'Erreur lors du chargement de la vue.'), 'error');
      } finally {
        clock.setTimeout(() => (guarded = false), LOADING_GUARD_MS);
      }
    },
    /** A change of the editor's content. */
    changed(): void {
      if (guarded || !loaded) return;
      edits++;
      dirty = true;
    },
    /**
     * Saves the markdown; the template stays dirty when the save fails or
     * when it was edited meanwhile. A save asked for while one runs follows
     * it (the last one asked for wins).
     */
    async save(markdown: () => string): Promise<void> {
      if (!loaded) return;
      if (saving) {
        if (queued) {
          queued.markdown = markdown;
          return queued.done;
        }
        let resolve = () => {};
        const done = new Promise<void>((settle) => (resolve = settle));
        queued = { markdown, done, resolve };
        return done;
      }
      saving = true;
      try {
        const startedAt = edits;
        const text = markdown();
        if ((await store.saveViewTemplate(viewId, text, config)) && edits === startedAt) {
          dirty = false;
        }
      } finally {
        saving = false;
      }
      const next = queued;
      queued = null;
      if (next) {
        try {
          if (dirty) await session.save(next.markdown);
        } finally {
          next.resolve();
        }
      }
    }
  };
  return session;
}

export type TemplateSession = ReturnType<typeof createTemplateSession>;

// ---- slash menu -------------------------------------------------------------------------

/** Entries of the page's menu that make no sense in a template. */
const refusedTitles: ReadonlySet<string> = new Set(['Vue Table', 'Vue Kanban', 'Vue Galerie', 'Vue Objet', 'Mentionner un objet']);
/** Entries that need a node the template editor does not have. */
const neededNode: Readonly<Record<string, string>> = {
  'Liste à puces': 'bulletItem',
  'Liste numérotée': 'numberedItem',
  Tableau: 'table',
  Sommaire: 'tableOfContents',
  '2 Colonnes': 'columnList',
  '3 Colonnes': 'columnList',
  '4 Colonnes': 'columnList',
  '5 Colonnes': 'columnList'
};

export type TemplateSlashItem = { kind: 'command'; command: SlashCommand } | { kind: 'property'; title: 'Propriété'; group: 'Propriété' };

/** "Propriété" first when the type has properties and the query fits it, then the commands whose title holds the query. */
export function templateSlashItems(query: string, hasDefinitions: boolean, nodes: ReadonlySet<string>): TemplateSlashItem[] {
  const needle = query.toLowerCase();
  const items: TemplateSlashItem[] = [];
  if (hasDefinitions && 'propriété'.includes(needle)) items.push({ kind: 'property', title: 'Propriété', group: 'Propriété' });
  for (const command of slashCommandItems) {
    if (refusedTitles.has(command.title) || !command.title.toLowerCase().includes(needle)) continue;
    const needed = neededNode[command.title];
    if (needed !== undefined && !nodes.has(needed)) continue;
    items.push({ kind: 'command', command });
  }
  return items;
}

/** Puts a property field for `definitionId` at the caret. */
export function insertPropertyField(editor: Editor, definitionId: string): void {
  editor.chain().focus().insertContent({ type: 'propertyField', attrs: { propertyDefinitionId: definitionId, editable: false } }).run();
}
