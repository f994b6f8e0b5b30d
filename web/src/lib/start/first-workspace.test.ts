// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '$lib/api/bridge';
import { commandTableFixture } from '$lib/api/transport-fixtures';
import { htmlToContentUpdate, versionStateToHtml } from '$lib/editor/history/version-html';
import type { ModuleSettings } from '$lib/stores/pm.svelte';
import { createFirstWorkspaceSetup, type FirstWorkspaceDeps } from './first-workspace';
import { completeOnboarding, type OnboardingServices, type Usage } from './onboarding';
import { presetSettings, samplePagesFor } from './sample-pages';

const fixture = commandTableFixture();

beforeEach(() => vi.spyOn(console, 'warn').mockImplementation(() => {}));
afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

/** A workspace "w1" open and ready; pages get ids from their names. */
function setup(overrides: Partial<FirstWorkspaceDeps> = {}) {
  const pages: { name: string; author: string | null }[] = [];
  const opened: string[] = [];
  const activated: ModuleSettings[] = [];
  const deps: FirstWorkspaceDeps = {
    createWorkspace: async () => ({ id: 'w1' }),
    openWorkspace: async () => {},
    openWorkspaceId: () => 'w1',
    activateWithSettings: async (settings) => void activated.push(settings),
    createPage: async (name, author) => (pages.push({ name, author }), { id: `id-${name}` }),
    openObject: (id) => void opened.push(id),
    author: async () => 'p1',
    contentUpdateOf: htmlToContentUpdate,
    idle: async () => {},
    ...overrides
  };
  return { flow: createFirstWorkspaceSetup(deps), pages, opened, activated };
}

function contentCommands(refuseFor: readonly string[] = []) {
  return fixture.transport({
    insert_content_update: (payload) => {
      const target = (payload as { targetId: string }).targetId;
      if (refuseFor.includes(target)) throw 'disque plein';
    },
    reindex_object: () => null
  });
}

const storedHtml = (targetId: string) => {
  const call = fixture.calls('insert_content_update').find((c) => (c.payload as { targetId: string }).targetId === targetId);
  return versionStateToHtml(Uint8Array.from((call!.payload as { updateBytes: number[] }).updateBytes));
};

describe('first workspace choice', () => {
  it.each([
    ['notes', null, ['Bienvenue', 'Notes de réunion', 'Idées en vrac'], []],
    ['empty', null, ['Bienvenue'], []],
    ['team', 'dev', ['Bienvenue', 'Cahier des charges', 'Notes de réunion'], [{ validation: true, milestones: true, testCases: true }]],
    ['team', 'simple', ['Bienvenue', 'Cahier des charges', 'Notes de réunion'], [{ validation: false, milestones: false, testCases: false }]]
  ] as const)('%s with preset %s: its options, its pages in order, Bienvenue opened', async (usage, preset, names, settings) => {
    contentCommands();
    const { flow, pages, opened, activated } = setup();
    await flow.applyOnboardingChoice('w1', usage, preset);
    expect(activated).toEqual(settings);
    expect(pages).toEqual(names.map((name) => ({ name, author: 'p1' })));
    expect(opened).toEqual(['id-Bienvenue']);
    expect(fixture.calls('insert_content_update').map((c) => (c.payload as { targetId: string }).targetId)).toEqual(
      names.map((name) => `id-${name}`)
    );
    expect(fixture.calls('reindex_object').map((c) => c.payload)).toEqual(names.map((name) => ({ objectId: `id-${name}` })));
  });

  it('reports its steps as it reaches them: the opening after the creation, the project set-up, then each page', async () => {
    contentCommands();
    const { flow } = setup();
    const steps: unknown[] = [];
    await flow.createFirstWorkspace((step) => steps.push(step));
    await flow.applyOnboardingChoice('w1', 'team', 'dev', (step) => steps.push(step));
    expect(steps).toEqual([
      { step: 'opening' },
      { step: 'project' },
      { step: 'pages', done: 0, total: 3 },
      { step: 'pages', done: 1, total: 3 },
      { step: 'pages', done: 2, total: 3 }
    ]);
    const failed: unknown[] = [];
    await setup({ createWorkspace: () => Promise.reject('disque plein') }).flow.createFirstWorkspace((step) => failed.push(step));
    expect(failed).toEqual([]);
  });

  it("makes each page's stored form once, ahead, in idle moments, and stores that same form when the choice comes", async () => {
    contentCommands();
    const converted: string[] = [];
    let idleMoments = 0;
    const { flow } = setup({
      contentUpdateOf: (html) => (converted.push(html), htmlToContentUpdate(html)),
      idle: async () => void idleMoments++
    });
    await flow.prepareSamplePages();
    const every = new Set((['notes', 'team', 'empty'] as const).flatMap((usage) => samplePagesFor(usage).map((page) => page.html)));
    expect(converted).toHaveLength(every.size);
    expect(new Set(converted)).toEqual(every);
    expect(idleMoments).toBe(every.size);
    await flow.applyOnboardingChoice('w1', 'team', 'simple');
    expect(converted).toHaveLength(every.size);
    expect(storedHtml('id-Cahier des charges')).toContain('Le document de référence du projet');
  });

  it('stores each page as the schema reads it, as a list of byte values', async () => {
    contentCommands();
    const { flow } = setup();
    await flow.applyOnboardingChoice('w1', 'notes', null);
    const payload = fixture.calls('insert_content_update')[0].payload as { updateBytes: unknown };
    expect(Array.isArray(payload.updateBytes)).toBe(true);
    const welcome = document.createElement('div');
    welcome.innerHTML = storedHtml('id-Bienvenue');
    expect(welcome.querySelector('h2')?.textContent).toBe('Pour commencer');
    expect([...welcome.querySelectorAll('p code')].map((code) => code.textContent)).toEqual(['/', '[[']);
    const tasks = [...welcome.querySelectorAll('ul[data-type="taskList"] > li[data-type="taskItem"]')];
    expect(tasks.map((task) => [task.getAttribute('data-checked'), task.textContent])).toEqual([
      ['false', 'Écrire quelques mots dans une page'],
      ['false', 'Ajouter une propriété à une page'],
      ['false', "Inviter quelqu'un depuis « Partage », sous la roue dentée du sélecteur d'espace"]
    ]);
    const ideas = document.createElement('div');
    ideas.innerHTML = storedHtml('id-Idées en vrac');
    const bullets = [...ideas.querySelectorAll('div[data-bullet-item]')];
    expect(bullets.map((bullet) => bullet.getAttribute('data-level'))).toEqual(['0', '0']);
    expect(bullets[1].querySelector('code')?.textContent).toBe('[[');
  });

  it.each(['notes', 'team', 'empty'] as Usage[])('every page of %s keeps all its blocks through the schema', (usage) => {
    for (const page of samplePagesFor(usage)) {
      const written = document.createElement('div');
      written.innerHTML = page.html;
      const read = document.createElement('div');
      // The editor keeps an empty paragraph after a page's last list.
      read.innerHTML = versionStateToHtml(htmlToContentUpdate(page.html)).replace(/<p><\/p>$/, '');
      for (const selector of ['p', 'h2', 'div[data-bullet-item]', 'li[data-type="taskItem"]', 'code']) {
        expect(read.querySelectorAll(selector).length, `${page.name} ${selector}`).toBe(written.querySelectorAll(selector).length);
      }
      expect(read.textContent).toBe(written.textContent);
    }
  });

  it('keeps a page whose content is refused and still creates the next ones', async () => {
    contentCommands(['id-Bienvenue']);
    const { flow, pages, opened } = setup();
    await flow.applyOnboardingChoice('w1', 'team', null);
    expect(pages.map((page) => page.name)).toEqual(['Bienvenue', 'Cahier des charges', 'Notes de réunion']);
    expect(opened).toEqual(['id-Bienvenue']);
    expect(fixture.calls('reindex_object').map((c) => c.payload)).toEqual([
      { objectId: 'id-Cahier des charges' },
      { objectId: 'id-Notes de réunion' }
    ]);
    const warning = vi.mocked(console.warn).mock.calls[0];
    expect(warning[0]).toBe('[onboarding] contenu de « Bienvenue » :');
  });

  it('opens the first page that was created, with no author when there is no profile', async () => {
    contentCommands();
    const { flow, pages, opened } = setup({
      author: async () => '',
      createPage: async (name, author) => (pages.push({ name, author }), name === 'Bienvenue' ? null : { id: `id-${name}` })
    });
    await flow.applyOnboardingChoice('w1', 'notes', null);
    expect(pages.map((page) => page.author)).toEqual([null, null, null]);
    expect(opened).toEqual(['id-Notes de réunion']);
    expect(fixture.calls('insert_content_update')).toHaveLength(2);
  });

  it.each([
    ['another workspace is open', 'w2'],
    ['no workspace is open', '']
  ])('does nothing when %s', async (_case, openId) => {
    contentCommands();
    const { flow, pages, opened, activated } = setup({ openWorkspaceId: () => openId });
    await flow.applyOnboardingChoice('w1', 'team', 'dev');
    expect([pages, opened, activated]).toEqual([[], [], []]);
  });

  it('gives the presets as data', () => {
    expect(presetSettings.dev).toEqual({ validation: true, milestones: true, testCases: true });
    expect(presetSettings.simple).toEqual({ validation: false, milestones: false, testCases: false });
  });
});

describe('creating the first workspace', () => {
  function services(flow: ReturnType<typeof setup>['flow'], log: string[]): OnboardingServices {
    return {
      getProfileName: async () => '',
      profile: () => ({ username: '', email: '' }),
      saveProfile: async () => {},
      markOnboardingCompleted: async () => void log.push('done'),
      joinFromInviteLink: async () => ({ ok: false, error: '' }),
      switchToWorkspace: async () => {},
      createFirstWorkspace: () => flow.createFirstWorkspace(),
      applyOnboardingChoice: (id, usage, preset) => flow.applyOnboardingChoice(id, usage, preset)
    };
  }

  it('creates "Mon espace", opens it and answers its id', async () => {
    const calls: string[] = [];
    const { flow } = setup({
      createWorkspace: async (name) => (calls.push(`create ${name}`), { id: 'w9' }),
      openWorkspace: async (id) => void calls.push(`open ${id}`)
    });
    expect(await flow.createFirstWorkspace()).toEqual({ ok: true, id: 'w9' });
    expect(calls).toEqual(['create Mon espace', 'open w9']);
  });

  it('answers a refused creation with its error', async () => {
    const { flow } = setup({ createWorkspace: () => Promise.reject('erreur SQLite') });
    expect(await flow.createFirstWorkspace()).toEqual({ ok: false, error: 'erreur SQLite' });
  });

  it('ends the onboarding without sample pages when the new workspace cannot be opened', async () => {
    contentCommands();
    const log: string[] = [];
    const { flow, pages } = setup({ openWorkspace: () => Promise.reject('base verrouillée'), openWorkspaceId: () => '' });
    const result = await completeOnboarding({ kind: 'start', name: '', usage: 'notes', preset: null }, services(flow, log));
    expect(result).toEqual({ ok: true });
    expect(log).toEqual(['done']);
    expect(pages).toEqual([]);
    expect(console.warn).toHaveBeenCalledWith('[onboarding] ouverture de « Mon espace » :', 'base verrouillée');
  });
});
