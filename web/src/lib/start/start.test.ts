import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { applyEditorFonts, createThemeApplier, followColorScheme, loadFirstScreenFonts, themeElement } from './appearance';
import {
  completeOnboarding,
  onboardingProgressSteps,
  onboardingProgressText,
  previousOnboardingStep,
  type OnboardingProgress,
  type OnboardingServices
} from './onboarding';
import { decidePhase } from './phase';
import { isFullscreenNote } from './release-note';
import { createSpellcheckMenu, wordUnderContextMenu, type SpellcheckDocument } from './spellcheck';
import { startUpdateChecks } from './timers';

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('appearance', () => {
  it('sets the font variables, falling back to Lora and Inter', () => {
    const set = new Map<string, string>();
    const root = { style: { setProperty: (k: string, v: string) => void set.set(k, v) } };
    applyEditorFonts(root, { heading_font_family: 'gothic', body_font_family: 'wingdings', font_size: 18, max_width: 800 });
    expect(Object.fromEntries(set)).toEqual({
      '--font-heading': "'Lora', serif",
      '--font-body': "'Inter', sans-serif",
      '--editor-font-size': '18px',
      '--editor-max-width': '800px'
    });
    applyEditorFonts(root, { heading_font_family: 'mono', body_font_family: 'serif', font_size: 16, max_width: 720 });
    expect(set.get('--font-heading')).toBe("'JetBrains Mono', monospace");
    expect(set.get('--font-body')).toBe("'Lora', serif");
  });

  it("asks at once for the interface's face and the headings' one, a refusal only warned", async () => {
    const asked: string[] = [];
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    loadFirstScreenFonts({ load: (font) => (asked.push(font), font.includes('Lora') ? Promise.reject(new Error('absent')) : Promise.resolve([])) });
    expect(asked).toEqual(["1em 'Inter'", "1em 'Lora'"]);
    await Promise.resolve();
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it('follows the system colour scheme until stopped', () => {
    let listener: ((e: { matches: boolean }) => void) | null = null;
    const query = {
      matches: true,
      addEventListener: (_: 'change', l: (e: { matches: boolean }) => void) => void (listener = l),
      removeEventListener: () => void (listener = null)
    };
    const attrs: Record<string, string> = {};
    const stop = followColorScheme(query, { setAttribute: (k, v) => void (attrs[k] = v) });
    expect(attrs['data-theme']).toBe('dark');
    listener!({ matches: false });
    expect(attrs['data-theme']).toBe('light');
    stop();
    expect(listener).toBeNull();
  });

  it('finds or creates the theme element at the end of the head', () => {
    const appended: unknown[] = [];
    const doc = {
      getElementById: () => null,
      createElement: () => ({ id: '', textContent: null as string | null }),
      head: { appendChild: (n: unknown) => appended.push(n) }
    };
    const created = themeElement(doc);
    expect(appended).toEqual([created]);
    expect((created as unknown as { id: string }).id).toBe('ombrel-theme');
    const existing = { textContent: 'x' };
    expect(themeElement({ ...doc, getElementById: () => existing })).toBe(existing);
  });

  it('applies a theme: default without a command, the last choice wins, a failure empties', async () => {
    const element = { textContent: 'old' as string | null };
    const answers: Record<string, (css: string) => void> = {};
    const read = vi.fn((name: string) =>
      name === 'broken' ? Promise.reject('introuvable') : new Promise<string>((resolve) => (answers[name] = resolve))
    );
    const apply = createThemeApplier(() => element, read);
    await apply('default');
    expect(element.textContent).toBe('');
    expect(read).not.toHaveBeenCalled();
    const a = apply('A');
    const b = apply('B');
    answers.B('b-css');
    await b;
    answers.A('a-css');
    await a;
    expect(element.textContent).toBe('b-css');
    element.textContent = 'b-css';
    await apply('broken');
    expect(element.textContent).toBe('');
  });
});

describe('release note layout', () => {
  it.each([
    ['<meta name="ombrel-note-layout" content="fullscreen">', true],
    ["<META CONTENT='FullScreen' NAME='Ombrel-Note-Layout'/>", true],
    ['<meta content="fullscreen" name="ombrel-note-layout">', true],
    ['<meta name="ombrel-note-layout" content="window">', false],
    ['<meta name="viewport" content="fullscreen"><p>ombrel-note-layout</p>', false],
    ['<p>rien</p>', false]
  ])('%s -> %s', (html, fullscreen) => expect(isFullscreenNote(html)).toBe(fullscreen));
});

describe('update timers', () => {
  it('checks 5 s after start, then 6, 12 and 18 hours after start, until stopped', () => {
    vi.useFakeTimers();
    const check = vi.fn();
    const stop = startUpdateChecks(check);
    vi.advanceTimersByTime(4_999);
    expect(check).toHaveBeenCalledTimes(0);
    vi.advanceTimersByTime(1);
    expect(check).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(6 * 3600_000 - 5_000);
    expect(check).toHaveBeenCalledTimes(2);
    vi.advanceTimersByTime(12 * 3600_000);
    expect(check).toHaveBeenCalledTimes(4);
    stop();
    vi.advanceTimersByTime(48 * 3600_000);
    expect(check).toHaveBeenCalledTimes(4);
  });
});

describe('phase', () => {
  const questions: [() => Promise<boolean>, string][] = [
    [async () => true, 'onboarding'],
    [async () => false, 'app'],
    [() => Promise.reject('Command should_show_onboarding not found'), 'app']
  ];
  it.each(questions)('decides %#', async (question, phase) => {
    const load = vi.fn(async () => {});
    expect(await decidePhase(load, question)).toBe(phase);
    expect(load).toHaveBeenCalledOnce();
  });
});

describe('onboarding steps', () => {
  it('goes back along the steps', () => {
    expect(previousOnboardingStep('welcome')).toBeNull();
    expect(previousOnboardingStep('name')).toBe('welcome');
    expect(previousOnboardingStep('usage')).toBe('name');
    expect(previousOnboardingStep('preset')).toBe('usage');
    expect(previousOnboardingStep('join')).toBe('name');
  });

  it('shows the progress dots of the path', () => {
    expect(onboardingProgressSteps('start', 'welcome')).toEqual([]);
    expect(onboardingProgressSteps('start', 'name')).toEqual(['name', 'usage']);
    expect(onboardingProgressSteps('start', 'usage')).toEqual(['name', 'usage']);
    expect(onboardingProgressSteps('start', 'preset')).toEqual(['name', 'usage', 'preset']);
    expect(onboardingProgressSteps('join', 'name')).toEqual(['name', 'join']);
    expect(onboardingProgressSteps('join', 'join')).toEqual(['name', 'join']);
  });
});

function services(overrides: Partial<OnboardingServices> = {}) {
  const log: string[] = [];
  const s: OnboardingServices = {
    getProfileName: async () => 'Système',
    profile: () => ({ username: 'u', email: 'e@x.fr' }),
    saveProfile: async (n, u, e) => void log.push(`saveProfile ${n} ${u} ${e}`),
    markOnboardingCompleted: async () => void log.push('done'),
    joinFromInviteLink: async () => ({ ok: true, workspaceId: 'w-j' }),
    switchToWorkspace: async (id) => void log.push(`switch ${id}`),
    createFirstWorkspace: async () => ({ ok: true, id: 'w-new' }),
    applyOnboardingChoice: async (id, usage, preset) => void log.push(`choice ${id} ${usage} ${preset}`),
    ...overrides
  };
  return { s, log };
}

describe('completeOnboarding', () => {
  it('starts: saves the name, creates, marks done, then fills the workspace', async () => {
    const { s, log } = services();
    expect(await completeOnboarding({ kind: 'start', name: 'Ana', usage: 'team', preset: 'dev' }, s)).toEqual({ ok: true });
    expect(log).toEqual(['saveProfile Ana u e@x.fr', 'done', 'choice w-new team dev']);
  });

  it('reports the step under way: the creation, then what the set-up reports; joining, then the opening', async () => {
    const steps: OnboardingProgress[] = [];
    const { s } = services({
      createFirstWorkspace: async (report) => (report({ step: 'opening' }), { ok: true, id: 'w-new' }),
      applyOnboardingChoice: async (_id, _usage, _preset, report) => report({ step: 'pages', done: 0, total: 3 })
    });
    await completeOnboarding({ kind: 'start', name: 'Ana', usage: 'notes', preset: null }, s, (step) => steps.push(step));
    await completeOnboarding({ kind: 'join', name: 'Ana', inviteLink: 'l' }, s, (step) => steps.push(step));
    expect(steps.map(onboardingProgressText)).toEqual([
      'Création de « Mon espace »…',
      'Ouverture de « Mon espace »…',
      "Préparation des pages d'exemple (1 sur 3)…",
      "Connexion à l'espace de l'équipe…",
      "Ouverture de l'espace…"
    ]);
  });

  it("uses the native profile's name when the name is empty", async () => {
    const { s, log } = services();
    await completeOnboarding({ kind: 'start', name: '', usage: 'notes', preset: null }, s);
    expect(log[0]).toBe('saveProfile Système u e@x.fr');
    const none = services({ getProfileName: async () => '' });
    await completeOnboarding({ kind: 'start', name: '', usage: 'empty', preset: null }, none.s);
    expect(none.log).toEqual(['done', 'choice w-new empty null']);
  });

  it('sets up the team usage whenever a preset was chosen', async () => {
    const { s, log } = services();
    await completeOnboarding({ kind: 'start', name: 'Ana', usage: 'notes', preset: 'simple' }, s);
    expect(log.at(-1)).toBe('choice w-new team simple');
  });

  it('ends even when setting up the new workspace throws', async () => {
    const { s, log } = services({ applyOnboardingChoice: () => Promise.reject(new Error('panne')) });
    expect(await completeOnboarding({ kind: 'start', name: '', usage: 'notes', preset: null }, s)).toEqual({ ok: true });
    expect(log.at(-1)).toBe('done');
    expect(console.warn).toHaveBeenCalledWith('[onboarding] préparation de « Mon espace » :', new Error('panne'));
  });

  it('reports a failed creation with its sentence and marks nothing', async () => {
    const { s, log } = services({ createFirstWorkspace: async () => ({ ok: false, error: 'erreur SQLite : full' }) });
    expect(await completeOnboarding({ kind: 'start', name: 'Ana', usage: 'notes', preset: null }, s)).toEqual({
      ok: false,
      error: 'Impossible de créer votre espace de travail. Réessayez.'
    });
    expect(log).toEqual(['saveProfile Ana u e@x.fr']);
    expect(console.warn).toHaveBeenCalledWith('[onboarding] création de « Mon espace » :', 'erreur SQLite : full');
  });

  it('joins: a failed link leaves the error although the name was saved', async () => {
    const { s, log } = services({ joinFromInviteLink: async () => ({ ok: false, error: 'Invitation invalide' }) });
    expect(await completeOnboarding({ kind: 'join', name: 'Ana', inviteLink: 'ombrel://x' }, s)).toEqual({
      ok: false,
      error: 'Invitation invalide'
    });
    expect(log).toEqual(['saveProfile Ana u e@x.fr']);
  });

  it('joins: marks done then opens; failures of the flag, the name and the opening do not stop it', async () => {
    const { s, log } = services();
    await completeOnboarding({ kind: 'join', name: 'Ana', inviteLink: 'l' }, s);
    expect(log).toEqual(['saveProfile Ana u e@x.fr', 'done', 'switch w-j']);
    const failing = services({
      saveProfile: async () => Promise.reject('disque'),
      markOnboardingCompleted: async () => Promise.reject('disque'),
      switchToWorkspace: async () => Promise.reject('fermé')
    });
    expect(await completeOnboarding({ kind: 'join', name: 'Ana', inviteLink: 'l' }, failing.s)).toEqual({ ok: true });
    const lines = vi.mocked(console.warn).mock.calls.map((c) => c[0]);
    expect(lines).toEqual([
      '[onboarding] nom du profil non enregistré :',
      '[onboarding] drapeau non enregistré :',
      "[onboarding] ouverture de l'espace rejoint :"
    ]);
  });
});

describe('spellcheck menu', () => {
  const TEXT = 3;
  function doc(spot: { node: { nodeType: number; textContent: string }; offset: number } | null) {
    const listeners = new Set<(e: any) => void>();
    const d: SpellcheckDocument & { fire(e: any): void; count(): number } = {
      addEventListener: (_t, l) => void listeners.add(l),
      removeEventListener: (_t, l) => void listeners.delete(l),
      caretRangeFromPoint: () => (spot ? { startContainer: spot.node, startOffset: spot.offset } : null),
      fire: (e) => listeners.forEach((l) => l(e)),
      count: () => listeners.size
    };
    return d;
  }

  it('reads the word in inputs: one selected word, else the word at the caret', () => {
    const d = doc(null);
    const input = (value: string, start: number, end: number) => ({
      target: { tagName: 'INPUT', type: 'text', value, selectionStart: start, selectionEnd: end },
      clientX: 0,
      clientY: 0
    });
    expect(wordUnderContextMenu(d, input('le chat noir', 3, 7))).toBe('chat');
    expect(wordUnderContextMenu(d, input('le chat noir', 3, 12))).toBe('chat');
    expect(wordUnderContextMenu(d, input('le chat noir', 1, 1))).toBe('le');
    expect(wordUnderContextMenu(d, { ...input('a', 0, 0), target: { tagName: 'TEXTAREA', value: 'été', selectionStart: 0, selectionEnd: 0 } })).toBe('été');
  });

  it('reads the word of the text node under the pointer, none elsewhere', () => {
    expect(wordUnderContextMenu(doc({ node: { nodeType: TEXT, textContent: 'peut-être demain' }, offset: 4 }), { target: {}, clientX: 1, clientY: 1 })).toBe('peut-être');
    expect(wordUnderContextMenu(doc({ node: { nodeType: 1, textContent: 'x' }, offset: 0 }), { target: {}, clientX: 1, clientY: 1 })).toBeNull();
    expect(wordUnderContextMenu(doc(null), { target: {}, clientX: 1, clientY: 1 })).toBeNull();
  });

  function menu(d: SpellcheckDocument, addResult = true) {
    const toasts: [string, string][] = [];
    const saved: boolean[] = [];
    const added: string[] = [];
    let handler: ((p: unknown) => void) | null = null;
    let resolveListen!: (stop: () => void) => void;
    const stopped = vi.fn();
    const m = createSpellcheckMenu(d, {
      listen: (_name, h) => {
        handler = h;
        return new Promise((resolve) => (resolveListen = resolve));
      },
      saveSpellcheckEnabled: async (v) => void saved.push(typeof v === 'function' ? v(true) : v),
      addDictionaryWord: async (w) => (added.push(w), addResult),
      showToast: (message, type) => void toasts.push([message, type])
    });
    return { m, toasts, saved, added, emit: (p: unknown) => handler!(p), resolveListen: () => resolveListen(stopped), stopped };
  }

  it('toggles, adds the remembered word once, and complains without one', async () => {
    const d = doc({ node: { nodeType: TEXT, textContent: 'Ombrel marche' }, offset: 2 });
    const t = menu(d);
    t.m.install();
    await t.m.handleSpellcheckAction('toggle');
    expect(t.saved).toEqual([false]);
    d.fire({ target: {}, clientX: 0, clientY: 0 });
    await t.m.handleSpellcheckAction('add-word');
    expect(t.added).toEqual(['Ombrel']);
    expect(t.toasts).toEqual([['« Ombrel » ajouté au dictionnaire.', 'info']]);
    await t.m.handleSpellcheckAction('add-word');
    expect(t.toasts[1]).toEqual(['Impossible de repérer le mot à ajouter.', 'error']);
  });

  it('shows nothing more when the dictionary refuses the word', async () => {
    const d = doc({ node: { nodeType: TEXT, textContent: 'mot' }, offset: 1 });
    const t = menu(d, false);
    t.m.install();
    d.fire({ target: {}, clientX: 0, clientY: 0 });
    await t.m.handleSpellcheckAction('add-word');
    expect(t.toasts).toEqual([]);
  });

  it('undoes a listening that resolves after uninstalling', async () => {
    const d = doc(null);
    const t = menu(d);
    t.m.install();
    expect(d.count()).toBe(1);
    t.m.uninstall();
    expect(d.count()).toBe(0);
    t.resolveListen();
    await Promise.resolve();
    await Promise.resolve();
    expect(t.stopped).toHaveBeenCalledOnce();
  });

  it('two toggles while the first save is in flight flip the value the first one made', async () => {
    let held = true;
    const saved: boolean[] = [];
    const pending: (() => void)[] = [];
    const m = createSpellcheckMenu(doc(null), {
      listen: async () => () => {},
      // As the store does: each save is a step of the value the earlier ones left, answered later.
      saveSpellcheckEnabled: (value: boolean | ((was: boolean) => boolean)) => {
        held = typeof value === 'function' ? value(held) : value;
        saved.push(held);
        return new Promise<void>((resolve) => pending.push(resolve));
      },
      addDictionaryWord: async () => true,
      showToast: () => {}
    });
    const first = m.handleSpellcheckAction('toggle');
    const second = m.handleSpellcheckAction('toggle');
    pending.forEach((answer) => answer());
    await Promise.all([first, second]);
    expect(saved).toEqual([false, true]);
  });

  it('routes the native event to the action handler', async () => {
    const d = doc(null);
    const t = menu(d);
    t.m.install();
    t.emit('toggle');
    await Promise.resolve();
    expect(t.saved).toEqual([false]);
  });
});

describe('the page shell', () => {
  it('declares the page French, for screen readers, hyphenation and the web view own controls', () => {
    const shell = readFileSync(new URL('../../app.html', import.meta.url), 'utf8');
    expect(/<html\b[^>]*\blang="([^"]*)"/.exec(shell)?.[1]).toBe('fr');
  });
});
