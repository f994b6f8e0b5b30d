// The first workspace of a new installation: created, opened, then set up
// for what the user chose (project-tracking options and ready-made pages).
// Store operations report their own failures; what is left to handle here
// is the content of the pages, which goes straight to its commands. The
// pages' stored form is made while the newcomer still reads the steps, one
// page at a time when the page is idle, so that the last choice does not
// wait for it.

import { insertContentUpdate } from '$lib/api/commands/content';
import { reindexObject } from '$lib/api/commands/search';
import type { ModuleSettings } from '$lib/stores/pm.svelte';
import { USAGES, type OnboardingProgressReport, type Preset, type Usage } from './onboarding';
import { presetSettings, samplePagesFor, type SamplePage } from './sample-pages';

export const FIRST_WORKSPACE_NAME = 'Mon espace';

export type FirstWorkspaceDeps = {
  /** Creates a local workspace through the workspace list; rejects with the error. */
  createWorkspace(name: string): Promise<{ id: string }>;
  /** Switches to a listed workspace and opens it. */
  openWorkspace(id: string): Promise<void>;
  /** The id of the workspace that is open and ready, the empty text otherwise. */
  openWorkspaceId(): string;
  activateWithSettings(settings: ModuleSettings): Promise<void>;
  /** Creates a page at the root of the sidebar; null when the store refused. */
  createPage(name: string, author: string | null): Promise<{ id: string } | null>;
  openObject(id: string): void;
  /** The local profile's id; the empty text when there is none. */
  author(): Promise<string>;
  /** The stored form of a page's HTML. */
  contentUpdateOf(html: string): Promise<Uint8Array> | Uint8Array;
  /** Resolves when the page has a moment with nothing else to do. */
  idle(): Promise<void>;
};

export type FirstWorkspaceResult = { ok: true; id: string } | { ok: false; error: unknown };

/** Every ready-made page once, those of every usage's first choices first. */
const everySamplePage = [...new Set(USAGES.flatMap((usage) => samplePagesFor(usage)))];

export function createFirstWorkspaceSetup(deps: FirstWorkspaceDeps) {
  // Each page's stored form, made once; a failure is tried again at its use.
  const updates = new Map<string, Promise<Uint8Array>>();
  const updateOf = (html: string): Promise<Uint8Array> => {
    let made = updates.get(html);
    if (!made) {
      made = Promise.resolve().then(() => deps.contentUpdateOf(html));
      updates.set(html, made);
      made.catch(() => updates.delete(html));
    }
    return made;
  };

  const self = {
    /** Makes the stored form of every ready-made page ahead of its use, one page per idle moment. */
    async prepareSamplePages(): Promise<void> {
      for (const page of everySamplePage) {
        await deps.idle();
        await updateOf(page.html).catch(() => {});
      }
    },

    /** Creates and opens "Mon espace"; only the creation can fail. */
    async createFirstWorkspace(progress: OnboardingProgressReport = () => {}): Promise<FirstWorkspaceResult> {
      let created: { id: string };
      try {
        created = await deps.createWorkspace(FIRST_WORKSPACE_NAME);
      } catch (error) {
        return { ok: false, error };
      }
      progress({ step: 'opening' });
      try {
        await deps.openWorkspace(created.id);
      } catch (error) {
        console.warn(`[onboarding] ouverture de « ${FIRST_WORKSPACE_NAME} » :`, error);
      }
      return { ok: true, id: created.id };
    },

    /** A ready-made page with its content; the page stays, empty, when its content cannot be stored. */
    async createSamplePage(page: SamplePage, author: string): Promise<string | null> {
      const created = await deps.createPage(page.name, author === '' ? null : author);
      if (!created) return null;
      try {
        await insertContentUpdate(created.id, await updateOf(page.html));
        await reindexObject(created.id);
      } catch (error) {
        console.warn(`[onboarding] contenu de « ${page.name} » :`, error);
      }
      return created.id;
    },

    /** Sets up the open workspace for the choice; another workspace is left alone. */
    async applyOnboardingChoice(workspaceId: string, usage: Usage, preset: Preset | null, progress: OnboardingProgressReport = () => {}): Promise<void> {
      if (workspaceId === '' || deps.openWorkspaceId() !== workspaceId) return;
      if (preset) {
        progress({ step: 'project' });
        await deps.activateWithSettings(presetSettings[preset]);
      }
      const author = await deps.author();
      const pages = samplePagesFor(usage);
      let first: string | null = null;
      for (const [done, page] of pages.entries()) {
        progress({ step: 'pages', done, total: pages.length });
        const id = await self.createSamplePage(page, author);
        first ??= id;
      }
      if (first) deps.openObject(first);
    }
  };
  return self;
}

export type FirstWorkspaceSetup = ReturnType<typeof createFirstWorkspaceSetup>;
